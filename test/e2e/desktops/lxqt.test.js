'use strict';

// What the lock does to the actions of LXQt's global key daemon, on the real lxqt-globalkeysd
// beside the real Openbox: keys typed through XTest, the actions read over the daemon's D-Bus
// service with gdbus. (Openbox's part is openbox.test.js's.)

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { run } = require('../../../scripts/private-session');
const { useDesktop, useManagers } = require('../helpers/desktops');
const { records } = require('../helpers/login');
const { eventually } = require('../helpers/waiting');

const CTRL_ALT_T = '84+162+164';
const SUPER = '91';

// gdbus's print of getAllActions: id to [shortcut, enabled].
function parseActions(printed) {
    const actions = {};
    for (const match of printed.matchAll(/(\d+): \('((?:[^'\\]|\\.)*)', '(?:[^'\\]|\\.)*', (true|false),/g)) {
        actions[match[1]] = [match[2], match[3] === 'true'];
    }
    return actions;
}

describe('lxqt', () => {
    const context = useDesktop('lxqt');
    const daemon = (method, ...args) => run('gdbus', ['call', '--session', '--dest', 'org.lxqt.global_key_shortcuts',
        '--object-path', '/daemon', '--method', `org.lxqt.global_key_shortcuts.daemon.${method}`, ...args],
    context.desktop.env);
    const actions = async () => parseActions(await daemon('getAllActions'));
    const idOf = async (shortcut) =>
        Object.entries(await actions()).find(([, [candidate]]) => candidate === shortcut)[0];
    const { steps, lockedWith } = useManagers(context);
    // The terminal's action, made to leave a line in a file each time the daemon runs it, so
    // that the test sees the daemon react.
    const markedTerminal = async () => {
        const marker = path.join(context.desktop.env.HOME, `ran-${Date.now()}`);
        const id = await idOf('Control+Alt+T');
        await daemon('modifyCommandAction', id, 'sh', `['-c', 'echo ran >> ${marker}']`, 'QTerminal');
        return { id, ran: () => fs.existsSync(marker) };
    };
    test('locked, a bound action of the daemon and Super alone reach the callback and the daemon does not run them; unlocked, it runs them and every action reads as before', async (t) => {
        // The user's main menu on Super alone, as LXQt's users set it.
        const launcher = await idOf('Control+Alt+L');
        await daemon('changeShortcut', launcher, 'Super_L');
        t.after(() => daemon('changeShortcut', launcher, 'Control+Alt+L'));
        const terminal = await markedTerminal();
        const before = await actions();

        const child = await lockedWith(CTRL_ALT_T, SUPER);
        assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created LXQt shortcut manager'),
            child.lines.join('\n'));
        assert.deepEqual(await actions(), {
            ...before,
            [terminal.id]: ['Control+Alt+T', false],
            [launcher]: ['Super_L', false],
        });
        for (const [keys, code] of [['ctrl+alt+t', 84], ['super', 91]]) {
            await context.type(keys);
            await eventually(() => child.events().includes(`${code} false`), true, `${keys} reached the callback`);
        }
        assert.equal(terminal.ran(), false, 'the daemon ran the terminal while locked');

        await steps(child, 'unlock');
        assert.deepEqual(await actions(), before);
        await context.reactsTo('ctrl+alt+t', async () => terminal.ran(), 'the daemon runs the terminal');
    });

    test('what the user changes while locked stays: an action switched off, another given a new shortcut', async (t) => {
        const before = await actions();
        const child = await lockedWith(CTRL_ALT_T);
        const browser = await idOf('Control+Alt+I');
        const files = await idOf('Control+Alt+E');
        await daemon('enableAction', browser, 'false');
        await daemon('changeShortcut', files, 'Control+Alt+F');
        t.after(async () => {
            await daemon('enableAction', browser, 'true');
            await daemon('changeShortcut', files, 'Control+Alt+E');
        });
        await steps(child, 'unlock');
        assert.deepEqual(await actions(), {
            ...before,
            [browser]: ['Control+Alt+I', false],
            [files]: ['Control+Alt+F', true],
        });
    });

    // The record names the action by its description too, for a daemon that numbers its actions
    // anew; the action under its id with another shortcut, switched on, is the user's.
    test('a process killed while locked, the action it took given another shortcut and switched on by the user: its watcher leaves it so and is done', async (t) => {
        const terminal = await idOf('Control+Alt+T');
        const before = await actions();
        const child = await lockedWith(CTRL_ALT_T);
        await daemon('changeShortcut', terminal, 'Control+Alt+Y');
        await daemon('enableAction', terminal, 'true');
        t.after(() => daemon('changeShortcut', terminal, 'Control+Alt+T'));
        child.child.kill('SIGKILL');
        await child.waitForExit();
        await eventually(() => records(context.desktop.env).length, 0, 'the watcher is done');
        assert.deepEqual(await actions(), { ...before, [terminal]: ['Control+Alt+Y', true] });
    });

    // Last: the watcher may write while the module's grabs are still the server's.
    test('a process killed while locked: its watcher switches the daemon\'s actions back on', async () => {
        const terminal = await markedTerminal();
        const before = await actions();
        const child = await lockedWith(CTRL_ALT_T);
        assert.deepEqual((await actions())[terminal.id], ['Control+Alt+T', false]);
        child.child.kill('SIGKILL');
        await child.waitForExit();
        await eventually(async () => JSON.stringify(await actions()), JSON.stringify(before), 'the watcher restored');
        await context.reactsTo('ctrl+alt+t', async () => terminal.ran(), 'the daemon runs the terminal');
    });
});
