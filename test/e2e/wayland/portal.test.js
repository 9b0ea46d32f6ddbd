'use strict';

// The portal engine against a real KWin 5.27 with xdg-desktop-portal and its KDE backend:
// keys typed through KWin's fake input reach the callbacks as presses and releases while
// locked, and nothing of this module stays registered in the desktop.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { PortalClient, lockedPortalClient, registeredShortcuts } = require('../helpers/portal-client');
const { LineProcess, toolPath } = require('../helpers/processes');
const { LAUNCHER_MS, watchKWin } = require('../helpers/kwin-watch');
const { eventually } = require('../helpers/waiting');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const execFileAsync = promisify(execFile);

const K = 75;
const A = 65;
const F1 = 112;
const Z = 90;
const TAB = 9;
const CONTROL_LEFT = 162;
const CONTROL_RIGHT = 163;
const ALT_LEFT = 164;
const SUPER_LEFT = 91;
const SUPER_RIGHT = 92;

const CTRL_ALT_K = `${K}+${CONTROL_LEFT}+${ALT_LEFT}`;
// Alt+Tab as kglobalaccel holds keys: Qt's key code with its modifier bits.
const QT_ALT_TAB = 0x08000000 + 0x01000001;
// The Linux input codes that the window reports.
const INPUT_F1 = 59;
const INPUT_Z = 44;
const PRESS_AND_RELEASE = [true, false];

let session;
before(async () => {
    session = await startKwinSession();
});
after(async () => {
    await session?.stop();
});

const lockedClient = (t, ...bindings) => lockedPortalClient(t, session, ...bindings);

const pressedStates = (events) => events.map((event) => event.pressed);

// The unique bus name of the process's connection to the session bus.
async function busNameOf(pid) {
    const ask = (method, ...args) => execFileAsync('gdbus', ['call', '--session', '--dest',
        'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
        `org.freedesktop.DBus.${method}`, ...args], { env: { ...process.env, ...session.env } });
    const { stdout } = await ask('ListNames');
    for (const [name] of stdout.matchAll(/:[0-9.]+/g)) {
        const { stdout: owner } = await ask('GetConnectionUnixProcessID', name).catch(() => ({ stdout: '' }));
        if (owner.trim() === `(uint32 ${pid},)`) return name;
    }
    throw new Error(`no connection of process ${pid} on the session bus`);
}

