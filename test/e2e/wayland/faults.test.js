'use strict';

// What the portal engine does when the portal or the compositor goes away while locked, and
// what a Wayland session without the portal gets instead.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const path = require('node:path');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { startXSession } = require('../../../scripts/x-session');
const { PortalClient, lockedPortalClient, registeredShortcuts } = require('../helpers/portal-client');
const { eventually } = require('../helpers/waiting');

const K = 75;
const F1 = 112;
const CTRL_ALT_K = `${K}+162+164`;
const ALT_TAB = '9+164';
// Past the bound a call waits for a holder of the session's locks (2 s).
const PAST_LOCK_BOUND_MS = 3000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What goes away while locked, how, the line that says so, and how it comes back. On KDE the
// shortcuts live in kglobalaccel, inside KWin; the portal itself still answers without it. A
// portal that comes back finds its KDE backend still holding the session of the same path.
const LOSSES = [
    {
        what: 'the desktop portal replaced',
        end: (session) => session.replacePortal(),
        line: '[KeyboardApi] Lost the shortcuts: the desktop portal was replaced; locking again with the new one',
        // The new session takes the keys before the held one is let go: that key's repeats are
        // its presses there, and letting it go their one release.
        heldIntoNewSession: true,
    },
    {
        what: 'the desktop portal ended and started again',
        end: (session) => session.killPortal(),
        line: '[KeyboardApi] Lost the shortcuts: the desktop portal went away; locking again once it is back',
        back: (session) => session.restartPortal(),
    },
    {
        what: "the portal's KDE backend ended and started again",
        end: (session) => session.killPortalBackend(),
        line: "[KeyboardApi] Lost the shortcuts: the desktop portal's backend went away; locking again once it is back",
        back: (session) => session.restartPortalBackend(),
    },
    {
        what: 'the compositor ended and started again',
        end: (session) => session.killKwin(),
        line: "[KeyboardApi] Lost the shortcuts: KDE's kglobalaccel went away with the compositor; locking again once it is back",
        back: (session) => session.restartKwin(),
        // The keys held go with the compositor and its keyboard.
        keyboardGoes: true,
    },
];

// kglobalaccel saves its shortcuts a moment after they change: a desktop whose shortcuts have
// not just changed has them in its file, which a lock's give-back writes where kglobalaccel went
// away.
const settled = (session) => eventually(() => session.savedShortcut('kwin', 'Walk Through Windows'),
    'Alt+Tab,Alt+Tab,Walk Through Windows', 'kglobalaccel saved KWin\'s window switching');

describe('a peer going away while locked', () => {
    let session;
    before(async () => {
        session = await startKwinSession();
    });
    after(async () => {
        await session?.stop();
    });

    for (const { what, end, line, back, keyboardGoes, heldIntoNewSession } of LOSSES) {
        test(`${what}: one line, the held key's release, and the keys come back by themselves`, async (t) => {
            await settled(session);
            const client = await lockedPortalClient(t, session, CTRL_ALT_K, `${F1}`);
            await session.type('+Control_L', '+Alt_L', '+k');
            await client.waitForEvents(1, K);
            await end(session);
            await client.process.waitForLine(line);
            await client.process.waitForLine(`event 0 ${K} false`);
            if (heldIntoNewSession) await client.waitForEvents(3, K);
            if (!keyboardGoes) await session.type('-k', '-Alt_L', '-Control_L');
            await back?.(session);
            // Typed until the new session takes it; the application does nothing meanwhile.
            await eventually(async () => {
                await session.tap('F1');
                return client.events().some((event) => event.code === F1);
            }, true, 'F1 reaches the callback again', 15_000);
            const states = () => client.events().filter((event) => event.code === K)
                .map((event) => (event.pressed ? 'press' : 'release'));
            const beforeTap = states();
            assert.deepEqual(beforeTap.slice(0, 2), ['press', 'release']);
            const heldOn = beforeTap.slice(2);
            if (heldIntoNewSession) {
                assert.deepEqual(heldOn, [...Array(heldOn.length - 1).fill('press'), 'release']);
                assert.ok(heldOn.length >= 2, `${heldOn}`);
            } else {
                assert.deepEqual(heldOn, []);
            }
            await session.tap('Control_L', 'Alt_L', 'k');
            await client.waitForEvents(beforeTap.length + 2, K);
            // F1 typed behind the tap: whatever more the tap brings has come once F1's press has.
            const from = client.lines().length;
            await session.tap('F1');
            await client.process.waitForLine(`event 0 ${F1} true`, { from });
            assert.deepEqual(states().slice(beforeTap.length), ['press', 'release']);
            const after = client.lines().slice(client.lines().indexOf(line) + 1);
            assert.deepEqual(after.filter((text) => text.startsWith('[') && !text.startsWith('[KeyboardApi] Locked')), [],
                client.lines().join('\n'));
            await client.call('0 unlock');
            assert.deepEqual(await registeredShortcuts(session), {});
        });
    }
});

