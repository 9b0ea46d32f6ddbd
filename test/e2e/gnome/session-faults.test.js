'use strict';

// Faults of a session that once lost the user's settings without any kill, or held every
// application up: a runtime folder that is not dconf's service's, the session bus ending under
// a locked application, a stopped holder of the settings store's lock, another user's file at
// the lock's old place in /tmp, and a record of the module's spoilt on disk. On real dconf with
// its own buses and a stand-in for the shell (the keyfile store where dconf is beside the
// point).

const { after, afterEach, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { startGnomeDesktop } = require('../../../scripts/gnome-desktop');
const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startXSession } = require('../../../scripts/x-session');
const {
    applyUserSettings,
    endManagers,
    keybindingReadings,
    resetSettings,
    startManager,
    watchersOn,
} = require('../helpers/gnome');
const { entryPath, recordFolder, records } = require('../helpers/login');
const { killXServer } = require('../helpers/session');
const { eventually } = require('../helpers/waiting');

// The dbus-daemons and dconf services of the desktop's environment.
function busesOf(desktop) {
    const marker = `XDG_RUNTIME_DIR=${desktop.env.XDG_RUNTIME_DIR}`;
    return fs.readdirSync('/proc').filter((entry) => {
        try {
            return /^[0-9]+$/.test(entry) &&
                ['dbus-daemon', 'dconf-service'].includes(fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim()) &&
                fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(marker);
        } catch {
            return false;
        }
    });
}

const SUPER_A = 'bind:65+91';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function steps(child, commands) {
    for (const command of commands) {
        assert.equal(await child.step(command), 'ok', `${command}: ${child.lines.join(' | ')}`);
    }
}

// How many flocks process pid holds (and is not only waiting for).
const locksHeld = (pid) => fs.readFileSync('/proc/locks', 'utf8').split('\n')
    .filter((line) => new RegExp(`^\\d+: FLOCK +ADVISORY +(WRITE|READ) +${pid} `).test(line)).length;
const holdsLock = (pid) => locksHeld(pid) > 0;

// A process started to take `locks` flocks, stopped once it holds them.
async function stoppedHolder(holder, locks) {
    await eventually(() => locksHeld(holder.pid), locks, 'the holder has its locks');
    process.kill(holder.pid, 'SIGSTOP');
    return {
        pid: holder.pid,
        end() {
            process.kill(holder.pid, 'SIGKILL');
            process.kill(holder.pid, 'SIGCONT');
        },
    };
}

// A dconf session of its own for the tests of a group, with a stand-in for the shell: filled
// in once started. The managers its tests start (children) end after each test, and with them
// every watcher; the settings go back to the stock ones.
function useDconfSession() {
    const lane = { children: [] };
    before(async () => {
        lane.session = await startXSession();
        lane.desktop = await startGnomeShell(lane.session.display, { shell: false });
    });
    afterEach(async () => {
        await endManagers(lane.children);
        lane.children = [];
        await eventually(() => watchersOn(lane.desktop).length, 0, 'no watcher is left');
        resetSettings(lane.desktop);
    });
    after(async () => {
        await lane.desktop.stop();
        await lane.session.stop();
    });
    return lane;
}

