'use strict';

// Which side of a modifier was down is a fact of the moment the key went down, also when the
// engine reads the event later, after any rollover of the two sides, or when the other side
// goes down right after the key.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

// Key events the server handles in one go, before the engine can ask it anything.
async function typeBurst(...events) {
    await startTool('x-key-burst', events, { display: x.display }).waitForExit();
}

const MODIFIERS = [
    { name: 'Shift', left: { keysym: 'Shift_L', code: 160 }, right: { keysym: 'Shift_R', code: 161 } },
    { name: 'Control', left: { keysym: 'Control_L', code: 162 }, right: { keysym: 'Control_R', code: 163 } },
    { name: 'Alt', left: { keysym: 'Alt_L', code: 164 }, right: { keysym: 'Alt_R', code: 165 } },
    { name: 'Super', left: { keysym: 'Super_L', code: 91 }, right: { keysym: 'Super_R', code: 92 } },
];

// Each sequence, in one burst, with the side that A must be bound with to fire.
const SEQUENCES = [
    {
        what: 'the first side down, the second down, the first up, then A',
        events: (first, second, a) => [`+${first}`, `+${second}`, `-${first}`, `+${a}`, `-${a}`, `-${second}`],
        fires: 'second',
    },
    {
        what: 'the first side down, A down, then the second side down',
        events: (first, second, a) => [`+${first}`, `+${a}`, `+${second}`, `-${a}`, `-${second}`, `-${first}`],
        fires: 'first',
    },
];

describe('the side of a modifier', () => {
    const sides = [
        { side: 'left', keysym: 'Control_L', code: 162, other: 163 },
        { side: 'right', keysym: 'Control_R', code: 163, other: 162 },
    ];
    for (const { side, keysym, code, other } of sides) {
        test(`${side} Control+A typed in one burst fires the ${side} binding only`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog(`${side} Control+A`);
            const otherSide = new EventLog('the other side');
            manager.bind({ key: 65, modifierKeys: [code] }, log.callback);
            manager.bind({ key: 65, modifierKeys: [other] }, otherSide.callback);
            manager.io.lock();

            const [control, a] = x.keys.keycodes(keysym, 'a');
            await typeBurst(`+${control}`, `+${a}`, `-${a}`, `-${control}`);

            assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
            await quietPeriod();
            assert.deepEqual(otherSide.events, []);
        });
    }

    // The grab of a combination is made for the modifier bit, which both sides set: what the
    // other side types is the focused window's, as if there were no grab.
    for (const { name, left, right } of MODIFIERS) {
        for (const [bound, typed] of [[left, right], [right, left]]) {
            test(`${bound.keysym}+A bound, ${typed.keysym}+A reaches the focused window and not the callback`, async (t) => {
                const manager = x.openManager(t);
                const log = new EventLog(`${bound.keysym}+A`);
                manager.bind({ key: 65, modifierKeys: [bound.code] }, log.callback);
                manager.io.lock();

                const [a, other, own] = x.keys.keycodes('a', typed.keysym, bound.keysym);
                const mark = x.mark();
                await typeBurst(`+${other}`, `+${a}`, `-${a}`, `+${a}`, `-${a}`, `-${other}`);
                const received = await x.keysReceivedSince(mark);
                await quietPeriod();
                assert.deepEqual(log.events, []);
                assert.equal(received.filter((key) => key.toLowerCase() === 'a').length, 2, `${received}`);

                await typeBurst(`+${own}`, `+${a}`, `-${a}`, `-${own}`);
                assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
            });
        }
    }

    for (const { name, left, right } of MODIFIERS) {
        test(`${name}: after a rollover of its sides, A counts the sides down when it went down`, async (t) => {
            const manager = x.openManager(t);
            const logs = {
                [left.code]: new EventLog(left.keysym),
                [right.code]: new EventLog(right.keysym),
                both: new EventLog(`both ${name} keys`),
            };
            manager.bind({ key: 65, modifierKeys: [left.code] }, logs[left.code].callback);
            manager.bind({ key: 65, modifierKeys: [right.code] }, logs[right.code].callback);
            manager.bind({ key: 65, modifierKeys: [left.code, right.code] }, logs.both.callback);
            manager.io.lock();

            const [a, leftKey, rightKey] = x.keys.keycodes('a', left.keysym, right.keysym);
            for (const [first, second] of [
                [left, right],
                [right, left],
            ]) {
                const keycode = (side) => (side === left ? leftKey : rightKey);
                for (const { what, events, fires } of SEQUENCES) {
                    const expected = fires === 'first' ? first : second;
                    await typeBurst(...events(keycode(first), keycode(second), a));
                    const message = `${first.keysym} then ${second.keysym}: ${what}`;
                    assert.deepEqual(await logs[expected.code].waitFor(2), pressAndRelease(65), message);
                    await quietPeriod();
                    for (const [key, log] of Object.entries(logs)) {
                        if (key !== String(expected.code)) {
                            assert.deepEqual(log.events, [], `${message}: fired ${log.name}`);
                        }
                    }
                    logs[expected.code].events.length = 0;
                }
            }
        });
    }
});
