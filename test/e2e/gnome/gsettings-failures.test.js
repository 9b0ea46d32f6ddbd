'use strict';

// gsettings that fails, at lock() and at unlock(): not on the PATH, exiting with an error, or
// with a session bus that is gone, so that a write seems to succeed and is kept nowhere. A
// failed lock leaves every setting as the user had it; a failed unlock is thrown, keeps what
// is left off guarded and gives it back at the next try. On real dconf with its own buses
// and a stand-in for the shell.

const { after, before, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeShell } = require('../../../scripts/gnome-shell');
const {
    applyUserSettings,
    endManagers,
    resetSettings,
    startManager,
    watchersOn,
} = require('../helpers/gnome');
const { eventually } = require('../helpers/waiting');

const WM = 'org.gnome.desktop.wm.keybindings';
const DEAD_BUS = 'unix:path=/nonexistent/korva-bus';

let session;
let desktop;
let folder;
let modeFile;
let wrappedPath; // the wrapper first, then the rest of the PATH
let barePath;
before(async () => {
    session = await startXSession();
    desktop = await startGnomeShell(session.display, { shell: false });
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-gsettings-'));
    modeFile = path.join(folder, 'mode');
    // gsettings as the mode file says: gone, refusing to write switch-windows, or without its
    // bus; itself otherwise.
    const wrapped = path.join(folder, 'wrapped');
    fs.mkdirSync(wrapped);
    fs.writeFileSync(path.join(wrapped, 'gsettings'), `#!/bin/sh
case "$(cat '${modeFile}' 2>/dev/null)" in
missing) echo "gsettings: not found" >&2; exit 127 ;;
refusing) if [ "$1" = set ] && [ "$3" = switch-windows ]; then echo refused >&2; exit 1; fi ;;
no-bus) DBUS_SESSION_BUS_ADDRESS='${DEAD_BUS}'; export DBUS_SESSION_BUS_ADDRESS ;;
esac
exec ${whereIs('gsettings')} "$@"
`, { mode: 0o755 });
    // A PATH with pgrep, which the detection of GNOME needs, and without gsettings.
    const bare = path.join(folder, 'bare');
    fs.mkdirSync(bare);
    fs.symlinkSync(whereIs('pgrep'), path.join(bare, 'pgrep'));
    wrappedPath = `${wrapped}:${process.env.PATH}`;
    barePath = bare;
});
after(async () => {
    await desktop?.stop();
    await session?.stop();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// Where the shell finds program.
function whereIs(program) {
    return execFileSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' }).trim();
}

const setMode = (mode) => fs.writeFileSync(modeFile, mode);

describe('gsettings that fails', () => {
    let user;
    let children = [];
    const manager = (env) => {
        const child = startManager(session.display, { env: { ...desktop.env, ...env } });
        children.push(child);
        return child;
    };
    beforeEach(async () => {
        await endManagers(children);
        children = [];
        setMode('');
        resetSettings(desktop);
        user = applyUserSettings(desktop.store);
    });
    after(() => endManagers(children));

    const atLock = [
        {
            what: 'not on the PATH',
            env: () => ({ PATH: barePath }),
            message: '[IOManager] Failed to read Gnome keyboard shortcuts. Error: ' +
                'ProcessLauncher => Exit status 127: gsettings list-schemas',
        },
        {
            what: 'exiting with an error half-way',
            env: () => ({ PATH: wrappedPath }),
            mode: 'refusing',
            message: `[IOManager] Failed to disable keyboard shortcut: ${WM} switch-windows . ` +
                `Error:ProcessLauncher => Exit status 1: gsettings set ${WM} switch-windows '[]'`,
        },
        {
            what: 'without its bus',
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: DEAD_BUS }),
            message: '[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . ' +
                "Error:the store did not keep the write: it reads 'Super_R'",
        },
    ];
    for (const { what, env, mode = '', message } of atLock) {
        test(`${what} at lock(): the lock fails, says why and leaves every setting as it was`, async () => {
            const child = manager(env());
            assert.equal(await child.step('new'), 'ok');
            assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created GNOME shortcut manager'));
            setMode(mode);
            assert.equal(await child.step('lock'), `error TypeError: ${message}`);
            assert.ok(child.lines.includes(message), 'printed before it is thrown');
            assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
            setMode('');
            assert.deepEqual(desktop.store.shortcuts(), user);
            assert.deepEqual(watchersOn(desktop), [], 'no watcher guards what is not off');
        });
    }

    const atUnlock = [
        {
            what: 'not on the PATH',
            mode: 'missing',
            message: '[IOManager] Failed to read Gnome keyboard shortcuts. Error: ' +
                'ProcessLauncher => Exit status 127: gsettings list-recursively org.gnome.mutter',
        },
        {
            what: 'exiting with an error half-way',
            mode: 'refusing',
            message: `[IOManager] Failed to set keyboard shortcut: ${WM} switch-windows ['<Alt>Tab'] . ` +
                `Error: ProcessLauncher => Exit status 1: gsettings set ${WM} switch-windows`,
        },
        {
            what: 'without its bus',
            mode: 'no-bus',
            message: "[IOManager] Failed to set keyboard shortcut: org.gnome.mutter overlay-key 'Super_R' . " +
                "Error: the store did not keep the write: it reads ''",
        },
    ];
    const nextTries = {
        'the next unlock()': async (child) => {
            assert.equal(await child.step('unlock'), 'ok');
            assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
        },
        'process.exit()': async (child) => {
            child.send('exit');
            await child.waitForExit();
        },
        'its watcher after a SIGKILL': async (child) => {
            child.child.kill('SIGKILL');
            await child.waitForExit();
        },
    };
    for (const { what, mode, message } of atUnlock) {
        for (const [nextTry, retry] of Object.entries(nextTries)) {
            test(`${what} at unlock(): thrown, still guarded, and restored by ${nextTry}`, async () => {
                const child = manager({ PATH: wrappedPath });
                for (const command of ['new', 'lock']) assert.equal(await child.step(command), 'ok');
                setMode(mode);
                const answer = await child.step('unlock');
                assert.ok(answer.startsWith(`error TypeError: ${message}`), answer);
                assert.ok(child.lines.some((line) => line.startsWith(message)), 'printed');
                setMode('');
                assert.notDeepEqual(desktop.store.shortcuts(), user, 'not all of it is back');
                assert.equal(watchersOn(desktop).length, 1, 'its watcher still guards the rest');
                await retry(child);
                await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
                assert.deepEqual(desktop.store.shortcuts(), user);
            });
        }
    }
});
