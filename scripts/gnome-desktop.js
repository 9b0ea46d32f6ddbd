'use strict';

// GNOME desktops for the tests and the benchmarks, each in a fresh temporary home, so the
// machine's own settings are never touched:
//
// - startGnomeShell(display): the real GNOME Shell as the window manager of an X display,
//   with its settings in dconf, on a private session bus and a private, empty system bus.
// - startGnomeDesktop(): a stand-in, for failures only it can provoke: a process whose name
//   is exactly gnome-shell (what the module looks for) and GSettings' keyfile backend, which
//   needs no D-Bus. (The dconf backend without a session bus accepts every write, exits 0
//   and saves nothing.)

const { execFile, execFileSync, spawn } = require('node:child_process');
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
// The settings the module switches off, in the order it writes them.
const SHORTCUT_SETTINGS = [
    [MUTTER, 'overlay-key'],
    [WINDOW_MANAGER, 'switch-applications'],
    [WINDOW_MANAGER, 'switch-applications-backward'],
    [WINDOW_MANAGER, 'switch-windows'],
    [WINDOW_MANAGER, 'switch-windows-backward'],
];

function gsettingsEnvironment(configHome) {
    return { ...process.env, GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: configHome };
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
        // The five shortcut settings as gsettings prints them, keyed "schema key".
        shortcuts() {
            return Object.fromEntries(
                SHORTCUT_SETTINGS.map(([schema, key]) => [`${schema} ${key}`, store.get(schema, key)]),
            );
        },
    };
    return store;
}

// Fails unless a value written by one gsettings process is read back by the next one from
// the store's own file: anything else would let tests pass against a store that saves nothing,
// or against the machine's own settings.
function checkStoreInEffect(store) {
    const probe = `probe-${process.pid}-${Date.now()}`;
    store.set(MUTTER, 'overlay-key', probe);
    const readBack = store.get(MUTTER, 'overlay-key');
    const saved = fs.existsSync(store.file) && fs.readFileSync(store.file, 'latin1').includes(probe);
    if (readBack !== `'${probe}'` || !saved) {
        throw new Error(`the settings store in ${store.file} is not in effect (read ${readBack})`);
    }
    store.reset(MUTTER, 'overlay-key');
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

    let gnomeShell = null;
    if (shell) {
        // The kernel names a process after the file it runs, so a link called gnome-shell,
        // started by its path, is one (exec -a and argv0 change only the arguments).
        const link = path.join(folder, 'gnome-shell');
        fs.symlinkSync('/bin/sleep', link);
        gnomeShell = spawn(link, ['3600'], { stdio: 'ignore' });
        waitForProcessName(gnomeShell.pid, 'gnome-shell');
    }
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

const SHELL_START_TIMEOUT_MS = 20_000;
const STOP_TIMEOUT_MS = 5_000;

const BUS_CONFIGURATION_HEAD = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">`;
const OPEN_POLICY = `<policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>`;

// An empty bus with the system bus's name: GNOME Shell dies at start-up without a system bus,
// and asks nothing of it that it cannot do without.
function systemBusConfiguration(socket) {
    return `${BUS_CONFIGURATION_HEAD}
<busconfig>
  <type>system</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  ${OPEN_POLICY}
</busconfig>
`;
}

// A session bus that starts dconf and nothing else: the shell does without the calendar,
// online accounts, volume monitors and portals, and leaves no such services behind.
function sessionBusConfiguration(socket, services) {
    return `${BUS_CONFIGURATION_HEAD}
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  ${OPEN_POLICY}
</busconfig>
`;
}

const DCONF_SERVICE = '/usr/share/dbus-1/services/ca.desrt.dconf.service';

// A process of its own group, so that stopping it also stops what it started (the services
// a bus activates, the shell's helpers).
function startGroup(command, args, env) {
    const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
        stderr = (stderr + chunk).slice(-4000);
    });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    return {
        child,
        stderr: () => stderr,
        running: () => child.exitCode === null && child.signalCode === null,
        async stop() {
            const signalGroup = (signal) => {
                try {
                    process.kill(-child.pid, signal);
                } catch {
                    // The group is gone already.
                }
            };
            signalGroup('SIGTERM');
            const timer = setTimeout(() => signalGroup('SIGKILL'), STOP_TIMEOUT_MS);
            if (child.exitCode === null && child.signalCode === null) {
                await exited;
            }
            clearTimeout(timer);
            signalGroup('SIGKILL'); // what the leader left behind
        },
    };
}

