'use strict';

// The real X11 desktops other than GNOME for the tests and the benchmarks: each one's window
// manager and shortcut daemon from Debian, on an X display of the caller's, in a private
// session (private-session.js), with their stock shortcuts.

const fs = require('node:fs');
const path = require('node:path');

const { run, startPrivateSession, waitFor } = require('./private-session');

const START_TIMEOUT_MS = 30_000;
const OPENBOX_STOCK_SETTINGS = '/etc/xdg/openbox/rc.xml';
const SERVICES = '/usr/share/dbus-1/services';
const GRAB_PROBE = path.resolve(__dirname, '../build/unit/test/tools/x-grab-probe');

// Each desktop's programs, started in this order, each once the one before owns its bus name
// (`args` may be a function of the desktop's environment); `files` are copied into
// XDG_CONFIG_HOME before the first starts, as the desktop's session lays them;
// `wm` is the name the window manager gives its check window (_NET_SUPPORTING_WM_CHECK);
// `holds` combinations (as x-grab-probe takes them) that the desktop grabs once it has read its
// shortcuts, with grabs of kind `grabs`: core ones, or XInput 2 ones (Cinnamon's), which only
// an XInput 2 grab meets.
const DESKTOPS = {
    xfce: {
        services: [`${SERVICES}/org.xfce.Xfconf.service`],
        programs: [
            { command: 'xfsettingsd', args: ['--no-daemon', '--replace'], busName: 'org.xfce.SettingsDaemon' },
            { command: 'xfwm4', args: ['--replace', '--compositor=off'] },
        ],
        wm: 'Xfwm4',
        grabs: 'core',
        holds: ['mod1+Tab', 'control+mod1+t'],
    },
    mate: {
        programs: [
            { command: 'mate-settings-daemon', args: [], busName: 'org.mate.SettingsDaemon' },
            { command: 'marco', args: ['--replace', '--no-composite'] },
        ],
        wm: 'Metacity (Marco)',
        grabs: 'core',
        holds: ['mod1+Tab', 'control+mod1+l'],
    },
    cinnamon: {
        env: { LIBGL_ALWAYS_SOFTWARE: '1' },
        programs: [{ command: 'cinnamon', args: ['--replace'], busName: 'org.Cinnamon' }],
        wm: 'Mutter (Muffin)',
        grabs: 'xi2',
        holds: ['mod1+Tab', 'control+mod1+t', 'Super_L'],
    },
    kde: {
        env: { LIBGL_ALWAYS_SOFTWARE: '1', KDE_FULL_SESSION: 'true' },
        programs: [
            { command: 'kglobalaccel5', args: [], busName: 'org.kde.kglobalaccel' },
            { command: 'kwin_x11', args: ['--replace'], busName: 'org.kde.KWin' },
        ],
        wm: 'KWin',
        grabs: 'core',
        holds: ['mod1+Tab', 'mod4+d'],
    },
    // Budgie 10.7: its daemon (the window switcher that Alt+Tab shows, the menu's manager) and
    // its window manager (libmutter's), which holds every shortcut of Budgie's schemas and of
    // GNOME's window manager and asks for the menu on Super alone.
    budgie: {
        env: { LIBGL_ALWAYS_SOFTWARE: '1', XDG_CURRENT_DESKTOP: 'Budgie:GNOME' },
        programs: [
            { command: 'budgie-daemon', args: ['--replace'], busName: 'org.budgie_desktop.TabSwitcher' },
            { command: 'budgie-wm', args: ['--replace', '--x11'] },
        ],
        wm: 'Mutter(Budgie)',
        grabs: 'xi2',
        holds: ['mod1+Tab', 'mod4+a', 'Super_L'],
    },
    // Openbox alone reads the user's rc.xml, where there is none the stock one.
    openbox: {
        programs: [{ command: 'openbox', args: [] }],
        wm: 'Openbox',
        grabs: 'core',
        holds: ['mod1+Tab', 'mod4+d'],
    },
    // LXQt's session gives Openbox a file of its own, laid from the stock one, and its global
    // key daemon holds the shortcuts of its own programs (Ctrl+Alt+T: a terminal). Debian 12
    // installs the daemon's stock file one folder too deep, where the daemon does not look:
    // laid as the user's own.
    lxqt: {
        env: { XDG_CURRENT_DESKTOP: 'LXQt' },
        files: {
            'openbox/lxqt-rc.xml': OPENBOX_STOCK_SETTINGS,
            'lxqt/globalkeyshortcuts.conf': '/etc/xdg/lxqt/globalkeyshortcuts.conf/globalkeyshortcuts.conf',
        },
        programs: [
            { command: 'lxqt-globalkeysd', args: [], busName: 'org.lxqt.global_key_shortcuts' },
            { command: 'openbox',
                args: (env) => ['--config-file', path.join(env.XDG_CONFIG_HOME, 'openbox/lxqt-rc.xml')] },
        ],
        wm: 'Openbox',
        grabs: 'core',
        holds: ['mod1+Tab', 'mod4+d', 'control+mod1+t'],
    },
};

function busNames(env) {
    return run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], env);
}

