'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { xdotool } = require('../../scripts/x-session');
const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { LineProcess, runFixture } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

// Keeps the JavaScript thread from running anything, queued callbacks included.
function blockJavaScriptThread(milliseconds) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, milliseconds);
}

// One xdotool run of chained commands ("keydown 37 keydown a keyup a 37"), so their timing is
// xdotool's and not that of process starts.
function type(...commands) {
    return xdotool(x.display, ...commands);
}

// The same, in a process of its own that runs while the JavaScript thread is blocked.
function typeMeanwhile(t, ...commands) {
    const typist = new LineProcess('xdotool', commands, { display: x.display });
    t.after(() => typist.stop());
    return typist;
}

const times = (count, commands) => Array.from({ length: count }, () => commands).flat();

describe('a held key', () => {
    const REPEAT_DELAY_MS = 200;
    const REPEAT_RATE = 40;

    test('held past the repeat delay, a bound key gives repeated presses and exactly one release', async (t) => {
        await x.run('xset', 'r', 'rate', String(REPEAT_DELAY_MS), String(REPEAT_RATE));
        t.after(() => x.run('xset', 'r', 'rate'));
        const manager = x.openManager(t);
        const log = new EventLog('F');
        manager.bind({ key: 70 }, log.callback);
        manager.io.lock();

        await type('keydown', 'f', 'sleep', '1', 'keyup', 'f');

        const events = await log.waitForEvent((event) => !event.pressed);
        await quietPeriod();
        assert.deepEqual(log.events, events, 'events after the release');
        const presses = events.filter((event) => event.pressed);
        // Some 30 repeats in the 0.8 s past the delay; a dozen leaves room for a slow server.
        assert.ok(presses.length >= 12, `${presses.length} presses`);
        assert.deepEqual(events, [...presses, { code: 70, pressed: false }]);
        assert.ok(presses.every((event) => event.code === 70));
    });
});

describe('chords typed fast', () => {
    const REPEATS = 20;
    const chords = [
        {
            what: `${REPEATS} × left Alt+Tab with xdotool's 12 ms steps`,
            binding: { key: 9, modifierKeys: [164] },
            commands: (keys) => [
                'key', '--repeat', String(REPEATS), `${keys.modifier('Alt_L')}+Tab`,
            ],
        },
        {
            what: `${REPEATS} × Control+A, Control let go together with A`,
            binding: { key: 65, modifierKeys: [162] },
            commands: (keys) => {
                const control = keys.modifier('Control_L');
                return times(REPEATS, [
                    'keydown', control, 'keydown', 'a', 'keyup', '--delay', '0', 'a', control,
                ]);
            },
        },
        {
            what: `${REPEATS} × Control+A, Control let go just before A`,
            binding: { key: 65, modifierKeys: [162] },
            commands: (keys) => {
                const control = keys.modifier('Control_L');
                return times(REPEATS, [
                    'keydown', control, 'keydown', 'a', 'keyup', '--delay', '0', control, 'a',
                ]);
            },
        },
        {
            what: `${REPEATS} × right Shift+F1, Shift let go 5 ms after F1`,
            binding: { key: 112, modifierKeys: [161] },
            commands: (keys) => {
                const shift = keys.modifier('Shift_R');
                return times(REPEATS, [
                    'keydown', shift, 'keydown', 'F1', 'keyup', 'F1',
                    'sleep', '0.005', 'keyup', shift,
                ]);
            },
        },
    ];
    for (const { what, binding, commands } of chords) {
        test(`${what}: every press gets its release, in order`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog(what);
            manager.bind(binding, log.callback);
            manager.io.lock();

            await type(...commands(x.keys));

            const expected = times(REPEATS, pressAndRelease(binding.key));
            assert.deepEqual(await log.waitFor(expected.length), expected);
            await quietPeriod();
            assert.equal(log.events.length, expected.length);
        });
    }

    test('a key let go after its modifier and after unlock() still delivers its release to its binding', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('Control+A');
        manager.bind({ key: 65, modifierKeys: [162] }, log.callback);
        manager.io.lock();

        await x.keys.down('Control_L', 'a');
        let controlDown = true;
        try {
            assert.deepEqual(await log.waitFor(1), [{ code: 65, pressed: true }]);
            await x.keys.up('Control_L');
            controlDown = false;
            manager.io.unlock();
        } finally {
            await x.keys.up(...(controlDown ? ['Control_L'] : []), 'a');
        }

        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        const mark = x.mark();
        await x.keys.holding(['Control_L'], () => x.keys.tap('a'));
        assert.deepEqual(await x.keysReceivedSince(mark), ['Control_L', 'a']);
        assert.equal(log.events.length, 2, 'an event after unlock');
    });
});

