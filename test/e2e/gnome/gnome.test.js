'use strict';

// What the lock does to GNOME's settings, on the real GNOME Shell with its settings in dconf.

const { after, afterEach, before, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startFixture } = require('../helpers/processes');
const {
    applySettings,
    applyUserSettings,
    endManagers,
    resetSettings,
    startManager,
    switchedOff,
    userSettings,
} = require('../helpers/gnome');
const { eventually } = require('../helpers/waiting');

const WM = 'org.gnome.desktop.wm.keybindings';
const MUTTER = 'org.gnome.mutter';
const SHELL = 'org.gnome.shell.keybindings';
// GLib aborts where it cannot open a file, or reads the defaults: the store checks first.
const NO_DESCRIPTOR = 'GSettings => No file descriptor left for GSettings: Too many open files';


let session;
let desktop;
let stock; // what a lock switches off, at GNOME's defaults
before(async () => {
    session = await startXSession();
    desktop = await startGnomeShell(session.display);
    stock = desktop.store.shortcuts();
});
after(async () => {
    await desktop?.stop();
    await session?.stop();
});

describe('on GNOME', () => {
    let children = [];
    let user; // the settings a lock switches off, as the user has them
    const manager = () => {
        const child = startManager(session.display, desktop);
        children.push(child);
        return child;
    };
    const steps = async (child, ...commands) => {
        for (const command of commands) {
            assert.equal(await child.step(command), 'ok', command);
        }
    };
    beforeEach(() => {
        resetSettings(desktop);
        user = applyUserSettings(desktop.store);
    });
    afterEach(async () => {
        await endManagers(children);
        children = [];
    });

    test('construction chooses the GNOME manager and touches nothing; lock switches the overlay key and all window switching off and unlock restores them', async () => {
        const child = manager();
        const before = userSettings(desktop);
        await steps(child, 'new');
        assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created GNOME shortcut manager'));
        assert.equal(userSettings(desktop), before, 'construction writes nothing');
        await steps(child, 'lock');
        assert.ok(child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user));
        await steps(child, 'unlock');
        assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
        assert.deepEqual(desktop.store.shortcuts(), user);
    });

    test('at the stock settings, an object that never locks and one that locks once leave every setting at its default', async () => {
        resetSettings(desktop);
        for (const commands of [['new', 'bind:65', 'exit'], ['new', 'lock', 'unlock', 'exit']]) {
            const child = manager();
            for (const command of commands) child.send(command);
            await child.waitForExit();
            assert.deepEqual(desktop.store.shortcuts(), stock, commands.join(' '));
        }
        assert.equal(userSettings(desktop).includes('switch-windows='), false);
    });

    test('a list gets back what the lock took beside what was added meanwhile; any other setting changed meanwhile stays', async () => {
        const child = manager();
        await steps(child, 'new');
        desktop.store.set(MUTTER, 'overlay-key', "'Hyper_L'"); // after construction, before the lock
        await steps(child, 'lock');
        desktop.store.set(WM, 'switch-windows', "['<Alt>F6']"); // the user's, while locked
        await steps(child, 'unlock');
        assert.deepEqual(desktop.store.shortcuts(), {
            ...user,
            [`${MUTTER} overlay-key`]: "'Hyper_L'",
            [`${WM} switch-windows`]: "['<Alt>F6', '<Alt>Tab']",
        });

        await steps(child, 'lock');
        desktop.store.set(MUTTER, 'overlay-key', "'Super_L'");
        await steps(child, 'unlock');
        assert.equal(desktop.store.get(MUTTER, 'overlay-key'), "'Super_L'");
    });

    test('settings found switched off at lock stay as they were found', async () => {
        const found = { ...switchedOff(user), [`${WM} switch-windows`]: "['<Alt>Tab']" };
        applySettings(desktop.store, found);
        const child = manager();
        await steps(child, 'new', 'lock');
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user));
        await steps(child, 'unlock');
        assert.deepEqual(desktop.store.shortcuts(), found);
    });

    test('all objects of a process share one lock: the first switches off, the last restores', async () => {
        const child = manager();
        await steps(child, 'a.new', 'a.lock', 'b.new', 'b.drop');
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user), 'a never-locked object collected');
        await steps(child, 'c.new', 'c.lock', 'a.unlock');
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user), 'c still holds the lock');
        await steps(child, 'c.unlock');
        assert.deepEqual(desktop.store.shortcuts(), user);
    });

    for (const order of ['first', 'second']) {
        test(`two locking apps end with the user's values when the ${order} to lock ends first`, async () => {
            const first = manager();
            const second = manager();
            await steps(first, 'new', 'lock');
            await steps(second, 'new', 'lock');
            const [earlier, later] = order === 'first' ? [first, second] : [second, first];
            earlier.send('exit');
            await earlier.waitForExit();
            if (order === 'first') {
                assert.deepEqual(desktop.store.shortcuts(), user);
            }
            later.send('exit');
            await later.waitForExit();
            assert.deepEqual(desktop.store.shortcuts(), user);
        });
    }

    test('two locking apps on a stock desktop end at the defaults whichever ends first', async () => {
        resetSettings(desktop);
        const first = manager();
        const second = manager();
        await steps(first, 'new', 'lock');
        await steps(second, 'new', 'lock');
        second.send('exit');
        await second.waitForExit();
        first.send('exit');
        await first.waitForExit();
        assert.deepEqual(desktop.store.shortcuts(), stock);
    });

    test('a GNOME shortcut on a bound combination is off while locked; a list keeps what does not collide', async () => {
        desktop.store.set(SHELL, 'toggle-message-tray', "['<Super>v', '<Super>m']");
        const before = {
            tray: desktop.store.get(SHELL, 'toggle-message-tray'),
            apps: desktop.store.get(SHELL, 'toggle-application-view'),
            close: desktop.store.get(WM, 'close'),
        };
        const child = manager();
        await steps(child, 'new', 'bind:77+91', 'lock'); // Super+M
        assert.equal(desktop.store.get(SHELL, 'toggle-message-tray'), "['<Super>v']");
        assert.equal(desktop.store.get(SHELL, 'toggle-application-view'), before.apps);
        await steps(child, 'bind:65+92', 'bind:115+165'); // right Super+A, right Alt+F4
        assert.equal(desktop.store.get(SHELL, 'toggle-application-view'), '@as []');
        assert.equal(desktop.store.get(WM, 'close'), '@as []');
        await steps(child, 'unlock');
        assert.deepEqual({
            tray: desktop.store.get(SHELL, 'toggle-message-tray'),
            apps: desktop.store.get(SHELL, 'toggle-application-view'),
            close: desktop.store.get(WM, 'close'),
        }, before);
        assert.deepEqual(desktop.store.shortcuts(), user);
    });

    // However the process leaves a locked object behind, the user gets the shortcuts back.
    const endings = {
        'garbage collection of the object': async (child) => {
            await child.step('unbind:65+91'); // a bound object is not collected
            await child.step('drop');
        },
        'the end of the event loop': async (child) => {
            await child.step('unbind:65+91'); // a bound callback keeps the loop alive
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
            const child = manager();
            await steps(child, 'new', 'bind:65+91', 'lock');
            assert.deepEqual(desktop.store.shortcuts(), switchedOff(user));
            assert.equal(desktop.store.get(SHELL, 'toggle-application-view'), '@as []');
            await leave(child);
            // The keys are written back one after another: wait for the last of them too.
            const restored = () => ({
                ...desktop.store.shortcuts(),
                apps: desktop.store.get(SHELL, 'toggle-application-view'),
            });
            await eventually(restored, { ...user, apps: "['<Super>a']" }, `restored by ${ending}`);
            assert.ok(!child.lines.includes('[KeyboardApi] Unlocked'), 'no unlock took place');
        });
    }

    test('a locked object in a worker that is terminated is restored', async () => {
        const child = startFixture('terminated-worker.js', [], { display: session.display, env: desktop.env });
        children.push(child);
        await child.waitForLine('locked');
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user));
        child.send('terminate');
        await child.waitForLine('terminated');
        assert.deepEqual(desktop.store.shortcuts(), user);
        assert.equal((await child.waitForExit()).code, 0);
    });

    // The overlay key is a shortcut without modifiers: a lock with a key bound alone waits
    // for GNOME to let go of it, and every request it sends meanwhile is one the server takes.
    test('a lock with a key bound without modifiers meets no X error but a refusal it names', async () => {
        const child = manager();
        await steps(child, 'new', 'bind:112', 'bind:65+91', 'lock', 'unlock');
        const errors = child.lines.filter((line) => line.includes('ErrorHandler'));
        const named = child.lines.filter((line) => line.endsWith("stays another client's grab"));
        assert.deepEqual(errors.filter((line) => !line.includes('error: BadAccess')), []);
        assert.ok(errors.length <= named.length, child.lines.join('\n'));
    });

    test('a lock that fails on a binding leaves every shortcut as the user had it', async () => {
        const child = manager();
        await steps(child, 'new', 'bind:65+91', 'bind:66+17');
        assert.equal(
            await child.step('lock'),
            "error TypeError: Modifier key 17can't be converted into modifier mask! It's not handled key!",
        );
        assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), user);
        assert.equal(desktop.store.get(SHELL, 'toggle-application-view'), "['<Super>a']");
        await steps(child, 'unlock'); // still unlocked: nothing to do
        assert.deepEqual(desktop.store.shortcuts(), user);
    });

    test('a settings store without file descriptors is reported, thrown and leaves the lock as it was', async () => {
        const child = manager();
        await steps(child, 'new', 'exhaust-fds');
        const read = `[IOManager] Failed to read Gnome keyboard shortcuts. Error: ${NO_DESCRIPTOR}`;
        assert.equal(await child.step('lock'), `error TypeError: ${read}`);
        assert.ok(child.lines.includes(read), 'the line is printed before it is thrown');
        assert.ok(!child.lines.includes('[KeyboardApi] Locked'));
        assert.deepEqual(desktop.store.shortcuts(), user, 'nothing could be read');

        await steps(child, 'release-fds', 'lock', 'exhaust-fds');
        assert.equal(await child.step('unlock'), `error TypeError: ${read}`);
        assert.deepEqual(desktop.store.shortcuts(), switchedOff(user));
        await steps(child, 'release-fds', 'unlock');
        assert.ok(child.lines.includes('[KeyboardApi] Unlocked'), 'still locked, so unlock ran again');
        assert.deepEqual(desktop.store.shortcuts(), user);
    });
});