// Processes of a desktop that left its process groups (ibus, dconf's service): they alone have
// `marker` in their environment.
function killMarkedProcesses(marker) {
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry) || Number(entry) === process.pid) continue;
        let environment;
        try {
            environment = fs.readFileSync(`/proc/${entry}/environ`, 'latin1');
        } catch {
            continue; // gone, or not ours to read
        }
        if (environment.split('\0').includes(marker)) {
            try {
                process.kill(Number(entry), 'SIGKILL');
            } catch {
                // Gone meanwhile.
            }
        }
    }
}

// A bus daemon that prints its address on standard output once it listens.
async function startBus(args, env) {
    const bus = startGroup('dbus-daemon', [...args, '--nofork', '--print-address=1'], env);
    bus.child.stdout.setEncoding('utf8');
    let printed = '';
    bus.address = await new Promise((resolve, reject) => {
        bus.child.stdout.on('data', (chunk) => {
            printed += chunk;
            if (printed.includes('\n')) resolve(printed.trim());
        });
        bus.child.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}: ${bus.stderr()}`)));
    });
    return bus;
}

function run(command, args, env) {
    return new Promise((resolve, reject) => {
        execFile(command, args, { env, encoding: 'utf8' }, (error, stdout, stderr) => {
            if (error) reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`));
            else resolve(stdout.trim());
        });
    });
}

const SHELL_PROPERTY = [
    '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell', '--method',
];

async function waitFor(what, probe, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        try {
            if (await probe()) return;
        } catch (error) {
            if (Date.now() > deadline) throw new Error(`${what}: ${error.message}`);
        }
        if (Date.now() > deadline) throw new Error(`${what} within ${timeoutMs} ms`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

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

    const marker = `XDG_RUNTIME_DIR=${env.XDG_RUNTIME_DIR}`;
    const started = [];
    const stopAll = async () => {
        for (const part of started.reverse()) await part.stop();
        started.length = 0;
        killMarkedProcesses(marker);
    };
    const killOnExit = () => {
        for (const part of started) {
            try {
                process.kill(-part.child.pid, 'SIGKILL');
            } catch {
                // Gone already.
            }
        }
        killMarkedProcesses(marker);
    };
    process.once('exit', killOnExit);
    try {
        const systemBus = await startBus(['--config-file', systemConfiguration], env);
        started.push(systemBus);
        env.DBUS_SYSTEM_BUS_ADDRESS = systemBus.address;
        const sessionBus = await startBus(['--config-file', sessionConfiguration], env);
        started.push(sessionBus);
        env.DBUS_SESSION_BUS_ADDRESS = sessionBus.address;

        const store = settingsStore(env, path.join(env.XDG_CONFIG_HOME, 'dconf/user'));
        checkStoreInEffect(store);

        const shell = startGroup('gnome-shell', ['--x11', '--replace', '--sm-disable'], env);
        shell.child.stdout.resume();
        started.push(shell);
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
            // The window the shell has made active, as xdotool names it (a decimal id).
            activeWindow: () => run('xdotool', ['getactivewindow'], env),
            shellOutput: () => shell.stderr(),
            async stop() {
                await stopAll();
                process.removeListener('exit', killOnExit);
                fs.rmSync(folder, { recursive: true, force: true });
            },
        };
    } catch (error) {
        await stopAll();
        process.removeListener('exit', killOnExit);
        fs.rmSync(folder, { recursive: true, force: true });
        throw error;
    }
}

module.exports = { KEYBINDING_SCHEMAS, SHORTCUT_SETTINGS, startGnomeDesktop, startGnomeShell };
