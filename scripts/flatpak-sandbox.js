'use strict';

// A Flatpak application's sandbox around a test's client, made of the parts Flatpak uses:
// bubblewrap with /.flatpak-info naming the application (which the desktop portal reads to
// tell who calls it), and, where asked, the session bus behind xdg-dbus-proxy with the filter
// Flatpak gives an application by default (its own names, and the portals).

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { waitFor } = require('./private-session');

const START_TIMEOUT_MS = 5_000;
// The file systems bubblewrap makes anew in the sandbox.
const MADE_IN_SANDBOX = new Set(['proc', 'dev']);

// The bwrap arguments that show the sandbox the machine's folders and links as they are (the
// tests' node, the module and the session's sockets), on a root of its own that holds
// /.flatpak-info.
function bwrapArguments(infoFile) {
    const args = [];
    for (const entry of fs.readdirSync('/')) {
        if (MADE_IN_SANDBOX.has(entry)) continue;
        const full = `/${entry}`;
        const stat = fs.lstatSync(full);
        if (stat.isSymbolicLink()) args.push('--symlink', fs.readlinkSync(full), full);
        else if (stat.isDirectory()) args.push('--bind', full, full);
    }
    return [...args, '--proc', '/proc', '--dev', '/dev', '--ro-bind', infoFile, '/.flatpak-info',
        '--die-with-parent', '--'];
}

// The process bwrap started in the sandbox, for bwrap's own process id.
function sandboxedProcessOf(pid) {
    const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/);
    if (children.length !== 1 || children[0] === '') throw new Error(`bwrap ${pid} runs no process`);
    return Number(children[0]);
}

// In `session` (a private session with `env` and `folder`): { wrapper, env, stop() } for a
// client: run it under `wrapper` with `env`. `proxied` puts the bus behind the proxy.
async function startFlatpakSandbox(session, { appId, proxied }) {
    const folder = fs.mkdtempSync(path.join(session.folder, 'sandbox-'));
    const infoFile = path.join(folder, 'flatpak-info');
    fs.writeFileSync(infoFile, `[Application]\nname=${appId}\nruntime=runtime/org.example.Platform/x86_64/1\n`);
    const env = { ...session.env };
    let proxy = null;
    if (proxied) {
        const socket = path.join(folder, 'bus');
        proxy = spawn('xdg-dbus-proxy', [session.env.DBUS_SESSION_BUS_ADDRESS, socket, '--filter',
            `--own=${appId}`, `--own=${appId}.*`, '--talk=org.freedesktop.portal.*',
            '--call=org.freedesktop.portal.*=*', '--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*'],
        { env: session.env, stdio: 'ignore' });
        await waitFor('xdg-dbus-proxy did not make its socket', () => {
            if (proxy.exitCode !== null) throw new Error(`xdg-dbus-proxy exited with ${proxy.exitCode}`);
            return fs.existsSync(socket);
        }, START_TIMEOUT_MS);
        env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${socket}`;
    }
    return {
        wrapper: ['bwrap', ...bwrapArguments(infoFile)],
        env,
        stop() {
            proxy?.kill('SIGKILL');
            fs.rmSync(folder, { recursive: true, force: true });
        },
    };
}

module.exports = { sandboxedProcessOf, startFlatpakSandbox };
