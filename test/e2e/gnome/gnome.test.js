'use strict';

// On a simulated GNOME desktop: a process named gnome-shell and a private settings store,
// read and written through the real gsettings tool.

const { after, afterEach, before, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeDesktop } = require('../../../scripts/gnome-desktop');
const { startFixture } = require('../helpers/processes');

const WM = 'org.gnome.desktop.wm.keybindings';
const PIPE_FAILURE = 'ProcessLauncher => Failed to execute command. Could not open pipe!';

// What the user had before the lock: every setting holds something of its own.
const USER_SETTINGS = {
    'org.gnome.mutter overlay-key': "'Super_R'",
    [`${WM} switch-applications`]: "['<Super>Tab']",
    [`${WM} switch-applications-backward`]: "['<Shift><Super>Tab', '<Alt>F6']",
    [`${WM} switch-windows`]: "['<Alt>Tab']",
    [`${WM} switch-windows-backward`]: '@as []',
};
const DISABLED = {
    'org.gnome.mutter overlay-key': "''",
    [`${WM} switch-applications`]: '@as []',
    [`${WM} switch-applications-backward`]: '@as []',
    [`${WM} switch-windows`]: '@as []',
    [`${WM} switch-windows-backward`]: '@as []',
};
// An empty window-manager list comes back as the built-in default.
const RESTORED = {
    ...USER_SETTINGS,
    [`${WM} switch-windows-backward`]: "['<Shift><Alt>Tab']",
};

let session;
before(async () => {
    session = await startXSession();
});
after(() => session?.stop());

function applySettings(store, settings) {
    for (const [name, value] of Object.entries(settings)) {
        const [schema, key] = name.split(' ');
        store.set(schema, key, value);
    }
}

