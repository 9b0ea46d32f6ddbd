'use strict';

// The processes of a private desktop for the tests and the benchmarks: buses of its own,
// process groups that stop together, and waiting for them to answer.

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');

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

// The parts of one desktop, stopped together: in reverse order by tearDown(), at once when
// the process exits first. Processes that left their groups carry `marker` in their
// environment. tearDown() also removes `folder`.
function desktopParts(marker, folder) {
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
    return {
        add(part) {
            started.push(part);
            return part;
        },
        async stop(part) {
            await part.stop();
            started.splice(started.indexOf(part), 1);
        },
        async tearDown() {
            for (const part of started.reverse()) await part.stop();
            started.length = 0;
            killMarkedProcesses(marker);
            process.removeListener('exit', killOnExit);
            fs.rmSync(folder, { recursive: true, force: true });
        },
    };
}

module.exports = {
    desktopParts, killMarkedProcesses, run, sessionBusConfiguration, startBus, startGroup, systemBusConfiguration, waitFor,
};
