'use strict';

// For the tests on GNOME: one real GNOME Shell per test file, and IOManager objects driven in
// child processes of its desktop (fixtures/gnome-steps.js).

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const { KEYBINDING_SCHEMAS } = require('../../../scripts/gnome-desktop');
const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startXSession } = require('../../../scripts/x-session');

const { startFixture } = require('./processes');

const WM = 'org.gnome.desktop.wm.keybindings';
// What a user has set among the settings a lock switches off, keyed "schema key": none of them
// is what a lock writes, so each restore is a write of its own.
const USER_SETTINGS = {
    'org.gnome.mutter overlay-key': "'Super_R'",
    [`${WM} switch-applications`]: "['<Super>Tab']",
    [`${WM} switch-applications-backward`]: "['<Shift><Super>Tab', '<Alt>F6']",
    [`${WM} switch-windows`]: "['<Alt>Tab']",
    [`${WM} switch-windows-backward`]: "['<Shift><Alt>Tab']",
    [`${WM} cycle-windows`]: "['<Alt>Escape', '<Super>F7']",
    [`${WM} switch-panels`]: "['<Control><Alt>Tab']",
};

const isAnswer = (line) => line === 'ok' || line.startsWith('error ');

// A child process driving IOManagers; step() sends one command and resolves with its answer.
function startManager(display, desktop, fixture = 'gnome-steps.js') {
    const child = startFixture(fixture, [], { display, env: desktop.env, nodeArgs: ['--expose-gc'] });
    child.step = (command) => {
        const from = child.lines.length;
        child.send(command);
        return child.waitForLine(isAnswer, { from });
    };
    // The events the fixture printed for object `name`, as "code pressed".
    child.events = (name = 'a') =>
        child.lines
            .filter((line) => line.startsWith(`event ${name} `))
            .map((line) => line.slice(`event ${name} `.length));
    return child;
}

function applySettings(store, settings) {
    for (const [name, value] of Object.entries(settings)) {
        const [schema, key] = name.split(' ');
        store.set(schema, key, value);
    }
}

// Applies USER_SETTINGS and returns every setting a lock switches off, as it reads then.
function applyUserSettings(store) {
    applySettings(store, USER_SETTINGS);
    return store.shortcuts();
}

// shortcuts as a lock leaves them: every list empty, the overlay key too.
function switchedOff(shortcuts) {
    return Object.fromEntries(Object.keys(shortcuts).map((name) =>
        [name, name === 'org.gnome.mutter overlay-key' ? "''" : '@as []']));
}

// Ends the children of a test through process.exit(), which restores the settings before the
// process is gone: a child killed while locked would leave the restoring to its watcher,
// which might write while the next test runs.
async function endManagers(children) {
    for (const child of children) {
        if (child.exitStatus) continue;
        child.send('exit');
        try {
            await child.waitForExit();
        } catch {
            // waitForExit has killed it; the test that left it so fails on its own.
        }
    }
}

// Every setting the user has set, as dconf keeps them: empty for a desktop at its defaults.
function userSettings(desktop) {
    return execFileSync('dconf', ['dump', '/'], { env: desktop.env, encoding: 'utf8' });
}

// `count` lanes for many runs at a time, each an X display and dconf on buses of its own, with a
// stand-in for the shell: [{ session, desktop }].
function startLanes(count) {
    return Promise.all(Array.from({ length: count }, async () => {
        const session = await startXSession();
        const desktop = await startGnomeShell(session.display, { shell: false });
        return { session, desktop };
    }));
}

async function stopLanes(lanes) {
    for (const { session, desktop } of lanes) {
        await desktop.stop();
        await session.stop();
    }
}

// Runs each(index, lane) for every index below runs, each lane taking the next once it is free.
async function acrossLanes(lanes, runs, each) {
    let next = 0;
    await Promise.all(lanes.map(async (lane) => {
        while (next < runs) {
            await each(next++, lane);
        }
    }));
}

// Every setting of every schema that holds shortcuts, as gsettings prints them.
function keybindingReadings(store) {
    return KEYBINDING_SCHEMAS.map((schema) => store.list(schema));
}

// The watcher processes of the module's objects on this desktop: named settings-guard, with
// the desktop's environment.
function watchersOn(desktop) {
    const marker = `XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`;
    return fs.readdirSync('/proc').filter((entry) => {
        if (!/^[0-9]+$/.test(entry)) return false;
        try {
            return fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim() === 'settings-guard' &&
                fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(marker);
        } catch {
            return false; // gone meanwhile
        }
    }).map(Number);
}

// Back to the defaults of every schema, for the next test, on a shell that is still up: a
// test after the shell's end would only fail for reasons of its own.
function resetSettings(desktop) {
    if (!desktop.running()) {
        throw new Error(`gnome-shell is no longer running; its last output:\n${desktop.shellOutput()}`);
    }
    execFileSync('dconf', ['reset', '-f', '/'], { env: desktop.env });
}

module.exports = {
    USER_SETTINGS,
    acrossLanes,
    applySettings,
    applyUserSettings,
    endManagers,
    keybindingReadings,
    resetSettings,
    startLanes,
    startManager,
    stopLanes,
    switchedOff,
    userSettings,
    watchersOn,
};
