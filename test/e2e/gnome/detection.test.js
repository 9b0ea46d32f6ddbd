'use strict';

// Choosing the desktop shortcut manager when the desktop check itself cannot run.

const { after, before, test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeDesktop } = require('../../../scripts/gnome-desktop');
const { startFixture } = require('../helpers/processes');

let session;
before(async () => {
    session = await startXSession();
});
after(() => session?.stop());

test('with no file descriptor left, the factory says it cannot tell and takes the dummy manager', async (t) => {
    const desktop = startGnomeDesktop();
    t.after(() => desktop.stop());
    const child = startFixture('gnome-steps.js', [], {
        display: session.display,
        env: desktop.store.env,
    });
    t.after(() => child.stop());
    for (const step of ['exhaust-fds', 'new', 'release-fds']) {
        const from = child.lines.length;
        child.send(step);
        await child.waitForLine(/^(ok|error )/, { from });
    }
    assert.deepEqual(
        child.lines.filter((line) => line.startsWith('DesktopShortcutManagerFactory')),
        [
            'DesktopShortcutManagerFactory => Cannot tell which desktop runs: ' +
                'DesktopEnvironment => Cannot read the processes in /proc: Too many open files',
            'DesktopShortcutManagerFactory => Created dummy shortcut manager',
        ],
    );
    const from = child.lines.length;
    child.send('new');
    await child.waitForLine(/^(ok|error )/, { from });
    assert.deepEqual(
        child.lines.slice(from),
        ['DesktopShortcutManagerFactory => Created GNOME shortcut manager', 'ok'],
        'with descriptors back, the check runs again',
    );
});
