'use strict';

// The settings store failing, at lock() and at unlock(): GSettings without dconf, a setting the
// administrator has locked down, a session bus that is gone (so that a write seems to succeed
// and is kept nowhere), no file descriptor left, and no gsettings for the watcher. A failed
// lock leaves every setting as the user had it; a failed unlock is thrown, keeps what is left
// off guarded and gives it back at the next try. And a write that outlives the process that
// started it lands before that process's watcher reads: one the gsettings tool makes where GIO
// does not load, and one that dconf's service has not committed yet. On real dconf with its
// own buses and a stand-in for the shell.

const { after, before, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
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
const { records } = require('../helpers/login');
const { eventually } = require('../helpers/waiting');

const WM = 'org.gnome.desktop.wm.keybindings';
const DEAD_BUS = 'unix:path=/nonexistent/korva-bus';

let session;
let desktop;
let folder;
let heldFile; // there while the wrapper holds back a write of the overlay key
let releaseFile; // lets it go on
let writtenFile; // there once that write has ended
let noGio; // a folder whose libgio-2.0.so.0 does not load
let wrappedPath; // the wrapper first, then the rest of the PATH
let barePath;
let lockedProfile; // the lists locked down from the start
let lateProfile; // the lists locked down once lateLockdown exists
let lateLockdown;
let lockdown;
before(async () => {
    session = await startXSession();
    desktop = await startGnomeShell(session.display, { shell: false });
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-gsettings-'));
    heldFile = path.join(folder, 'held');
    releaseFile = path.join(folder, 'release');
    writtenFile = path.join(folder, 'written');
    noGio = path.join(folder, 'no-gio');
    fs.mkdirSync(noGio);
    fs.writeFileSync(path.join(noGio, 'libgio-2.0.so.0'), '');
    // gsettings and gdbus with the GIO that loads, and a gsettings that holds back the write that
    // switches the overlay key off until it is let go.
    const wrapped = path.join(folder, 'wrapped');
    fs.mkdirSync(wrapped);
    fs.writeFileSync(path.join(wrapped, 'gdbus'), `#!/bin/sh
unset LD_LIBRARY_PATH
exec ${whereIs('gdbus')} "$@"
`, { mode: 0o755 });
    fs.writeFileSync(path.join(wrapped, 'gsettings'), `#!/bin/sh
unset LD_LIBRARY_PATH
if [ "$1" = set ] && [ "$3" = overlay-key ] && [ -z "$4" ]; then
    touch '${heldFile}'
    while [ ! -e '${releaseFile}' ]; do sleep 0.02; done
    ${whereIs('gsettings')} "$@"; status=$?
    touch '${writtenFile}'
    exit $status
fi
exec ${whereIs('gsettings')} "$@"
`, { mode: 0o755 });
    wrappedPath = `${wrapped}:${process.env.PATH}`;
    // A PATH with pgrep, which the detection of GNOME needs, and without gsettings.
    const bare = path.join(folder, 'bare');
    fs.mkdirSync(bare);
    fs.symlinkSync(whereIs('pgrep'), path.join(bare, 'pgrep'));
    barePath = bare;
    // A dconf profile whose second database locks two lists, as an administrator would. A
    // locked key reads as its default: switch-applications, whose default is not empty, is
    // written by a lock, and switch-windows, whose default is, by an unlock.
    const keyfiles = path.join(folder, 'lockdown.d');
    fs.mkdirSync(path.join(keyfiles, 'locks'), { recursive: true });
    fs.writeFileSync(path.join(keyfiles, 'locks', 'lists'),
        ['switch-applications', 'switch-windows'].map((key) => `/org/gnome/desktop/wm/keybindings/${key}\n`).join(''));
    lockdown = path.join(folder, 'lockdown');
    execFileSync('dconf', ['compile', lockdown, keyfiles]);
    lateLockdown = path.join(folder, 'late-lockdown');
    lockedProfile = path.join(folder, 'locked-profile');
    fs.writeFileSync(lockedProfile, `user-db:user\nfile-db:${lockdown}\n`);
    lateProfile = path.join(folder, 'late-profile');
    fs.writeFileSync(lateProfile, `user-db:user\nfile-db:${lateLockdown}\n`);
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

// Whether process pid has a child running program.
function runsChild(pid, program) {
    try {
        return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean)
            .some((child) => fs.readFileSync(`/proc/${child}/comm`, 'utf8').trim() === program);
    } catch {
        return false; // gone meanwhile
    }
}

// The pid of the process that owns name on desktop's session bus.
function ownerOf(desktop, name) {
    const answer = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
        '--object-path', '/org/freedesktop/DBus', '--method',
        'org.freedesktop.DBus.GetConnectionUnixProcessID', name], { env: desktop.env, encoding: 'utf8' });
    return Number(/\(uint32 ([0-9]+),\)/.exec(answer)[1]);
}

