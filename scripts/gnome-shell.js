'use strict';

// The real GNOME Shell for the tests and the benchmarks: the window manager of an X display of
// the caller's, with its settings in dconf in a fresh temporary home, on a private session bus
// and a private, empty system bus.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { checkStoreInEffect, settingsStore } = require('./gnome-desktop');
const {
    desktopParts, run, sessionBusConfiguration, startBus, startGroup, systemBusConfiguration, waitFor,
} = require('./desktop-processes');

const SHELL_START_TIMEOUT_MS = 20_000;

const DCONF_SERVICE = '/usr/share/dbus-1/services/ca.desrt.dconf.service';

const SHELL_PROPERTY = [
    '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell', '--method',
];

// The real GNOME Shell as the window manager of `display` (an Xvfb of the caller's), in a
// fresh home with dconf on a private session bus: { env, store, pid, overviewActive(),
// setOverviewActive(active), activeWindow(), stop() }. `env` is what every process of the
// desktop gets, the module's included. The shell starts with its overview open; this closes
// it, so the desktop is as a user finds it once they have started working.
async function startGnomeShell(display) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-gnome-shell-'));
    const home = (name) => {
        const directory = path.join(folder, name);
        fs.mkdirSync(directory, { mode: 0o700 });
        return directory;
    };
    const env = { ...process.env };
    for (const name of ['GSETTINGS_BACKEND', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_CURRENT_DESKTOP',
        'XDG_SESSION_DESKTOP', 'WAYLAND_DISPLAY', 'DESKTOP_SESSION']) {
        delete env[name];
    }
    Object.assign(env, {
        HOME: home('home'),
        XDG_CONFIG_HOME: home('config'),
        XDG_DATA_HOME: home('data'),
        XDG_CACHE_HOME: home('cache'),
        XDG_RUNTIME_DIR: home('runtime'),
        XDG_SESSION_TYPE: 'x11',
        LIBGL_ALWAYS_SOFTWARE: '1',
        // No accessibility bus, no GVfs: services the tests do not need.
        NO_AT_BRIDGE: '1',
        GTK_A11Y: 'none',
        GIO_USE_VFS: 'local',
        GIO_USE_VOLUME_MONITOR: 'unix',
        DISPLAY: display,
    });
    const systemConfiguration = path.join(folder, 'system-bus.conf');
    fs.writeFileSync(systemConfiguration, systemBusConfiguration(path.join(folder, 'system-bus')));
    const services = home('services');
    fs.copyFileSync(DCONF_SERVICE, path.join(services, path.basename(DCONF_SERVICE)));
    const sessionConfiguration = path.join(folder, 'session-bus.conf');
    fs.writeFileSync(sessionConfiguration,
        sessionBusConfiguration(path.join(folder, 'session-bus'), services));

    const parts = desktopParts(`XDG_RUNTIME_DIR=${env.XDG_RUNTIME_DIR}`, folder);
    const tearDown = () => parts.tearDown();
    try {
        const systemBus = await startBus(['--config-file', systemConfiguration], env);
        parts.add(systemBus);
        env.DBUS_SYSTEM_BUS_ADDRESS = systemBus.address;
        const sessionBus = await startBus(['--config-file', sessionConfiguration], env);
        parts.add(sessionBus);
        env.DBUS_SESSION_BUS_ADDRESS = sessionBus.address;

        const store = settingsStore(env, path.join(env.XDG_CONFIG_HOME, 'dconf/user'));
        checkStoreInEffect(store);

        const shell = startGroup('gnome-shell', ['--x11', '--replace', '--sm-disable'], env);
        shell.child.stdout.resume();
        parts.add(shell);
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
            stop: tearDown,
        };
    } catch (error) {
        await tearDown();
        throw error;
    }
}

module.exports = { startGnomeShell };
