'use strict';

// What the lock does to KDE's own shortcuts, on the real kwin_x11 and kglobalaccel5: keys typed
// through XTest, kglobalaccel's shortcuts read over the session bus with gdbus, KWin's Meta
// alone in its kwinrc read with kreadconfig5, and KWin's call of the launcher seen on the bus
// with dbus-monitor.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { useDesktop, useManagers } = require('../helpers/desktops');
const { killXServer } = require('../helpers/session');
const { startXSession } = require('../../../scripts/x-session');
const { startManager, watchersOn } = require('../helpers/gnome');
const { records } = require('../helpers/login');
const { LAUNCHER_MS, watchKWin } = require('../helpers/kwin-watch');
const { startFixture } = require('../helpers/processes');
const { eventually } = require('../helpers/waiting');

const ALT_TAB = '9+164';
const META_D = '68+91';
const ALT_F3 = '114+164';
const SUPER = '91';
// Qt key codes (key | modifier bits) of the stock shortcuts the lock frees with those bound.
const FREED = {
    'Walk Through Windows': [150994945],
    'Walk Through Windows (Reverse)': [184549378],
    'Walk Through Windows of Current Application': [134217824],
    'Walk Through Windows of Current Application (Reverse)': [134217854],
    'Show Desktop': [268435524],
    'Window Operations Menu': [150994994],
};
const META_E = 268435525;
const ABSENT = 'no entry';

const gdbus = (env, ...args) => execFileSync('gdbus', ['call', '--session', ...args], { env, encoding: 'utf8' });

// Every action of KWin's with the keys it has now, as kglobalaccel says.
function kwinShortcuts(env) {
    const printed = gdbus(env, '--dest', 'org.kde.kglobalaccel', '--object-path', '/component/kwin',
        '--method', 'org.kde.kglobalaccel.Component.allShortcutInfos');
    const shortcuts = {};
    const string = String.raw`'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"`;
    const info = new RegExp(String.raw`\((?:${string}), (?:${string}), 'kwin', [^[]*\[([^\]]*)\], \[[^\]]*\]\)`, 'g');
    for (const match of printed.matchAll(info)) {
        const keys = match[5].split(',').map(Number).filter((key) => key !== 0);
        shortcuts[match[1] ?? match[2]] = keys;
    }
    return shortcuts;
}

function setKeys(env, action, keys) {
    gdbus(env, '--dest', 'org.kde.kglobalaccel', '--object-path', '/kglobalaccel', '--method',
        'org.kde.KGlobalAccel.setForeignShortcut', `['kwin', '${action}', 'KWin', '${action}']`,
        keys.length ? `[${keys.join(', ')}]` : '@ai []');
}

// What kglobalaccel has saved of a KWin action: its keys, its default keys and its name.
const savedKeys = (env, action) => execFileSync('kreadconfig5', ['--file',
    path.join(env.XDG_CONFIG_HOME, 'kglobalshortcutsrc'), '--group', 'kwin', '--key', action],
{ env, encoding: 'utf8' }).trimEnd();

const kwinrc = (env) => path.join(env.XDG_CONFIG_HOME, 'kwinrc');
const metaEntry = (env) => execFileSync('kreadconfig5', ['--file', kwinrc(env), '--group',
    'ModifierOnlyShortcuts', '--key', 'Meta', '--default', ABSENT], { env, encoding: 'utf8' }).trimEnd();
