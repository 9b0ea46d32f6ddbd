'use strict';

// A desktop's private surroundings for the tests and the benchmarks: a fresh temporary home
// with its XDG folders, a private session bus that starts only the services given, a private,
// empty system bus, and the processes started in it, each stopped by its own process group.

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const STOP_TIMEOUT_MS = 5_000;

const BUS_CONFIGURATION_HEAD = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">`;
const OPEN_POLICY = `<policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>`;

// An empty bus with the system bus's name: desktops die at start-up without a system bus,
// and ask nothing of it that they cannot do without.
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

// A session bus that starts the services in `services` and nothing else: the desktop does
// without calendars, accounts, volume monitors and portals, and leaves no such services behind.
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
// a bus activates, a desktop's helpers).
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
// `marker` in their environment. With `names`, only those of these process names.
function killMarkedProcesses(marker, names) {
    for (const entry of fs.readdirSync('/proc')) {
        if (!/^[0-9]+$/.test(entry) || Number(entry) === process.pid) continue;
        let environment;
        let name;
        try {
            environment = fs.readFileSync(`/proc/${entry}/environ`, 'latin1');
            name = fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
        } catch {
            continue; // gone, or not ours to read
        }
        if (environment.split('\0').includes(marker) && (!names || names.includes(name))) {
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

// A fresh home for a desktop on X display `display`, with both buses running; the session bus
// activates the D-Bus services whose files are listed in `services` (dconf's always). `folder`,
// the folder of an earlier session that was stopped keeping it, starts the next session of the
// same user in the same home instead.
// { env, folder, start(command, args), killSessionBus(), endSessionBus(), stop({ keepFolder }) }:
// `env` is what every process of the desktop gets, the module's included; start() runs a
// process of the desktop in its own group; killSessionBus() ends the session bus with SIGKILL,
// as a session that dies; endSessionBus() does so and ends dconf's service too, as a logout;
// stop() stops every process, the buses last, and removes the home unless told to keep it.
async function startPrivateSession(display, { name, services = [], env: extra = {}, folder: earlier }) {
    const folder = earlier ?? fs.mkdtempSync(path.join(os.tmpdir(), `native-io-manager-${name}-`));
    const home = (directory) => {
        const made = path.join(folder, directory);
        fs.mkdirSync(made, { mode: 0o700, recursive: true });
        return made;
    };
    const env = { ...process.env };
    for (const variable of ['GSETTINGS_BACKEND', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_CURRENT_DESKTOP',
        'XDG_SESSION_DESKTOP', 'WAYLAND_DISPLAY', 'DESKTOP_SESSION']) {
        delete env[variable];
    }
    Object.assign(env, {
        HOME: home('home'),
        XDG_CONFIG_HOME: home('config'),
        XDG_DATA_HOME: home('data'),
        XDG_CACHE_HOME: home('cache'),
        XDG_STATE_HOME: home('state'),
        XDG_RUNTIME_DIR: home('runtime'),
        XDG_SESSION_TYPE: 'x11',
        // No accessibility bus, no GVfs: services the tests do not need.
        NO_AT_BRIDGE: '1',
        GTK_A11Y: 'none',
        GIO_USE_VFS: 'local',
        GIO_USE_VOLUME_MONITOR: 'unix',
        ...extra,
        DISPLAY: display,
    });
    const systemConfiguration = path.join(folder, 'system-bus.conf');
    fs.writeFileSync(systemConfiguration, systemBusConfiguration(path.join(folder, 'system-bus')));
    const serviceFolder = home('services');
    for (const service of [DCONF_SERVICE, ...services]) {
        fs.copyFileSync(service, path.join(serviceFolder, path.basename(service)));
    }
    const sessionConfiguration = path.join(folder, 'session-bus.conf');
    fs.writeFileSync(sessionConfiguration,
        sessionBusConfiguration(path.join(folder, 'session-bus'), serviceFolder));

    const marker = `XDG_RUNTIME_DIR=${env.XDG_RUNTIME_DIR}`;
    const started = [];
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
    const stop = async ({ keepFolder = false } = {}) => {
        for (const part of started.reverse()) await part.stop();
        started.length = 0;
        killMarkedProcesses(marker);
        process.removeListener('exit', killOnExit);
        if (!keepFolder) fs.rmSync(folder, { recursive: true, force: true });
    };
    const start = (command, args) => {
        const part = startGroup(command, args, env);
        part.child.stdout.resume();
        started.push(part);
        return part;
    };
    let sessionBus;
    try {
        // The sockets an earlier session in the folder left.
        for (const socket of ['system-bus', 'session-bus']) fs.rmSync(path.join(folder, socket), { force: true });
        const systemBus = await startBus(['--config-file', systemConfiguration], env);
        started.push(systemBus);
        env.DBUS_SYSTEM_BUS_ADDRESS = systemBus.address;
        sessionBus = await startBus(['--config-file', sessionConfiguration], env);
        started.push(sessionBus);
        env.DBUS_SESSION_BUS_ADDRESS = sessionBus.address;
    } catch (error) {
        await stop();
        throw error;
    }
    const killSessionBus = async () => {
        const exited = new Promise((resolve) => sessionBus.child.once('exit', resolve));
        if (sessionBus.running()) sessionBus.child.kill('SIGKILL');
        if (sessionBus.running()) await exited;
    };
    // A logout's end of the bus: dconf's service, which outlives it, goes too; never the
    // desktop's own processes.
    const endSessionBus = async () => {
        await killSessionBus();
        killMarkedProcesses(marker, ['dconf-service']);
    };
    return { env, folder, start, killSessionBus, endSessionBus, stop };
}

module.exports = { run, startPrivateSession, waitFor };
