'use strict';

// lock() and unlock() on the real xfwm4 and xfsettingsd with their settings in xfconfd, with 10
// bindings that collide with none of Xfce's shortcuts and with 10 of which three do. Started by
// run.js with that desktop's environment. Also times one xfconf-query run, the cost each read
// or write would have through the command instead of xfconfd's D-Bus service.

const { execFileSync } = require('node:child_process');
const { median, report } = require('./common');
const { PLAIN, measure, timeMs } = require('./lock-timing');

// Ctrl+Alt+T (the terminal), Super+E (the file manager), Ctrl+Alt+L (the screen lock).
const COLLIDING = [
    ...PLAIN.slice(3),
    { key: 84, modifierKeys: [162, 164] },
    { key: 69, modifierKeys: [91] },
    { key: 76, modifierKeys: [162, 164] },
];

function xfconfQueryMs() {
    const runs = [];
    for (let i = 0; i < 10; i++) {
        runs.push(timeMs(() => execFileSync('xfconf-query', ['-c', 'xfce4-keyboard-shortcuts', '-l', '-v'])));
    }
    return median(runs);
}

report({
    xfce: {
        plain: measure(PLAIN),
        colliding: measure(COLLIDING),
        xfconfQueryMs: xfconfQueryMs(),
    },
});