// The engine's own thread gives back and locks again outside any call of the application's:
// that too is one call, which waits once for a holder of the session's store lock, and names it
// once. Alt+Tab is KWin's, so both steps take the lock.
describe('a stopped holder of the store lock while the portal\'s backend goes away', () => {
    let session;
    before(async () => {
        session = await startKwinSession();
    });
    after(async () => {
        await session?.stop();
    });

    test('the give-back and the lock again wait once and say so in one line', async (t) => {
        await settled(session);
        const client = await lockedPortalClient(t, session, ALT_TAB, `${F1}`);
        const lockFile = path.join(session.env.XDG_RUNTIME_DIR, 'native-io-manager-settings.lock');
        const holder = spawn('flock', ['-x', lockFile, 'sleep', '300'], { stdio: 'ignore', detached: true });
        t.after(() => process.kill(-holder.pid, 'SIGKILL'));
        await eventually(() => spawnSync('flock', ['-n', lockFile, 'true']).status, 1, 'the holder has the lock');
        const from = client.lines().length;
        await session.killPortalBackend();
        await client.process.waitForLine(LOSSES[2].line, { from });
        // Long enough for a second wait of the same call to show.
        await sleep(PAST_LOCK_BOUND_MS);
        const named = client.lines().slice(from).filter((line) => line.startsWith('SettingsStoreLock => '));
        assert.equal(named.length, 1, named.join('\n'));
        assert.match(named[0], /is held by process \d+ \(flock\)/);
        await session.restartPortalBackend();
        await eventually(async () => {
            await session.tap('F1');
            return client.events().some((event) => event.code === F1);
        }, true, 'F1 reaches the callback again', 15_000);
        await client.call('0 unlock');
    });
});

describe('a portal that does not answer', () => {
    let session;
    before(async () => {
        session = await startKwinSession();
    });
    after(async () => {
        session?.resumePortalBackend();
        await session?.stop();
    });

    test('fails lock() saying so; the session it makes late is undone, and a later lock() works', async (t) => {
        const client = new PortalClient(session);
        t.after(() => client.stop());
        await client.call('new');
        await client.call(`0 bind ${CTRL_ALT_K}`);
        session.pausePortalBackend();
        await assert.rejects(client.call('0 lock'), {
            message: '[DBus] The desktop portal did not answer within 5000 ms',
        });
        session.resumePortalBackend();
        // The backend answers in turn: once another process's lock() is answered, it has
        // registered what the first lock() asked for, too late.
        const other = await lockedPortalClient(t, session, `${F1}`);
        await other.call('0 unlock');
        await eventually(() => registeredShortcuts(session), {});
        await client.call('0 lock');
        await session.tap('Control_L', 'Alt_L', 'k');
        await client.waitForEvents(2, K);
        await client.call('0 unlock');
        assert.deepEqual(await registeredShortcuts(session), {});
    });
});

describe('a Wayland session without the portal', () => {
    test('runs the X11 engine through XWayland and says what it cannot see', async (t) => {
        const x = await startXSession();
        let client;
        // The client first: the X server's end would end it too, under its stop().
        t.after(async () => {
            await client?.stop();
            await x.stop();
        });
        client = new PortalClient({
            env: {
                WAYLAND_DISPLAY: 'wayland-absent',
                DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus',
            },
        }, { display: x.display });
        await client.call('new');
        const line = client.lines().find((text) => text.startsWith('KeyboardEngineFactory => '));
        assert.match(line, /^KeyboardEngineFactory => Created X11 keyboard engine through XWayland: keys typed into Wayland windows are not seen \(.+\)$/);
        await client.call(`0 bind ${CTRL_ALT_K}`);
        await client.call('0 lock');
    });
});