// Whether process pid sleeps waiting for a file lock.
function waitsForALock(pid) {
    try {
        return /lock_inode_wait$/.test(fs.readFileSync(`/proc/${pid}/wchan`, 'utf8'));
    } catch {
        return false; // gone meanwhile
    }
}

describe('a settings store that fails', () => {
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
        for (const file of [lateLockdown, heldFile, releaseFile, writtenFile]) fs.rmSync(file, { force: true });
        resetSettings(desktop);
        user = applyUserSettings(desktop.store);
    });
    after(() => endManagers(children));

    const atLock = [
        {
            what: 'GSettings told to keep its values in memory',
            env: () => ({ GSETTINGS_BACKEND: 'memory' }),
            message: '[IOManager] Failed to read Gnome keyboard shortcuts. Error: GSettings => No ' +
                'settings store: GSettings uses GMemorySettingsBackend, which keeps nothing for ' +
                'other processes (is dconf installed and reachable?)',
        },
        {
            what: 'a setting locked down half-way',
            env: () => ({ DCONF_PROFILE: lockedProfile }),
            message: `[IOManager] Failed to disable keyboard shortcut: ${WM} switch-applications . ` +
                `Error:GSettings => Key is not writable: ${WM} switch-applications`,
        },
        // dconf's client without its bus takes each write and keeps none. The lock cannot tell
        // that from a write that landed where it does not look, so its guardian guards on until
        // the application's end, and then finds nothing to give back.
        {
            what: 'without its bus',
            env: () => ({ DBUS_SESSION_BUS_ADDRESS: DEAD_BUS }),
            message: '[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . ' +
                "Error:the store did not keep the write: it reads 'Super_R'",
            guardedToTheEnd: true,
        },
        {
            what: 'no gsettings for the watcher',
            env: () => ({ PATH: barePath }),
            message: '[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . ' +
                'Error:SettingsGuardian => Cannot guard the settings: gsettings is not on the PATH',
        },
    ];
    for (const { what, env, message, guardedToTheEnd = false } of atLock) {
        test(`${what} at lock(): the lock fails, says why and leaves every setting as it was`, async () => {
            const child = manager(env());
            assert.equal(await child.step('new'), 'ok');
            assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created GNOME shortcut manager'));
            assert.equal(await child.step('lock'), `error TypeError: ${message}`);
            assert.ok(child.lines.includes(message), 'printed before it is thrown');
            assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
            assert.deepEqual(desktop.store.shortcuts(), user);
            if (guardedToTheEnd) {
                assert.equal(watchersOn(desktop).length, 1, 'what may have been written stays guarded');
                child.send('exit');
                await child.waitForExit();
                await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended', 10_000);
                assert.deepEqual(desktop.store.shortcuts(), user);
                assert.deepEqual(records(desktop.env), []);
            } else {
                assert.deepEqual(watchersOn(desktop), [], 'no watcher guards what is not off');
            }
        });
    }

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
    const atUnlock = [
        {
            what: 'no file descriptor left',
            provoke: (child) => child.step('exhaust-fds'),
            lift: (child) => child.step('release-fds'),
            message: '[IOManager] Failed to read Gnome keyboard shortcuts. Error: GSettings => ' +
                'No file descriptor left for GSettings: Too many open files',
            retries: Object.keys(nextTries),
        },
        {
            what: 'a setting locked down half-way',
            provoke: () => fs.copyFileSync(lockdown, lateLockdown),
            lift: () => fs.rmSync(lateLockdown),
            message: `[IOManager] Failed to set keyboard shortcut: ${WM} switch-windows ['<Alt>Tab'] . ` +
                `Error: GSettings => Key is not writable: ${WM} switch-windows`,
            // dconf keeps a lockdown it has seen for the rest of the process: only the
            // watcher's own gsettings processes see it lifted.
            retries: ['its watcher after a SIGKILL'],
        },
    ];
    for (const { what, provoke, lift, message, retries } of atUnlock) {
        for (const nextTry of retries) {
            test(`${what} at unlock(): thrown, still guarded, and restored by ${nextTry}`, async () => {
                const child = manager({ DCONF_PROFILE: lateProfile });
                for (const command of ['new', 'lock']) assert.equal(await child.step(command), 'ok');
                await provoke(child);
                const answer = await child.step('unlock');
                assert.ok(answer.startsWith(`error TypeError: ${message}`), answer);
                assert.ok(child.lines.some((line) => line.startsWith(message)), 'printed');
                await lift(child);
                assert.notDeepEqual(desktop.store.shortcuts(), user, 'not all of it is back');
                assert.equal(watchersOn(desktop).length, 1, 'its watcher still guards the rest');
                await nextTries[nextTry](child);
                await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
                assert.deepEqual(desktop.store.shortcuts(), user);
            });
        }
    }

    test('where GIO does not load, a gsettings write still under way when the process is killed lands before its watcher reads', async () => {
        const child = manager({ PATH: wrappedPath, LD_LIBRARY_PATH: noGio });
        assert.equal(await child.step('new'), 'ok');
        assert.ok(child.lines.some((line) => line.startsWith('DesktopShortcutManagerFactory => ') &&
            line.endsWith('; the gsettings tool reads and writes the settings')), child.lines.join('\n'));
        child.send('lock');
        await eventually(() => fs.existsSync(heldFile), true, 'the overlay key is being switched off');
        child.child.kill('SIGKILL');
        await child.waitForExit();
        // The watcher reads at once and ends, or waits for the store until the write is done.
        await eventually(() => {
            const watchers = watchersOn(desktop);
            return watchers.length === 0 || watchers.every(waitsForALock);
        }, true, 'the watcher has read or waits');
        fs.writeFileSync(releaseFile, '');
        await eventually(() => fs.existsSync(writtenFile), true, 'the held write has ended');
        await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
        assert.deepEqual(desktop.store.shortcuts(), user);
    });

    test('a write dconf has not committed when the process is killed lands before its watcher reads', async () => {
        const child = manager({});
        assert.equal(await child.step('new'), 'ok');
        const service = ownerOf(desktop, 'ca.desrt.dconf');
        // A copy of each change the bus hands dconf's service.
        const monitor = spawn('dbus-monitor', ['--session',
            "type='method_call',interface='ca.desrt.dconf.Writer',member='Change'"], { env: desktop.env });
        let monitored = '';
        monitor.stdout.on('data', (data) => { monitored += data; });
        try {
            await eventually(() => monitored.includes('member=NameAcquired'), true, 'the monitor listens');
            process.kill(service, 'SIGSTOP');
            try {
                child.send('lock'); // its writes queue up at the service; the lock waits for them
                await eventually(() => monitored.includes('member=Change'), true, 'a change is on its way to the service');
                child.child.kill('SIGKILL');
                await child.waitForExit();
                // The watcher waits for the service, or has read and ended without it.
                await eventually(() => watchersOn(desktop).every((pid) => runsChild(pid, 'gdbus')), true,
                    'the watcher waits for the service or has ended');
            } finally {
                process.kill(service, 'SIGCONT');
            }
            await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
            assert.deepEqual(desktop.store.shortcuts(), user);
        } finally {
            monitor.kill();
        }
    });
});
