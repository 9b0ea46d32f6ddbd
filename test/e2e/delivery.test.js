'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { xdotoolSync } = require('../../scripts/x-session');
const {
    EventLog,
    blockJavaScriptThread,
    pressAndRelease,
    quietPeriod,
} = require('./helpers/events');
const { startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('key events of a locked binding', () => {
    const keys = [
        { code: 65, keysym: 'a' },
        { code: 112, keysym: 'F1' },
        { code: 27, keysym: 'Escape' },
        { code: 57, keysym: '9' },
        { code: 32, keysym: 'space' },
        { code: 46, keysym: 'Delete' },
    ];
    for (const { code, keysym } of keys) {
        test(`${keysym} delivers a press and then a release, both with code ${code}`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog();
            manager.bind({ key: code }, log.callback);
            manager.io.lock();

            await x.keys.tap(keysym);

            const events = await log.waitFor(2);
            assert.deepEqual(events, pressAndRelease(code));
            assert.deepEqual(Object.keys(events[0]), ['code', 'pressed']);
        });
    }

    test('the callback runs with this undefined and its result is ignored', async (t) => {
        const manager = x.openManager(t);
        const calls = new EventLog();
        manager.bind({ key: 66 }, function (event) {
            calls.callback({ self: this, event });
            return 'ignored';
        });
        manager.io.lock();

        await x.keys.tap('b');

        assert.deepEqual(await calls.waitFor(2), [
            { self: undefined, event: { code: 66, pressed: true } },
            { self: undefined, event: { code: 66, pressed: false } },
        ]);
    });

    test('events queued before unbind are still delivered, in order', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        manager.io.lock();

        // The engine queues the press and the release while this thread is busy, so both are
        // still waiting for it when unbind removes the binding; on a busy machine the engine
        // may take a while to get to them.
        xdotoolSync(x.display, 'key', 'a');
        blockJavaScriptThread(1_500);
        manager.io.unbind({ key: 65 });
        assert.deepEqual(log.events, []);

        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        await quietPeriod();
        assert.equal(log.events.length, 2);
    });
});

describe('grabs and the focused window', () => {
    test('a grabbed key is withheld from the focused window while locked and reaches it again after unlock', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        manager.io.lock();

        const whileLocked = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        assert.deepEqual(await x.keysReceivedSince(whileLocked), []);

        manager.io.unlock();
        const afterUnlock = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await x.keysReceivedSince(afterUnlock), ['a']);
        await quietPeriod();
        assert.equal(log.events.length, 2, 'no event after unlock');
    });

    test('a binding made while unlocked delivers nothing until lock grabs it', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);

        const beforeLock = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await x.keysReceivedSince(beforeLock), ['a']);
        await quietPeriod();
        assert.deepEqual(log.events, []);

        manager.io.lock();
        const afterLock = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        assert.deepEqual(await x.keysReceivedSince(afterLock), []);
    });

    test('a binding made after an unlock delivers nothing', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.io.lock();
        manager.io.unlock();
        manager.bind({ key: 66 }, log.callback);

        const mark = x.mark();
        await x.keys.tap('b');
        assert.deepEqual(await x.keysReceivedSince(mark), ['b']);
        await quietPeriod();
        assert.deepEqual(log.events, []);
    });

    test('a binding made while locked is grabbed at once', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.io.lock();
        manager.bind({ key: 65 }, log.callback);

        const mark = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        assert.deepEqual(await x.keysReceivedSince(mark), []);
    });

    // Once the server can read its clients again, it takes them in turns: the typist's keys,
    // sent after unbind() returned, can come before the ungrab unbind() sent earlier. So
    // unbind() returns only once the server has handled it.
    test('keys typed right after unbind() returned reach the focused window, never the callback, whichever client the server serves first', async (t) => {
        const TAPS = 20;
        const [a] = x.keys.keycodes('a');
        const taps = Array.from({ length: TAPS }, () => [`+${a}`, `-${a}`]).flat();
        for (let round = 0; round < 3; round += 1) {
            const manager = x.openManager(t);
            const log = new EventLog();
            manager.bind({ key: 65 }, log.callback);
            manager.io.lock();
            const typist = startTool('x-key-burst', ['wait', ...taps], {
                display: x.display,
                stdin: 'pipe',
            });
            t.after(() => typist.stop());
            await typist.waitForLine('sent');
            const mark = x.mark();

            const resumed = x.stopServerFor(300);
            manager.io.unbind({ key: 65 });
            typist.send('go');
            await resumed;
            assert.deepEqual(await typist.waitForExit(), { code: 0, signal: null });

            const received = await x.keysReceivedSince(mark);
            await quietPeriod();
            assert.deepEqual(log.events, [], `round ${round}`);
            assert.equal(received.filter((key) => key === 'a').length, TAPS, `round ${round}`);
            manager.close();
        }
    });

    test('unbind while locked gives the key back to the focused window', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        manager.io.lock();
        manager.io.unbind({ key: 65 });

        const mark = x.mark();
        await x.keys.tap('a');
        assert.deepEqual(await x.keysReceivedSince(mark), ['a']);
        await quietPeriod();
        assert.deepEqual(log.events, []);
    });
});

describe('a key held while its binding goes', () => {
    const cases = [
        { what: 'unbind', change: (io) => io.unbind({ key: 65 }) },
        {
            what: 'unlock, then unbind',
            change: (io) => {
                io.unlock();
                io.unbind({ key: 65 });
            },
        },
        {
            what: 'unbind, then bind again',
            change: (io, rebound) => {
                io.unbind({ key: 65 });
                io.bind({ key: 65 }, rebound.callback);
            },
        },
    ];
    for (const { what, change } of cases) {
        test(`${what} while A is held: the old callback gets its release, a new one no release without its press`, async (t) => {
            const manager = x.openManager(t);
            const old = new EventLog('the old callback');
            const rebound = new EventLog('the new callback');
            manager.bind({ key: 65 }, old.callback);
            manager.io.lock();

            await x.keys.down('a');
            try {
                assert.deepEqual(await old.waitFor(1), [{ code: 65, pressed: true }]);
                change(manager.io, rebound);
                assert.deepEqual(await old.waitFor(2), pressAndRelease(65));
            } finally {
                await x.keys.up('a');
            }
            await quietPeriod();
            assert.equal(old.events.length, 2);
            assert.deepEqual(rebound.events, []);
        });
    }
});
