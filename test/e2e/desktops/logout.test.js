'use strict';

// A logout while locked on the X11 desktops whose settings live in their own files or daemons:
// the desktop's X server and its session bus end together, the application dies with its X
// server, and its watcher gives the settings back through the desktop's files or tools; then
// the next login on the same home finds the user's settings as before the lock, and its desktop
// holds its shortcuts again. The same for the session bus ending alone. Each desktop's real
// programs, as x-desktops.js starts them.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { startDesktop } = require('../../../scripts/x-desktops');
const { startXSession } = require('../../../scripts/x-session');
const { endManagers, startManager, watchersOn } = require('../helpers/gnome');
const { records } = require('../helpers/login');
const { killXServer } = require('../helpers/session');
const { eventually } = require('../helpers/waiting');

const ALT_TAB = '9+164';
const CTRL_ALT_T = '84+162+164';
const META_D = '68+91';

const KWIN_ACTIONS = ['Walk Through Windows', 'Walk Through Windows (Reverse)', 'Show Desktop'];

const read = (env, command, args) => execFileSync(command, args, { env, encoding: 'utf8' });
const kreadconfig = (env, file, group, key) => read(env, 'kreadconfig5', ['--file',
    path.join(env.XDG_CONFIG_HOME, file), '--group', group, '--key', key, '--default', 'no entry']).trimEnd();

// The entries of an INI-like file by section: { '[section] key': value }.
function iniEntries(file) {
    const entries = {};
    let section = '';
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const header = /^\[(.*)\]$/.exec(line);
        if (header) section = header[1];
        const entry = /^([^=]+)=(.*)$/.exec(line);
        if (entry) entries[`[${section}] ${entry[1]}`] = entry[2];
    }
    return entries;
}

// Each desktop: the bindings locked, and the user's settings that the lock switches off, as
// read from the desktop's store without its daemons (`settings(env)`), or with them while the
// session runs (`live`); `ready(env)` holds once the desktop has saved them, `saved(settings)`
// once it has saved what the lock left.
const DESKTOPS = [
    {
        name: 'xfce',
        bindings: [ALT_TAB, CTRL_ALT_T],
        live: true,
        // xfconfd's properties of the shortcuts' channel, through xfconf-query.
        settings: (env) => Object.fromEntries(read(env, 'xfconf-query', ['-c', 'xfce4-keyboard-shortcuts', '-l', '-v'])
            .split('\n').map((line) => /^(\S+)\s+(.*)$/.exec(line)).filter(Boolean)
            .map((match) => [match[1], match[2]])),
    },
    {
        name: 'kde',
        // Meta alone would make lock() wait 200 ms for KWin to read kwinrc again, past which
        // kglobalaccel5 may have saved before the kill of the second end.
        bindings: [ALT_TAB, META_D],
        live: false,
        // kglobalaccel5 saves KWin's shortcuts some time after KWin registered them.
        ready: (env) => KWIN_ACTIONS.every((action) => kreadconfig(env, 'kglobalshortcutsrc', 'kwin', action) !== 'no entry'),
        // kglobalaccel5 saves its shortcuts some time after a change: once it has saved the lock's.
        saved: (settings) => settings['Walk Through Windows'].startsWith('none,'),
        // kglobalaccel's saved keys of KWin's window switching and desktop.
        settings: (env) => Object.fromEntries(KWIN_ACTIONS.map((action) =>
            [action, kreadconfig(env, 'kglobalshortcutsrc', 'kwin', action)])),
    },
    {
        name: 'lxqt',
        bindings: [ALT_TAB, CTRL_ALT_T],
        live: false,
        // The daemon saves each change at once, Ctrl+Alt+T switched off among them.
        saved: (settings) => settings['daemon Control+Alt+T'] === 'false',
        // Whether each of the daemon's saved actions is on, by its shortcut (its id is the
        // running daemon's), and Openbox's Alt+Tab in LXQt's file for it.
        settings: (env) => ({
            ...Object.fromEntries(Object.entries(iniEntries(path.join(env.XDG_CONFIG_HOME, 'lxqt/globalkeyshortcuts.conf')))
                .map(([name, value]) => [/^\[(.*)\.\d+\] Enabled$/.exec(name), value])
                .filter(([match]) => match)
                .map(([match, value]) => [`daemon ${decodeURIComponent(match[1])}`, value])),
            'openbox A-Tab': /<keybind key="A-Tab"/.test(fs.readFileSync(path.join(env.XDG_CONFIG_HOME, 'openbox/lxqt-rc.xml'), 'utf8')),
        }),
    },
];

// How the session ends under the locked application. A logout: the session bus and the X server
// end together, the application with its X server, once the desktop has saved what the lock
// left. The bus alone: it ends, and the application is killed at once, before the desktop's
// daemons (which live on with their X server) have saved the lock's changes.
const ENDS = [
    {
        name: 'a logout while locked',
        waitsForSave: true,
        async end(session, desktop, child) {
            await desktop.endSessionBus();
            await killXServer(session, 'SIGKILL');
            await child.waitForExit();
        },
    },
    {
        name: 'the session bus ending under a locked application killed at once',
        waitsForSave: false,
        async end(session, desktop, child) {
            await desktop.endSessionBus();
            child.child.kill('SIGKILL');
            await child.waitForExit();
        },
    },
];

for (const { name: what, waitsForSave, end } of ENDS) {
    describe(what, () => {
        for (const { name, bindings, live, ready = () => true, saved = () => true, settings } of DESKTOPS) {
            test(`${name}: the watcher gives the settings back, and the next login's desktop has its shortcuts`, async (t) => {
                const folder = fs.mkdtempSync(path.join(os.tmpdir(), `native-io-manager-logout-${name}-`));
                t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
                let session = await startXSession();
                let desktop = await startDesktop(name, session.display, { folder });
                const children = [];
                t.after(async () => {
                    await endManagers(children);
                    await desktop.stop();
                    await session.stop();
                });
                await eventually(() => ready(desktop.env), true, `${name} saved its settings`);
                const user = settings(desktop.env);
                const child = startManager(session.display, desktop);
                children.push(child);
                for (const command of ['new', ...bindings.map((binding) => `bind:${binding}`), 'lock']) {
                    assert.equal(await child.step(command), 'ok', `${command}: ${child.lines.join(' | ')}`);
                }
                if (live) assert.notDeepEqual(settings(desktop.env), user, 'the lock switched settings off');
                if (waitsForSave) {
                    await eventually(() => saved(settings(desktop.env)), true, `${name} saved what the lock left`);
                }

                await end(session, desktop, child);
                await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended', 15_000);
                assert.deepEqual(records(desktop.env), [], 'nothing is left to repair');
                if (!live) assert.deepEqual(settings(desktop.env), user);
                await desktop.stop();
                await session.stop();

                // The next login: a new X server and a new session bus on the same home, whose
                // desktop starts only once it holds its shortcuts, Alt+Tab among them.
                session = await startXSession();
                desktop = await startDesktop(name, session.display, { folder });
                assert.equal(await desktop.grabOutcome('mod1+Tab'), 'refused');
                assert.deepEqual(settings(desktop.env), user);
            });
        }
    });
}
