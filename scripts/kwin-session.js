'use strict';

// A headless KWin 5.27 Wayland session for the tests and the benchmarks: KWin (with its
// kglobalaccel) on a virtual output, xdg-desktop-portal and its KDE backend, on a private
// session bus in a fresh home. Keys are typed through KWin's fake-input protocol.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { run, startPrivateSession, waitFor } = require('./private-session');

const START_TIMEOUT_MS = 20_000;
const TYPE_TIMEOUT_MS = 5_000;
const KWIN = '/usr/bin/kwin_wayland';
const PORTAL = '/usr/libexec/xdg-desktop-portal';
const KDE_BACKEND = '/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde';
const KDE_PORTAL_FILE = '/usr/share/xdg-desktop-portal/portals/kde.portal';
const TYPIST = path.resolve(__dirname, '../build/unit/test/tools/wayland-key-typist');

// Linux input codes (linux/input-event-codes.h) of the keys the tests type.
const INPUT_CODES = {
    Control_L: 29, Control_R: 97, Alt_L: 56, Alt_R: 100, Shift_L: 42, Shift_R: 54,
    Super_L: 125, Super_R: 126, Tab: 15, F1: 59, a: 30, k: 37, l: 38, z: 44,
    semicolon: 39, equal: 13, comma: 51, minus: 12, period: 52, slash: 53, grave: 41,
    bracketleft: 26, backslash: 43, bracketright: 27, apostrophe: 40, LSGT: 86,
    KP_0: 82, KP_1: 79, KP_2: 80, KP_3: 81, KP_4: 75, KP_5: 76, KP_6: 77, KP_7: 71, KP_8: 72,
    KP_9: 73, KP_Multiply: 55, KP_Add: 78, KP_Subtract: 74, KP_Decimal: 83, KP_Divide: 98,
    Num_Lock: 69, Print: 99, Menu: 127, XF86Back: 158, XF86Forward: 159,
    XF86Reload: 173, XF86Stop: 128, XF86Search: 217, XF86Favorites: 156, XF86HomePage: 172,
    XF86AudioMute: 113, XF86AudioLowerVolume: 114, XF86AudioRaiseVolume: 115,
    XF86AudioNext: 163, XF86AudioPrev: 165, XF86AudioStop: 166, XF86AudioPlay: 164,
    XF86Mail: 155, XF86AudioMedia: 226, XF86MyComputer: 157, XF86Calculator: 140,
};

function bus(env, ...args) {
    return run('gdbus', ['call', '--session', ...args], env);
}

async function nameHasOwner(env, name) {
    const answer = await bus(env, '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name);
    return answer === '(true,)';
}

// The typist reads one sequence per line and answers "done" once KWin has handled it.
function startTypist(env) {
    if (!fs.existsSync(TYPIST)) {
        throw new Error(`${TYPIST} is missing: build it with "bash scripts/build-test-tree.sh"`);
    }
    const child = spawn(TYPIST, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let answered = 0;
    let stderr = '';
    const waiters = new Set();
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        answered += chunk.split('\n').filter((line) => line === 'done').length;
        for (const waiter of waiters) waiter();
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
        stderr += chunk;
    });
    let sent = 0;
    return {
        // Tokens: "+name" presses a key of INPUT_CODES, "-name" lets it go.
        type(...tokens) {
            const line = tokens.map((token) => {
                const code = INPUT_CODES[token.slice(1)];
                if (code === undefined) throw new Error(`no input code for ${token}`);
                return `${token[0]}${code}`;
            }).join(' ');
            const expected = ++sent;
            child.stdin.write(`${line}\n`);
            return new Promise((resolve, reject) => {
                const timer = setTimeout(() => {
                    waiters.delete(check);
                    reject(new Error(`the typist did not answer within ${TYPE_TIMEOUT_MS} ms: ${stderr}`));
                }, TYPE_TIMEOUT_MS);
                const check = () => {
                    if (answered >= expected) {
                        clearTimeout(timer);
                        waiters.delete(check);
                        resolve();
                    }
                };
                waiters.add(check);
                check();
            });
        },
        stop() {
            child.kill('SIGKILL');
        },
    };
}

