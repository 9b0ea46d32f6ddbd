'use strict';

// The portal engine in a Flatpak application's sandbox (scripts/flatpak-sandbox.js): KDE files
// the application's shortcuts under its id, and behind the sandbox's bus proxy the module still
// talks to the bus.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { sandboxedProcessOf, startFlatpakSandbox } = require('../../../scripts/flatpak-sandbox');
const { PortalClient, registeredShortcuts } = require('../helpers/portal-client');
const { eventually } = require('../helpers/waiting');

const APP_ID = 'org.example.Keys';
const K = 75;
const TAB = 9;
const CTRL_ALT_K = `${K}+162+164`;
const ALT_TAB = `${TAB}+164`;
const QT_ALT_TAB = 0x08000000 + 0x01000001;
const KWIN_OWNS_ALT_TAB = ["('Walk Through Windows', 'Walk Through Windows', 'kwin'"];
const ENGINE_LINE = 'KeyboardEngineFactory => Created portal keyboard engine (GlobalShortcuts version 1)';

let session;
before(async () => {
    session = await startKwinSession();
});
after(async () => {
    await session?.stop();
});

const owners = async () => (await session.globalAccel('getGlobalShortcutsByKey', `${QT_ALT_TAB}`))
    .match(/\('[^']*', '[^']*', '[^']*'/g) ?? [];

async function sandboxedClient(t, options) {
    const sandbox = await startFlatpakSandbox(session, { appId: APP_ID, ...options });
    const client = new PortalClient({ env: sandbox.env }, { wrapper: sandbox.wrapper });
    t.after(async () => {
        await client.stop();
        sandbox.stop();
    });
    await client.call('new');
    return client;
}

describe('a Flatpak application', () => {
    test('knows its shortcuts under the component KDE names with its id: Alt+Tab comes through, and goes back to KWin', async (t) => {
        const client = await sandboxedClient(t, { proxied: false });
        await client.call(`0 bind ${ALT_TAB}`);
        await client.call('0 lock');
        assert.match((await owners()).join(), new RegExp(`^\\('ALT\\+Tab', 'ALT\\+Tab', '${APP_ID.replaceAll('.', '\\.')}native_io_manager_`));
        assert.deepEqual(client.lines().filter((line) => line.includes("stays the desktop's")), []);
        await session.tap('Alt_L', 'Tab');
        await client.waitForEvents(2, TAB);
        await client.call('0 unlock');
        assert.deepEqual(await owners(), KWIN_OWNS_ALT_TAB);
        assert.deepEqual(await registeredShortcuts(session), {});
        await client.call('0 lock');
        await client.stop();
        assert.deepEqual(await owners(), KWIN_OWNS_ALT_TAB);
        assert.deepEqual(await registeredShortcuts(session), {});
    });

    // kglobalaccel keeps the killed run's portal shortcut, and with it the key: the watcher
    // knows it for the run's own under the application's id, and takes it away first.
    test('killed with SIGKILL while locked with Alt+Tab bound, its watcher gives Alt+Tab back to KWin', async (t) => {
        const client = await sandboxedClient(t, { proxied: false });
        await client.call(`0 bind ${ALT_TAB}`);
        await client.call('0 lock');
        // The application itself, not bwrap around it.
        process.kill(sandboxedProcessOf(client.process.pid), 'SIGKILL');
        await client.process.exited;
        await eventually(owners, KWIN_OWNS_ALT_TAB, 'KWin holds Alt+Tab again');
    });

    test('behind the bus proxy with the default filter: the portal engine runs, and a lock the filter refuses says so naming the sandbox', async (t) => {
        const client = await sandboxedClient(t, { proxied: true });
        assert.ok(client.lines().includes(ENGINE_LINE), client.lines().join('\n'));
        await client.call(`0 bind ${CTRL_ALT_K}`);
        await assert.rejects(client.call('0 lock'), {
            message: /^\[KeyboardApi\] The sandbox of org\.example\.Keys refused the lock: .*kglobalaccel/,
        });
        assert.deepEqual(await registeredShortcuts(session), {});
    });
});