describe('a Wayland session with the GlobalShortcuts portal', () => {
    test('chooses the portal engine and says so', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        assert.ok(client.lines().includes(
            'KeyboardEngineFactory => Created portal keyboard engine (GlobalShortcuts version 1)'),
        client.lines().join('\n'));
    });

    const combinations = [
        { name: 'a plain key', binding: `${F1}`, keys: ['F1'], code: F1 },
        { name: 'Ctrl+Alt with a key', binding: CTRL_ALT_K, keys: ['Control_L', 'Alt_L', 'k'], code: K },
        { name: 'Super with a key', binding: `${A}+${SUPER_LEFT}`, keys: ['Super_L', 'a'], code: A },
    ];
    for (const { name, binding, keys, code } of combinations) {
        test(`delivers a press and a release of ${name}`, async (t) => {
            const client = await lockedClient(t, binding);
            await session.tap(...keys);
            assert.deepEqual(pressedStates(await client.waitForEvents(2, code)), PRESS_AND_RELEASE);
        });
    }

    test('a held combination repeats its press and is released once', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K, `${Z}`);
        await session.type('+Control_L', '+Alt_L', '+k');
        await client.waitForEvents(3, K);
        await session.type('-k', '-Alt_L', '-Control_L');
        await session.tap('z');
        await client.waitForEvents(2, Z);
        const states = pressedStates(client.events().filter((event) => event.code === K));
        assert.ok(states.length >= 4, `${states}`);
        assert.deepEqual(states, [...Array(states.length - 1).fill(true), false]);
    });

    test('bindings that differ only in a side share the trigger and both get its events', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K, `${K}+${CONTROL_RIGHT}+${ALT_LEFT}`);
        await session.tap('Control_L', 'Alt_L', 'k');
        await client.waitForEvents(4, K);
        assert.deepEqual(pressedStates(client.events()), [true, true, false, false]);
    });

    test('a modifier-only binding is named in one line, by lock() or by bind() while locked, and the others work', async (t) => {
        const client = await lockedClient(t, `${SUPER_LEFT}`, CTRL_ALT_K);
        await client.call(`0 bind ${SUPER_RIGHT}`);
        const skipped = client.lines().filter((line) => line.startsWith('[KeyboardApi] Skipped key'));
        assert.deepEqual(skipped, [SUPER_LEFT, SUPER_RIGHT].map((key) => `[KeyboardApi] Skipped ` +
            `key ${key}: the desktop portal takes no shortcut of a modifier key alone, nor of a ` +
            'key outside the key table'));
        assert.deepEqual(client.untaken().map(({ key, reason, message }) => ({ key, reason, message })),
            [SUPER_LEFT, SUPER_RIGHT].map((key, i) => ({ key, reason: 'no-key', message: skipped[i] })));
        await session.tap('Control_L', 'Alt_L', 'k');
        await client.waitForEvents(2, K);
    });

    // Who holds Alt+Tab, as kglobalaccel says: each holder's action, its name and its component.
    const owners = async () => (await session.globalAccel('getGlobalShortcutsByKey', `${QT_ALT_TAB}`))
        .match(/\('[^']*', '[^']*', '[^']*'/g);
    const KWIN_OWNS_ALT_TAB = ["('Walk Through Windows', 'Walk Through Windows', 'kwin'"];

    test('Alt+Tab freed from KWin while locked (callback gets press+release via the portal) and KWin\'s again after unlock', async (t) => {
        assert.deepEqual(await owners(), KWIN_OWNS_ALT_TAB);
        const client = await lockedClient(t, `${TAB}+${ALT_LEFT}`);
        assert.deepEqual(client.lines().filter((line) => line.startsWith('[KeyboardApi] ') && line.includes("stays the desktop's")), []);
        assert.match((await owners()).join(), /^\('ALT\+Tab', 'ALT\+Tab', 'native_io_manager_/);
        await session.tap('Alt_L', 'Tab');
        assert.deepEqual(pressedStates(await client.waitForEvents(2, TAB)), PRESS_AND_RELEASE);
        await client.call('0 unlock');
        assert.deepEqual(await owners(), KWIN_OWNS_ALT_TAB);
    });

    // KWin reads kwinrc again some 200 ms after it is asked to; lock() returns once it has.
    test('Meta alone tapped the moment lock() returns calls no launcher; unlocked, once KWin has read kwinrc again, one Meta calls it once', async (t) => {
        const kwin = watchKWin(session.env);
        t.after(() => kwin.stop());
        await kwin.ready();
        const client = await lockedClient(t, CTRL_ALT_K);
        await session.tap('Super_L');
        await sleep(LAUNCHER_MS);
        assert.equal(kwin.launcherCalls(), 0, 'no launcher while locked');
        const rereads = kwin.rereads();
        await client.call('0 unlock');
        await eventually(() => kwin.rereads() > rereads, true, 'KWin read kwinrc again');
        await session.tap('Super_L');
        await eventually(() => kwin.launcherCalls(), 1, 'KWin calls the launcher');
        await sleep(LAUNCHER_MS);
        assert.equal(kwin.launcherCalls(), 1, 'one Meta, one launcher');
    });

    // kglobalaccel keeps the killed run's portal shortcut, and with it the key, until it is
    // unregistered: the watcher does so before it gives the key back.
    test('killed with SIGKILL while locked with Alt+Tab bound, its watcher gives Alt+Tab back to KWin', async (t) => {
        const killed = await lockedClient(t, `${TAB}+${ALT_LEFT}`);
        assert.match((await owners()).join(), /^\('ALT\+Tab', 'ALT\+Tab', 'native_io_manager_/);
        killed.process.child.kill('SIGKILL');
        await killed.process.exited;
        await eventually(owners, KWIN_OWNS_ALT_TAB, 'KWin holds Alt+Tab again');
    });

    test('a lock() that fails for a binding it cannot take names no skipped one, and the next names it once', async (t) => {
        const client = new PortalClient(session);
        t.after(() => client.stop());
        await client.call('new');
        await client.call(`0 bind ${SUPER_LEFT}`);
        await client.call(`0 bind ${F1}+17`);
        await assert.rejects(client.call('0 lock'), {
            message: "Modifier key 17can't be converted into modifier mask! It's not handled key!",
        });
        await client.call(`0 unbind ${F1}+17`);
        await client.call('0 lock');
        assert.equal(client.lines().filter((line) => line.startsWith('[KeyboardApi] Skipped key')).length, 1,
            client.lines().join('\n'));
    });

    test('lock() and bind() name a combination whose key another session keeps', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        await client.call('new');
        await client.call(`1 bind ${F1}`);
        await client.call('1 lock');
        await client.call(`1 bind ${CTRL_ALT_K}`);
        const kept = client.lines().filter((line) => line.startsWith('[KeyboardApi] ') && line.includes("stays the desktop's"));
        assert.equal(kept.length, 1, client.lines().join('\n'));
        assert.match(kept[0], /^\[KeyboardApi\] CTRL\+ALT\+k stays the desktop's: it belongs to CTRL\+ALT\+k of /);
        assert.deepEqual(client.untaken(0), []);
        assert.deepEqual(client.untaken(1), [
            { key: K, modifierKeys: [CONTROL_LEFT, ALT_LEFT], reason: 'desktop', message: kept[0] },
        ]);
        await session.tap('F1');
        await client.waitForEvents(2, F1, 1);
    });

    // Any client of the bus may send signals under the portal's path and interface, to all or
    // to this process alone.
    test('shortcut signals sent by another client than the portal are not events', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K, `${F1}`);
        const [[token, ids]] = Object.entries(await registeredShortcuts(session));
        const uniqueName = await busNameOf(client.process.pid);
        const sessionPath = `/org/freedesktop/portal/desktop/session/${
            uniqueName.slice(1).replaceAll('.', '_')}/${token}`;
        for (const destination of [[], ['--dest', uniqueName]]) {
            for (const id of ids) {
                for (const member of ['Activated', 'Deactivated']) {
                    await execFileAsync('gdbus', ['emit', '--session', ...destination, '--object-path',
                        '/org/freedesktop/portal/desktop', '--signal',
                        `org.freedesktop.portal.GlobalShortcuts.${member}`,
                        `objectpath '${sessionPath}'`, `'${id}'`, 'uint64 0', '@a{sv} {}'],
                    { env: { ...process.env, ...session.env } });
                }
            }
        }
        // F1 typed goes through KWin and the portal, long after the stranger's signals: once
        // its release is here, those have been read.
        await session.tap('F1');
        await client.waitForEvents(2, F1);
        assert.deepEqual(client.events(), [{ code: F1, pressed: true }, { code: F1, pressed: false }]);
        await session.tap('Control_L', 'Alt_L', 'k');
        assert.deepEqual(pressedStates(await client.waitForEvents(2, K)), PRESS_AND_RELEASE);
    });

    // Debian's session bus lets any client eavesdrop on calls and reply to one under its
    // serial before the client it went to: the stranger's error must not be lock()'s answer.
    test('a reply from another client than the portal is not its answer', async (t) => {
        const stranger = new LineProcess(toolPath('bus-stranger'),
            ['org.freedesktop.portal.GlobalShortcuts', 'CreateSession'], { env: session.env });
        t.after(() => stranger.stop());
        await stranger.waitForLine('ready');
        const client = await lockedClient(t, CTRL_ALT_K);
        await stranger.waitForLine('answered');
        await session.tap('Control_L', 'Alt_L', 'k');
        assert.deepEqual(pressedStates(await client.waitForEvents(2, K)), PRESS_AND_RELEASE);
        await client.call('0 unlock');
        await client.call('0 lock');
        await stranger.waitForLine(() => stranger.lines.length >= 3);
        await session.tap('Control_L', 'Alt_L', 'k');
        await client.waitForEvents(4, K);
    });

    test('bind and unbind while locked take effect when they return', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        await client.call(`0 bind ${F1}`);
        await session.tap('F1');
        assert.deepEqual(pressedStates(await client.waitForEvents(2, F1)), PRESS_AND_RELEASE);
        await client.call(`0 unbind ${CTRL_ALT_K}`);
        await session.tap('Control_L', 'Alt_L', 'k');
        await session.tap('F1');
        await client.waitForEvents(4, F1);
        assert.deepEqual(client.events().filter((event) => event.code === K), []);
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['F1']]);
    });

    test('the focused window does not get a bound key while locked, and gets it after unlock()', async (t) => {
        const window = new LineProcess(toolPath('wayland-key-recorder'), [], { env: session.env });
        t.after(() => window.stop());
        await window.waitForLine('focus');
        const client = await lockedClient(t, `${F1}`);
        await session.tap('F1');
        await client.waitForEvents(2, F1);
        // Typed after F1: once the window has it, F1 would have come before.
        await session.tap('z');
        await window.waitForLine(`key ${INPUT_Z} 0`);
        assert.deepEqual(window.lines.filter((line) => line.startsWith(`key ${INPUT_F1} `)), []);
        await client.call('0 unlock');
        await session.tap('F1');
        await window.waitForLine(`key ${INPUT_F1} 0`);
    });

    test('after unlock() nothing is delivered and nothing is registered', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K, `${F1}`);
        await client.call('0 unlock');
        assert.deepEqual(await registeredShortcuts(session), {});
        await session.tap('Control_L', 'Alt_L', 'k');
        // The positive control: locked again, F1 comes through, and the K typed before it did not.
        await client.call('0 lock');
        await session.tap('F1');
        await client.waitForEvents(2, F1);
        assert.deepEqual(client.events().filter((event) => event.code === K), []);
    });

    test('a press held across unlock() still gets its release', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        await session.type('+Control_L', '+Alt_L', '+k');
        await client.waitForEvents(1, K);
        await client.call('0 unlock');
        await session.type('-k', '-Alt_L', '-Control_L');
        const states = pressedStates(await client.waitForEvents(2, K));
        assert.equal(states.at(-1), false);
        await eventually(() => assert.equal(client.events().filter((e) => !e.pressed).length, 1));
    });

    // The held binding's release comes at the unbind, while the key is still down; a binding
    // of the other side, which shares its shortcut, gets its own when the key goes up. F1,
    // typed last, shows that everything typed before it has been read.
    const unbindsOfHeldKeys = [
        { name: 'whose shortcut goes', others: [], releases: 1 },
        { name: 'whose shortcut stays for the other side', others: [`${K}+${CONTROL_RIGHT}+${ALT_LEFT}`],
            releases: 2 },
    ];
    for (const { name, others, releases } of unbindsOfHeldKeys) {
        test(`unbind() of a held key gives its release at once: ${name}`, async (t) => {
            const client = await lockedClient(t, CTRL_ALT_K, ...others, `${F1}`);
            const statesOfK = () => pressedStates(client.events().filter((event) => event.code === K));
            await session.type('+Control_L', '+Alt_L', '+k');
            await client.waitForEvents(others.length + 1, K);
            await client.call(`0 unbind ${CTRL_ALT_K}`);
            await client.process.waitForLine(() => statesOfK().includes(false));
            await session.type('-k', '-Alt_L', '-Control_L');
            await session.tap('F1');
            await client.waitForEvents(2, F1);
            const states = statesOfK();
            assert.equal(states.filter((state) => !state).length, releases, `${states}`);
            assert.equal(states.at(-1), false, `${states}`);
        });
    }

    test('two objects each get their own combinations, and one unlocking leaves the other', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        await client.call('new');
        await client.call(`1 bind ${F1}`);
        await client.call('1 lock');
        await session.tap('Control_L', 'Alt_L', 'k');
        await session.tap('F1');
        await client.waitForEvents(2, K, 0);
        await client.waitForEvents(2, F1, 1);
        assert.deepEqual(client.events(0).map((event) => event.code), [K, K]);
        assert.deepEqual(client.events(1).map((event) => event.code), [F1, F1]);
        await client.call('0 unlock');
        await session.tap('F1');
        await client.waitForEvents(4, F1, 1);
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['F1']]);
    });

    test('unbinding everything while locked leaves nothing registered', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        await client.call(`0 unbind ${CTRL_ALT_K}`);
        assert.deepEqual(await registeredShortcuts(session), {});
    });

    test('a process that exits while locked leaves nothing registered', async (t) => {
        const client = await lockedClient(t, CTRL_ALT_K);
        assert.notDeepEqual(await registeredShortcuts(session), {});
        client.process.send('exit');
        await client.process.waitForExit();
        assert.deepEqual(await registeredShortcuts(session), {});
    });

    test('what a SIGKILLed run left registered goes at the next run\'s lock()', async (t) => {
        const killed = await lockedClient(t, CTRL_ALT_K);
        killed.process.child.kill('SIGKILL');
        await killed.process.exited;
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['CTRL+ALT+k']]);
        const next = await lockedClient(t, `${F1}`);
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['F1']]);
        await next.call('0 unlock');
        assert.deepEqual(await registeredShortcuts(session), {});
    });

    // The next run's single object takes token _0 again; what the killed run's second object
    // left under _1, which nobody holds now, goes too.
    test('what every object of a SIGKILLed run left goes at the next run\'s lock()', async (t) => {
        const killed = await lockedClient(t, CTRL_ALT_K);
        await killed.call('new');
        await killed.call(`1 bind ${Z}`);
        await killed.call('1 lock');
        assert.deepEqual(Object.values(await registeredShortcuts(session)).sort(), [['CTRL+ALT+k'], ['z']]);
        killed.process.child.kill('SIGKILL');
        await killed.process.exited;
        const next = await lockedClient(t, `${F1}`);
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['F1']]);
    });

    // Both are the same script, so the same application: each must keep its own shortcuts.
    test('two processes of the same application leave each other\'s shortcuts, locking, unlocking and killed', async (t) => {
        const first = await lockedClient(t, CTRL_ALT_K);
        const second = await lockedClient(t, `${F1}`);
        assert.deepEqual(Object.values(await registeredShortcuts(session)).sort(), [['CTRL+ALT+k'], ['F1']]);
        await session.tap('Control_L', 'Alt_L', 'k');
        await first.waitForEvents(2, K);
        await second.call('0 unlock');
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['CTRL+ALT+k']]);
        await second.call('0 lock');
        second.process.child.kill('SIGKILL');
        await second.process.exited;
        // The third's lock() removes what the killed one left, and nothing of the first's.
        const third = await lockedClient(t, `${Z}`);
        assert.deepEqual(Object.values(await registeredShortcuts(session)).sort(), [['CTRL+ALT+k'], ['z']]);
        await session.tap('Control_L', 'Alt_L', 'k');
        await session.tap('z');
        await first.waitForEvents(4, K);
        await third.waitForEvents(2, Z);
    });

    // Each application clears only what its own runs left: another's killed run keeps its
    // shortcuts until that application runs again.
    test('two applications leave each other\'s shortcuts, also what a killed run left', async (t) => {
        const otherApplication = { nodeArgs: ['--no-warnings'] };
        const startOther = async (binding) => {
            const client = new PortalClient(session, otherApplication);
            t.after(() => client.stop());
            await client.call('new');
            await client.call(`0 bind ${binding}`);
            await client.call('0 lock');
            return client;
        };
        const killed = await startOther(`${F1}`);
        killed.process.child.kill('SIGKILL');
        await killed.process.exited;
        const first = await lockedClient(t, CTRL_ALT_K);
        assert.deepEqual(Object.values(await registeredShortcuts(session)).sort(), [['CTRL+ALT+k'], ['F1']]);
        await first.call('0 unlock');
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['F1']]);
        const next = await startOther(`${Z}`);
        assert.deepEqual(Object.values(await registeredShortcuts(session)), [['z']]);
        await next.call('0 unlock');
        assert.deepEqual(await registeredShortcuts(session), {});
    });
});
