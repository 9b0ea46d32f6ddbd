'use strict';

// Construction, lock() and unlock() on a real GNOME Shell with its settings in dconf, with 10
// bindings that collide with none of GNOME's shortcuts and with 10 of which three do. Started
// by run.js with that desktop's environment. Also times one gsettings run of each kind, so
// the figures can be read as a count of runs.

const { execFileSync, execSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { median, report } = require('./common');
const { PLAIN, ROUNDS, measure, timeMs } = require('./lock-timing');

// Super+A (the applications), Alt+F4 (close the window), Super+V (the message tray).
const COLLIDING = [
    ...PLAIN.slice(3),
    { key: 65, modifierKeys: [91] },
    { key: 115, modifierKeys: [164] },
    { key: 86, modifierKeys: [91] },
];

// One run through the shell, as the module starts it.
function commandMs(command) {
    const runs = [];
    for (let i = 0; i < ROUNDS; i++) {
        runs.push(timeMs(() => execSync(command, { stdio: ['ignore', 'pipe', 'ignore'] })));
    }
    return median(runs);
}

// Settings freed by one binding: FREED lists of GNOME's keybinding schemas get an accelerator
// that a binding on Super+Alt+F12 takes from each.
const FREED = 92;
const ACCELERATOR = '<Super><Alt>F12';
const SCHEMAS = [
    'org.gnome.desktop.wm.keybindings',
    'org.gnome.shell.keybindings',
    'org.gnome.settings-daemon.plugins.media-keys',
];

function gsettings(...args) {
    return execFileSync('gsettings', args, { encoding: 'utf8' }).trim();
}

function giveListsTheAccelerator() {
    const lists = [];
    for (const schema of SCHEMAS) {
        for (const line of gsettings('list-recursively', schema).split('\n')) {
            const [, key, ...value] = line.split(' ');
            const text = value.join(' ');
            if (lists.length < FREED && !/^(switch|cycle)-/.test(key) && /^(@as )?\[/.test(text)) {
                const entries = text.replace(/^@as /, '').slice(1, -1).trim();
                gsettings('set', schema, key, `[${entries ? `${entries}, ` : ''}'${ACCELERATOR}']`);
                lists.push([schema, key]);
            }
        }
    }
    return lists;
}

// A watcher that has ended may stay a zombie until whoever inherited it reaps it.
const isWatcher = (pid) => {
    try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        return /\(settings-guard\) [^Z]/.test(stat);
    } catch {
        return false;
    }
};

// A process that binds Super+Alt+F12, locks and reports how long lock() took; killed with
// SIGKILL, its watcher gives the FREED lists back. Resolves with the lock's time and the time
// from the kill until the watcher has ended.
async function killedWhileLocked() {
    const script = `const { IOManager } = require(${JSON.stringify(path.resolve(__dirname, '../..'))});
        const io = new IOManager();
        io.bind({ key: 123, modifierKeys: [91, 164] }, () => {});
        const start = process.hrtime.bigint();
        io.lock();
        console.log('locked ' + Number(process.hrtime.bigint() - start) / 1e6);
        setInterval(() => {}, 1000);`;
    const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    const lockMs = await new Promise((resolve) => {
        child.stdout.on('data', (chunk) => {
            const found = /locked ([0-9.]+)/.exec(String(chunk));
            if (found) resolve(Number(found[1]));
        });
    });
    const watchers = fs.readdirSync(`/proc/${child.pid}/task`).flatMap((task) =>
        fs.readFileSync(`/proc/${child.pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean))
        .filter(isWatcher);
    const killed = process.hrtime.bigint();
    child.kill('SIGKILL');
    while (watchers.some(isWatcher)) {
        await new Promise((resolve) => setTimeout(resolve, 2));
    }
    return { lockMs, restoreMs: Number(process.hrtime.bigint() - killed) / 1e6 };
}

async function guardianAtFreedSettings() {
    const lists = giveListsTheAccelerator();
    const expected = lists.map(([schema, key]) => gsettings('get', schema, key));
    const runs = [];
    for (let i = 0; i < 3; i++) {
        runs.push(await killedWhileLocked());
        const back = lists.filter(([schema, key], j) => gsettings('get', schema, key) === expected[j]);
        if (back.length !== lists.length) {
            throw new Error(`the watcher gave back ${back.length} of ${lists.length} settings`);
        }
    }
    execSync('dconf reset -f /');
    return {
        freed: lists.length,
        lockMs: median(runs.map((run) => run.lockMs)),
        restoreMs: median(runs.map((run) => run.restoreMs)),
    };
}

(async () => report({
    gnome: {
        plain: measure(PLAIN),
        colliding: measure(COLLIDING),
        listMs: commandMs('gsettings list-recursively org.gnome.settings-daemon.plugins.media-keys'),
        setMs: commandMs("gsettings set org.gnome.shell.keybindings toggle-overview \"['<Super>s']\""),
        pgrepMs: commandMs('pgrep -x gnome-shell'),
        guardian: await guardianAtFreedSettings(),
    },
}))();