const writeMetaEntry = (env, ...value) => execFileSync('kwriteconfig5', ['--file', kwinrc(env), '--group',
    'ModifierOnlyShortcuts', '--key', 'Meta', ...value], { env });

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('kde', () => {
    const context = useDesktop('kde');
    const { adopt, steps, lockedWith } = useManagers(context);
    const typedReachesCallback = async (child, keys, code) => {
        const window = await context.desktop.activeWindow();
        await context.type(...[keys].flat());
        await eventually(() => child.events().includes(`${code} false`), true, `${keys} reached the callback`);
        assert.equal(await context.desktop.activeWindow(), window, `KWin did not react to ${keys}`);
    };
    const switchesWindows = async () => {
        const before = await context.desktop.activeWindow();
        await context.reactsTo('alt+Tab', async () => (await context.desktop.activeWindow()) !== before,
            'the active window changes');
    };
    test('locked, Alt+Tab, Meta+D, Alt+F3 and Meta alone reach the callback and KWin does not have them; unlocked, KWin has them back and every shortcut and its Meta entry read as before', async (t) => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        assert.deepEqual(stock['Walk Through Windows'], FREED['Walk Through Windows']);
        const meta = metaEntry(env);
        const kwin = watchKWin(env);
        t.after(() => kwin.stop());
        await kwin.ready();

        const child = await lockedWith(ALT_TAB, META_D, ALT_F3, SUPER);
        assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created KDE shortcut manager'),
            child.lines.join('\n'));
        assert.ok(!child.lines.some((line) => line.includes('BadAccess')), child.lines.join('\n'));
        const off = Object.fromEntries(Object.keys(FREED).map((action) => [action, []]));
        assert.deepEqual(kwinShortcuts(env), { ...stock, ...off });
        assert.equal(metaEntry(env), '');
        await typedReachesCallback(child, 'alt+Tab', 9);
        await typedReachesCallback(child, ['keydown', 'super', 'key', 'd', 'keyup', 'super'], 68);
        await typedReachesCallback(child, 'alt+F3', 114);
        await typedReachesCallback(child, 'super', 91);

        await sleep(LAUNCHER_MS);
        assert.equal(kwin.launcherCalls(), 0, 'no launcher while locked');

        const rereads = kwin.rereads();
        await steps(child, 'unlock');
        assert.deepEqual(kwinShortcuts(env), stock);
        assert.equal(metaEntry(env), meta);
        await switchesWindows();
        // unlock() does not wait for KWin to read kwinrc again: Meta is typed once it has.
        await eventually(() => kwin.rereads() > rereads, true, 'KWin read kwinrc again');
        await context.type('super');
        await eventually(() => kwin.launcherCalls(), 1, 'KWin calls the launcher');
        await sleep(LAUNCHER_MS);
        assert.equal(kwin.launcherCalls(), 1, 'one Meta, one launcher');
    });

    // KWin reads kwinrc again some 200 ms after it is asked to; lock() returns once it has.
    for (const bound of [[ALT_TAB], [ALT_TAB, SUPER]]) {
        for (const afterMs of [0, 50, 100]) {
            const what = bound.includes(SUPER) ? 'Meta bound' : 'Meta not bound';
            test(`${what}, Meta alone typed ${afterMs} ms after lock() returns: KWin calls no launcher`, async (t) => {
                const { env } = context.desktop;
                const kwin = watchKWin(env);
                t.after(() => kwin.stop());
                await kwin.ready();
                // Before the lock, one Meta calls the launcher once.
                await context.type('super');
                await eventually(() => kwin.launcherCalls(), 1, 'KWin calls the launcher');
                const descriptors = bound.map((binding) => {
                    const [key, ...modifierKeys] = binding.split('+').map(Number);
                    return { key, modifierKeys };
                });
                const child = startFixture('locked-manager.js', [JSON.stringify(descriptors), '--then-type',
                    JSON.stringify(['super']), '--type-after-ms', String(afterMs)],
                { display: context.session.display, env });
                t.after(() => child.stop());
                await child.waitForLine('locked');
                if (bound.includes(SUPER)) await child.waitForLine(`event {"code":${SUPER},"pressed":false}`);
                await sleep(LAUNCHER_MS);
                assert.equal(kwin.launcherCalls(), 1, `no launcher while locked\n${child.lines.join('\n')}`);
                // The next lock starts from a KWin that calls the launcher again.
                const rereads = kwin.rereads();
                child.send('quit');
                await child.waitForLine('done');
                await eventually(() => kwin.rereads() > rereads, true, 'KWin read kwinrc again');
            });
        }
    }

    test('what the user sets while locked stays: other keys for a freed action, Meta alone given back', async () => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        const child = await lockedWith(META_D);
        setKeys(env, 'Show Desktop', [META_E]);
        writeMetaEntry(env, 'org.kde.krunner,/App,,toggleDisplay');
        await steps(child, 'unlock');
        assert.deepEqual(kwinShortcuts(env), { ...stock, 'Show Desktop': [META_E, ...FREED['Show Desktop']] });
        assert.equal(metaEntry(env), 'org.kde.krunner,/App,,toggleDisplay');
        // Back to the stock settings for the next test.
        setKeys(env, 'Show Desktop', FREED['Show Desktop']);
        writeMetaEntry(env, '--delete');
        gdbus(env, '--dest', 'org.kde.KWin', '--object-path', '/KWin', '--method', 'org.kde.KWin.reconfigure');
        assert.deepEqual(kwinShortcuts(env), stock);
        assert.equal(metaEntry(env), ABSENT);
    });

    test('a process killed while locked: its watcher gives KWin its shortcuts and its Meta back', async () => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        const meta = metaEntry(env);
        const child = await lockedWith(ALT_TAB, META_D);
        assert.equal(kwinShortcuts(env)['Show Desktop'].length, 0);
        child.child.kill('SIGKILL');
        await child.waitForExit();
        await eventually(() => JSON.stringify([kwinShortcuts(env), metaEntry(env)]), JSON.stringify([stock, meta]),
            'the watcher restored');
        await switchesWindows();
    });

    // Nothing is left running to give them back: the record on disk is, and it names the files
    // the lock wrote.
    test('a process killed together with its watcher: the next new IOManager() gives KWin its shortcuts and its Meta back from the record', async () => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        const meta = metaEntry(env);
        const child = await lockedWith(ALT_TAB, SUPER);
        assert.equal(metaEntry(env), '');
        const watchers = watchersOn(context.desktop);
        assert.equal(watchers.length, 1);
        [child.pid, ...watchers].forEach((pid) => process.kill(pid, 'SIGKILL'));
        await child.waitForExit();
        await eventually(() => watchersOn(context.desktop).length, 0, 'the watcher is gone');
        assert.equal(metaEntry(env), '', 'nothing gave Meta back');
        const next = adopt(startManager(context.session.display, context.desktop));
        await steps(next, 'new');
        assert.ok(next.lines.some((line) => line.startsWith('SettingsRecord => Gave back')), next.lines.join('\n'));
        assert.deepEqual(kwinShortcuts(env), stock);
        assert.equal(metaEntry(env), meta);
        assert.deepEqual(records(env), []);
    });

    // The unlock, and a watcher made ready again by a bind while locked, still go to the kwinrc
    // the lock wrote.
    test('XDG_CONFIG_HOME changed while locked: unlock() and the watcher give Meta back in the kwinrc the lock wrote', async () => {
        const { env } = context.desktop;
        const meta = metaEntry(env);
        const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), 'config-home-'));
        try {
            const unlocked = await lockedWith(SUPER);
            assert.equal(metaEntry(env), '');
            await steps(unlocked, `setenv:XDG_CONFIG_HOME=${elsewhere}`, 'unlock');
            assert.equal(metaEntry(env), meta);

            const killed = adopt(startManager(context.session.display, context.desktop));
            await steps(killed, 'new', `bind:${SUPER}`, 'lock', `setenv:XDG_CONFIG_HOME=${elsewhere}`,
                `bind:${META_D}`);
            assert.equal(metaEntry(env), '');
            killed.child.kill('SIGKILL');
            await killed.waitForExit();
            await eventually(() => metaEntry(env), meta, 'the watcher gave Meta back');
            assert.deepEqual(fs.readdirSync(elsewhere), []);
        } finally {
            fs.rmSync(elsewhere, { recursive: true, force: true });
        }
    });

    test('a kglobalaccel that never answers (stopped): lock() fails within the 5 s bound naming it, and leaves nothing switched off', async (t) => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        const meta = metaEntry(env);
        const { kglobalaccel5 } = context.desktop.pids;
        process.kill(kglobalaccel5, 'SIGSTOP');
        t.after(() => process.kill(kglobalaccel5, 'SIGCONT'));
        const child = adopt(startManager(context.session.display, context.desktop));
        await steps(child, 'new', `bind:${ALT_TAB}`);
        const started = Date.now();
        const from = child.lines.length;
        child.send('lock');
        // Waited for past the bound, to see how long lock() takes.
        const answer = await child.waitForLine((line) => line === 'ok' || line.startsWith('error '),
            { from, timeoutMs: 30000 });
        assert.match(answer, /^error .*org\.kde\.kglobalaccel did not answer within 5000 ms/);
        const waited = Date.now() - started;
        assert.ok(waited < 7000, `lock() took ${waited} ms`);
        assert.equal(metaEntry(env), meta);
        process.kill(kglobalaccel5, 'SIGCONT');
        assert.deepEqual(kwinShortcuts(env), stock);
        await switchesWindows();
    });

    // Last: it stops the desktop's kglobalaccel5.
    test("kglobalaccel gone while locked: unlock() gives kglobalaccel's own file what the lock took and KWin its Meta, and a new kglobalaccel5 starts from it", async (t) => {
        const { env } = context.desktop;
        const stock = kwinShortcuts(env);
        const meta = metaEntry(env);
        // What kglobalaccel5 saved before the lock, once it has saved what earlier tests gave back.
        const savedStock = 'Alt+Tab,Alt+Tab,Walk Through Windows';
        await eventually(() => savedKeys(env, 'Walk Through Windows'), savedStock, 'kglobalaccel5 saved Alt+Tab');
        const child = await lockedWith(ALT_TAB, SUPER);
        assert.equal(metaEntry(env), '');
        // What a restarted kglobalaccel5 starts from: it saves its shortcuts some time after a change.
        await eventually(() => savedKeys(env, 'Walk Through Windows').split(',')[0], 'none',
            'kglobalaccel5 saved the freed Alt+Tab');
        process.kill(context.desktop.pids.kglobalaccel5, 'SIGKILL');
        await eventually(() => context.desktop.running(), false, 'kglobalaccel5 ended');

        assert.equal(await child.step('unlock'), 'ok');
        assert.equal(metaEntry(env), meta);
        assert.equal(savedKeys(env, 'Walk Through Windows'), savedStock);

        const daemon = spawn('kglobalaccel5', [], { env, stdio: 'ignore' });
        t.after(() => daemon.kill('SIGKILL'));
        const switching = Object.keys(FREED).filter((action) => action.startsWith('Walk Through Windows'));
        const keysOf = (shortcuts) => switching.map((action) => shortcuts[action]);
        await eventually(() => {
            try {
                return keysOf(kwinShortcuts(env));
            } catch {
                return 'not yet';
            }
        }, keysOf(stock), 'the new kglobalaccel5 gives KWin its window switching');
        await switchesWindows();
    });
});

