'use strict';

// The real GNOME Shell for the tests and the benchmarks: the window manager of an X display of
// the caller's, with its settings in dconf in a fresh temporary home, on a private session bus
// and a private, empty system bus.

const path = require('node:path');

const {
    checkStoreInEffect,
    settingsStore,
    standInShellPath,
    waitForProcessName,
} = require('./gnome-desktop');
const { run, startPrivateSession, waitFor } = require('./private-session');

const SHELL_START_TIMEOUT_MS = 20_000;

const SHELL_PROPERTY = [
    '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell', '--method',
];

// The real GNOME Shell as the window manager of `display` (an Xvfb of the caller's), in a
// fresh home with dconf on a private session bus: { env, store, pid, overviewActive(),
// setOverviewActive(active), activeWindow(), stop() }. `env` is what every process of the
// desktop gets, the module's included. The shell starts with its overview open; this closes
// it, so the desktop is as a user finds it once they have started working.
// With `shell: false` a stand-in process named gnome-shell takes the shell's place: dconf and
// its buses alone, for tests of the settings that need no window manager ({ env, store, pid,
// running(), stop() }).
// `home`, a folder of the caller's, holds the user's home: a later call with it is the same
// user's next login (see startPrivateSession), and stop() leaves it to the caller.
// endSessionBus() ends its session bus as a logout does.
async function startGnomeShell(display, { shell: realShell = true, home } = {}) {
    const session = await startPrivateSession(display, {
        name: 'gnome-shell',
        env: { LIBGL_ALWAYS_SOFTWARE: '1' },
        folder: home,
    });
    const stop = () => session.stop({ keepFolder: home !== undefined });
    const { env } = session;
    try {
        const store = settingsStore(env, path.join(env.XDG_CONFIG_HOME, 'dconf/user'));
        checkStoreInEffect(store);
        if (!realShell) {
            const standIn = session.start(standInShellPath(session.folder), ['3600']);
            waitForProcessName(standIn.child.pid, 'gnome-shell');
            return {
                env,
                store,
                pid: standIn.child.pid,
                running: standIn.running,
                folder: session.folder,
                endSessionBus: session.endSessionBus,
                stop,
            };
        }

        const shell = session.start('gnome-shell', ['--x11', '--replace', '--sm-disable']);
        const property = (name) => run('gdbus', ['call', ...SHELL_PROPERTY,
            'org.freedesktop.DBus.Properties.Get', 'org.gnome.Shell', name], env);
        const overviewActive = async () => (await property('OverviewActive')) === '(<true>,)';
        const setOverviewActive = (active) => run('gdbus', ['call', ...SHELL_PROPERTY,
            'org.freedesktop.DBus.Properties.Set', 'org.gnome.Shell', 'OverviewActive',
            `<${active}>`], env);
        await waitFor('GNOME Shell did not answer on the session bus', async () => {
            if (!shell.running()) throw new Error(`gnome-shell exited: ${shell.stderr()}`);
            await property('OverviewActive');
            return true;
        }, SHELL_START_TIMEOUT_MS).catch((error) => {
            throw new Error(`${error.message}\n${shell.stderr()}`);
        });
        // The start-up animation opens the overview a moment after the shell answers.
        await waitFor('the overview did not open at start-up', overviewActive, 3_000).catch(() => {});
        await waitFor('the overview did not close', async () => {
            await setOverviewActive(false);
            return !(await overviewActive());
        }, 5_000);

        return {
            env,
            store,
            pid: shell.child.pid,
            overviewActive,
            setOverviewActive,
            // The window the shell has made active, as xdotool names it (a decimal id), or null
            // while there is none.
            activeWindow: () => run('xdotool', ['getactivewindow'], env).catch(() => null),
            shellOutput: () => shell.stderr(),
            running: () => shell.running(),
            folder: session.folder,
            endSessionBus: session.endSessionBus,
            stop,
        };
    } catch (error) {
        await stop();
        throw error;
    }
}

module.exports = { startGnomeShell };
