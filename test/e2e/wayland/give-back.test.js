'use strict';

// What a lock took from KDE (KWin's Alt+Tab) comes back whatever went away while locked: KWin
// with its kglobalaccel, or the whole session bus. Where kglobalaccel is gone, its file
// (kglobalshortcutsrc) is what the next one starts from.

const { afterEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { PortalClient, lockedPortalClient, registeredShortcuts } = require('../helpers/portal-client');
const { eventually } = require('../helpers/waiting');

const K = 75;
const CTRL_ALT_K = `${K}+162+164`;
const TAB = 9;
const ALT_LEFT = 164;
const ALT_TAB = `${TAB}+${ALT_LEFT}`;
// Alt+Tab as kglobalaccel holds keys: Qt's key code with its modifier bits.
const QT_ALT_TAB = 0x08000000 + 0x01000001;
const KWIN_OWNS_ALT_TAB = ["('Walk Through Windows', 'Walk Through Windows', 'kwin'"];
const SAVED_BEFORE = 'Alt+Tab,Alt+Tab,Walk Through Windows';
const SAVED_LOCKED = 'none,Alt+Tab,Walk Through Windows';

const owners = async (session) => (await session.globalAccel('getGlobalShortcutsByKey', `${QT_ALT_TAB}`))
    .match(/\('[^']*', '[^']*', '[^']*'/g) ?? [];

// A session whose kglobalaccel has saved KWin's window switching, and a client locked with
// Alt+Tab bound once kglobalaccel has saved what the lock left: a desktop that has run a while.
async function lockedWithAltTab(t, session) {
    const saved = () => session.savedShortcut('kwin', 'Walk Through Windows');
    await eventually(saved, SAVED_BEFORE, 'kglobalaccel saved KWin\'s window switching');
    const client = await lockedPortalClient(t, session, ALT_TAB);
    await eventually(saved, SAVED_LOCKED, 'kglobalaccel saved what the lock left');
    return client;
}

const killed = async (client) => {
    client.process.child.kill('SIGKILL');
    await client.process.exited;
};

// After KWin ended while locked: what the application does before a new KWin runs, and what it
// does once it runs.
const KWIN_LOSSES = [
    { name: 'the application lives on, and unlocks once KWin is back', after: (client) => client.call('0 unlock') },
    { name: 'the application unlocks before KWin is back', before: (client) => client.call('0 unlock') },
    { name: 'the application exits before KWin is back', before: (client) => client.stop() },
    { name: 'the application is killed (SIGKILL) before KWin is back', before: killed },
];

describe('KWin ending while locked with Alt+Tab bound', () => {
    let session;
    afterEach(async () => {
        await session?.stop();
    });

    for (const { name, before, after } of KWIN_LOSSES) {
        test(`${name}: the new KWin has Alt+Tab`, async (t) => {
            session = await startKwinSession();
            const client = await lockedWithAltTab(t, session);
            await session.killKwin();
            await client.process.waitForLine(/^\[KeyboardApi\] Lost the shortcuts: KDE's kglobalaccel went away/);
            await before?.(client);
            await session.restartKwin();
            if (after) {
                // Locked again by itself: Alt+Tab is the application's until it unlocks.
                await eventually(async () => (await owners(session)).join().includes('native_io_manager_'), true,
                    'the application holds Alt+Tab again');
                await after(client);
            }
            assert.deepEqual(await owners(session), KWIN_OWNS_ALT_TAB);
            // Before the session goes, which would take the application with it.
            await client.stop();
        });
    }
});

describe('the session bus killed while locked with Alt+Tab bound', () => {
    let session;
    afterEach(async () => {
        await session?.stop();
    });

    // The application outlives its session bus: it was not started with the session's marker,
    // so the session's end leaves it.
    test('the application living on locks again on the next session\'s bus, with a new connection', async (t) => {
        const first = await startKwinSession();
        let kept = false;
        t.after(() => (kept ? undefined : first.stop()));
        const env = { ...first.env };
        delete env.XDG_RUNTIME_DIR;
        // The address as systemd's user bus gives it, without the server's guid, which would
        // name this bus alone.
        env.DBUS_SESSION_BUS_ADDRESS = env.DBUS_SESSION_BUS_ADDRESS.replace(/,guid=[0-9a-f]+$/, '');
        const client = new PortalClient({ env });
        t.after(() => client.stop());
        await client.call('new');
        await client.call(`0 bind ${CTRL_ALT_K}`);
        await client.call('0 lock');
        await first.killSessionBus();
        await client.process.waitForLine('[KeyboardApi] Unlocked: the session bus went away');
        await first.stop({ keepFolder: true });
        kept = true;
        session = await startKwinSession({ folder: first.folder });
        await client.call('0 lock');
        await session.tap('Control_L', 'Alt_L', 'k');
        await client.waitForEvents(2, K);
        await client.call('0 unlock');
        assert.deepEqual(await registeredShortcuts(session), {});
    });

    const ENDINGS = [
        { name: 'exits', end: (client) => client.stop() },
        { name: 'is killed (SIGKILL)', end: killed },
    ];
    for (const { name, end } of ENDINGS) {
        test(`the application says so and ${name}: the user's next session has Alt+Tab in KWin`, async (t) => {
            const first = await startKwinSession();
            let kept = false;
            t.after(() => (kept ? undefined : first.stop()));
            const client = await lockedWithAltTab(t, first);
            await first.killSessionBus();
            await client.process.waitForLine('[KeyboardApi] Unlocked: the session bus went away');
            await end(client);
            // The application, or its guardian once it is killed, mends the file: the session
            // that ends next would take the guardian with it.
            await eventually(() => first.savedShortcut('kwin', 'Walk Through Windows'), SAVED_BEFORE,
                'the file holds KWin\'s window switching again');
            await first.stop({ keepFolder: true });
            kept = true;
            session = await startKwinSession({ folder: first.folder });
            assert.equal(session.savedShortcut('kwin', 'Walk Through Windows'), SAVED_BEFORE);
            assert.deepEqual(await owners(session), KWIN_OWNS_ALT_TAB);
        });
    }
});