// A private session (private-session.js) with KWin and the portals in it: { env, folder,
// type(...tokens), tap(...names), globalAccel(method, ...args), killPortal(), restartPortal(),
// replacePortal(), killPortalBackend(), restartPortalBackend(), killKwin(), restartKwin(),
// pausePortalBackend(), resumePortalBackend(), savedShortcut(component, action),
// killSessionBus(), stop({ keepFolder }) }.
// `folder` (the folder of a session stopped keeping it) starts the user's next session in the
// same home. `env` is what a client
// of the session gets: WAYLAND_DISPLAY and the session bus, no DISPLAY.
async function startKwinSession({ folder: earlier } = {}) {
    const session = await startPrivateSession(undefined, {
        name: 'kwin',
        folder: earlier,
        env: {
            XDG_SESSION_TYPE: 'wayland',
            XDG_CURRENT_DESKTOP: 'KDE',
            // The injector may use fake input without a .desktop file that grants it.
            KWIN_WAYLAND_NO_PERMISSION_CHECKS: '1',
            QT_QPA_PLATFORM: 'offscreen',
            LIBGL_ALWAYS_SOFTWARE: '1',
        },
    });
    const { env, folder } = session;
    delete env.DISPLAY;
    let typist = null;
    const stop = async (options) => {
        typist?.stop();
        await session.stop(options);
    };
    const startPart = async (what, command, args, name) => {
        const part = session.start(command, args);
        await waitFor(`${what} did not take ${name} on the session bus`, async () => {
            if (!part.running()) throw new Error(`${what} exited: ${part.stderr()}`);
            return nameHasOwner(env, name);
        }, START_TIMEOUT_MS);
        return part;
    };
    try {
        // The KDE backend alone: the GNOME one is installed too.
        const portals = path.join(folder, 'portals');
        fs.mkdirSync(portals, { recursive: true });
        fs.copyFileSync(KDE_PORTAL_FILE, path.join(portals, 'kde.portal'));
        env.XDG_DESKTOP_PORTAL_DIR = portals;
        // The packaged binary carries a file capability, which execve refuses in containers.
        const kwin = path.join(folder, 'kwin_wayland');
        fs.copyFileSync(KWIN, kwin);
        fs.chmodSync(kwin, 0o755);
        const socket = `wayland-nim-${process.pid}`;
        // KWin hosts kglobalaccel: once that is on the bus, KWin takes shortcuts.
        const startCompositor = () => startPart('KWin', kwin, ['--virtual', '--no-lockscreen',
            '--width', '1024', '--height', '768', '--socket', socket], 'org.kde.kglobalaccel');
        let compositor = await startCompositor();
        env.WAYLAND_DISPLAY = socket;
        const startBackend = () => startPart('The KDE portal backend', KDE_BACKEND, [],
            'org.freedesktop.impl.portal.desktop.kde');
        let backend = await startBackend();
        const startPortal = () => startPart('xdg-desktop-portal', PORTAL, ['--replace'],
            'org.freedesktop.portal.Desktop');
        let portal = await startPortal();
        typist = startTypist(env);
        const clientEnv = { ...env };
        delete clientEnv.QT_QPA_PLATFORM;
        delete clientEnv.KWIN_WAYLAND_NO_PERMISSION_CHECKS;
        return {
            env: clientEnv,
            type: (...tokens) => typist.type(...tokens),
            // Presses the keys in order and lets them go in reverse.
            tap: (...names) => typist.type(...names.map((name) => `+${name}`),
                ...names.reverse().map((name) => `-${name}`)),
            globalAccel: (method, ...args) => bus(env, '--dest', 'org.kde.kglobalaccel',
                '--object-path', '/kglobalaccel', '--method', `org.kde.KGlobalAccel.${method}`,
                ...args),
            // Ends the portal, which nothing restarts: the session bus activates no services.
            killPortal: () => portal.stop(),
            async restartPortal() {
                portal = await startPortal();
            },
            // A new portal that takes the name from the running one, which then exits.
            async replacePortal() {
                const old = portal;
                portal = await startPortal();
                await waitFor('the replaced portal did not exit', () => !old.running(), START_TIMEOUT_MS);
            },
            // Ends the KDE backend, and starts a new one, as the bus would activate it.
            killPortalBackend: () => backend.stop(),
            async restartPortalBackend() {
                backend = await startBackend();
            },
            // Ends KWin, and kglobalaccel with it.
            killKwin: () => compositor.stop(),
            // A new KWin on the same socket, as Plasma starts one after a crash, and a new typist
            // for it.
            async restartKwin() {
                typist.stop();
                compositor = await startCompositor();
                typist = startTypist(env);
            },
            // The portal waits for its KDE backend: stopped, it answers nothing until resumed.
            pausePortalBackend: () => backend.child.kill('SIGSTOP'),
            resumePortalBackend: () => backend.child.kill('SIGCONT'),
            // kglobalaccel's own file: the line it saved for an action, or null.
            savedShortcut(component, action) {
                let text = '';
                try {
                    text = fs.readFileSync(path.join(env.XDG_CONFIG_HOME, 'kglobalshortcutsrc'), 'utf8');
                } catch {
                    return null;
                }
                const group = text.split(/^\[/m).find((part) => part.startsWith(`${component}]`));
                const line = group?.split('\n').find((entry) => entry.startsWith(`${action}=`));
                return line === undefined ? null : line.slice(action.length + 1);
            },
            // The session bus dies (SIGKILL) with everything still running.
            killSessionBus: () => session.killSessionBus(),
            folder,
            stop,
        };
    } catch (error) {
        await stop();
        throw error;
    }
}

module.exports = { startKwinSession };
