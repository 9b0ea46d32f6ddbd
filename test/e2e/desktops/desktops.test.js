'use strict';

// What the X11 desktops other than GNOME do with their own shortcuts, and what lock() meets
// on each of them today: each desktop's real window manager and shortcut daemon, application
// windows, keys typed through XTest.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { run } = require('../../../scripts/private-session');
const { DESKTOPS } = require('../../../scripts/x-desktops');
const { DCONF_FOLDERS, dconfSettings } = require('../helpers/desktop-settings');
const { useDesktop } = require('../helpers/desktops');
const { startFixture, startTool } = require('../helpers/processes');
const { eventually } = require('../helpers/waiting');

const TAB = 9;
const RIGHT = 39;
const D = 68;
const K = 75;
const J = 74;
const L = 76;
const A = 65;
const T = 84;
const F10 = 121;
const SUPER = 91;
const F1 = 112;
const F3 = 114;
const CONTROL = 162;
const ALT = 164;

// Each combination bound alone and locked, and on each desktop what lock() meets: the desktop's
// own grab ("BadAccess"), or none, and the combination typed then reaches the callback
// ("delivered"). Cinnamon's shortcuts are XInput 2 grabs, which a core grab does not meet. F1
// bound alone is grabbed with any modifier, so a desktop that holds it with some modifier
// refuses it whole; the module then grabs the states the desktop leaves free, and F1 itself is
// delivered ("BadAccess, delivered"); KWin's Ctrl+F1 is no shortcut on F1, which its manager
// leaves. Super alone is no desktop's core grab. Cinnamon's, MATE's, Xfce's and KDE's managers
// free what they hold on a bound combination, so there the lock meets no grab of the desktop's;
// so do Openbox's, alone and under LXQt, and LXQt's for its global key daemon's (Ctrl+Alt+T,
// Ctrl+Alt+L).
const LOCK_OUTCOMES = [
    { combination: 'Alt+Tab', typed: 'alt+Tab', key: TAB, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Ctrl+Alt+T', typed: 'ctrl+alt+t', key: T, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Ctrl+Alt+D', typed: 'ctrl+alt+d', key: D, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Ctrl+Alt+L', typed: 'ctrl+alt+l', key: L, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Ctrl+Alt+Right', typed: 'ctrl+alt+Right', key: RIGHT, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Alt+F1', typed: 'alt+F1', key: F1, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Alt+F3', typed: 'alt+F3', key: F3, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Super+D', typed: ['keydown', 'super', 'key', 'd', 'keyup', 'super'],
        key: D, modifierKeys: [SUPER],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'F1', typed: 'F1', key: F1, modifierKeys: [],
        xfce: 'BadAccess, delivered', mate: 'delivered', kde: 'BadAccess, delivered',
        cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
    { combination: 'Super', typed: 'super', key: SUPER, modifierKeys: [],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered',
        openbox: 'delivered', lxqt: 'delivered', budgie: 'delivered' },
];

// The desktops whose settings a lock switches off: the schemas that hold everything it may
// touch, the launcher key the lock frees, and a setting the lock switches off with a value a
// user might set instead while locked. Alt+F10 (maximize) is a stock shortcut of each that a
// binding frees.
const MANAGED = {
    mate: {
        schemas: ['org.mate.Marco.global-keybindings', 'org.mate.Marco.window-keybindings',
            'org.mate.SettingsDaemon.plugins.media-keys'],
        launcher: { typed: 'alt+F1', key: F1, modifierKeys: [ALT] },
        usersChange: ['org.mate.Marco.global-keybindings', 'switch-panels', "'<Control><Alt>grave'"],
        // A key of a schema the lock guards that it leaves alone (no combination).
        unrelated: ['org.mate.Marco.global-keybindings', 'run-command-1'],
        // A custom shortcut of the Control Center, one folder of dconf, which the settings
        // daemon grabs.
        custom: {
            folder: '/org/mate/desktop/keybindings/',
            schema: 'org.mate.control-center.keybinding:/org/mate/desktop/keybindings/custom0/',
            settings: (command) => ({ name: "'Test'", action: `'${command}'`, binding: "'<Mod4>j'" }),
        },
    },
    // Budgie's menu is Super alone (mutter's overlay key, which the lock switches off), Raven
    // Super+A, a shortcut of budgie-wm's own schema that a binding frees.
    budgie: {
        schemas: ['com.solus-project.budgie-wm', 'org.gnome.desktop.wm.keybindings',
            'org.gnome.mutter', 'org.gnome.mutter.keybindings'],
        launcher: { typed: 'super+a', key: A, modifierKeys: [SUPER] },
        usersChange: ['org.gnome.desktop.wm.keybindings', 'switch-panels', "['<Control><Alt>grave']"],
    },
    cinnamon: {
        schemas: ['org.cinnamon.desktop.keybindings.wm', 'org.cinnamon.desktop.keybindings.media-keys',
            'org.cinnamon.desktop.keybindings'],
        // The menu's Super, a setting of the menu applet's own file.
        launcher: { typed: 'super', key: SUPER, modifierKeys: [] },
        appletFiles: true,
        usersChange: ['org.cinnamon.desktop.keybindings.wm', 'switch-panels', "['<Control><Alt>grave']"],
        // A custom shortcut, which Cinnamon grabs once custom-list names it.
        custom: {
            folder: '/org/cinnamon/desktop/keybindings/custom-keybindings/',
            schema: 'org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/desktop/keybindings/custom-keybindings/custom0/',
            settings: (command) => ({ name: "'Test'", command: `'${command}'`, binding: "['<Super>j']" }),
            list: ['org.cinnamon.desktop.keybindings', 'custom-list', "['custom0', '__dummy__']"],
        },
    },
};
const MAXIMIZE = { typed: 'alt+F10', key: F10, modifierKeys: [ALT] };
const SUPER_K = { typed: 'super+k', key: K, modifierKeys: [SUPER] };
const ALT_TAB = { typed: 'alt+Tab', key: TAB, modifierKeys: [ALT] };

// Each managed desktop's window switching and a stock shortcut that a binding frees, typed by
// the locked process itself the moment lock() has returned: a desktop lets go of what its
// settings no longer hold only some milliseconds after they change (Cinnamon's XInput 2 grabs,
// which meet no core grab, too), and lock() waits until it has.
const TYPED_AT_ONCE = {
    xfce: [ALT_TAB, { typed: 'ctrl+alt+t', key: T, modifierKeys: [CONTROL, ALT] }],
    mate: [ALT_TAB, { typed: 'ctrl+alt+l', key: L, modifierKeys: [CONTROL, ALT] }],
    cinnamon: [ALT_TAB, { typed: 'ctrl+alt+t', key: T, modifierKeys: [CONTROL, ALT] }, SUPER_K,
        { typed: 'super+d', key: D, modifierKeys: [SUPER] }],
    kde: [ALT_TAB, { typed: 'super+d', key: D, modifierKeys: [SUPER] }],
    openbox: [ALT_TAB, { typed: 'ctrl+alt+Right', key: RIGHT, modifierKeys: [CONTROL, ALT] }],
    budgie: [ALT_TAB, { typed: 'super+a', key: A, modifierKeys: [SUPER] }],
    lxqt: [ALT_TAB, { typed: 'ctrl+alt+Right', key: RIGHT, modifierKeys: [CONTROL, ALT] },
        { typed: 'ctrl+alt+t', key: T, modifierKeys: [CONTROL, ALT] }],
};

async function quit(child) {
    if (!child.exitStatus) child.send('quit');
    try {
        await child.waitForExit();
    } catch {
        // waitForExit has killed it; the test that left it so fails on its own.
    }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A desktop starts a shortcut's command at once; one on its way has run well within this.
const COMMAND_MS = 1000;
// How long a desktop may take to grab a shortcut given back, on two cores under load.
const GRAB_AGAIN_MS = 15_000;

const released = (key) => `event {"code":${key},"pressed":false}`;

// The menu applet's keybinding in each of its settings files, as Cinnamon reads them.
function menuKeybindings(env) {
    const folder = path.join(env.XDG_CONFIG_HOME, 'cinnamon', 'spices', 'menu@cinnamon.org');
    return Object.fromEntries(fs.readdirSync(folder).filter((file) => /^\d+\.json$/.test(file))
        .map((file) => [`menu@cinnamon.org ${file}`,
            JSON.parse(fs.readFileSync(path.join(folder, file), 'utf8'))['overlay-key'].value]));
}

// "schema key" to value for every key of the schemas, with appletFiles the menu's keybinding,
// and "dconf path" to value for every entry of the user's dconf database in desktop's folders
// of them: a setting at its default reads as one the user set to the default, and follows the
// default only while the database holds nothing for it.
async function readSettings(desktop, env, schemas, { appletFiles = false } = {}) {
    const settings = { ...dconfSettings(env, DCONF_FOLDERS[desktop]), ...(appletFiles ? menuKeybindings(env) : {}) };
    for (const schema of schemas) {
        for (const line of (await run('gsettings', ['list-recursively', schema], env)).split('\n')) {
            const [, key, ...value] = line.split(' ');
            if (key) settings[`${schema} ${key}`] = value.join(' ');
        }
    }
    return settings;
}

async function isMaximized(env, window) {
    const state = await run('xprop', ['-id', String(window), '_NET_WM_STATE'], env);
    return state.includes('_NET_WM_STATE_MAXIMIZED_VERT');
}

// Lays the desktop's custom shortcut `custom` (a MANAGED entry's) on Super+J, running
// `command`, and takes it away after test t; resolves once every setting is written.
async function setCustomShortcut(t, env, custom, command) {
    for (const [key, value] of Object.entries(custom.settings(command))) {
        await run('gsettings', ['set', custom.schema, key, value], env);
    }
    if (custom.list) await run('gsettings', ['set', ...custom.list], env);
    t.after(async () => {
        if (custom.list) await run('gsettings', ['reset', custom.list[0], custom.list[1]], env);
        await run('dconf', ['reset', '-f', custom.folder], env);
    });
}

const isBadAccess = (line) => line.startsWith('SystemApi => XErrorHandler caught error') &&
    line.endsWith('error: BadAccess (attempt to access private resource denied)');

for (const name of Object.keys(DESKTOPS)) {
    describe(name, () => {
        const context = useDesktop(name);

        test(`before any lock, ${name}'s Alt+Tab switches the active window`, async () => {
            const before = await context.desktop.activeWindow();
            await context.reactsTo('alt+Tab', async () => (await context.desktop.activeWindow()) !== before,
                'the active window changes');
        });

        for (const { combination, typed, key, modifierKeys, [name]: outcome } of LOCK_OUTCOMES) {
            test(`lock() with ${combination} bound on ${name}: ${outcome}`, async (t) => {
                const child = startFixture('locked-manager.js', [JSON.stringify([{ key, modifierKeys }])],
                    { display: context.session.display, env: context.desktop.env });
                // Unlocked before the next test locks: a guardian's restore (KDE's runs gdbus
                // for each setting) could still be under way then.
                t.after(() => quit(child));
                // lock() waits for the server's answer to every grab, so an error for one is
                // printed before "locked".
                await child.waitForLine('locked');
                assert.equal(child.lines.some(isBadAccess), outcome.startsWith('BadAccess'),
                    child.lines.join('\n'));
                if (outcome.endsWith('delivered')) {
                    await context.type(...[typed].flat());
                    await child.waitForLine(`event {"code":${key},"pressed":false}`);
                }
                assert.ok(context.desktop.running(), `${name} stopped:\n${context.desktop.output()}`);
            });
        }

        const descriptors = (...keys) => JSON.stringify(keys.map(({ key, modifierKeys }) => ({ key, modifierKeys })));

        const atOnce = TYPED_AT_ONCE[name];
        if (atOnce) {
            test(`on ${name}, what lock() frees is the callback's when typed the moment lock() returns, and ${name} does not react`, async (t) => {
                const { desktop } = context;
                const window = await desktop.activeWindow();
                const child = startFixture('locked-manager.js',
                    [descriptors(...atOnce), '--then-type', JSON.stringify(atOnce.map(({ typed }) => typed))],
                    { display: context.session.display, env: desktop.env });
                t.after(() => child.stop());
                await child.waitForLine('locked');
                for (const { key } of atOnce) {
                    await child.waitForLine(`event {"code":${key},"pressed":true}`);
                    await child.waitForLine(released(key));
                }
                assert.equal(await desktop.activeWindow(), window, 'no window switch');
                assert.ok(!child.lines.some((line) => isBadAccess(line) || line.includes("another client's grab")),
                    child.lines.join('\n'));
                child.send('quit');
                await child.waitForLine('done');
                await context.reactsTo('alt+Tab', async () => (await desktop.activeWindow()) !== window,
                    'the active window changes after unlock');
            });
        }

        const managed = MANAGED[name];
        if (!managed) return;

        test(`locked on ${name}, Alt+Tab, the freed launcher key and Alt+F10 are the callback's; unlocked, ${name} has them back, every setting as before but the user's own change`, async (t) => {
            const { desktop } = context;
            const [schema, key, usersValue] = managed.usersChange;
            t.after(() => run('gsettings', ['reset', schema, key], desktop.env));
            const window = await desktop.activeWindow();
            // Before the lock nothing may still be on its way: each toggle is typed once.
            await context.reactsTo(MAXIMIZE.typed, () => isMaximized(desktop.env, window), 'Alt+F10 maximizes',
                { toggles: true });
            await context.reactsTo(MAXIMIZE.typed, async () => !(await isMaximized(desktop.env, window)),
                'Alt+F10 restores the size', { toggles: true });
            const before = await readSettings(name, desktop.env, managed.schemas, managed);

            const typed = [ALT_TAB, managed.launcher, MAXIMIZE].filter(Boolean);
            const child = startFixture('locked-manager.js', [descriptors(...typed)],
                { display: context.session.display, env: desktop.env });
            t.after(() => child.stop());
            await child.waitForLine('locked');
            assert.ok(!child.lines.some(isBadAccess), child.lines.join('\n'));
            for (const { typed: keys, key } of typed) {
                const from = child.lines.length;
                await context.type(keys);
                await child.waitForLine(released(key), { from });
            }
            assert.equal(await desktop.activeWindow(), window, 'no window switch while locked');
            assert.equal(await isMaximized(desktop.env, window), false, 'no maximizing while locked');
            await run('gsettings', ['set', schema, key, usersValue], desktop.env);

            child.send('quit');
            await child.waitForLine('done');
            const after = await readSettings(name, desktop.env, managed.schemas, managed);
            const changed = `${schema} ${key}`;
            assert.ok(after[changed].includes('<Control><Alt>grave'), `the user's ${after[changed]}`);
            // The one entry the database gained: the user's change, kept as the user's.
            const stored = Object.keys(after).filter((name) => name.startsWith('dconf ') && !(name in before));
            assert.deepEqual(stored.map((name) => [name.split('/').pop(), after[name]]), [[key, after[changed]]]);
            const others = (settings) => ({ ...settings, [changed]: null, [stored[0]]: null });
            assert.deepEqual(others(after), others(before));
            await context.reactsTo('alt+Tab', async () => (await desktop.activeWindow()) !== window,
                'the active window changes after unlock');
            const active = await desktop.activeWindow();
            await context.reactsTo(MAXIMIZE.typed, () => isMaximized(desktop.env, active), 'Alt+F10 maximizes after unlock');
            await context.reactsTo(MAXIMIZE.typed, async () => !(await isMaximized(desktop.env, active)),
                'Alt+F10 restores the size after unlock');
        });

        // Budgie's custom shortcuts are GNOME's settings daemon's, which its session here runs
        // without.
        if (managed.custom) test(`on ${name}, a custom shortcut on a bound Super+J is the callback's when typed the moment lock() returns and runs no command; unlocked, and after a locked process was killed, it runs again`, async (t) => {
            const { desktop } = context;
            const { env } = desktop;
            const { custom } = managed;
            const ran = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'custom-shortcut-')), 'ran');
            await setCustomShortcut(t, env, custom, `touch ${ran}`);
            const before = await readSettings(name, env, [custom.schema, ...(custom.list ? [custom.list[0]] : [])]);
            // After a change the desktop grabs its keys anew, on two cores under load some
            // seconds later, and more than once: a key typed between two of its grabs goes to the
            // focused window. So the command's return is typed until it runs, which only a
            // shortcut given back can make happen.
            const grabbed = () => eventually(() => desktop.holds('mod4+j'), true,
                `${name} grabbed Super+J`, GRAB_AGAIN_MS);
            const runsAgain = async (what) => {
                await grabbed();
                await context.reactsTo('super+j', () => fs.existsSync(ran), what);
            };
            await grabbed();
            const superJ = { typed: 'super+j', key: J, modifierKeys: [SUPER] };
            const child = startFixture('locked-manager.js', [descriptors(superJ), '--then-type', '["super+j"]'],
                { display: context.session.display, env });
            t.after(() => child.stop());
            await child.waitForLine('locked');
            await child.waitForLine(released(J));
            assert.ok(!child.lines.some(isBadAccess), child.lines.join('\n'));
            await sleep(COMMAND_MS);
            assert.equal(fs.existsSync(ran), false, 'no command while locked');
            child.send('quit');
            await child.waitForLine('done');
            await runsAgain('the command runs after unlock');

            fs.rmSync(ran);
            const killed = startFixture('locked-manager.js', [descriptors(superJ)],
                { display: context.session.display, env });
            t.after(() => killed.stop());
            await killed.waitForLine('locked');
            killed.child.kill('SIGKILL');
            await eventually(() => readSettings(name, env, [custom.schema, ...(custom.list ? [custom.list[0]] : [])]),
                before, 'the custom shortcut back');
            await runsAgain('the command runs after the guardian gave it back');
        });

        // The waits above ask whether the desktop holds Super+J with a grab of their own, and a
        // desktop grab that meets it in one state of the locks is refused: the desktop does not
        // ask for that state again until its shortcuts change. Here another client holds Super+J
        // with Caps Lock and Num Lock on while the desktop grabs the shortcut: the desktop has
        // that state free after, and is still seen holding Super+J.
        if (managed.custom) test(`on ${name}, a custom shortcut on Super+J that another client held in one state of the locks while ${name} grabbed it runs, and is seen as ${name}'s`, async (t) => {
            const { desktop } = context;
            const ran = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'custom-shortcut-')), 'ran');
            const held = 'lock+mod2+mod4+j';
            const holder = startTool('x-grab-probe',
                [...(DESKTOPS[name].grabs === 'xi2' ? ['--xi2'] : []), held, '--wait'],
                { display: context.session.display });
            t.after(() => holder.stop());
            await holder.waitForLine(/^granted at /);
            await setCustomShortcut(t, desktop.env, managed.custom, `touch ${ran}`);
            await context.reactsTo('super+j', () => fs.existsSync(ran), 'the command runs');
            await holder.stop();
            assert.equal(await desktop.grabOutcome(held), 'granted', `${name} grabbed ${held} again`);
            assert.equal(await desktop.holds('mod4+j'), true, `${name} holds Super+J`);
        });

        // The Control Center removes a custom shortcut by resetting its folder; what it reads
        // then is the schema's default, which must not pass for what the lock wrote.
        if (managed.custom && !managed.custom.list) {
            test(`on ${name}, a custom shortcut on a bound Super+J that the user removes while locked stays removed, after unlock() and after the guardian`, async (t) => {
                const { custom } = managed;
                const { env } = context.desktop;
                t.after(() => run('dconf', ['reset', '-f', custom.folder], env));
                const dump = () => run('dconf', ['dump', custom.folder], env);
                for (const ending of ['unlock', 'SIGKILL']) {
                    for (const [key, value] of Object.entries(custom.settings('true'))) {
                        await run('gsettings', ['set', custom.schema, key, value], env);
                    }
                    const child = startFixture('locked-manager.js',
                        [descriptors({ key: J, modifierKeys: [SUPER] })], { display: context.session.display, env });
                    t.after(() => child.stop());
                    await child.waitForLine('locked');
                    await run('dconf', ['reset', '-f', custom.folder], env);
                    if (ending === 'unlock') {
                        child.send('quit');
                        await child.waitForLine('done');
                    } else {
                        child.child.kill('SIGKILL');
                        await child.waitForExit().catch(() => {});
                        // The guardian writes at once; one that does has written well within this.
                        await sleep(COMMAND_MS);
                    }
                    assert.equal((await dump()).trim(), '', `nothing back after ${ending}`);
                }
            });
        }

        // Last: the guardian may write while the module's grabs are still the server's, which
        // can leave a shortcut of the desktop dead.
        test(`killed with SIGKILL while locked on ${name}, the guardian gives every setting back, those at their defaults as defaults`, async (t) => {
            const { desktop } = context;
            // At the stock settings, whatever the tests before left.
            for (const schema of managed.schemas) await run('gsettings', ['reset-recursively', schema], desktop.env);
            const before = await readSettings(name, desktop.env, managed.schemas, managed);
            const child = startFixture('locked-manager.js', [descriptors(ALT_TAB, MAXIMIZE)],
                { display: context.session.display, env: desktop.env });
            t.after(() => child.stop());
            await child.waitForLine('locked');
            assert.notDeepEqual(await readSettings(name, desktop.env, managed.schemas, managed), before, 'switched off while locked');
            child.child.kill('SIGKILL');
            await eventually(() => readSettings(name, desktop.env, managed.schemas, managed), before, 'every setting back');
        });

        // The guardian reads only what it gives back: its schema's listing is well over 64 KiB.
        test(`killed with SIGKILL while locked on ${name}, with 100,000 characters in an unrelated key of a guarded schema, the guardian gives every setting back`, { skip: !managed.unrelated }, async (t) => {
            const { desktop } = context;
            const [schema, key] = managed.unrelated;
            await run('gsettings', ['set', schema, key, `'${'x'.repeat(100000)}'`], desktop.env);
            t.after(() => run('gsettings', ['reset', schema, key], desktop.env));
            const before = await readSettings(name, desktop.env, managed.schemas, managed);
            const child = startFixture('locked-manager.js', [descriptors(ALT_TAB, MAXIMIZE)],
                { display: context.session.display, env: desktop.env });
            t.after(() => child.stop());
            await child.waitForLine('locked');
            assert.notDeepEqual(await readSettings(name, desktop.env, managed.schemas, managed), before, 'switched off while locked');
            child.child.kill('SIGKILL');
            await eventually(() => readSettings(name, desktop.env, managed.schemas, managed), before, 'every setting back');
        });
    });
}