describe('on dconf', () => {
    const lane = useDconfSession();
    const manager = (env = lane.desktop.env) => {
        const child = startManager(lane.session.display, { env });
        lane.children.push(child);
        return child;
    };

    const another = (what) => fs.mkdtempSync(path.join(os.tmpdir(), `native-io-manager-${what}-`));
    const OTHER_VIEWS = [
        { name: 'XDG_RUNTIME_DIR missing', env: () => ({ XDG_RUNTIME_DIR: '/dev/null/runtime' }) },
        { name: 'XDG_RUNTIME_DIR unset', env: () => ({ XDG_RUNTIME_DIR: undefined }) },
        { name: 'XDG_RUNTIME_DIR another folder', env: () => ({ XDG_RUNTIME_DIR: another('runtime') }) },
        // The user's database is read from the configuration folder: another one is another
        // database, which the service never writes.
        { name: 'XDG_CONFIG_HOME another folder', env: () => ({ XDG_CONFIG_HOME: another('config') }) },
        { name: 'HOME another folder, XDG_CONFIG_HOME unset', env: () => ({ HOME: another('home'), XDG_CONFIG_HOME: undefined }) },
    ];
    for (const { name, env } of OTHER_VIEWS) {
        test(`${name}: lock() refuses before its first write and changes nothing`, async () => {
            const user = keybindingReadings(lane.desktop.store);
            const child = manager(Object.fromEntries(Object.entries({ ...lane.desktop.env, ...env() })
                .filter(([, value]) => value !== undefined)));
            await steps(child, ['new', SUPER_A]);
            const answer = await child.step('lock');
            assert.match(answer, /^error .*this process's view of the settings is not the session's/);
            assert.deepEqual(keybindingReadings(lane.desktop.store), user);
            assert.deepEqual(watchersOn(lane.desktop), []);
            assert.deepEqual(records(lane.desktop.env), []);
            await steps(child, ['unlock']);
            assert.deepEqual(keybindingReadings(lane.desktop.store), user);
        });
    }

    // A session bus that starts its services without a runtime folder (one that dbus-launch
    // started where XDG_RUNTIME_DIR was unset; here the bus's activation environment names an
    // empty one, which GLib takes the same way): dconf's service marks its changes in its cache
    // folder, an application with the session's runtime folder watches that folder, and the view
    // check, finding no runtime folder in the service's environment, cannot tell. So the
    // application's reads stay as they were, and the read-back after its writes says they were
    // not kept while they were. The lock fails, and what it may have switched off comes back all
    // the same: by its guardian once the application exits, by the record at the next
    // new IOManager() where the guardian is killed with it.
    const restartDconf = (runtime) => {
        const bus = (...call) => execFileSync('gdbus', ['call', '--session', '--dest',
            'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', ...call],
        { env: lane.desktop.env, encoding: 'utf8' });
        bus('org.freedesktop.DBus.UpdateActivationEnvironment', `{'XDG_RUNTIME_DIR': '${runtime}'}`);
        const pid = Number(/uint32 (\d+)/.exec(bus('org.freedesktop.DBus.GetConnectionUnixProcessID',
            'ca.desrt.dconf'))[1]);
        process.kill(pid, 'SIGTERM');
        return eventually(() => fs.existsSync(`/proc/${pid}`), false, 'dconf\'s service has ended');
    };
    const ENDS = [
        { end: 'exits', by: 'its guardian', kill: false },
        { end: 'is killed with its guardian', by: 'the next new IOManager()', kill: true },
    ];
    for (const { end, by, kill } of ENDS) {
        test(`a lock() whose writes read as not kept fails; when the application ${end}, ${by} gives back what it switched off`, async (t) => {
            const user = applyUserSettings(lane.desktop.store);
            await restartDconf('');
            t.after(() => restartDconf(lane.desktop.env.XDG_RUNTIME_DIR));
            const child = manager();
            await steps(child, ['new', SUPER_A]);
            assert.match(await child.step('lock'),
                /^error .*Failed to disable keyboard shortcut: .*Error:the store did not keep the write: it reads /);
            assert.notDeepEqual(lane.desktop.store.shortcuts(), user, 'the writes were kept');
            assert.equal(records(lane.desktop.env).length, 1, 'what it may have switched off stays recorded');
            await steps(child, ['unlock']);
            if (kill) {
                const watchers = watchersOn(lane.desktop);
                assert.equal(watchers.length, 1, 'its guardian guards on');
                for (const pid of [child.pid, ...watchers]) process.kill(pid, 'SIGKILL');
                await child.waitForExit();
                await eventually(() => watchersOn(lane.desktop).length, 0, 'the watcher has ended');
                await steps(manager(), ['new']);
            } else {
                child.send('exit');
                await child.waitForExit();
            }
            await eventually(() => lane.desktop.store.shortcuts(), user, 'the user\'s settings are back', 10_000);
            await eventually(() => records(lane.desktop.env), [], 'no record is left');
            assert.ok(!fs.existsSync(entryPath(lane.desktop.env)));
        });
    }
});

