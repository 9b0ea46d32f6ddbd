'use strict';

// Ends of a locked session that take the module's watcher with the application, on the X11
// desktops other than GNOME: both killed with kill -9, so that only the record on disk is left
// to give the settings back. The next new IOManager() gives them back on the same desktop; a
// record left on Openbox alone or on LXQt (whose Openbox reads a file of its own) and met first
// on the other of the two, as a user who logs into the other desktop on the same home meets it,
// goes back to the file the lock wrote once the user is back.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { DESKTOPS, startDesktop } = require('../../../scripts/x-desktops');
const { startXSession } = require('../../../scripts/x-session');
const { SNAPSHOTS, diff, settled, userSetUp } = require('../helpers/desktop-settings');
const { endManagers, startManager, watchersOn } = require('../helpers/gnome');
const { records } = require('../helpers/login');
const { eventually } = require('../helpers/waiting');
const { run } = require('../../../scripts/private-session');

// Alt+Tab, Super alone, Ctrl+Alt+T, Super+D, Super+J, Super+A: each desktop's window switching
// and menu key, and a stock or custom shortcut of each that a binding frees.
const BINDINGS = ['9+164', '91', '84+162+164', '68+91', '74+91', '65+91'];

// A desktop on a home of its own, or on `folder`, the home of an earlier one.
async function login(name, folder) {
    const session = await startXSession();
    const desktop = await startDesktop(name, session.display, { folder, holding: !folder });
    const settings = () => SNAPSHOTS[name](desktop.env);
    await settled(settings, name);
    return {
        session,
        desktop,
        settings,
        stop: async (keepFolder) => {
            await desktop.stop({ keepFolder });
            await session.stop();
        },
    };
}

async function step(child, command) {
    assert.equal(await child.step(command), 'ok', `${command}\n${child.lines.join('\n')}`);
}

// Locks every binding, kills the application and its watcher together, and checks that
// nothing gave the settings back.
async function lockAndKillBoth({ session, desktop, settings }, before) {
    const child = startManager(session.display, desktop);
    try {
        await step(child, 'new');
        for (const binding of BINDINGS) await step(child, `bind:${binding}`);
        await step(child, 'lock');
        assert.equal(records(desktop.env).length, 1, 'the lock keeps a record');
        const watchers = watchersOn(desktop);
        assert.equal(watchers.length, 1);
        [child.pid, ...watchers].forEach((pid) => process.kill(pid, 'SIGKILL'));
        await child.waitForExit();
        await eventually(() => watchersOn(desktop).length, 0, 'the watcher is gone');
    } finally {
        await child.stop();
    }
    assert.notDeepEqual(settings(), before, 'nothing gave them back');
}

// A new IOManager() of another application: the lines of the records it met.
async function newManager({ session, desktop }) {
    const next = startManager(session.display, desktop);
    try {
        await step(next, 'new');
        return next.lines.filter((line) => line.startsWith('SettingsRecord'));
    } finally {
        await endManagers([next]);
    }
}

// The settings as read before, once the desktop has had a second to show what was written.
async function assertBack(lane, before, what) {
    let lost = diff(before, lane.settings());
    for (let i = 0; i < 20 && lost.length; i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        lost = diff(before, lane.settings());
    }
    assert.deepEqual(lost, [], what);
}

describe('an application killed together with its watcher', () => {
    for (const name of Object.keys(DESKTOPS)) {
        test(`on ${name}: the next new IOManager() gives every setting back from the record`, async (t) => {
            const lane = await login(name);
            t.after(() => lane.stop(false));
            userSetUp(name, lane.desktop.env);
            const before = lane.settings();
            await lockAndKillBoth(lane, before);
            const lines = await newManager(lane);
            assert.equal(lines.length, 1, lines.join('\n'));
            assert.match(lines[0], /^SettingsRecord => Gave back/);
            await assertBack(lane, before, `${name}'s settings`);
            assert.deepEqual(records(lane.desktop.env), []);
        });
    }

    for (const [name, other] of [['openbox', 'lxqt'], ['lxqt', 'openbox']]) {
        test(`on ${name}, the record met first by a new IOManager() on ${other} on the same home: back on ${name}, every setting is back`, async (t) => {
            let lane = await login(name);
            t.after(() => lane.stop(false));
            const before = lane.settings();
            await lockAndKillBoth(lane, before);
            const { folder } = lane.desktop;
            await lane.stop(true);
            lane = await login(other, folder);
            const otherBefore = lane.settings();
            await newManager(lane);
            assert.deepEqual(diff(otherBefore, lane.settings()), [], `${other}'s own settings stay as they are`);
            await lane.stop(true);
            lane = await login(name, folder);
            await newManager(lane);
            await assertBack(lane, before, `${name}'s settings`);
            assert.deepEqual(records(lane.desktop.env), []);
        });
    }

    // lxqt-globalkeysd numbers its actions in the order of its file's sections, by shortcut, each
    // time it starts, and saves them so: a shortcut the user moves to another place in that
    // order renumbers the actions between, and the record's id names another action in the next
    // session. The repair runs through the daemon, or on Openbox on the same home, where no
    // daemon runs, in the daemon's file.
    for (const where of ['lxqt', 'openbox']) {
        test(`on lxqt, the daemon started anew numbers its actions anew; repaired on ${where}: an action the user switched off stays as it is, and the one the lock took is given back`, async (t) => {
            let lane = await login('lxqt');
            t.after(() => lane.stop(false));
            const daemon = (method, ...args) => run('gdbus', ['call', '--session', '--dest',
                'org.lxqt.global_key_shortcuts', '--object-path', '/daemon', '--method',
                `org.lxqt.global_key_shortcuts.daemon.${method}`, ...args], lane.desktop.env);
            // Description to [id, shortcut, enabled].
            const actions = async () => Object.fromEntries([...(await daemon('getAllActions'))
                .matchAll(/(\d+): \('((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)', (true|false),/g)]
                .map((match) => [match[3], [match[1], match[2], match[4] === 'true']]));
            const stock = await actions();
            // The user's screenshot key, off before any lock, and the terminal the lock takes
            // next to it in the daemon's order.
            await daemon('enableAction', stock['screen shot'][0], 'false');
            const before = lane.settings();
            await lockAndKillBoth(lane, before);
            assert.equal((await actions()).QTerminal[2], false, 'the lock switched the terminal off');
            // The file manager's shortcut moved past both.
            await daemon('changeShortcut', stock.Pcmanfm[0], 'Shift+Control+E');
            const { folder } = lane.desktop;
            await lane.stop(true);
            lane = await login('lxqt', folder);
            const renumbered = await actions();
            assert.equal(renumbered['screen shot'][0], stock.QTerminal[0], 'the terminal\'s id names the screenshot key now');
            if (where !== 'lxqt') {
                await lane.stop(true);
                lane = await login(where, folder);
            }

            await newManager(lane);
            if (where !== 'lxqt') {
                await lane.stop(true);
                lane = await login('lxqt', folder);
            }
            const after = await actions();
            assert.deepEqual(after['screen shot'], renumbered['screen shot'], 'the user\'s action stays as it is');
            assert.deepEqual(after.QTerminal, [renumbered.QTerminal[0], 'Control+Alt+T', true], 'the terminal is back');
            assert.deepEqual(after.Pcmanfm, [renumbered.Pcmanfm[0], 'Shift+Control+E', true]);
            assert.deepEqual(records(lane.desktop.env), []);
        });
    }
});
