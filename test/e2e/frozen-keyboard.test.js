'use strict';

// A grab freezes the keyboard until the engine answers the press: whatever happens to the
// engine between the press and the release, a key typed afterwards reaches the focused window.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, pressAndRelease } = require('./helpers/events');
const { startFixture, startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

async function typeBurst(...events) {
    await startTool('x-key-burst', events, { display: x.display }).waitForExit();
}

const CONTROL_L = 162;

// What happens to the manager while Control_L+A is held down.
const MIDWAY = [
    { what: 'unlock()', act: (m) => m.io.unlock() },
    { what: 'unbind()', act: (m) => m.io.unbind({ key: 65, modifierKeys: [CONTROL_L] }) },
    { what: 'a second bind()', act: (m) => m.bind({ key: 66, modifierKeys: [CONTROL_L] }, () => {}) },
    { what: 'unlock() and lock()', act: (m) => { m.io.unlock(); m.io.lock(); } },
    {
        what: 'autorepeat',
        act: async () => {
            x.run('xset', 'r', 'rate', '100', '50');
            await new Promise((resolve) => setTimeout(resolve, 600));
        },
    },
    {
        what: 'a plain key typed under it',
        act: async () => {
            const [b] = x.keys.keycodes('b');
            await typeBurst(`+${b}`, `-${b}`);
        },
    },
    { what: 'a keymap change', act: async () => { x.run('setxkbmap', 'us'); await x.settle(); } },
];

describe('the keyboard is never left frozen', () => {
    for (const { what, act } of MIDWAY) {
        test(`${what} while a bound chord is held`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog('Control_L+A');
            manager.bind({ key: 65, modifierKeys: [CONTROL_L] }, log.callback);
            manager.io.lock();
            const [control, a, b] = x.keys.keycodes('Control_L', 'a', 'b');
            await typeBurst(`+${control}`, `+${a}`);
            await log.waitFor(1);
            await act(manager);
            await typeBurst(`-${a}`, `-${control}`);
            const mark = x.mark();
            await typeBurst(`+${b}`, `-${b}`);
            assert.ok((await x.keysReceivedSince(mark)).some((key) => key.toLowerCase() === 'b'));
        });
    }

    test('a second bound chord pressed under the first and released after it, then typed again', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog('Control_L+B');
        manager.bind({ key: 65, modifierKeys: [CONTROL_L] }, () => {});
        manager.bind({ key: 66, modifierKeys: [CONTROL_L] }, log.callback);
        manager.io.lock();
        const [control, a, b, c] = x.keys.keycodes('Control_L', 'a', 'b', 'c');
        await typeBurst(`+${control}`, `+${a}`, `+${b}`, `-${a}`, `-${b}`, `-${control}`);
        // B goes up at the focused window once A's grab ends: its binding hears it then.
        assert.deepEqual(await log.waitFor(2), pressAndRelease(66));
        await typeBurst(`+${control}`, `+${b}`, `-${b}`, `-${control}`);
        const mark = x.mark();
        await typeBurst(`+${c}`, `-${c}`);
        assert.ok((await x.keysReceivedSince(mark)).some((key) => key.toLowerCase() === 'c'));
        assert.deepEqual(log.events, [...pressAndRelease(66), ...pressAndRelease(66)]);
    });

    for (const signal of ['SIGTERM', 'SIGKILL']) {
        test(`another process's engine ended by ${signal} while its bound chord is held`, async () => {
            const descriptors = JSON.stringify([{ key: 65, modifierKeys: [CONTROL_L] }]);
            const child = startFixture('locked-manager.js', [descriptors, '--exit-on-sigterm'], {
                display: x.display,
            });
            await child.waitForLine('locked');
            const [control, a, c] = x.keys.keycodes('Control_L', 'a', 'c');
            await typeBurst(`+${control}`, `+${a}`);
            await child.waitForLine(/^event /);
            child.child.kill(signal);
            await new Promise((resolve) => child.child.once('close', resolve));
            await typeBurst(`-${a}`, `-${control}`);
            const mark = x.mark();
            await typeBurst(`+${c}`, `-${c}`);
            assert.ok((await x.keysReceivedSince(mark)).some((key) => key.toLowerCase() === 'c'));
        });
    }

    test('two managers with overlapping chords, typed in bursts from both sides', async (t) => {
        const first = x.openManager(t);
        const second = x.openManager(t);
        first.bind({ key: 65, modifierKeys: [CONTROL_L] }, () => {});
        second.bind({ key: 65, modifierKeys: [163] }, () => {});
        second.bind({ key: 66, modifierKeys: [CONTROL_L] }, () => {});
        first.io.lock();
        second.io.lock();
        const [cl, cr, a, b, c] = x.keys.keycodes('Control_L', 'Control_R', 'a', 'b', 'c');
        const events = [];
        for (let i = 0; i < 50; i += 1) {
            events.push(`+${cl}`, `+${a}`, `+${cr}`, `-${a}`, `+${b}`);
            events.push(`-${cl}`, `-${b}`, `+${a}`, `-${a}`, `-${cr}`);
        }
        await typeBurst(...events);
        const mark = x.mark();
        await typeBurst(`+${c}`, `-${c}`);
        assert.ok((await x.keysReceivedSince(mark)).some((key) => key.toLowerCase() === 'c'));
    });
});
