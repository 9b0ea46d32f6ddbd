'use strict';

// What GNOME Shell itself does with the keys, before, during and after a lock: the real shell
// as the window manager, two application windows, keys typed through XTest.

const { after, afterEach, before, beforeEach, test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession, xClient, xdotool } = require('../../../scripts/x-session');
const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startTool } = require('../helpers/processes');
const { endManagers, resetSettings, startManager } = require('../helpers/gnome');
const { eventually } = require('../helpers/waiting');
const { KEYBINDING_SCHEMAS } = require('../../../scripts/gnome-desktop');

const SHELL = 'org.gnome.shell.keybindings';
// GNOME reacts to a key within a few frames; this long without a reaction means none.
const QUIET_MS = 700;
const ALT_TAB = 'bind:9+164';
const SUPER = 'bind:91';
const SUPER_A = 'bind:65+91';

let session;
let desktop;
let windows = [];
let children = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const type = (keys) => xdotool(session.display, 'key', keys);
// xdotool's "super+a" lets Super go before A; a user lets A go first. (Let Super go first
// and the release of A goes to the focused window: the grab that Super's own binding started
// ended with Super's release.)
const typeSuperA = () => xdotool(session.display, 'keydown', 'super', 'key', 'a', 'keyup', 'super');

// Fails if read() gives anything but expected within QUIET_MS.
async function stays(read, expected, what) {
    const deadline = Date.now() + QUIET_MS;
    while (Date.now() < deadline) {
        assert.deepEqual(await read(), expected, what);
        await sleep(50);
    }
}

// Types keys until GNOME shows its reaction, as a user would who tries again.
async function gnomeReactsTo(keys, reacted, what, tries = 10) {
    for (let i = 0; i < tries; i++) {
        await type(keys);
        const deadline = Date.now() + 400;
        while (Date.now() < deadline) {
            if (await reacted()) return i + 1;
            await sleep(50);
        }
    }
    throw new Error(`GNOME did not react to ${keys}: ${what}`);
}

async function closeOverview() {
    await eventually(async () => {
        await desktop.setOverviewActive(false);
        return desktop.overviewActive();
    }, false, 'the overview closes');
}

// The GNOME behaviours under test; each resolves once GNOME showed it.
const gnomeWorks = {
    'Alt+Tab switches windows': async () => {
        const before = await desktop.activeWindow();
        await gnomeReactsTo('alt+Tab', async () => (await desktop.activeWindow()) !== before, 'switch');
    },
    'Alt+Esc switches windows': async () => {
        const before = await desktop.activeWindow();
        await gnomeReactsTo('alt+Escape', async () => (await desktop.activeWindow()) !== before, 'cycle');
    },
    'Super opens the overview': async () => {
        await gnomeReactsTo('super', desktop.overviewActive, 'overview');
        await closeOverview();
    },
    'Super+A shows the applications': async () => {
        await gnomeReactsTo('super+a', desktop.overviewActive, 'applications');
        await closeOverview();
    },
};

const setKeyboardLayout = (layout) => xClient(session.display, 'setxkbmap', '-layout', layout);

before(async () => {
    session = await startXSession();
    desktop = await startGnomeShell(session.display);
    // Two applications, so that Alt+Tab has somewhere to go.
    for (let i = 0; i < 2; i++) {
        const window = startTool('x-key-recorder', [], { display: session.display, env: desktop.env });
        await window.waitForLine('ready');
        windows.push(window);
    }
    await eventually(async () => (await desktop.activeWindow()) !== null, true, 'GNOME made a window active');
});
after(async () => {
    for (const window of windows) await window.stop();
    await desktop?.stop();
    await session?.stop();
});
beforeEach(() => resetSettings(desktop));
afterEach(async () => {
    await endManagers(children);
    children = [];
    await closeOverview();
});

async function lockedManager(...commands) {
    const child = startManager(session.display, desktop);
    children.push(child);
    for (const command of ['new', ...commands]) {
        assert.equal(await child.step(command), 'ok', command);
    }
    return child;
}

// Types each of `typed` while locked: each reaches the callback, and GNOME does nothing.
async function typeBoundGnomeShortcuts(child, typed, when) {
    const active = await desktop.activeWindow();
    const from = child.events().length;
    const expected = [];
    for (const { type: typeKeys, code } of typed) {
        await typeKeys();
        expected.push(`${code} true`, `${code} false`);
    }
    await eventually(() => expected.filter((event) => !child.events().slice(from).includes(event)),
        [], `every bound key reached the callback ${when}: ${child.events().slice(from)}`);
    await stays(async () => [await desktop.activeWindow(), await desktop.overviewActive()],
        [active, false], `GNOME neither switched nor opened the overview ${when}`);
}

