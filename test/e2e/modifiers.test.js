'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('modifier keys', () => {
    const pairs = [
        { left: { code: 160, keysym: 'Shift_L' }, right: { code: 161, keysym: 'Shift_R' } },
        { left: { code: 162, keysym: 'Control_L' }, right: { code: 163, keysym: 'Control_R' } },
        { left: { code: 164, keysym: 'Alt_L' }, right: { code: 165, keysym: 'Alt_R' } },
        { left: { code: 91, keysym: 'Super_L' }, right: { code: 92, keysym: 'Super_R' } },
    ];
    for (const { left, right } of pairs) {
        test(`${left.keysym} and ${right.keysym} with A reach only their own binding`, async (t) => {
            const manager = x.openManager(t);
            const logs = {
                [left.code]: new EventLog(left.keysym),
                [right.code]: new EventLog(right.keysym),
            };
            for (const { code } of [left, right]) {
                manager.bind({ key: 65, modifierKeys: [code] }, logs[code].callback);
            }
            manager.io.lock();

            for (const [held, other] of [
                [left, right],
                [right, left],
            ]) {
                const mark = x.mark();
                await x.keys.holding([held.keysym], async () => {
                    await x.keys.tap('a');
                    assert.deepEqual(await logs[held.code].waitFor(2), pressAndRelease(65));
                });
                await quietPeriod();
                const message = `${held.keysym} fired ${other.keysym}`;
                assert.deepEqual(logs[other.code].events, [], message);
                assert.ok(!(await x.keysReceivedSince(mark)).includes('a'), 'A reached the window');
                logs[held.code].events.length = 0;
            }
        });
    }

    test('a combination is rebuilt from every modifier held', async (t) => {
        const manager = x.openManager(t);
        const plain = new EventLog('A');
        const leftShift = new EventLog('left Shift+A');
        const bothShifts = new EventLog('both Shift+A');
        manager.bind({ key: 65 }, plain.callback);
        manager.bind({ key: 65, modifierKeys: [160] }, leftShift.callback);
        manager.bind({ key: 65, modifierKeys: [161, 160] }, bothShifts.callback);
        manager.io.lock();

        await x.keys.holding(['Shift_L', 'Shift_R'], async () => {
            await x.keys.tap('a');
            assert.deepEqual(await bothShifts.waitFor(2), pressAndRelease(65));
        });
        await x.keys.tap('a');
        assert.deepEqual(await plain.waitFor(2), pressAndRelease(65));
        await quietPeriod();
        assert.deepEqual(leftShift.events, []);
        assert.equal(bothShifts.events.length, 2);
        assert.equal(plain.events.length, 2);
    });

    test('a key bound without modifiers fires only without; with a modifier it reaches the focused window', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        manager.io.lock();

        for (const modifier of ['Control_L', 'Shift_R', 'Alt_L', 'Super_L']) {
            const mark = x.mark();
            let received;
            await x.keys.holding([modifier], async () => {
                await x.keys.tap('a');
                received = await x.keysReceivedSince(mark);
                // The modifier stays down while the engine dispatches A.
                await quietPeriod();
            });
            assert.ok(received.includes('a') || received.includes('A'), `${modifier}+A: ${received}`);
            assert.deepEqual(log.events, [], `A with ${modifier} matched the binding without modifiers`);
        }

        await x.keys.tap('a');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
    });

    const modifiersAlone = [
        { code: 160, keysym: 'Shift_L' },
        { code: 163, keysym: 'Control_R' },
        { code: 165, keysym: 'Alt_R' },
        { code: 91, keysym: 'Super_L' },
    ];
    for (const { code, keysym } of modifiersAlone) {
        test(`${keysym} bound alone fires on its own press and release`, async (t) => {
            const manager = x.openManager(t);
            const log = new EventLog();
            manager.bind({ key: code }, log.callback);
            manager.io.lock();

            await x.keys.tap(keysym);

            assert.deepEqual(await log.waitFor(2), pressAndRelease(code));
        });
    }
});

