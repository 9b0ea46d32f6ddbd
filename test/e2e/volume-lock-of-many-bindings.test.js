'use strict';

// lock() of many bindings: when it returns, the server has every grab in force, the last one
// sent too.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { useXSession } = require('./helpers/session');

const x = useXSession();

describe('lock() of many bindings', () => {
    const BINDINGS = 6_000;
    const ROUNDS = 8;
    const MODIFIERS = [91, 92, 160, 161, 162, 163, 164, 165];
    // B to Y, the digits and F1 to F11 with sets of modifiers; F12 alone is sent last.
    const KEYS = [
        ...Array.from({ length: 24 }, (_, index) => 66 + index),
        ...Array.from({ length: 10 }, (_, index) => 48 + index),
        ...Array.from({ length: 11 }, (_, index) => 112 + index),
    ];
    const modifierSet = (bits) => MODIFIERS.filter((_, index) => bits & (1 << index));
    const others = Array.from({ length: BINDINGS - 1 }, (_, index) => ({
        key: KEYS[index % KEYS.length],
        modifierKeys: modifierSet(1 + Math.floor(index / KEYS.length)),
    }));

    test(`a key typed right after lock() of ${BINDINGS} bindings returns is grabbed, ${ROUNDS} times in a row`, async (t) => {
        const manager = x.openManager(t);
        manager.bind({ key: 123 }, () => {});
        for (const descriptor of others) {
            manager.bind(descriptor, () => {});
        }

        const reachedWindow = [];
        for (let round = 0; round < ROUNDS; round += 1) {
            manager.io.lock();
            const mark = x.mark();
            await x.keys.tap('F12');
            reachedWindow.push((await x.keysReceivedSince(mark)).includes('F12'));
            manager.io.unlock();
        }
        assert.deepEqual(reachedWindow, Array(ROUNDS).fill(false));
    });
});
