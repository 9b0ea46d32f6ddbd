'use strict';

// What holds once lock, unlock, bind and unbind return, and once an engine is destroyed.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { EventLog, pressAndRelease, quietPeriod, repeated } = require('./helpers/events');
const { runFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('many bindings while keys are typed', () => {
    const BINDINGS = 2_000;
    const TAPS = 100;
    const MODIFIERS = [91, 92, 160, 161, 162, 163, 164, 165];
    // B to Y, the digits and the function keys, each with many sets of modifiers, the small
    // sets first, so that most X modifier masks occur; A alone is the key typed, Z the sentinel.
    const KEYS = [
        ...Array.from({ length: 24 }, (_, index) => 66 + index),
        ...Array.from({ length: 10 }, (_, index) => 48 + index),
        ...Array.from({ length: 12 }, (_, index) => 112 + index),
    ];
    const size = (bits) => bits.toString(2).replaceAll('0', '').length;
    const MODIFIER_SETS = Array.from({ length: 255 }, (_, index) => index + 1)
        .sort((left, right) => size(left) - size(right) || left - right)
        .map((bits) => MODIFIERS.filter((_, index) => bits & (1 << index)));
    const others = Array.from({ length: BINDINGS - 1 }, (_, index) => ({
        key: KEYS[index % KEYS.length],
        modifierKeys: MODIFIER_SETS[Math.floor(index / KEYS.length)],
    }));

    // An ended child stays a zombie until Node reaps it, which it cannot while this thread
    // is blocked.
    const hasExited = (pid) => {
        try {
            return /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
        } catch {
            return true;
        }
    };

    test(`every key typed during and after lock() of ${BINDINGS} bindings, and while they are unbound and bound again, reaches its callback, the last one too`, async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('A');
        const unexpected = new EventLog('the other bindings');
        manager.bind({ key: 65 }, log.callback);
        for (const descriptor of others) {
            manager.bind(descriptor, unexpected.callback);
        }

        const mark = x.mark();
        // Four seconds of typing: lock() of this many bindings takes most of one on a busy
        // machine, and the typing must go on after it returns.
        const typist = x.keys.typeMeanwhile(t, 'key', '--delay', '40', ...repeated(TAPS, ['a']));
        await x.recorder.waitForLine((line) => line.startsWith('press a '), { from: mark });
        manager.io.lock();
        // This thread stays in Xlib calls on the engine's connection until the typing is
        // over, so the last keys arrive while it writes (and may read) there.
        let calls = 0;
        for (let index = 0; !hasExited(typist.pid); index = (index + 1) % others.length) {
            manager.io.unbind(others[index]);
            manager.io.bind(others[index], unexpected.callback);
            calls += 1;
        }
        assert.deepEqual(await typist.waitForExit(), { code: 0, signal: null });
        assert.ok(calls > 0, 'the typing was over before lock() returned');

        // A press that reached the window before the grab took its release with it.
        const reachedWindow = (await x.keysReceivedSince(mark)).filter((key) => key === 'a');
        const grabbed = TAPS - reachedWindow.length;
        // Nothing else reaches the engine to wake it: the last release must come by itself.
        const expected = repeated(grabbed, pressAndRelease(65));
        assert.deepEqual(await log.waitFor(expected.length), expected);
        await quietPeriod();
        assert.equal(log.events.length, expected.length);
        assert.deepEqual(unexpected.events, []);
    });
});

describe('requests in force when the call returns', () => {
    const ROUNDS = 10;

    test(`a key typed right after lock() returns is grabbed, and right after unlock() returns is not, ${ROUNDS} times in a row`, async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('A');
        manager.bind({ key: 65 }, log.callback);

        const reachedWindow = { afterLock: [], afterUnlock: [] };
        let grabbed = 0;
        for (let round = 0; round < ROUNDS; round += 1) {
            manager.io.lock();
            const afterLock = x.mark();
            await x.keys.tap('a');
            reachedWindow.afterLock.push((await x.keysReceivedSince(afterLock)).includes('a'));
            if (!reachedWindow.afterLock.at(-1)) {
                // In before unlock, so that the next round starts from a key that is up.
                grabbed += 1;
                await log.waitFor(2 * grabbed);
            }

            manager.io.unlock();
            const afterUnlock = x.mark();
            await x.keys.tap('a');
            reachedWindow.afterUnlock.push((await x.keysReceivedSince(afterUnlock)).includes('a'));
        }

        assert.deepEqual(reachedWindow, {
            afterLock: Array(ROUNDS).fill(false),
            afterUnlock: Array(ROUNDS).fill(true),
        });
        await quietPeriod();
        assert.deepEqual(log.events, repeated(ROUNDS, pressAndRelease(65)));
    });
});

describe('destroying engines', () => {
    const MANAGERS = 50;
    // Creating them takes seconds on a busy machine; the collection itself a fraction of one.
    const FIXTURE_TIMEOUT_MS = 30_000;

    // An engine thread waits without a timeout: one that the destructor did not wake would
    // never end, and its finalizer would never return. How long it takes is a benchmark figure.
    test(`collecting ${MANAGERS} locked IOManager objects ends every engine thread`, async () => {
        const result = await runFixture('destroyed-managers.js', [String(MANAGERS)], {
            display: x.display,
            nodeArgs: ['--expose-gc'],
            timeoutMs: FIXTURE_TIMEOUT_MS,
        });
        assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
        const line = result.lines.find((entry) => entry.startsWith('destroyed '));
        assert.deepEqual(JSON.parse(line.slice('destroyed '.length)), {
            engines: MANAGERS,
            stillRunning: 0,
        });
    });
});