async function eventually(read, expected, what) {
    const deadline = Date.now() + 5_000;
    for (;;) {
        const actual = read();
        try {
            assert.deepEqual(actual, expected, what);
            return;
        } catch (error) {
            if (Date.now() > deadline) throw error;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

const isAnswer = (line) => line === 'ok' || line.startsWith('error ');

// A child process driving one IOManager (see fixtures/gnome-steps.js); step() sends one
// command and resolves with its answer.
function startManager(desktop) {
    const child = startFixture('gnome-steps.js', [], {
        display: session.display,
        env: desktop.store.env,
        nodeArgs: ['--expose-gc'],
    });
    child.step = (command) => {
        const from = child.lines.length;
        child.send(command);
        return child.waitForLine(isAnswer, { from });
    };
    return child;
}

describe('on GNOME', () => {
    let desktop;
    let child;
    beforeEach(() => {
        desktop = startGnomeDesktop();
        applySettings(desktop.store, USER_SETTINGS);
    });
    afterEach(async () => {
        await child?.stop();
        child = undefined;
        await desktop.stop();
    });

    test('construction chooses the GNOME manager; lock switches the five shortcuts off and unlock restores them', async () => {
        child = startManager(desktop);
        assert.equal(await child.step('new'), 'ok');
        assert.deepEqual(
            child.lines.filter((line) => line.startsWith('DesktopShortcutManagerFactory')),
            ['DesktopShortcutManagerFactory => Created GNOME shortcut manager'],
        );
        assert.deepEqual(desktop.store.shortcuts(), USER_SETTINGS, 'construction only reads');

        assert.equal(await child.step('lock'), 'ok');
        assert.ok(child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), DISABLED);

        assert.equal(await child.step('unlock'), 'ok');
        assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
        assert.deepEqual(desktop.store.shortcuts(), RESTORED);
    });

    test('the texts read at construction are what every unlock writes back', async () => {
        child = startManager(desktop);
        await child.step('new');
        desktop.store.set('org.gnome.mutter', 'overlay-key', "'Hyper_L'"); // the user's change
        await child.step('lock');
        await child.step('unlock');
        assert.deepEqual(desktop.store.shortcuts(), RESTORED);
    });

    // However the process leaves a locked object behind, the user gets the shortcuts back.
    const endings = {
        'garbage collection of the object': (child) => child.step('drop'),
        'the end of the event loop': async (child) => {
            await child.step('unbind:65'); // a bound callback keeps the loop alive
            child.send('end');
            await child.waitForExit();
        },
        'process.exit()': async (child) => {
            child.send('exit');
            await child.waitForExit();
        },
        'process.exit() from a SIGTERM handler': async (child) => {
            await child.step('on-sigterm');
            child.child.kill('SIGTERM');
            assert.equal((await child.waitForExit()).code, 143);
        },
    };
    for (const [ending, leave] of Object.entries(endings)) {
        test(`a locked object is restored by ${ending}`, async () => {
            child = startManager(desktop);
            for (const step of ['new', 'bind:65', 'lock']) {
                assert.equal(await child.step(step), 'ok', step);
            }
            assert.deepEqual(desktop.store.shortcuts(), DISABLED);
            await leave(child);
            await eventually(() => desktop.store.shortcuts(), RESTORED, `restored by ${ending}`);
            assert.ok(!child.lines.includes('[KeyboardApi] Unlocked'), 'no unlock took place');
        });
    }

    test('a locked object in a worker that is terminated is restored', async () => {
        child = startFixture('terminated-worker.js', [], {
            display: session.display,
            env: desktop.store.env,
        });
        await child.waitForLine('locked');
        assert.deepEqual(desktop.store.shortcuts(), DISABLED);
        child.send('terminate');
        await child.waitForLine('terminated');
        assert.deepEqual(desktop.store.shortcuts(), RESTORED);
        assert.equal((await child.waitForExit()).code, 0);
    });

    test('a lock that fails on a binding leaves every shortcut as the user had it', async () => {
        child = startManager(desktop);
        await child.step('new');
        await child.step('bind:65');
        await child.step('bind:66+17');
        assert.equal(
            await child.step('lock'),
            "error TypeError: Modifier key 17can't be converted into modifier mask! It's not handled key!",
        );
        assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), USER_SETTINGS);
        assert.equal(await child.step('unlock'), 'ok', 'still unlocked: nothing to do');
        assert.deepEqual(desktop.store.shortcuts(), USER_SETTINGS);
    });

    test('a settings write that cannot start is reported, thrown and leaves the lock as it was', async () => {
        child = startManager(desktop);
        await child.step('new');
        await child.step('exhaust-fds');
        const disable =
            '[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . ' +
            `Error:${PIPE_FAILURE}`;
        assert.equal(await child.step('lock'), `error TypeError: ${disable}`);
        assert.ok(child.lines.includes(disable), 'the line is printed before it is thrown');
        assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), USER_SETTINGS, 'the first write failed');

        await child.step('release-fds');
        assert.equal(await child.step('lock'), 'ok', 'a later lock starts again');
        await child.step('exhaust-fds');
        const enable =
            "[IOManager] Failed to set keyboard shortcut: org.gnome.mutter overlay-key 'Super_R' . " +
            `Error: ${PIPE_FAILURE}`;
        assert.equal(await child.step('unlock'), `error TypeError: ${enable}`);
        assert.ok(child.lines.includes(enable));
        assert.deepEqual(desktop.store.shortcuts(), DISABLED);
        await child.step('release-fds');
        assert.equal(await child.step('unlock'), 'ok', 'still locked, so unlock runs again');
        assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
        assert.deepEqual(desktop.store.shortcuts(), RESTORED);
    });
});

describe('on any other desktop', () => {
    test('the dummy manager is chosen and no setting changes', async () => {
        const desktop = startGnomeDesktop({ shell: false });
        try {
            applySettings(desktop.store, USER_SETTINGS);
            const child = startManager(desktop);
            try {
                for (const step of ['new', 'lock', 'unlock', 'exit']) {
                    child.send(step);
                }
                await child.waitForExit();
            } finally {
                await child.stop();
            }
            assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created dummy shortcut manager'));
            assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
            assert.deepEqual(desktop.store.shortcuts(), USER_SETTINGS);
        } finally {
            await desktop.stop();
        }
    });
});
