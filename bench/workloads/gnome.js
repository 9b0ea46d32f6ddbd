'use strict';

// Construction, lock() and unlock() on a real GNOME Shell with its settings in dconf, with 10
// bindings that collide with none of GNOME's shortcuts and with 10 of which three do. Started
// by run.js with that desktop's environment. Also times one gsettings run of each kind, so
// the figures can be read as a count of runs.

const { execSync } = require('node:child_process');
const { IOManager } = require('../..');
const { median, report } = require('./common');

const ROUNDS = 10;

function timeMs(action) {
    const start = process.hrtime.bigint();
    action();
    return Number(process.hrtime.bigint() - start) / 1e6;
}

// Distinct combinations that are no GNOME shortcut: Ctrl+Shift+F1 to F10.
const PLAIN = Array.from({ length: 10 }, (_, i) => ({ key: 112 + i, modifierKeys: [162, 160] }));
// Super+A (the applications), Alt+F4 (close the window), Super+V (the message tray).
const COLLIDING = [
    ...PLAIN.slice(3),
    { key: 65, modifierKeys: [91] },
    { key: 115, modifierKeys: [164] },
    { key: 86, modifierKeys: [91] },
];

function measure(bindings) {
    const construction = [];
    const lock = [];
    const unlock = [];
    for (let i = 0; i < ROUNDS; i++) {
        let io;
        construction.push(timeMs(() => {
            io = new IOManager();
        }));
        for (const binding of bindings) io.bind(binding, () => {});
        lock.push(timeMs(() => io.lock()));
        unlock.push(timeMs(() => io.unlock()));
        // A bound object is never collected.
        for (const binding of bindings) io.unbind(binding);
        io = null;
        global.gc();
    }
    return { constructionMs: median(construction), lockMs: median(lock), unlockMs: median(unlock) };
}

// One run through the shell, as the module starts it.
function commandMs(command) {
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) {
        runs.push(timeMs(() => execSync(command, { stdio: ['ignore', 'pipe', 'ignore'] })));
    }
    return median(runs);
}

report({
    gnome: {
        plain: measure(PLAIN),
        colliding: measure(COLLIDING),
        listMs: commandMs('gsettings list-recursively org.gnome.settings-daemon.plugins.media-keys'),
        setMs: commandMs("gsettings set org.gnome.shell.keybindings toggle-overview \"['<Super>s']\""),
        pgrepMs: commandMs('pgrep -x gnome-shell'),
    },
});