// The bus (and dconf's service with it) ending while a locked application runs on, and a logout,
// which ends X too.
describe('the session bus ending alone', () => {
    let session;
    let desktop;
    let home;
    let children = [];
    before(async () => {
        home = fs.mkdtempSync(path.join(os.tmpdir(), 'native-io-manager-bus-ends-'));
        session = await startXSession();
        desktop = await startGnomeShell(session.display, { shell: false, home });
    });
    after(async () => {
        await endManagers(children);
        await desktop.stop();
        await session.stop();
        fs.rmSync(home, { recursive: true, force: true });
    });

    test('under a locked application: one line, the application runs on, its watcher gives back at its end', async () => {
        const user = applyUserSettings(desktop.store);
        const child = startManager(session.display, desktop);
        children.push(child);
        await steps(child, ['new', SUPER_A, 'lock']);
        await desktop.endSessionBus();
        // GLib's shared connection used to send SIGTERM some 300 ms after the bus closed.
        await sleep(1_500);
        assert.equal(child.exitStatus, undefined, `still running: ${child.stderr}`);
        const unlock = await child.step('unlock');
        assert.deepEqual(
            child.lines.filter((line) => line.startsWith('GSettings => The session bus is gone')),
            ['GSettings => The session bus is gone: the desktop\'s settings cannot be written until it is back'],
            unlock);
        await steps(child, ['bind:112+162', 'unbind:112+162']);
        assert.equal(records(desktop.env).length, 1, 'what did not come back stays recorded');
        child.send('exit');
        await child.waitForExit();
        await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended', 10_000);
        assert.deepEqual(desktop.store.shortcuts(), user);
        assert.deepEqual(records(desktop.env), []);
        assert.ok(!fs.existsSync(entryPath(desktop.env)));

        // A next login on the same home, for the next test.
        await desktop.stop();
        await session.stop();
        session = await startXSession();
        desktop = await startGnomeShell(session.display, { shell: false, home });
    });

    // X and the bus end together: the application ends with its X server, and its watcher,
    // finding no bus, gives the settings back through a bus of its own.
    test('a logout under a locked application: the watcher gives everything back through a bus of its own', async () => {
        const user = applyUserSettings(desktop.store);
        const child = startManager(session.display, desktop);
        children.push(child);
        await steps(child, ['new', SUPER_A, 'lock']);
        assert.notDeepEqual(desktop.store.shortcuts(), user);
        await desktop.endSessionBus();
        const buses = busesOf(desktop); // the system bus's
        await killXServer(session, 'SIGKILL');
        assert.deepEqual(await child.waitForExit(), { code: 1, signal: null });
        await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended', 10_000);
        assert.deepEqual(desktop.store.shortcuts(), user);
        assert.deepEqual(records(desktop.env), []);
        assert.ok(!fs.existsSync(entryPath(desktop.env)));
        await eventually(() => busesOf(desktop).filter((pid) => !buses.includes(pid)), [],
            'the watcher\'s bus and its dconf service have ended');
    });
});

