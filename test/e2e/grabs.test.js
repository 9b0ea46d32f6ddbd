'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { describeError, notAModifier } = require('./helpers/errors');
const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { startFixture, startTool } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const x = useXSession();

const EXITED_NORMALLY = { code: 0, signal: null };

function startLockedManager(t, descriptors, options = []) {
    const child = startFixture('locked-manager.js', [JSON.stringify(descriptors), ...options], {
        display: x.display,
    });
    t.after(() => child.stop());
    return child;
}

describe('keys that no key of the keyboard produces', () => {
    // Clear, Select and Execute have no key on Xvfb's default keyboard map, nor has 223 (OEM_8,
    // found by its place on the US layout, which has none); 16 is not in the key table at all.
    // A grab of X key code 0 would take every key of the keyboard.
    const keys = [
        { code: 12, name: 'Clear' },
        { code: 41, name: 'Select' },
        { code: 43, name: 'Execute' },
        { code: 16, name: 'generic Shift, outside the key table' },
        { code: 223, name: 'OEM_8, which the US layout has no key for' },
    ];
    for (const { code, name } of keys) {
        test(`key ${code} (${name}) is skipped with a diagnostic line and grabs no other key`, async (t) => {
            const child = startLockedManager(t, [{ key: code }, { key: 65 }]);
            await child.waitForLine('locked');
            const namesKey = (line) =>
                line.startsWith('[KeyboardApi] ') && new RegExp(`\\b${code}\\b`).test(line);
            assert.equal(child.lines.filter(namesKey).length, 1, `no line for the grab of ${code}`);

            const mark = x.mark();
            await x.keys.tap('a', 'b');
            await child.waitForLine('event {"code":65,"pressed":false}');
            assert.deepEqual(await x.keysReceivedSince(mark), ['b']);

            child.send('quit');
            assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
            assert.equal(
                child.lines.filter(namesKey).length,
                2,
                `no line for the ungrab of ${code}`,
            );
        });
    }
});

describe('another client holding the same key', () => {
    test('the refused grab is reported by the X error handler and the other keys still work', async (t) => {
        const grabber = startTool('x-key-grabber', ['a'], { display: x.display });
        t.after(() => grabber.stop());
        await grabber.waitForLine('grabbed');

        const child = startLockedManager(t, [{ key: 65 }, { key: 66 }]);
        const errorLine =
            `SystemApi => XErrorHandler caught error on display '${x.display}', ` +
            'error: BadAccess (attempt to access private resource denied)';
        // The error may be read by the event thread before lock() returns, or by lock()'s own
        // round trip: either way lock() goes on and returns.
        await child.waitForLine(errorLine);
        await child.waitForLine('locked');

        await x.keys.tap('a', 'b');
        await child.waitForLine('event {"code":66,"pressed":false}');
        await grabber.waitForLine('release a');

        child.send('quit');
        assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
        assert.equal(child.lines.filter((line) => line === errorLine).length, 1);
        assert.ok(!child.lines.some((line) => line.includes('"code":65')), 'A reached the module');
    });
});

describe('another client holding a key under one modifier', () => {
    // A window manager's Ctrl+F1, say: the AnyModifier grab of F1 is refused whole. lock(), and
    // a bind() while locked, answer the refusal before they return.
    const refusal = /^\[KeyboardApi\] Key 112 \(X key code \d+\) with (.*) stays another client's grab$/;
    const named = (child) =>
        child.lines.filter((line) => refusal.test(line)).map((line) => refusal.exec(line)[1]);
    for (const bindAfterLock of [false, true]) {
        const when = bindAfterLock ? 'while locked' : 'before lock()';
        test(`F1 bound alone ${when} is grabbed in every other state, a line names Ctrl+F1`, async (t) => {
            const grabber = startTool('x-key-grabber', ['F1', 'control'], { display: x.display });
            t.after(() => grabber.stop());
            await grabber.waitForLine('grabbed');

            const options = bindAfterLock ? ['--bind-after-lock'] : [];
            const child = startLockedManager(t, [{ key: 112 }], options);
            await child.waitForLine('locked');
            if (bindAfterLock) {
                await child.waitForLine(refusal);
            }
            assert.deepEqual(named(child), ['Control']);

            const mark = x.mark();
            await x.keys.tap('F1');
            await child.waitForLine('event {"code":112,"pressed":false}');
            await x.keys.holding(['Shift_L'], () => x.keys.tap('F1'));
            await x.keys.holding(['Control_L'], () => x.keys.tap('F1'));
            await grabber.waitForLine('release F1');
            // The module's grab takes Shift+F1, which no binding asked for: it goes on to the
            // window. Ctrl+F1 is the other client's.
            assert.deepEqual(await x.keysReceivedSince(mark), ['Shift_L', 'F1', 'Control_L']);
            assert.equal(grabber.lines.filter((line) => line === 'press F1').length, 1);

            child.send('quit');
            assert.deepEqual(await child.waitForExit(), EXITED_NORMALLY);
            assert.equal(child.lines.filter((line) => line.includes('"code":112')).length, 2);
            assert.deepEqual(named(child), ['Control'], 'one line, once');
            await grabber.stop();
            assert.deepEqual(await x.keysRefusedToAnotherClient(['F1']), [], 'F1 left grabbed');
        });
    }
});

