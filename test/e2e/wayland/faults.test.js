'use strict';

// What the portal engine does when the portal or the compositor goes away while locked, and
// what a Wayland session without the portal gets instead.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { startXSession } = require('../../../scripts/x-session');
const { PortalClient, lockedPortalClient, registeredShortcuts } = require('../helpers/portal-client');
const { eventually } = require('../helpers/waiting');

const K = 75;
const F1 = 112;
const CTRL_ALT_K = `${K}+162+164`;

// What goes away, how, the line that says so, and how it comes back. On KDE the shortcuts live
// in kglobalaccel, inside KWin; the portal itself still answers without it. A portal that comes
// back after a crash finds its KDE backend still holding the session of this connection, and
// refuses a new one: no way back is tried for it.
const LOSSES = [
    {
        what: 'the desktop portal',
        end: (session) => session.killPortal(),
        line: '[KeyboardApi] Unlocked: the desktop portal went away',
        lockAfterwards: /CreateSession of the GlobalShortcuts portal failed/,
    },
    {
        what: 'the compositor',
        end: (session) => session.killKwin(),
        line: "[KeyboardApi] Unlocked: KDE's kglobalaccel went away with the compositor",
        back: (session) => session.restartKwin(),
    },
];

for (const { what, end, line, lockAfterwards, back } of LOSSES) {
    describe(`${what} going away while locked`, () => {
        let session;
        before(async () => {
            session = await startKwinSession();
        });
        after(async () => {
            await session?.stop();
        });

        test(`says so in one line, and the object stays usable${back ? ' and locks again once it is back' : ''}`, async (t) => {
            const client = await lockedPortalClient(t, session, CTRL_ALT_K);
            // A key held when it goes gets its release then.
            await session.type('+Control_L', '+Alt_L', '+k');
            await client.waitForEvents(1, K);
            await end(session);
            await client.process.waitForLine(line);
            await client.process.waitForLine(`event 0 ${K} false`);
            await client.call('0 unlock');
            await client.call(`0 bind ${F1}`);
            if (lockAfterwards) await assert.rejects(client.call('0 lock'), lockAfterwards);
            await client.call(`0 unbind ${F1}`);
            if (!back) return;
            await back(session);
            await client.call('0 lock');
            const before = client.events().length;
            await session.tap('Control_L', 'Alt_L', 'k');
            await client.waitForEvents(before + 2, K);
        });
    });
}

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
        t.after(() => x.stop());
        const client = new PortalClient({
            env: {
                WAYLAND_DISPLAY: 'wayland-absent',
                DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus',
            },
        }, { display: x.display });
        t.after(() => client.stop());
        await client.call('new');
        const line = client.lines().find((text) => text.startsWith('KeyboardEngineFactory => '));
        assert.match(line, /^KeyboardEngineFactory => Created X11 keyboard engine through XWayland: keys typed into Wayland windows are not seen \(.+\)$/);
        await client.call(`0 bind ${CTRL_ALT_K}`);
        await client.call('0 lock');
    });
});
