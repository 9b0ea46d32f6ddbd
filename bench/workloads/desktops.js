'use strict';

// lock() and unlock() on a real Cinnamon, MATE (settings in dconf), Xfce (settings in
// xfconfd), KDE (kglobalaccel and KWin's kwinrc), Budgie (dconf), Openbox alone or LXQt
// (Openbox's settings file and LXQt's global key daemon), named by BENCH_DESKTOP, with 10 bindings that collide with none of its shortcuts
// and with 10 of which three do. Started by run.js with that desktop's environment. On Xfce it
// also times one xfconf-query run, the cost each read or write would have through the command
// instead of xfconfd's D-Bus service.

const { execFileSync } = require('node:child_process');
const { median, report } = require('./common');
const { PLAIN, measure, timeMs } = require('./lock-timing');

const ALT_F10 = { key: 121, modifierKeys: [164] };
const CTRL_ALT_L = { key: 76, modifierKeys: [162, 164] };
const CTRL_ALT_T = { key: 84, modifierKeys: [162, 164] };
// Three of each desktop's shortcuts: maximize (Cinnamon, MATE) or the terminal (Xfce), lock the
// screen, and show the desktop (MATE), open the home folder (Cinnamon) or the file manager
// (Xfce); on KDE show the desktop, the window menu and the first desktop.
const COLLIDING = {
    mate: [ALT_F10, CTRL_ALT_L, { key: 68, modifierKeys: [162, 164] }],
    cinnamon: [ALT_F10, CTRL_ALT_L, { key: 69, modifierKeys: [91] }],
    xfce: [CTRL_ALT_T, CTRL_ALT_L, { key: 69, modifierKeys: [91] }],
    kde: [{ key: 68, modifierKeys: [91] }, { key: 114, modifierKeys: [164] }, { key: 112, modifierKeys: [162] }],
    // Budgie's maximize, Raven and the notifications.
    budgie: [ALT_F10, { key: 65, modifierKeys: [91] }, { key: 78, modifierKeys: [91] }],
    // Openbox's show the desktop, run the file manager and close the window; the same under LXQt.
    openbox: [{ key: 68, modifierKeys: [91] }, { key: 69, modifierKeys: [91] }, { key: 115, modifierKeys: [164] }],
    lxqt: [{ key: 68, modifierKeys: [91] }, { key: 69, modifierKeys: [91] }, { key: 115, modifierKeys: [164] }],
};

function xfconfQueryMs() {
    const runs = [];
    for (let i = 0; i < 10; i++) {
        runs.push(timeMs(() => execFileSync('xfconf-query', ['-c', 'xfce4-keyboard-shortcuts', '-l', '-v'])));
    }
    return median(runs);
}

const name = process.env.BENCH_DESKTOP;
report({
    [name]: {
        plain: measure(PLAIN),
        colliding: measure([...PLAIN.slice(3), ...COLLIDING[name]]),
        ...(name === 'xfce' ? { xfconfQueryMs: xfconfQueryMs() } : {}),
    },
});