const altTab = { type: () => type('alt+Tab'), code: 9 };
const superA = { type: typeSuperA, code: 65 };
const superAlone = { type: () => type('super'), code: 91 };

test('before any lock, GNOME switches windows on Alt+Tab, opens the overview on Super and shows the applications on Super+A', async () => {
    for (const [behaviour, shown] of Object.entries(gnomeWorks)) {
        await shown();
        assert.ok(true, behaviour);
    }
});

// GNOME lets go of Super (its overlay key) a moment after lock() returns, when it has seen the
// setting change; until then a Super typed first is GNOME's (docs/gnome.md).
async function gnomeLetGoOfSuper() {
    const deadline = Date.now() + 10_000;
    for (;;) {
        await type('super');
        let opened = false;
        const quietUntil = Date.now() + QUIET_MS;
        while (!opened && Date.now() < quietUntil) {
            await sleep(50);
            opened = await desktop.overviewActive();
        }
        if (!opened) return;
        await closeOverview();
        if (Date.now() > deadline) throw new Error('GNOME kept opening the overview on Super');
    }
}

test('locked, Alt+Tab, Super and Super+A reach the callback and GNOME does nothing, right after lock() and after a keymap change', async () => {
    const child = await lockedManager(ALT_TAB, SUPER, SUPER_A, 'lock');
    await typeBoundGnomeShortcuts(child, [altTab, superAlone, superA], 'right after lock()');
    // Without Super's own binding, whose grab takes every key typed while Super is down, GNOME's
    // grab of Super+A would win once it grabs anew, as it does for a new keymap.
    assert.equal(await child.step('unbind:91'), 'ok');
    await setKeyboardLayout('de');
    await sleep(300);
    await typeBoundGnomeShortcuts(child, [altTab, superA], 'after a keymap change');
    await setKeyboardLayout('us');
});

// Ctrl+Alt+Tab moves the focus to the top bar, which leaves no window active; GNOME 43 on
// Xvfb does so only now and then, so it is typed here, where it must do nothing, but not
// among what GNOME is shown to do unlocked.
test('locked, Alt+Esc and Ctrl+Alt+Tab, bound to nothing, neither switch windows nor move the focus', async () => {
    await lockedManager('lock');
    // lock() returns before GNOME has taken in the settings it wrote, and no grab of the module
    // stands in for GNOME's on keys bound to nothing: GNOME's letting go of Super shows it has.
    await gnomeLetGoOfSuper();
    const active = await desktop.activeWindow();
    for (const keys of ['alt+Escape', 'ctrl+alt+Tab', 'alt+Escape', 'ctrl+alt+Tab']) {
        await type(keys);
        await stays(desktop.activeWindow, active, `GNOME did nothing on ${keys}`);
    }
});

test('a binding made while locked on a GNOME shortcut takes it at once, and keeps it over a keymap change', async () => {
    const child = await lockedManager(ALT_TAB, 'lock');
    await gnomeLetGoOfSuper();
    assert.equal(await child.step('bind:83+91'), 'ok'); // Super+S, GNOME's overview key
    const superS = {
        type: () => xdotool(session.display, 'keydown', 'super', 'key', 's', 'keyup', 'super'),
        code: 83,
    };
    await typeBoundGnomeShortcuts(child, [superS], 'right after bind()');
    await setKeyboardLayout('de');
    await sleep(300);
    await typeBoundGnomeShortcuts(child, [superS], 'after a keymap change');
    await setKeyboardLayout('us');
});

test('a list with two accelerators keeps the one that does not collide, and GNOME still acts on it', async () => {
    desktop.store.set(SHELL, 'toggle-overview', "['<Super>s', '<Super>o']");
    const child = await lockedManager('bind:83+91', 'lock');
    assert.equal(desktop.store.get(SHELL, 'toggle-overview'), "['<Super>o']");
    await gnomeLetGoOfSuper();
    await gnomeReactsTo('super+o', desktop.overviewActive, 'the overview on the kept accelerator');
    await closeOverview();
    const from = child.events().length;
    await type('super+s');
    await eventually(() => child.events().slice(from).includes('83 true'), true, 'Super+S reached the callback');
    await stays(desktop.overviewActive, false, 'GNOME did not open the overview on Super+S');
});

test('unlocked, GNOME has all of its shortcuts back and every setting reads as before', async () => {
    const readings = () => KEYBINDING_SCHEMAS.map((schema) => desktop.store.list(schema));
    const settingsBefore = readings();
    const child = await lockedManager(ALT_TAB, SUPER, SUPER_A, 'lock');
    assert.notDeepEqual(readings(), settingsBefore);
    assert.equal(await child.step('unlock'), 'ok');
    assert.deepEqual(readings(), settingsBefore);
    for (const [behaviour, shown] of Object.entries(gnomeWorks)) {
        await shown();
        assert.ok(true, behaviour);
    }
});