describe('what lock() and bind() return', () => {
    test('the bindings another client keeps, with the reason and the line, and none it does not', async (t) => {
        const grabber = startTool('x-key-grabber', ['F1', 'control'], { display: x.display });
        t.after(() => grabber.stop());
        await grabber.waitForLine('grabbed');
        const manager = x.openManager(t);
        const line = (modifiers) =>
            new RegExp(`^\\[KeyboardApi\\] Key 112 \\(X key code \\d+\\) with ${modifiers} stays another client's grab$`);

        assert.deepEqual(manager.bind({ key: 112 }, () => {}), [], 'unlocked: nothing taken yet');
        manager.bind({ key: 112, modifierKeys: [162] }, () => {});
        manager.bind({ key: 112, modifierKeys: [164] }, () => {});
        manager.bind({ key: 12 }, () => {});
        const untaken = manager.io.lock();
        assert.deepEqual(untaken.map(({ key, modifierKeys, reason }) => ({ key, modifierKeys, reason })), [
            { key: 12, modifierKeys: [], reason: 'no-key' },
            { key: 112, modifierKeys: [], reason: 'another-client' },
            { key: 112, modifierKeys: [162], reason: 'another-client' },
        ]);
        assert.match(untaken[1].message, line('Control'));
        assert.match(untaken[2].message, line('Control'));

        const other = startTool('x-key-grabber', ['F2', 'control'], { display: x.display });
        t.after(() => other.stop());
        await other.waitForLine('grabbed');
        const whileLocked = manager.bind({ key: 113, modifierKeys: [162] }, () => {});
        assert.deepEqual(whileLocked.map(({ key, modifierKeys, reason }) => ({ key, modifierKeys, reason })), [
            { key: 113, modifierKeys: [162], reason: 'another-client' },
        ]);
        assert.match(whileLocked[0].message, /^\[KeyboardApi\] Key 113 .* with Control stays another client's grab$/);
        assert.deepEqual(manager.bind({ key: 112, modifierKeys: [160] }, () => {}), []);
    });
});

describe('two bindings on one key', () => {
    const PLAIN_A = { label: 'A', descriptor: { key: 65 }, holding: [] };
    const SHIFT_A = {
        label: 'left Shift+A',
        descriptor: { key: 65, modifierKeys: [160] },
        holding: ['Shift_L'],
    };
    // What the focused window gets of A and left Shift+A, typed in that order, once `kept` is
    // the only binding left: what the kept binding's grab takes and does not fire goes on to it.
    const orders = [
        { unbound: PLAIN_A, kept: SHIFT_A, windowGets: ['a', 'Shift_L'] },
        { unbound: SHIFT_A, kept: PLAIN_A, windowGets: ['Shift_L', 'a'] },
    ];
    const lockStates = [[], ['Caps_Lock'], ['Num_Lock']];
    for (const { unbound, kept, windowGets } of orders) {
        for (const lockKeys of lockStates) {
            const state = lockKeys.length === 0 ? '' : ` with ${lockKeys.join(' and ')} on`;
            test(`unbinding ${unbound.label} leaves ${kept.label} firing and withheld, and the other to the window${state}`, async (t) => {
                const manager = x.openManager(t);
                const logs = new Map(
                    [PLAIN_A, SHIFT_A].map(({ label }) => [label, new EventLog(label)]),
                );
                for (const { label, descriptor } of [PLAIN_A, SHIFT_A]) {
                    manager.bind(descriptor, logs.get(label).callback);
                }
                manager.io.lock();
                manager.io.unbind(unbound.descriptor);

                const toggleLockKeys = () => lockKeys.length > 0 && x.keys.tap(...lockKeys);
                await toggleLockKeys();
                try {
                    const mark = x.mark();
                    for (const { label, holding } of [PLAIN_A, SHIFT_A]) {
                        await x.keys.holding(holding, async () => {
                            await x.keys.tap('a');
                            if (label === kept.label) {
                                const events = await logs.get(label).waitFor(2);
                                assert.deepEqual(events, pressAndRelease(65));
                            }
                        });
                    }
                    const received = await x.keysReceivedSince(mark);
                    assert.deepEqual(received, windowGets, 'what the window got');
                } finally {
                    await toggleLockKeys();
                }
                await quietPeriod();
                assert.equal(logs.get(kept.label).events.length, 2);
                assert.deepEqual(logs.get(unbound.label).events, []);
            });
        }
    }
});

describe('a lock that fails', () => {
    test('a binding with a key that is no modifier makes lock() throw and leaves every key to the focused window', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65 }, log.callback);
        manager.bind({ key: 66, modifierKeys: [17] }, log.callback);
        manager.bind({ key: 67 }, log.callback);

        assert.throws(() => manager.io.lock(), (error) => {
            assert.deepEqual(describeError(error), notAModifier(17));
            return true;
        });
        const mark = x.mark();
        await x.keys.tap('a', 'b', 'c');
        await x.keys.holding(['Control_L'], () => x.keys.tap('b'));
        assert.deepEqual(await x.keysReceivedSince(mark), ['a', 'b', 'c', 'Control_L', 'b']);
        assert.deepEqual(await x.keysRefusedToAnotherClient(['a', 'b', 'c']), []);
        await quietPeriod();
        assert.deepEqual(log.events, []);
    });
});
