'use strict';

// What the lock does to Xfce's own shortcuts, on the real xfwm4 and xfsettingsd with their
// settings in the real xfconfd: keys typed through XTest, the settings read with xfconf-query.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');

const { useDesktop, useManagers } = require('../helpers/desktops');
const { eventually } = require('../helpers/waiting');

const CHANNEL = 'xfce4-keyboard-shortcuts';
const WM = '/xfwm4/custom/';
const COMMANDS = '/commands/custom/';
const ALT_TAB = '9+164';
const CTRL_ALT_T = '84+162+164';
// What the lock takes at Xfce's stock settings with Ctrl+Alt+T bound: all window cycling and
// switching, the applications menu's key, and the bound stock shortcut.
const TAKEN = [
    `${WM}<Alt>Tab`,
    `${WM}<Alt><Shift>Tab`,
    `${WM}<Super>Tab`,
    `${COMMANDS}<Alt>F1`,
    `${COMMANDS}<Primary><Alt>t`,
];

const xfconf = (env, ...args) =>
    execFileSync('xfconf-query', ['-c', CHANNEL, ...args], { env, encoding: 'utf8' });

// Every property of the channel that the user's shortcuts live in, with its value.
function shortcuts(env) {
    return Object.fromEntries(xfconf(env, '-l', '-v').split('\n')
        .map((line) => /^(\S+)\s+(.*)$/.exec(line))
        .filter((match) => match && (match[1].startsWith(WM) || match[1].startsWith(COMMANDS)))
        .map((match) => [match[1], match[2]]));
}

const without = (settings, names) =>
    Object.fromEntries(Object.entries(settings).filter(([name]) => !names.includes(name)));

describe('xfce', () => {
    const context = useDesktop('xfce');
    const { manager, steps, lockedWith } = useManagers(context);
    const typedReachesCallback = async (child, keys, code) => {
        const window = await context.desktop.activeWindow();
        await context.type(keys);
        await eventually(() => child.events().includes(`${code} false`), true, `${keys} reached the callback`);
        assert.equal(await context.desktop.activeWindow(), window, `Xfce did not react to ${keys}`);
    };
    test('locked, Alt+Tab and a bound stock shortcut reach the callback and Xfce does not have them; unlocked, Xfce has them back and every setting reads as before', async () => {
        const { env } = context.desktop;
        const stock = shortcuts(env);
        assert.equal(stock[`${WM}<Alt>Tab`], 'cycle_windows_key');
        const child = await lockedWith(ALT_TAB, CTRL_ALT_T);
        assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created Xfce shortcut manager'),
            child.lines.join('\n'));
        assert.deepEqual(shortcuts(env), without(stock, TAKEN));
        await typedReachesCallback(child, 'alt+Tab', 9);
        await typedReachesCallback(child, 'ctrl+alt+t', 84);

        await steps(child, 'unlock');
        assert.deepEqual(shortcuts(env), stock);
        const before = await context.desktop.activeWindow();
        await context.reactsTo('alt+Tab', async () => (await context.desktop.activeWindow()) !== before,
            'the active window changes');
    });

    test('what the user sets while locked stays: a freed key given another action, a new shortcut, a removed one', async () => {
        const { env } = context.desktop;
        const stock = shortcuts(env);
        const child = await lockedWith(CTRL_ALT_T);
        xfconf(env, '-p', `${WM}<Alt>Tab`, '-n', '-t', 'string', '-s', 'close_window_key');
        xfconf(env, '-p', `${COMMANDS}<Super>F9`, '-n', '-t', 'string', '-s', 'xterm');
        xfconf(env, '-p', `${WM}<Alt>F4`, '-r');
        await steps(child, 'unlock');
        const user = {
            ...without(stock, [`${WM}<Alt>F4`]),
            [`${WM}<Alt>Tab`]: 'close_window_key',
            [`${COMMANDS}<Super>F9`]: 'xterm',
        };
        assert.deepEqual(shortcuts(env), user);
        // Back to the stock settings for the next test.
        xfconf(env, '-p', `${WM}<Alt>Tab`, '-s', 'cycle_windows_key');
        xfconf(env, '-p', `${WM}<Alt>F4`, '-n', '-t', 'string', '-s', stock[`${WM}<Alt>F4`]);
        xfconf(env, '-p', `${COMMANDS}<Super>F9`, '-r');
        assert.deepEqual(shortcuts(env), stock);
    });

    test('an xfconfd that never answers (stopped): lock() fails within the 5 s bound naming it, and leaves nothing switched off', async (t) => {
        const { env } = context.desktop;
        const stock = shortcuts(env);
        // xfconfd is started by the bus, which tells who it is.
        const owner = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
            '--object-path', '/org/freedesktop/DBus', '--method',
            'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.xfce.Xfconf'], { env, encoding: 'utf8' });
        const xfconfd = Number(/uint32 (\d+)/.exec(owner)[1]);
        process.kill(xfconfd, 'SIGSTOP');
        t.after(() => process.kill(xfconfd, 'SIGCONT'));
        const child = manager();
        await steps(child, 'new', `bind:${ALT_TAB}`);
        const started = Date.now();
        const from = child.lines.length;
        child.send('lock');
        // Waited for past the bound, to see how long lock() takes.
        const answer = await child.waitForLine((line) => line === 'ok' || line.startsWith('error '),
            { from, timeoutMs: 30000 });
        assert.match(answer, /^error .*org\.xfce\.Xfconf did not answer within 5000 ms/);
        const waited = Date.now() - started;
        assert.ok(waited < 7000, `lock() took ${waited} ms`);
        process.kill(xfconfd, 'SIGCONT');
        assert.deepEqual(shortcuts(env), stock);
    });

    test('a process killed while locked: its watcher gives Xfce its shortcuts back', async () => {
        const { env } = context.desktop;
        const stock = shortcuts(env);
        const child = await lockedWith(ALT_TAB, CTRL_ALT_T);
        assert.deepEqual(shortcuts(env), without(stock, TAKEN));
        child.child.kill('SIGKILL');
        await child.waitForExit();
        await eventually(() => JSON.stringify(shortcuts(env)), JSON.stringify(stock), 'the watcher restored');
        const before = await context.desktop.activeWindow();
        await context.reactsTo('alt+Tab', async () => (await context.desktop.activeWindow()) !== before,
            'the active window changes');
    });
});
