'use strict';

// A setting at its default when the lock switched it off comes back at its default: the user's
// dconf database holds after the give-back exactly the entries it held before the lock, so the
// settings the user never changed keep following the desktop's defaults. By unlock(), by the
// watcher after a SIGKILL, and by the next new IOManager() after the application and its
// watcher were killed together; with some settings of the user's own, which stay as they were,
// and one the user changes while locked, which stays as the user left it. On real dconf with
// its own buses and a stand-in for the shell.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startGnomeShell } = require('../../../scripts/gnome-shell');
const { startXSession } = require('../../../scripts/x-session');
const { dconfSettings } = require('../helpers/desktop-settings');
const { USER_SETTINGS, applySettings, resetSettings, startManager, watchersOn } = require('../helpers/gnome');
const { records } = require('../helpers/login');
const { eventually } = require('../helpers/waiting');

const SUPER_A = 'bind:65+91'; // frees toggle-application-view, at its default
// Some of the user's own values, the rest of what a lock takes at the defaults.
const OWN = Object.fromEntries(Object.entries(USER_SETTINGS).slice(0, 3));
// At its default before the lock; the user's own value once set while locked.
const CHANGED = ['org.gnome.desktop.wm.keybindings', 'switch-windows', "['<Super>F9']"];

const ENDS = [
    { name: 'unlock()', end: async (child) => assert.equal(await child.step('unlock'), 'ok') },
    {
        name: 'a SIGKILL, then the watcher',
        end: async (child, desktop) => {
            child.child.kill('SIGKILL');
            await child.waitForExit().catch(() => {});
            await eventually(() => watchersOn(desktop).length, 0, 'the watcher has ended');
        },
    },
    {
        name: 'a kill -9 of the application and its watcher, then the next new IOManager()',
        end: async (child, desktop, session) => {
            [child.pid, ...watchersOn(desktop)].forEach((pid) => process.kill(pid, 'SIGKILL'));
            await child.waitForExit().catch(() => {});
            await eventually(() => watchersOn(desktop).length, 0, 'the watcher is gone');
            assert.equal(records(desktop.env).length, 1, 'the record is left');
            const next = startManager(session.display, desktop);
            try {
                assert.equal(await next.step('new'), 'ok');
                assert.ok(next.lines.some((line) => line.startsWith('SettingsRecord => Gave back')),
                    next.lines.join(' | '));
            } finally {
                next.send('exit');
                await next.waitForExit();
            }
        },
    },
];

describe('what was at its default when locked is at its default again', () => {
    let session;
    let desktop;
    before(async () => {
        session = await startXSession();
        desktop = await startGnomeShell(session.display, { shell: false });
    });
    after(async () => {
        await desktop?.stop();
        await session?.stop();
    });

    for (const { name, end } of ENDS) {
        for (const changed of [false, true]) {
            test(`after ${name}, the user's database holds what it held${changed ? ', and the setting the user changed while locked' : ''}`, async () => {
                resetSettings(desktop);
                applySettings(desktop.store, OWN);
                const held = dconfSettings(desktop.env);
                const child = startManager(session.display, desktop);
                try {
                    for (const command of ['new', SUPER_A, 'lock']) {
                        assert.equal(await child.step(command), 'ok', command);
                    }
                    assert.notDeepEqual(dconfSettings(desktop.env), held, 'the lock wrote');
                    const [schema, key, value] = CHANGED;
                    if (changed) desktop.store.set(schema, key, value);
                    await end(child, desktop, session);
                    const expected = changed ? { ...held, [`dconf ${schema.replace(/\./g, '/')}/${key}`]: value } : held;
                    assert.deepEqual(dconfSettings(desktop.env), expected, child.lines.join(' | '));
                } finally {
                    await child.stop();
                }
            });
        }
    }
});
