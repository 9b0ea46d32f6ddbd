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
const { SNAPSHOTS, diff, settled } = require('../helpers/desktop-settings');
const { endManagers, startManager, watchersOn } = require('../helpers/gnome');
const { records } = require('../helpers/login');
const { killXServer } = require('../helpers/session');
const { eventually } = require('../helpers/waiting');

const ALT_TAB = '9+164';
const CTRL_ALT_T = '84+162+164';
const META_D = '68+91';

const KWIN_ACTIONS = ['Walk Through Windows', 'Walk Through Windows (Reverse)', 'Show Desktop'];

const kreadconfig = (env, file, group, key) => execFileSync('kreadconfig5', ['--file',
    path.join(env.XDG_CONFIG_HOME, file), '--group', group, '--key', key, '--default', 'no entry'],
{ env, encoding: 'utf8' }).trimEnd();

// The Enabled entry of each section of LXQt's daemon's file, by the shortcut the section names
// (its id is the running daemon's).
function savedActions(file) {
    const actions = {};
    let shortcut = null;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
        const header = /^\[(.*)\.\d+\]$/.exec(line);
        if (line.startsWith('[')) shortcut = header ? decodeURIComponent(header[1]) : null;
        const enabled = /^Enabled=(.*)$/.exec(line);
        if (enabled && shortcut) actions[shortcut] = enabled[1];
    }
    return actions;
}

// Each desktop: the bindings locked; for a desktop whose daemon saves a file the next session
// starts from, `files(env)` reads what the lock switches off there, with no daemon running,
// `ready(files)` holds once the daemon has saved them before the lock, and `saved(files)` once it
// has saved what the lock left. Xfce's xfconfd writes its files as it ends, read through the
// next session's.
const DESKTOPS = [
    { name: 'xfce', bindings: [ALT_TAB, CTRL_ALT_T] },
    {
        name: 'kde',
        // Meta alone would make lock() wait 200 ms for KWin to read kwinrc again, past which
        // kglobalaccel5 may have saved before the kill of the second end.
        bindings: [ALT_TAB, META_D],
        // kglobalaccel's saved keys of KWin's window switching and desktop.
        files: (env) => Object.fromEntries(KWIN_ACTIONS.map((action) =>
            [action, kreadconfig(env, 'kglobalshortcutsrc', 'kwin', action)])),
        ready: (files) => Object.values(files).every((line) => line !== 'no entry'),
        // kglobalaccel5 saves its shortcuts some 500 ms after a change.
        saved: (files) => files['Walk Through Windows'].startsWith('none,'),
    },
    {
        name: 'lxqt',
        bindings: [ALT_TAB, CTRL_ALT_T],
        files: (env) => savedActions(path.join(env.XDG_CONFIG_HOME, 'lxqt/globalkeyshortcuts.conf')),
        // The daemon saves each change at once.
        saved: (files) => files['Control+Alt+T'] === 'false',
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
        for (const { name, bindings, files, ready = () => true, saved = () => true } of DESKTOPS) {
            test(`${name}: the watcher gives the settings back, and the next login's desktop has its shortcuts`, async (t) => {
                const folder = fs.mkdtempSync(path.join(os.tmpdir(), `native-io-manager-logout-${name}-`));
                let session = await startXSession();
                let desktop = await startDesktop(name, session.display, { folder });
                const children = [];
                t.after(async () => {
                    await endManagers(children);
                    await desktop.stop();
                    await session.stop();
                    fs.rmSync(folder, { recursive: true, force: true });
                });
                const settings = () => SNAPSHOTS[name](desktop.env);
                await settled(settings, name);
                if (files) await eventually(() => ready(files(desktop.env)), true, `${name} saved its settings`);
                const user = settings();
                const userFiles = files?.(desktop.env);
                const child = startManager(session.display, desktop);
                children.push(child);
                for (const command of ['new', ...bindings.map((binding) => `bind:${binding}`), 'lock']) {
                    assert.equal(await child.step(command), 'ok', `${command}: ${child.lines.join(' | ')}`);
                }
                assert.notDeepEqual(diff(user, settings()), [], 'the lock switched settings off');
                if (files && waitsForSave) {
                    await eventually(() => saved(files(desktop.env)), true, `${name} saved what the lock left`);
                }

                await end(session, desktop, child);
                await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended', 15_000);
                assert.deepEqual(records(desktop.env), [], 'nothing is left to repair');
                if (files) assert.deepEqual(files(desktop.env), userFiles);
                await desktop.stop({ keepFolder: true });
                await session.stop();

                // The next login: a new X server and a new session bus on the same home, whose
                // desktop starts only once it holds its shortcuts, Alt+Tab among them.
                session = await startXSession();
                desktop = await startDesktop(name, session.display, { folder });
                assert.equal(await desktop.holds('mod1+Tab'), true, `${name} holds Alt+Tab`);
                await settled(settings, name);
                // What the desktop registered only after the first reading (kglobalaccel5 saves
                // an action KWin registers late, without keys, for the next session) is no loss;
                // nor is what it registers late again in the next session (KWin's effects, once
                // compositing runs, under load seconds after the rest): the watcher has ended, so
                // a value it left wrong stays wrong.
                const lost = () => {
                    const now = settings();
                    return diff(user, Object.fromEntries(Object.keys(user).map((key) => [key, now[key]])));
                };
                await eventually(lost, [], `${name}'s settings`, 20_000);
            });
        }
    });
}
