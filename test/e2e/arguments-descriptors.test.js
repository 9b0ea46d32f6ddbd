'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const {
    NUMBER_EXPECTED,
    ARRAY_EXPECTED,
    NOT_AN_OBJECT,
    NOT_A_FUNCTION,
    alreadyBound,
    alreadyUnbound,
    keyAmongModifiers,
    notAModifier,
} = require('./helpers/errors');
const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { useXSession } = require('./helpers/session');

const x = useXSession();

function assertThrowsExactly(call, expected) {
    assert.throws(call, (error) => {
        assert.equal(error.constructor.name, expected.name);
        assert.equal(error.message, expected.message);
        return true;
    });
}

const ignored = () => {
    throw new Error('a refused binding delivered an event');
};

// Bound before the table runs: A, and B with left Control and left Shift.
const BOUND_A = { key: 65 };
const BOUND_B = { key: 66, modifierKeys: [162, 162, 160] };

const refusals = [
    // The combination is already in the table.
    ['bind A again', (io) => io.bind({ key: 65 }, ignored), alreadyBound(65)],
    [
        'bind A with an empty modifier list',
        (io) => io.bind({ key: 65, modifierKeys: [] }, ignored),
        alreadyBound(65),
    ],
    ['bind A as 65.9', (io) => io.bind({ key: 65.9 }, ignored), alreadyBound(65)],
    [
        'bind B with the same modifiers in another order',
        (io) => io.bind({ key: 66, modifierKeys: [160, 162] }, ignored),
        alreadyBound(66),
    ],
    ['bind A without a callback', (io) => io.bind({ key: 65 }), alreadyBound(65)],
    // The key is among its own modifiers.
    [
        'bind left Control with left Control',
        (io) => io.bind({ key: 162, modifierKeys: [162] }, ignored),
        keyAmongModifiers(162),
    ],
    [
        'bind C with C and no callback',
        (io) => io.bind({ key: 67, modifierKeys: [160, 67] }),
        keyAmongModifiers(67),
    ],
    // "key" is missing or not a Number, or the descriptor is no object.
    ['bind an empty descriptor', (io) => io.bind({}, ignored), NUMBER_EXPECTED],
    ['bind a string key', (io) => io.bind({ key: '67' }, ignored), NUMBER_EXPECTED],
    ['bind a null key', (io) => io.bind({ key: null }, ignored), NUMBER_EXPECTED],
    [
        'bind a key given as an object',
        (io) => io.bind({ key: { valueOf: () => 67 } }, ignored),
        NUMBER_EXPECTED,
    ],
    ['bind a string descriptor', (io) => io.bind('C', ignored), NUMBER_EXPECTED],
    ['bind a number descriptor', (io) => io.bind(67, ignored), NUMBER_EXPECTED],
    ['bind a null descriptor', (io) => io.bind(null, ignored), NOT_AN_OBJECT],
    ['bind without arguments', (io) => io.bind(), NOT_AN_OBJECT],
    [
        'bind a string key with a bad modifier list',
        (io) => io.bind({ key: 'C', modifierKeys: 5 }, ignored),
        NUMBER_EXPECTED,
    ],
    // "modifierKeys" is present but not an array.
    [
        'bind a number as modifier list',
        (io) => io.bind({ key: 67, modifierKeys: 160 }, ignored),
        ARRAY_EXPECTED,
    ],
    [
        'bind a string as modifier list',
        (io) => io.bind({ key: 67, modifierKeys: '160' }, ignored),
        ARRAY_EXPECTED,
    ],
    [
        'bind null as modifier list',
        (io) => io.bind({ key: 67, modifierKeys: null }, ignored),
        ARRAY_EXPECTED,
    ],
    [
        'bind an array-like modifier list',
        (io) => io.bind({ key: 67, modifierKeys: { length: 1, 0: 160 } }, ignored),
        ARRAY_EXPECTED,
    ],
    // An element of "modifierKeys" is not a Number.
    [
        'bind a string modifier',
        (io) => io.bind({ key: 67, modifierKeys: ['160'] }, ignored),
        NUMBER_EXPECTED,
    ],
    [
        'bind a null modifier after a good one',
        (io) => io.bind({ key: 67, modifierKeys: [160, null] }, ignored),
        NUMBER_EXPECTED,
    ],
    [
        'bind A with a string modifier',
        (io) => io.bind({ key: 65, modifierKeys: ['x'] }, ignored),
        NUMBER_EXPECTED,
    ],
    // The callback is not a function.
    ['bind C without a callback', (io) => io.bind({ key: 67 }), NOT_A_FUNCTION],
    ['bind C with a number as callback', (io) => io.bind({ key: 67 }, 5), NOT_A_FUNCTION],
    ['bind C with an object as callback', (io) => io.bind({ key: 67 }, {}), NOT_A_FUNCTION],
    ['bind C with a string as callback', (io) => io.bind({ key: 67 }, 'ignored'), NOT_A_FUNCTION],
    // unbind of something not bound, and unbind's own descriptor errors.
    ['unbind C', (io) => io.unbind({ key: 67 }), alreadyUnbound(67)],
    [
        'unbind A with left Shift',
        (io) => io.unbind({ key: 65, modifierKeys: [160] }),
        alreadyUnbound(65),
    ],
    ['unbind A with A', (io) => io.unbind({ key: 65, modifierKeys: [65] }), alreadyUnbound(65)],
    [
        'unbind B with left Control only',
        (io) => io.unbind({ key: 66, modifierKeys: [162] }),
        alreadyUnbound(66),
    ],
    ['unbind an empty descriptor', (io) => io.unbind({}), NUMBER_EXPECTED],
    ['unbind a null descriptor', (io) => io.unbind(null), NOT_AN_OBJECT],
    [
        'unbind a number as modifier list',
        (io) => io.unbind({ key: 65, modifierKeys: 160 }),
        ARRAY_EXPECTED,
    ],
    [
        'unbind a string modifier',
        (io) => io.unbind({ key: 65, modifierKeys: ['160'] }),
        NUMBER_EXPECTED,
    ],
];

