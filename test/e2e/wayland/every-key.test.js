'use strict';

// The keys beyond letters, digits and F1-F12 through the portal engine on a real KWin: each,
// typed through KWin's fake input, fires the binding of its Windows code.

const { after, before, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { startKwinSession } = require('../../../scripts/kwin-session');
const { lockedPortalClient } = require('../helpers/portal-client');

const CONTROL_LEFT = 162;
const PRESS_AND_RELEASE = [true, false];

// Windows code and the key typed (by the keysym name the US layout gives it; LSGT, the ISO key
// beside left Shift, by XKB's name for its place). The keypad's digits
// and decimal point are theirs with Num Lock on, as on Windows. F13-F24 are not here: KWin's
// default keymap gives those keys XF86Tools, XF86Launch5 and the like, which no F13 shortcut
// matches (the X11 engine finds them by their place).
const NUM_LOCK = new Set(['KP_0', 'KP_9', 'KP_Decimal']);
const KEYS = [
    [186, 'semicolon'], [187, 'equal'], [188, 'comma'], [189, 'minus'], [190, 'period'],
    [191, 'slash'], [192, 'grave'], [219, 'bracketleft'], [220, 'backslash'],
    [221, 'bracketright'], [222, 'apostrophe'], [226, 'LSGT'],
    [96, 'KP_0'], [105, 'KP_9'], [106, 'KP_Multiply'], [107, 'KP_Add'], [109, 'KP_Subtract'],
    [110, 'KP_Decimal'], [111, 'KP_Divide'],
    [44, 'Print'], [93, 'Menu'],
    [166, 'XF86Back'], [167, 'XF86Forward'], [168, 'XF86Reload'], [170, 'XF86Search'],
    [171, 'XF86Favorites'], [172, 'XF86HomePage'], [173, 'XF86AudioMute'],
    [174, 'XF86AudioLowerVolume'], [175, 'XF86AudioRaiseVolume'], [176, 'XF86AudioNext'],
    [177, 'XF86AudioPrev'], [178, 'XF86AudioStop'], [179, 'XF86AudioPlay'], [180, 'XF86Mail'],
    [181, 'XF86AudioMedia'], [182, 'XF86MyComputer'], [183, 'XF86Calculator'],
];

let session;
before(async () => {
    session = await startKwinSession();
});
after(async () => {
    await session?.stop();
});

describe('every key of the keyboard through the portal', () => {
    for (const [code, key] of KEYS) {
        test(`key ${code} (${key}) alone and with Control`, async (t) => {
            const client = await lockedPortalClient(t, session, `${code}`, `${code}+${CONTROL_LEFT}`);
            if (NUM_LOCK.has(key)) {
                await session.tap('Num_Lock');
                t.after(() => session.tap('Num_Lock'));
            }
            await session.tap(key);
            const alone = await client.waitForEvents(2, code);
            assert.deepEqual(alone.map((event) => event.pressed), PRESS_AND_RELEASE);
            await session.tap('Control_L', key);
            const both = await client.waitForEvents(4, code);
            assert.deepEqual(both.map((event) => event.pressed), [...PRESS_AND_RELEASE, ...PRESS_AND_RELEASE]);
        });
    }
});
