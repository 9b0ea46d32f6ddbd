'use strict';

// lock() and unlock() on a real Cinnamon or MATE (BENCH_DESKTOP) with its settings in dconf,
// with 10 bindings that collide with none of its shortcuts and with 10 of which three do.
// Started by run.js with that desktop's environment.

const { report } = require('./common');
const { PLAIN, measure } = require('./lock-timing');

const ALT_F10 = { key: 121, modifierKeys: [164] };
const CTRL_ALT_L = { key: 76, modifierKeys: [162, 164] };
// Three of each desktop's shortcuts: maximize, lock the screen, and show the desktop (MATE) or
// open the home folder (Cinnamon).
const COLLIDING = {
    mate: [ALT_F10, CTRL_ALT_L, { key: 68, modifierKeys: [162, 164] }],
    cinnamon: [ALT_F10, CTRL_ALT_L, { key: 69, modifierKeys: [91] }],
};

const name = process.env.BENCH_DESKTOP;
report({
    [name]: {
        plain: measure(PLAIN),
        colliding: measure([...PLAIN.slice(3), ...COLLIDING[name]]),
    },
});
