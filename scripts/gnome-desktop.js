'use strict';

// GNOME's settings for the tests and the benchmarks, in fresh temporary folders so the
// machine's own settings are never touched, and a stand-in GNOME desktop for what the real
// one (gnome-shell.js) is not needed for: a process whose name is exactly gnome-shell (what the
// module looks for) and GSettings' keyfile backend, which needs no D-Bus. (The dconf backend
// without a session bus accepts every write, exits 0 and saves nothing.)

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const WINDOW_MANAGER = 'org.gnome.desktop.wm.keybindings';
const MUTTER = 'org.gnome.mutter';
// Every schema that holds GNOME's shortcuts, the overlay key's included.
const KEYBINDING_SCHEMAS = [
    MUTTER,
    WINDOW_MANAGER,
    'org.gnome.shell.keybindings',
    'org.gnome.mutter.keybindings',
    'org.gnome.mutter.wayland.keybindings',
    'org.gnome.settings-daemon.plugins.media-keys',
];
// The settings the module switches off whatever is bound: the overlay key, and every
// switching and cycling shortcut of the window manager.
const isSwitchedOff = (schema, key) =>
    (schema === MUTTER && key === 'overlay-key') ||
    (schema === WINDOW_MANAGER && /^(switch|cycle)-/.test(key));

// The module's records of what a lock will give back go to the desktop's own state folder.
function gsettingsEnvironment(configHome) {
    return {
        ...process.env,
        GSETTINGS_BACKEND: 'keyfile',
        XDG_CONFIG_HOME: configHome,
        XDG_STATE_HOME: path.join(path.dirname(configHome), 'state'),
    };
}

// The store that gsettings reads and writes with `env`, which keeps its data in `file`.
function settingsStore(env, file) {
    const run = (...args) => execFileSync('gsettings', args, { env, encoding: 'utf8' }).trim();
    const store = {
        env,
        file,
        get: (schema, key) => run('get', schema, key),
        set: (schema, key, value) => run('set', schema, key, value),
        reset: (schema, key) => run('reset', schema, key),
        list: (schema) => run('list-recursively', schema),
        // The settings the lock switches off as gsettings prints them, keyed "schema key".
        shortcuts() {
            const entries = [];
            for (const schema of [MUTTER, WINDOW_MANAGER]) {
                for (const line of store.list(schema).split('\n')) {
                    const [listed, key, ...value] = line.split(' ');
                    if (listed === schema && isSwitchedOff(schema, key)) {
                        entries.push([`${schema} ${key}`, value.join(' ')]);
                    }
                }
            }
            return Object.fromEntries(entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
        },
    };
    return store;
}

const PROBE_KEY = 'locate-pointer-key';

// Fails unless a value written by one gsettings process is read back by the next one from
// the store's own file: anything else would let tests pass against a store that saves nothing,
// or against the machine's own settings. The key probed is none a lock switches off or a test
// sets, so a next login to the same home keeps the user's values.
function checkStoreInEffect(store) {
    const probe = `probe-${process.pid}-${Date.now()}`;
    store.set(MUTTER, PROBE_KEY, probe);
    const readBack = store.get(MUTTER, PROBE_KEY);
    const saved = fs.existsSync(store.file) && fs.readFileSync(store.file, 'latin1').includes(probe);
    if (readBack !== `'${probe}'` || !saved) {
        throw new Error(`the settings store in ${store.file} is not in effect (read ${readBack})`);
    }
    store.reset(MUTTER, PROBE_KEY);
}

function waitForProcessName(pid, name) {
    const deadline = Date.now() + 5_000;
    while (Date.now() < deadline) {
        try {
            if (fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === name) return;
        } catch {
            // Not there yet.
        }
        execFileSync('sleep', ['0.01']);
    }
    throw new Error(`process ${pid} never showed up as ${name}`);
}

// A program in folder that runs as a process named exactly gnome-shell (what the module looks
// for), given how long to sleep: the kernel names a process after the file it runs, so a link
// called gnome-shell, started by its path, is one (exec -a and argv0 change only the
// arguments).
function standInShellPath(folder) {
    const link = path.join(folder, 'gnome-shell');
    fs.rmSync(link, { force: true }); // an earlier session's in the same home
    fs.symlinkSync('/bin/sleep', link);
    return link;
}

function startStandInShell(folder) {
    const standIn = spawn(standInShellPath(folder), ['3600'], { stdio: 'ignore' });
    waitForProcessName(standIn.pid, 'gnome-shell');
    return standIn;
}

// Starts the desktop: { store, pid, stop() }. With `shell: false` only the store is made, for
// tests of a desktop that is not GNOME.
function startGnomeDesktop({ shell = true } = {}) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-gnome-'));
    const configHome = path.join(folder, 'config');
    fs.mkdirSync(configHome);
    const store = settingsStore(
        gsettingsEnvironment(configHome),
        path.join(configHome, 'glib-2.0/settings/keyfile'),
    );
    checkStoreInEffect(store);

    const gnomeShell = shell ? startStandInShell(folder) : null;
    const killOnExit = () => gnomeShell?.kill('SIGKILL');
    process.once('exit', killOnExit);

    return {
        env: store.env,
        store,
        pid: gnomeShell?.pid,
        async stop() {
            process.removeListener('exit', killOnExit);
            if (gnomeShell && gnomeShell.exitCode === null && gnomeShell.signalCode === null) {
                const exited = new Promise((resolve) => gnomeShell.once('exit', resolve));
                gnomeShell.kill('SIGKILL');
                await exited;
            }
            fs.rmSync(folder, { recursive: true, force: true });
        },
    };
}

module.exports = {
    KEYBINDING_SCHEMAS,
    checkStoreInEffect,
    settingsStore,
    standInShellPath,
    startGnomeDesktop,
    waitForProcessName,
};