describe('bursts and backlogs', () => {
    const BURST = 200;

    test(`a burst of ${BURST} taps of A with Control held goes whole to the Control+A binding`, async (t) => {
        const manager = x.openManager(t);
        const controlA = new EventLog('Control+A');
        const plainA = new EventLog('A');
        manager.bind({ key: 65, modifierKeys: [162] }, controlA.callback);
        manager.bind({ key: 65 }, plainA.callback);
        manager.io.lock();

        const control = x.keys.modifier('Control_L');
        const mark = x.mark();
        await type(
            'keydown', control, 'key', '--delay', '0', '--repeat', String(BURST), 'a',
            'keyup', control,
        );

        const expected = times(BURST, pressAndRelease(65));
        assert.deepEqual(await controlA.waitFor(expected.length), expected);
        assert.deepEqual(await x.keysReceivedSince(mark), ['Control_L']);
        await quietPeriod();
        assert.deepEqual(plainA.events, []);
        assert.equal(controlA.events.length, expected.length);
    });

    // Each way lets Control+A wait behind something, then Shift goes down and stays.
    const backlogs = [
        {
            what: 'behind 100 taps of a bound F',
            typeWith: (t, chord) => type('key', '--delay', '0', '--repeat', '100', 'f', ...chord),
            earlier: times(100, pressAndRelease(70)),
        },
        {
            what: 'while the JavaScript thread is blocked',
            typeWith: async (t, chord) => {
                const typist = typeMeanwhile(t, ...chord);
                blockJavaScriptThread(1_000);
                await typist.waitForExit();
            },
            earlier: [],
        },
    ];
    for (const { what, typeWith, earlier } of backlogs) {
        test(`Control+A typed ${what} fires Control+A, not the Shift+A of a Shift pressed later`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog('F and Control+A');
            const shiftA = new EventLog('Shift+A');
            manager.bind({ key: 70 }, log.callback);
            manager.bind({ key: 65, modifierKeys: [162] }, log.callback);
            manager.bind({ key: 65, modifierKeys: [160] }, shiftA.callback);
            manager.io.lock();

            const control = x.keys.modifier('Control_L');
            const shift = x.keys.modifier('Shift_L');
            const chord = ['keydown', control, 'key', 'a', 'keyup', control, 'keydown', shift];
            try {
                await typeWith(t, chord);
                const expected = [...earlier, ...pressAndRelease(65)];
                assert.deepEqual(await log.waitFor(expected.length), expected);
                await quietPeriod();
            } finally {
                await x.keys.up('Shift_L');
            }
            assert.deepEqual(shiftA.events, []);
        });
    }

    test('events of several bindings reach JavaScript in typing order while the JavaScript thread is busy', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('F, A, B and C');
        const BUSY_MS = 1_500;
        manager.bind({ key: 70 }, (event) => {
            log.callback(event);
            if (event.pressed) {
                blockJavaScriptThread(BUSY_MS);
            }
        });
        for (const code of [65, 66, 67]) {
            manager.bind({ key: code }, log.callback);
        }
        manager.io.lock();

        // The first press of F blocks the thread while the rest is typed.
        const typist = typeMeanwhile(t, 'key', 'f', 'a', 'b', 'c', 'a', 'b', 'c');
        const expected = [70, 65, 66, 67, 65, 66, 67].flatMap(pressAndRelease);
        const timeoutMs = BUSY_MS + 5_000;
        assert.deepEqual(await log.waitFor(expected.length, { timeoutMs }), expected);
        await typist.waitForExit();
    });
});

describe('lock() with many bindings while keys are typed', () => {
    const BINDINGS = 2_000;
    const TAPS = 100;
    const MODIFIERS = [91, 92, 160, 161, 162, 163, 164, 165];
    // B to Y, the digits and the function keys, each with many sets of modifiers; A alone is
    // the key typed, Z the sentinel.
    const KEYS = [
        ...Array.from({ length: 24 }, (_, index) => 66 + index),
        ...Array.from({ length: 10 }, (_, index) => 48 + index),
        ...Array.from({ length: 12 }, (_, index) => 112 + index),
    ];
    const modifierSet = (bits) => MODIFIERS.filter((_, index) => bits & (1 << index));
    const others = Array.from({ length: BINDINGS - 1 }, (_, index) => ({
        key: KEYS[index % KEYS.length],
        modifierKeys: modifierSet(1 + Math.floor(index / KEYS.length)),
    }));

    test(`every key typed after lock() of ${BINDINGS} bindings reaches its callback, the last one too`, async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('A');
        const unexpected = new EventLog('the other bindings');
        manager.bind({ key: 65 }, log.callback);
        for (const descriptor of others) {
            manager.bind(descriptor, unexpected.callback);
        }

        const mark = x.mark();
        const typist = typeMeanwhile(t, 'key', '--delay', '10', ...times(TAPS, ['a']));
        await x.recorder.waitForLine((line) => line.startsWith('press a '), { from: mark });
        manager.io.lock();
        await typist.waitForExit();

        // A press that reached the window before the grab took its release with it.
        const reachedWindow = (await x.keysReceivedSince(mark)).filter((key) => key === 'a');
        const grabbed = TAPS - reachedWindow.length;
        assert.ok(grabbed >= 10, `only ${grabbed} of ${TAPS} taps came after the grab`);
        // Nothing else reaches the engine to wake it: the last release must come by itself.
        const expected = times(grabbed, pressAndRelease(65));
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
        assert.deepEqual(log.events, times(ROUNDS, pressAndRelease(65)));
    });
});

describe('destroying engines', () => {
    const MANAGERS = 50;
    // Closing a connection is one round trip to a local server: well under a millisecond.
    const LIMIT_MS = 100;

    test(`collecting ${MANAGERS} locked IOManager objects returns at once`, async () => {
        const result = await runFixture('destroyed-managers.js', [String(MANAGERS)], {
            display: x.display,
            nodeArgs: ['--expose-gc'],
        });
        assert.deepEqual({ code: result.code, signal: result.signal }, { code: 0, signal: null });
        const line = result.lines.find((entry) => entry.startsWith('destroyed '));
        const { engines, collectedMs } = JSON.parse(line.slice('destroyed '.length));
        assert.equal(engines, MANAGERS);
        assert.ok(collectedMs < LIMIT_MS, `${MANAGERS} engines took ${collectedMs} ms to go`);
    });
});
