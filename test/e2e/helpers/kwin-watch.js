'use strict';

// What KWin does on the session bus, watched with dbus-monitor: its calls of the launcher
// (Plasma's, which it calls for Meta alone) and its compositor's restarts, the last step of
// its reading kwinrc again.

const { spawn } = require('node:child_process');

const { eventually } = require('./waiting');

// KWin calls the launcher as Meta is let go; a call on its way arrives well within this.
const LAUNCHER_MS = 1000;

// Watches from now on, on the bus of env.
function watchKWin(env) {
    const monitor = spawn('dbus-monitor', ['--session',
        "type='method_call',interface='org.kde.PlasmaShell',member='activateLauncherMenu'",
        "type='signal',interface='org.kde.kwin.Compositing',member='compositingToggled'"], { env });
    let printed = '';
    monitor.stdout.setEncoding('utf8');
    monitor.stdout.on('data', (chunk) => {
        printed += chunk;
    });
    const exited = new Promise((resolve) => monitor.once('exit', resolve));
    return {
        // dbus-monitor's own name comes first: it watches from then on.
        ready: () => eventually(() => printed.includes('NameAcquired'), true, 'dbus-monitor watches'),
        launcherCalls: () => printed.split('member=activateLauncherMenu').length - 1,
        // KWin restarts its compositor (off, then on) each time it reads kwinrc again.
        rereads: () => printed.split(/member=compositingToggled\n\s*boolean true/).length - 1,
        async stop() {
            monitor.kill('SIGTERM');
            await exited;
        },
    };
}

module.exports = { LAUNCHER_MS, watchKWin };
