'use strict';

// The real GNOME Shell for the tests and the benchmarks: the window manager of an X display of
// the caller's, with its settings in dconf in a fresh temporary home, on a private session bus
// and a private, empty system bus.

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { checkStoreInEffect, settingsStore, startStandInShell } = require('./gnome-desktop');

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
// With `shell: false` a stand-in process named gnome-shell takes the shell's place: dconf and
// its buses alone, for tests of the settings that need no window manager ({ env, store, pid,
// stop() }).
async function startGnomeShell(display, { shell: realShell = true } = {}) {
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
    const tearDown = async () => {
        await stopAll();
        process.removeListener('exit', killOnExit);
        fs.rmSync(folder, { recursive: true, force: true });
    };
    try {
        const systemBus = await startBus(['--config-file', systemConfiguration], env);
        started.push(systemBus);
        env.DBUS_SYSTEM_BUS_ADDRESS = systemBus.address;
        const sessionBus = await startBus(['--config-file', sessionConfiguration], env);
        started.push(sessionBus);
        env.DBUS_SESSION_BUS_ADDRESS = sessionBus.address;

        const store = settingsStore(env, path.join(env.XDG_CONFIG_HOME, 'dconf/user'));
        checkStoreInEffect(store);
        if (!realShell) {
            const standIn = startStandInShell(folder, env);
            started.push({
                child: standIn,
                async stop() {
                    if (standIn.exitCode === null && standIn.signalCode === null) {
                        const exited = new Promise((resolve) => standIn.once('exit', resolve));
                        standIn.kill('SIGKILL');
                        await exited;
                    }
                },
            });
            return { env, store, pid: standIn.pid, running: () => standIn.exitCode === null, stop: tearDown };
        }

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
