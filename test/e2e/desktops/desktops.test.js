'use strict';

// What the X11 desktops other than GNOME do with their own shortcuts, and what lock() meets
// on each of them today: each desktop's real window manager and shortcut daemon, application
// windows, keys typed through XTest.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { DESKTOPS } = require('../../../scripts/x-desktops');
const { useDesktop } = require('../helpers/desktops');
const { startFixture } = require('../helpers/processes');

const TAB = 9;
const RIGHT = 39;
const D = 68;
const L = 76;
const T = 84;
const SUPER = 91;
const F1 = 112;
const F3 = 114;
const CONTROL = 162;
const ALT = 164;

// Each combination bound alone and locked, and on each desktop what lock() meets: the desktop's
// own grab ("BadAccess"), or none, and the combination typed then reaches the callback
// ("delivered"), or does not, since the desktop's grab of a key typed first takes the keyboard
// ("withheld": Cinnamon's grab of Super alone, its menu's key, takes every key typed while Super
// is down). Cinnamon's shortcuts are XInput 2 grabs, which a core grab does not meet. F1 bound
// alone is grabbed with any modifier, so a desktop that holds it with some modifier refuses it
// whole; the module then grabs the states the desktop leaves free, and F1 itself is delivered
// ("BadAccess, delivered"). Super alone is no desktop's core grab. Where the desktop's manager
// frees the desktop's shortcut on a bound combination (Xfce), the lock meets no grab of the
// desktop's there.
const LOCK_OUTCOMES = [
    { combination: 'Alt+Tab', typed: 'alt+Tab', key: TAB, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'BadAccess', kde: 'BadAccess', cinnamon: 'delivered' },
    { combination: 'Ctrl+Alt+T', typed: 'ctrl+alt+t', key: T, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered' },
    { combination: 'Ctrl+Alt+D', typed: 'ctrl+alt+d', key: D, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'BadAccess', kde: 'delivered', cinnamon: 'delivered' },
    { combination: 'Ctrl+Alt+L', typed: 'ctrl+alt+l', key: L, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'BadAccess', kde: 'delivered', cinnamon: 'delivered' },
    { combination: 'Ctrl+Alt+Right', typed: 'ctrl+alt+Right', key: RIGHT, modifierKeys: [CONTROL, ALT],
        xfce: 'delivered', mate: 'BadAccess', kde: 'delivered', cinnamon: 'delivered' },
    { combination: 'Alt+F1', typed: 'alt+F1', key: F1, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'BadAccess', kde: 'delivered', cinnamon: 'delivered' },
    { combination: 'Alt+F3', typed: 'alt+F3', key: F3, modifierKeys: [ALT],
        xfce: 'delivered', mate: 'delivered', kde: 'BadAccess', cinnamon: 'delivered' },
    { combination: 'Super+D', typed: ['keydown', 'super', 'key', 'd', 'keyup', 'super'],
        key: D, modifierKeys: [SUPER],
        xfce: 'delivered', mate: 'delivered', kde: 'BadAccess', cinnamon: 'withheld' },
    { combination: 'F1', typed: 'F1', key: F1, modifierKeys: [],
        xfce: 'BadAccess, delivered', mate: 'BadAccess, delivered', kde: 'BadAccess, delivered',
        cinnamon: 'delivered' },
    { combination: 'Super', typed: 'super', key: SUPER, modifierKeys: [],
        xfce: 'delivered', mate: 'delivered', kde: 'delivered', cinnamon: 'delivered' },
];

// A desktop that takes a key does so at once; this long without an event means none.
const QUIET_MS = 700;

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
                t.after(() => child.stop());
                // lock() waits for the server's answer to every grab, so an error for one is
                // printed before "locked".
                await child.waitForLine('locked');
                assert.equal(child.lines.some(isBadAccess), outcome.startsWith('BadAccess'),
                    child.lines.join('\n'));
                if (outcome.endsWith('delivered')) {
                    await context.type(...[typed].flat());
                    await child.waitForLine(`event {"code":${key},"pressed":false}`);
                } else if (outcome === 'withheld') {
                    await context.type(...[typed].flat());
                    await new Promise((resolve) => setTimeout(resolve, QUIET_MS));
                    assert.ok(!child.lines.some((line) => line.startsWith('event ')), child.lines.join('\n'));
                }
                assert.ok(context.desktop.running(), `${name} stopped:\n${context.desktop.output()}`);
            });
        }
    });
}
