'use strict';

// What the lock does to Openbox's key bindings, alone and as LXQt's window manager, on the real
// Openbox reading its real settings file: keys typed through XTest, the file read as text.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { run } = require('../../../scripts/private-session');
const { useDesktop, useManagers } = require('../helpers/desktops');
const { eventually } = require('../helpers/waiting');

const STOCK = '/etc/xdg/openbox/rc.xml';
const ALT_TAB = '9+164';
const SUPER_D = '68+91';
// What the lock takes from the stock bindings with Super+D bound: the window switching and
// desktop switching, and the bound binding (show the desktop).
const TAKEN = ['A-Tab', 'A-S-Tab', 'C-A-Tab', 'W-S-Right', 'W-S-Left', 'W-S-Up', 'W-S-Down',
    'C-A-Left', 'C-A-Right', 'C-A-Up', 'C-A-Down', 'W-F1', 'W-F2', 'W-F3', 'W-F4', 'W-d'];

// The file each desktop's Openbox reads: LXQt's session names its own; Openbox alone reads the
// user's rc.xml, the stock one until the user has one.
const SETTINGS = {
    openbox: (env) => path.join(env.XDG_CONFIG_HOME, 'openbox/rc.xml'),
    lxqt: (env) => path.join(env.XDG_CONFIG_HOME, 'openbox/lxqt-rc.xml'),
};

const MANAGER = { openbox: 'Openbox', lxqt: 'LXQt' };

// The keys of the active bindings of a settings file's text, in their order.
const activeKeys = (text) => [...text.matchAll(/<keybind key="([^"]+)"/g)].map((match) => match[1]);

const readText = (file) => fs.readFileSync(fs.existsSync(file) ? file : STOCK, 'utf8');

