'use strict';

// Where no GNOME Shell runs: its own file, so that no shell of another test is running.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startXSession } = require('../../../scripts/x-session');
const { startGnomeDesktop } = require('../../../scripts/gnome-desktop');
const { USER_SETTINGS, applySettings, startManager } = require('../helpers/gnome');

const WM = 'org.gnome.desktop.wm.keybindings';
// One of them already off, as a lock would leave it: not switched on either.
const SETTINGS = { ...USER_SETTINGS, [`${WM} switch-windows-backward`]: '@as []' };

let session;
before(async () => {
    session = await startXSession();
});
after(() => session?.stop());

describe('on any other desktop', () => {
    test('the dummy manager is chosen and no setting changes', async () => {
        const other = startGnomeDesktop({ shell: false });
        try {
            applySettings(other.store, SETTINGS);
            const settings = other.store.shortcuts();
            const child = startManager(session.display, other);
            try {
                for (const step of ['new', 'lock', 'unlock', 'exit']) child.send(step);
                await child.waitForExit();
            } finally {
                await child.stop();
            }
            assert.ok(child.lines.includes('DesktopShortcutManagerFactory => Created dummy shortcut manager'));
            assert.ok(child.lines.includes('[KeyboardApi] Unlocked'));
            assert.deepEqual(other.store.shortcuts(), settings);
        } finally {
            await other.stop();
        }
    });
});