describe('binding descriptors', () => {
    test('bad descriptors and callbacks get their errors and change nothing', async (t) => {
        const manager = x.openManager(t);
        const a = new EventLog('A');
        const b = new EventLog('Control+Shift+B');
        manager.bind(BOUND_A, a.callback);
        manager.bind(BOUND_B, b.callback);

        for (const [name, call, expected] of refusals) {
            await t.test(name, () => {
                assertThrowsExactly(() => call(manager.io), expected);
            });
        }

        // The two bindings still work, and nothing refused got bound: C and left Control
        // alone can be bound now, and their keys reach only their new callbacks.
        const c = new EventLog('C');
        manager.bind({ key: 67 }, c.callback);
        manager.io.lock();

        await x.keys.tap('a', 'c');
        assert.deepEqual(await a.waitFor(2), pressAndRelease(65));
        assert.deepEqual(await c.waitFor(2), pressAndRelease(67));
        await x.keys.holding(['Control_L', 'Shift_L'], async () => {
            await x.keys.tap('b');
            assert.deepEqual(await b.waitFor(2), pressAndRelease(66));
        });

        const leftControl = new EventLog('left Control');
        manager.bind({ key: 162 }, leftControl.callback);
        await x.keys.tap('Control_L');
        assert.deepEqual(await leftControl.waitFor(2), pressAndRelease(162));
        await quietPeriod();
        assert.deepEqual(
            [a, b, c, leftControl].map((log) => log.events.length),
            [2, 2, 2, 2],
        );
    });

    test('a key code with a fraction binds its whole part', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65.9 }, log.callback);
        manager.io.lock();

        await x.keys.tap('a');

        assert.deepEqual(await log.waitFor(2), pressAndRelease(65));
        assertThrowsExactly(() => manager.io.bind({ key: 65 }, ignored), alreadyBound(65));
    });

    // What the types accept: an optional property that is undefined, and an array behind a
    // Proxy (a reactive store's), which Array.isArray takes for the array.
    test('modifierKeys undefined is none, and a Proxy of an array is that array', async (t) => {
        const manager = x.openManager(t);
        const plain = new EventLog('B');
        const proxied = new EventLog('Ctrl+C');
        manager.bind({ key: 66, modifierKeys: undefined }, plain.callback);
        manager.bind({ key: 67, modifierKeys: new Proxy([162], {}) }, proxied.callback);
        manager.io.lock();

        await x.keys.tap('b');
        assert.deepEqual(await plain.waitFor(2), pressAndRelease(66));
        await x.keys.holding(['Control_L'], () => x.keys.tap('c'));
        assert.deepEqual(await proxied.waitFor(2), pressAndRelease(67));
        assertThrowsExactly(() => manager.io.bind({ key: 66 }, ignored), alreadyBound(66));
        assertThrowsExactly(() => manager.io.bind({ key: 67, modifierKeys: [162] }, ignored),
            alreadyBound(67));
    });

    test('an unbound combination can be bound again, and a second unbind is refused', async (t) => {
        const manager = x.openManager(t);
        const first = new EventLog('first');
        const second = new EventLog('second');
        manager.io.bind({ key: 65, modifierKeys: [160] }, first.callback);
        manager.io.unbind({ key: 65, modifierKeys: [160] });
        assertThrowsExactly(
            () => manager.io.unbind({ key: 65, modifierKeys: [160] }),
            alreadyUnbound(65),
        );
        manager.bind({ key: 65, modifierKeys: [160] }, second.callback);
        manager.io.lock();

        await x.keys.holding(['Shift_L'], async () => {
            await x.keys.tap('a');
            assert.deepEqual(await second.waitFor(2), pressAndRelease(65));
        });
        assert.deepEqual(first.events, []);
    });
});

describe('combinations the engine refuses', () => {
    test('a modifier that makes no X mask fails lock, and the object stays usable', async (t) => {
        const manager = x.openManager(t);
        const log = new EventLog();
        manager.bind({ key: 65, modifierKeys: [17] }, ignored);
        manager.bind({ key: 66 }, log.callback);

        for (let attempt = 0; attempt < 2; attempt += 1) {
            assertThrowsExactly(() => manager.io.lock(), notAModifier(17));
        }
        manager.io.unbind({ key: 65, modifierKeys: [17] });
        manager.io.lock();

        await x.keys.tap('b');
        assert.deepEqual(await log.waitFor(2), pressAndRelease(66));
    });

    test('while locked, bind of such a modifier fails and records nothing', async (t) => {
        const manager = x.openManager(t);
        manager.io.lock();

        const controlA = { key: 65, modifierKeys: [17] };
        // Should a failed bind have kept it after all, the test's end removes it.
        manager.bound.push(controlA);
        assertThrowsExactly(() => manager.io.bind(controlA, ignored), notAModifier(17));
        // Neither the binding layer nor the engine kept it.
        assertThrowsExactly(() => manager.io.bind(controlA, ignored), notAModifier(17));
        assertThrowsExactly(() => manager.io.unbind(controlA), alreadyUnbound(65));
        manager.io.unlock();
        manager.io.lock();
    });
});