// The value of a root window property that holds one window, as a number; 0 for none.
async function rootWindowProperty(env, property) {
    const printed = await run('xprop', ['-root', property], env);
    const id = /window id # (0x[0-9a-f]+)/.exec(printed);
    return id ? Number(id[1]) : 0;
}

async function windowManagerName(env) {
    const check = await rootWindowProperty(env, '_NET_SUPPORTING_WM_CHECK');
    if (check === 0) return null;
    const printed = await run('xprop', ['-id', String(check), '_NET_WM_NAME'], env);
    return /= "(.*)"$/.exec(printed)?.[1] ?? null;
}

// Whether a grab of `combination` of kind `grabs` by another client is granted or refused:
// "granted", "refused".
const grabOutcome = (env, grabs, combination) =>
    run(GRAB_PROBE, [...(grabs === 'xi2' ? ['--xi2'] : []), combination], env);

// A desktop grabs each combination once for every state of Caps Lock and Num Lock, and gives up
// on a state that another client holds at that moment: Cinnamon and MATE do not ask again until
// their shortcuts change. A probe holds the state it asks for for an instant, so a probe that
// meets a desktop's grab takes that state from it, and every later probe of it is granted. So
// the question goes to two states, one after the other, neither of which any test types: the
// desktop grabs all the states of a combination together (Muffin in one request) and a probe
// holds one state at a time, so the desktop loses at most one of the two, and the other shows
// its grab.
const PROBED_LOCKS = ['lock+mod2+', 'lock+'];

// Whether the desktop (with its kind of grab `grabs`) holds `combination` (no lock modifiers).
async function holdsCombination(env, grabs, combination) {
    for (const locks of PROBED_LOCKS) {
        if ((await grabOutcome(env, grabs, locks + combination)) === 'refused') return true;
    }
    return false;
}

// Starts desktop `name` (a key of DESKTOPS) on `display` and resolves once it manages windows
// and holds its shortcuts: { name, env, folder, startMs, pids, activeWindow(),
// grabOutcome(combination), holds(combination), running(), output(), endSessionBus(),
// stop({ keepFolder }) }. pids maps each program to its process id; startMs is how long the
// start took; grabOutcome asks with the desktop's kind of grab for exactly the modifiers given;
// holds(combination) tells whether the desktop holds a combination, without taking it from the
// desktop; endSessionBus() ends the session bus as a logout does. folder: the home of an earlier
// session (stopped with keepFolder), logged into again; the session's files laid then stay as
// that session left them. holding: false where the desktop may start with its shortcuts
// switched off (a login after a session that ended locked), so that the start waits only for
// its window manager.
async function startDesktop(name, display, { folder, holding = true } = {}) {
    const desktop = DESKTOPS[name];
    if (!desktop) throw new Error(`no desktop ${name}; there are ${Object.keys(DESKTOPS).join(', ')}`);
    const started = Date.now();
    const session = await startPrivateSession(display, {
        name,
        services: desktop.services,
        env: desktop.env,
        folder,
    });
    const { env } = session;
    for (const [file, stock] of Object.entries(desktop.files ?? {})) {
        const laid = path.join(env.XDG_CONFIG_HOME, file);
        if (fs.existsSync(laid)) continue;
        fs.mkdirSync(path.dirname(laid), { recursive: true });
        fs.copyFileSync(stock, laid);
    }
    const parts = new Map();
    const output = () => [...parts].map(([command, part]) => `${command}:\n${part.stderr()}`).join('\n');
    const running = () => [...parts.values()].every((part) => part.running());
    const checkRunning = () => {
        if (!running()) throw new Error(`the ${name} desktop stopped`);
    };
    try {
        for (const { command, args, busName } of desktop.programs) {
            parts.set(command, session.start(command, typeof args === 'function' ? args(env) : args));
            if (!busName) continue;
            await waitFor(`${command} did not take ${busName}`, async () => {
                checkRunning();
                return (await busNames(env)).includes(`"${busName}"`);
            }, START_TIMEOUT_MS);
        }
        await waitFor(`no window manager ${desktop.wm}`, async () => {
            checkRunning();
            return (await windowManagerName(env)) === desktop.wm;
        }, START_TIMEOUT_MS);
        for (const combination of holding ? desktop.holds : []) {
            await waitFor(`${name} did not grab ${combination}`, async () => {
                checkRunning();
                return holdsCombination(env, desktop.grabs, combination);
            }, START_TIMEOUT_MS);
        }
    } catch (error) {
        const message = `${error.message}\n${output()}`;
        await session.stop();
        throw new Error(message);
    }
    return {
        name,
        env,
        folder: session.folder,
        startMs: Date.now() - started,
        pids: Object.fromEntries([...parts].map(([command, part]) => [command, part.child.pid])),
        // The window the desktop has made active (_NET_ACTIVE_WINDOW), 0 while there is none.
        activeWindow: () => rootWindowProperty(env, '_NET_ACTIVE_WINDOW'),
        grabOutcome: (combination) => grabOutcome(env, desktop.grabs, combination),
        holds: (combination) => holdsCombination(env, desktop.grabs, combination),
        running,
        output,
        endSessionBus: session.endSessionBus,
        stop: session.stop,
    };
}

module.exports = { DESKTOPS, GRAB_PROBE, startDesktop };