for (const name of Object.keys(SETTINGS)) {
    describe(name, () => {
        const context = useDesktop(name);
        const settingsFile = () => SETTINGS[name](context.desktop.env);
        const { steps, lockedWith } = useManagers(context);
        // As a user does: the file edited, then Openbox told to read it.
        const userWrites = async (text) => {
            fs.writeFileSync(settingsFile(), text);
            await run('openbox', ['--reconfigure'], context.desktop.env);
        };
        const switchesWindows = async (what) => {
            const before = await context.desktop.activeWindow();
            await context.reactsTo('alt+Tab', async () => (await context.desktop.activeWindow()) !== before,
                `the active window changes ${what}`);
        };
        const showingDesktop = async () =>
            (await run('xprop', ['-root', '_NET_SHOWING_DESKTOP'], context.desktop.env)).endsWith('= 1');
        test(`locked, Alt+Tab and a bound stock binding reach the callback and Openbox does not have them; unlocked, Openbox has them back and the file reads as before`, async () => {
            const before = readText(settingsFile());
            const child = await lockedWith(ALT_TAB, SUPER_D);
            assert.ok(child.lines.includes(`DesktopShortcutManagerFactory => Created ${MANAGER[name]} shortcut manager`),
                child.lines.join('\n'));
            const locked = fs.readFileSync(settingsFile(), 'utf8');
            assert.deepEqual(activeKeys(locked), activeKeys(before).filter((key) => !TAKEN.includes(key)));
            // Only the attribute's name of each freed binding changed.
            assert.equal(locked.replaceAll('<keybind keyWhileUnlocked="', '<keybind key="'), before);

            const window = await context.desktop.activeWindow();
            for (const [keys, code] of [['alt+Tab', 9], ['super+d', 68], ['ctrl+alt+Right', 39]]) {
                await context.type(keys);
                if (code !== 39) {
                    await eventually(() => child.events().includes(`${code} false`), true, `${keys} reached the callback`);
                }
            }
            assert.equal(await context.desktop.activeWindow(), window, 'no window or desktop switch');
            assert.equal(await showingDesktop(), false, 'the desktop not shown');

            await steps(child, 'unlock');
            assert.equal(fs.readFileSync(settingsFile(), 'utf8'), before);
            await switchesWindows('after unlock');
        });

        test('what the user sets while locked stays: a freed key bound anew, a new binding, a removed one', async () => {
            const before = readText(settingsFile());
            const child = await lockedWith(SUPER_D);
            const locked = fs.readFileSync(settingsFile(), 'utf8');
            const users = locked
                .replace('<keybind key="A-F4">\n    <action name="Close"/>\n  </keybind>\n', '')
                .replace('</keyboard>',
                    '  <keybind key="A-Tab"><action name="Iconify"/></keybind>\n' +
                    '  <keybind key="W-F9"><action name="Execute"><command>xterm</command></action></keybind>\n' +
                    '</keyboard>');
            assert.notEqual(users, locked);
            await userWrites(users);
            await steps(child, 'unlock');
            const after = fs.readFileSync(settingsFile(), 'utf8');
            const keys = activeKeys(after);
            assert.ok(!keys.includes('A-F4'), 'the removed binding stays removed');
            assert.ok(after.includes('<keybind key="W-F9"><action name="Execute"><command>xterm</command>'), after);
            assert.ok(after.includes('<keybind key="A-Tab"><action name="Iconify"/></keybind>'), after);
            // Every other binding the lock took is back where it was; the user's A-Tab keeps
            // the key, the stock one stays freed where it does nothing.
            const others = (list) => list.filter((key) => !['W-F9', 'A-Tab', 'A-F4'].includes(key));
            assert.deepEqual(others(keys), others(activeKeys(before)));
            assert.equal(after.split('keyWhileUnlocked').length - 1, 1, after);
            await userWrites(before);
        });

        // Last: the watcher may write while the module's grabs are still the server's.
        test('a process killed while locked: its watcher gives Openbox its bindings back', async () => {
            const before = readText(settingsFile());
            const child = await lockedWith(ALT_TAB, SUPER_D);
            assert.notEqual(fs.readFileSync(settingsFile(), 'utf8'), before);
            child.child.kill('SIGKILL');
            await child.waitForExit();
            await eventually(() => fs.readFileSync(settingsFile(), 'utf8'), before, 'the watcher restored');
            await switchesWindows('after the watcher restored');
        });

        if (name !== 'openbox') return;

        test('a settings file that is a link to another, of another owner and mode: the file linked to is written, keeping both', async (t) => {
            const file = settingsFile();
            const target = path.join(context.desktop.env.HOME, 'dotfiles/openbox-rc.xml');
            fs.mkdirSync(path.dirname(target), { recursive: true });
            fs.copyFileSync(STOCK, target);
            fs.chmodSync(target, 0o600);
            fs.chownSync(target, 65534, 65534);
            fs.rmSync(file, { force: true });
            fs.symlinkSync(target, file);
            t.after(() => fs.rmSync(file, { force: true }));
            const stock = fs.readFileSync(STOCK, 'utf8');

            const child = await lockedWith(SUPER_D);
            assert.ok(fs.lstatSync(file).isSymbolicLink(), 'still a link');
            const locked = fs.statSync(target);
            assert.deepEqual([locked.mode & 0o7777, locked.uid, locked.gid], [0o600, 65534, 65534]);
            assert.ok(!activeKeys(fs.readFileSync(target, 'utf8')).includes('W-d'));
            await steps(child, 'unlock');
            assert.ok(fs.lstatSync(file).isSymbolicLink(), 'still a link');
            const unlocked = fs.statSync(target);
            assert.deepEqual([unlocked.mode & 0o7777, unlocked.uid, unlocked.gid], [0o600, 65534, 65534]);
            assert.equal(fs.readFileSync(target, 'utf8'), stock);
            assert.deepEqual(fs.readdirSync(path.dirname(target)), ['openbox-rc.xml'], 'no file left beside it');
        });
    });
}