describe('kde, its X server lost while locked', () => {
    const context = useDesktop('kde');

    test("kglobalaccel5 ends with the X server: the watcher gives kglobalaccel's file KWin's window switching back, for the next session's kglobalaccel5, and KWin its Meta", async (t) => {
        const { env } = context.desktop;
        const action = 'Walk Through Windows';
        // kglobalaccel5 saves KWin's shortcuts some time after KWin registered them.
        await eventually(() => savedKeys(env, action) !== '', true, 'kglobalaccel5 saved KWin\'s shortcuts');
        const saved = savedKeys(env, action);
        assert.notEqual(saved.split(',')[0], 'none');
        const meta = metaEntry(env);
        const child = startManager(context.session.display, context.desktop);
        assert.equal(await child.step('new'), 'ok');
        assert.equal(await child.step(`bind:${ALT_TAB}`), 'ok');
        assert.equal(await child.step('lock'), 'ok');
        await eventually(() => savedKeys(env, action).split(',')[0], 'none', 'kglobalaccel5 saved the freed Alt+Tab');

        await killXServer(context.session, 'SIGKILL');
        await child.waitForExit();
        await eventually(() => [savedKeys(env, action), metaEntry(env)], [saved, meta], 'the watcher restored');

        // The next session's kglobalaccel5, on a new X server, gives KWin Alt+Tab back.
        const next = await startXSession();
        t.after(() => next.stop());
        const daemon = spawn('kglobalaccel5', [], { env: { ...env, DISPLAY: next.display }, stdio: 'ignore' });
        t.after(() => daemon.kill('SIGKILL'));
        await eventually(() => {
            try {
                return kwinShortcuts(env)[action];
            } catch {
                return 'not yet';
            }
        }, FREED[action], 'the new kglobalaccel5 has Alt+Tab for KWin');
    });
});