describe('Num Lock and Caps Lock', () => {
    const LOCK_BITS = { Caps_Lock: 0x02, Num_Lock: 0x10 };

    async function lockState() {
        return (await x.windowState()) & (LOCK_BITS.Caps_Lock | LOCK_BITS.Num_Lock);
    }

    const states = [['Num_Lock'], ['Caps_Lock'], ['Num_Lock', 'Caps_Lock']];
    for (const lockKeys of states) {
        test(`with ${lockKeys.join(' and ')} on, bindings with and without modifiers fire`, async (t) => {
            const manager = x.openManager(t);
            const controlA = new EventLog('Control+A');
            const plainB = new EventLog('B');
            manager.bind({ key: 65, modifierKeys: [162] }, controlA.callback);
            manager.bind({ key: 66 }, plainB.callback);
            manager.io.lock();

            await x.keys.tap(...lockKeys);
            try {
                const expected = lockKeys.reduce((bits, key) => bits | LOCK_BITS[key], 0);
                assert.equal(await lockState(), expected, 'the lock keys are on');

                const mark = x.mark();
                await x.keys.holding(['Control_L'], async () => {
                    await x.keys.tap('a');
                    assert.deepEqual(await controlA.waitFor(2), pressAndRelease(65));
                });
                await x.keys.tap('b');
                assert.deepEqual(await plainB.waitFor(2), pressAndRelease(66));
                const received = await x.keysReceivedSince(mark);
                assert.ok(!received.includes('a') && !received.includes('b'), `${received}`);
            } finally {
                await x.keys.tap(...lockKeys);
            }
            assert.equal(await lockState(), 0, 'the lock keys are off again');
        });
    }

    test('unlock releases the grabs made for the lock states', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65, modifierKeys: [162] }, log.callback);
        manager.io.lock();
        manager.io.unlock();

        await x.keys.tap('Num_Lock', 'Caps_Lock');
        try {
            const mark = x.mark();
            await x.keys.holding(['Control_L'], () => x.keys.tap('a'));
            assert.ok((await x.keysReceivedSince(mark)).includes('a'), 'A reached the window');
        } finally {
            await x.keys.tap('Num_Lock', 'Caps_Lock');
        }
        await quietPeriod();
        assert.deepEqual(log.events, []);
    });
});

describe('a grab shared by two bindings', () => {
    const cases = [
        { keep: { code: 160, keysym: 'Shift_L' }, drop: { code: 161, keysym: 'Shift_R' } },
        { keep: { code: 161, keysym: 'Shift_R' }, drop: { code: 160, keysym: 'Shift_L' } },
    ];
    for (const { keep, drop } of cases) {
        test(`unbinding A with ${drop.keysym} keeps A with ${keep.keysym} working`, async (t) => {
            const manager = x.openManager(t);
            const kept = new EventLog(keep.keysym);
            const dropped = new EventLog(drop.keysym);
            manager.io.lock();
            manager.bind({ key: 65, modifierKeys: [keep.code] }, kept.callback);
            manager.bind({ key: 65, modifierKeys: [drop.code] }, dropped.callback);
            manager.io.unbind({ key: 65, modifierKeys: [drop.code] });

            await x.keys.holding([keep.keysym], async () => {
                await x.keys.tap('a');
                assert.deepEqual(await kept.waitFor(2), pressAndRelease(65));
            });

            manager.io.unbind({ key: 65, modifierKeys: [keep.code] });
            const mark = x.mark();
            await x.keys.holding([keep.keysym], () => x.keys.tap('a'));
            const received = await x.keysReceivedSince(mark);
            assert.ok(received.includes('a'), 'the last unbind released A');
            await quietPeriod();
            assert.equal(kept.events.length, 2);
            assert.deepEqual(dropped.events, []);
        });
    }
});