describe('the settings store\'s lock', () => {
    const lane = useDconfSession();

    const lockFile = () => path.join(lane.desktop.env.XDG_RUNTIME_DIR, 'native-io-manager-settings.lock');
    const heldBy = (command) => new RegExp(`^SettingsStoreLock => .* is held by process (\\d+) \\(${command}\\), which has not let go of it for 2 s: going on without it$`);
    // A holder of the store's lock alone, and one that holds the record folder's lock too, as
    // an application stopped while it puts its record in place does.
    const HOLDERS = [
        {
            name: 'the store\'s lock',
            command: 'flock',
            locks: 1,
            start: () => spawn('flock', ['--exclusive', '--close', lockFile(), 'sleep', '600'], { stdio: 'ignore' }),
        },
        {
            name: 'the store\'s and the record folder\'s locks',
            command: 'perl',
            locks: 2,
            start: () => spawn('perl', ['-MFcntl=:flock,O_RDONLY', '-e',
                'for (@ARGV) { sysopen(my $f, $_, O_RDONLY) or die "$_: $!"; flock($f, LOCK_EX) or die; push @h, $f } sleep 600',
                lockFile(), recordFolder(lane.desktop.env)], { stdio: 'ignore' }),
        },
    ];
    // Each call goes on after one bound, however often it takes the locks, names the holder
    // once, and leaves the settings right.
    const CALLS = [
        {
            name: 'lock()',
            setUp: ['new', SUPER_A],
            act: 'lock',
            undo: 'unlock',
            check: (user) => assert.notDeepEqual(lane.desktop.store.shortcuts(), user),
        },
        {
            name: 'unlock()',
            setUp: ['new', SUPER_A, 'lock'],
            act: 'unlock',
            undo: 'lock',
            check: (user) => assert.deepEqual(lane.desktop.store.shortcuts(), user),
        },
    ];
    for (const { name, setUp, act, undo, check } of CALLS) {
        for (const holding of HOLDERS) {
            test(`held by a stopped process (${holding.name}): ${name} goes on after 2 s, naming it once`, async () => {
                const user = applyUserSettings(lane.desktop.store);
                const child = startManager(lane.session.display, lane.desktop);
                lane.children.push(child);
                await steps(child, setUp);
                let started = Date.now();
                await steps(child, [act]);
                const normal = Date.now() - started;
                await steps(child, [undo]);
                const from = child.lines.length;
                const holder = await stoppedHolder(holding.start(), holding.locks);
                try {
                    started = Date.now();
                    await steps(child, [act]);
                    const took = Date.now() - started;
                    assert.ok(took >= 1_900 && took < normal + 2_500, `took ${took} ms, ${normal} ms unheld`);
                    check(user);
                    const lines = child.lines.slice(from);
                    const named = lines.filter((text) => / is held by /.test(text));
                    assert.equal(named.length, 1, lines.join(' | '));
                    const [, pid] = heldBy(holding.command).exec(named[0]) ?? [];
                    assert.equal(Number(pid), holder.pid, named[0]);
                } finally {
                    holder.end();
                }
            });
        }
    }

    // It gives back past the holder, and once more when the holder lets go, in case the holder
    // was a write of the dead process's own still under way.
    test('held by a stopped process: the watcher gives back after 2 s and waits for its turn', async () => {
        const user = applyUserSettings(lane.desktop.store);
        const child = startManager(lane.session.display, lane.desktop);
        lane.children.push(child);
        await steps(child, ['new', SUPER_A, 'lock']);
        const holder = await stoppedHolder(HOLDERS[0].start(), 1);
        try {
            const started = Date.now();
            child.child.kill('SIGKILL');
            await eventually(() => lane.desktop.store.shortcuts(), user, 'given back', 8_000);
            const took = Date.now() - started;
            assert.ok(took >= 1_900 && took < 8_000, `took ${took} ms`);
            assert.equal(watchersOn(lane.desktop).length, 1, 'waits for its turn');
        } finally {
            holder.end();
        }
    });
});

// The lock's old place when XDG_RUNTIME_DIR is unset was /tmp, where another user could make
// the file first and hold it. On the keyfile store, which needs no runtime folder.
describe('another user\'s file at the old place of the lock', () => {
    const oldPath = `/tmp/native-io-manager-settings-${process.getuid()}.lock`;
    let session;
    let desktop;
    let holder;
    before(async () => {
        session = await startXSession();
        desktop = startGnomeDesktop();
    });
    after(async () => {
        holder?.kill('SIGKILL');
        fs.rmSync(oldPath, { force: true });
        await desktop.stop();
        await session.stop();
    });

    test('is never used: lock() and unlock() take turns in the user\'s own folder', async (t) => {
        if (process.getuid() !== 0) {
            t.skip('only root can give a file to another user');
            return;
        }
        fs.rmSync(oldPath, { force: true });
        fs.writeFileSync(oldPath, '', { mode: 0o666 });
        fs.chownSync(oldPath, 65534, 65534);
        holder = spawn('flock', ['--shared', '--close', oldPath, 'sleep', '600'], { stdio: 'ignore' });
        await eventually(() => holdsLock(holder.pid), true, 'the other user holds it');
        const user = applyUserSettings(desktop.store);
        const env = { ...desktop.env, XDG_RUNTIME_DIR: undefined };
        const child = startManager(session.display, { env });
        try {
            const started = Date.now();
            await steps(child, ['new', SUPER_A, 'lock']);
            assert.notDeepEqual(desktop.store.shortcuts(), user);
            await steps(child, ['unlock']);
            assert.ok(Date.now() - started < 1_900, 'nobody waited for the other user');
            assert.deepEqual(desktop.store.shortcuts(), user);
            assert.ok(!child.lines.some((line) => line.startsWith('SettingsStoreLock')), child.lines.join(' | '));
        } finally {
            await endManagers([child]);
        }
    });
});
