'use strict';

// The keys beyond letters, digits and F1-F12, typed through XTest as a keyboard sends them:
// punctuation, the keypad, Print Screen, the context-menu key, F13-F24, browser and media keys,
// each firing the binding of its Windows code; punctuation by the key's place, as Windows does.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');

const { EventLog, pressAndRelease, quietPeriod } = require('./helpers/events');
const { REPOSITORY } = require('./helpers/processes');
const { useXSession } = require('./helpers/session');

const { Keys, parseBinding } = require(REPOSITORY);

// F12 sits on the same key in every layout these tests switch to.
const x = useXSession({ sentinel: 'F12' });

// The X key codes of the server's keys by XKB's names for their places (AC10: right of L).
function xKeysByPlace(display) {
    const keymap = execFileSync('xkbcomp', ['-xkb', display, '-'], { encoding: 'utf8' });
    return new Map([...keymap.matchAll(/^\s*<(\w+)>\s*=\s*(\d+);/gm)].map((m) => [m[1], m[2]]));
}

// Windows code, and where the key is: its XKB place, or the keysym the US layout gives it.
const KEYS = [
    ...[...'0123456789'].map((digit, i) => ({ code: 96 + i, place: `KP${digit}` })),
    { code: 106, place: 'KPMU' }, { code: 107, place: 'KPAD' }, { code: 109, place: 'KPSU' },
    { code: 110, place: 'KPDL' }, { code: 111, place: 'KPDV' },
    { code: 44, place: 'PRSC' }, { code: 93, place: 'COMP' },
    ...Array.from({ length: 12 }, (_, i) => ({ code: 124 + i, place: `FK${13 + i}` })),
    { code: 186, place: 'AC10' }, { code: 187, place: 'AE12' }, { code: 188, place: 'AB08' },
    { code: 189, place: 'AE11' }, { code: 190, place: 'AB09' }, { code: 191, place: 'AB10' },
    { code: 192, place: 'TLDE' }, { code: 219, place: 'AD11' }, { code: 220, place: 'BKSL' },
    { code: 221, place: 'AD12' }, { code: 222, place: 'AC11' }, { code: 226, place: 'LSGT' },
    { code: 166, keysym: 'XF86Back' }, { code: 167, keysym: 'XF86Forward' },
    { code: 168, keysym: 'XF86Reload' }, { code: 169, place: 'STOP' },
    { code: 170, keysym: 'XF86Search' }, { code: 171, keysym: 'XF86Favorites' },
    { code: 172, keysym: 'XF86HomePage' }, { code: 173, keysym: 'XF86AudioMute' },
    { code: 174, keysym: 'XF86AudioLowerVolume' }, { code: 175, keysym: 'XF86AudioRaiseVolume' },
    { code: 176, keysym: 'XF86AudioNext' }, { code: 177, keysym: 'XF86AudioPrev' },
    { code: 178, keysym: 'XF86AudioStop' }, { code: 179, keysym: 'XF86AudioPlay' },
    { code: 180, keysym: 'XF86Mail' }, { code: 181, keysym: 'XF86AudioMedia' },
    { code: 182, keysym: 'XF86MyComputer' }, { code: 183, keysym: 'XF86Calculator' },
];

function xKeyOf(places, { place, keysym }) {
    const key = place ? places.get(place) : x.keys.keycodes(keysym)[0];
    assert.ok(key && key !== '0', `Xvfb's keyboard has no key for ${place ?? keysym}`);
    return key;
}

describe('every key of the keyboard', () => {
    test('each key fires the binding of its Windows code, alone and with Control, and the lock takes all of them', async (t) => {
        const manager = x.openManager(t);
        const places = xKeysByPlace(x.display);
        const logs = KEYS.map(({ code }) => new EventLog(`key ${code}`));
        const withControl = KEYS.map(({ code }) => new EventLog(`Ctrl+${code}`));
        KEYS.forEach(({ code }, i) => {
            manager.bind({ key: code }, logs[i].callback);
            manager.bind({ key: code, modifierKeys: [162] }, withControl[i].callback);
        });
        assert.deepEqual(manager.io.lock(), [], 'a key the lock could not take');

        const mark = x.mark();
        for (const [i, key] of KEYS.entries()) {
            const xKey = xKeyOf(places, key);
            await x.keys.tap(xKey);
            assert.deepEqual(await logs[i].waitFor(2), pressAndRelease(key.code), `key ${key.code}`);
            await x.keys.holding(['Control_L'], () => x.keys.tap(xKey));
            assert.deepEqual(await withControl[i].waitFor(2), pressAndRelease(key.code),
                `Ctrl+key ${key.code}`);
        }
        // Control itself is not grabbed: the window sees it go down, and nothing else.
        const received = await x.keysReceivedSince(mark);
        assert.deepEqual([...new Set(received)], ['Control_L'], 'what the window got');
        await quietPeriod();
        assert.deepEqual(logs.map((log) => log.events.length), KEYS.map(() => 2));
    });

    test('with Num Lock on, the keypad keys keep their codes', async (t) => {
        const manager = x.openManager(t);
        const places = xKeysByPlace(x.display);
        const zero = new EventLog('keypad 0');
        const decimal = new EventLog('keypad decimal');
        manager.bind({ key: 96 }, zero.callback);
        manager.bind({ key: 110 }, decimal.callback);
        manager.io.lock();
        await x.keys.tap('Num_Lock');
        t.after(() => x.keys.tap('Num_Lock'));
        await x.keys.tap(places.get('KP0'), places.get('KPDL'));
        assert.deepEqual(await zero.waitFor(2), pressAndRelease(96));
        assert.deepEqual(await decimal.waitFor(2), pressAndRelease(110));
    });

    test('Print (42) keeps the Print Screen key as before, and Print Screen (44) has it where 42 is not bound', async (t) => {
        const places = xKeysByPlace(x.display);
        const first = x.openManager(t);
        const printScreen = new EventLog('Print Screen');
        first.bind({ key: 44 }, printScreen.callback);
        first.io.lock();
        await x.keys.tap(places.get('PRSC'));
        assert.deepEqual(await printScreen.waitFor(2), pressAndRelease(44));
        first.close();

        const second = x.openManager(t);
        const print = new EventLog('Print');
        const shadowed = new EventLog('Print Screen beside Print');
        second.bind({ key: 42 }, print.callback);
        second.bind({ key: 44 }, shadowed.callback);
        second.io.lock();
        await x.keys.tap(places.get('PRSC'));
        assert.deepEqual(await print.waitFor(2), pressAndRelease(42));
        await quietPeriod();
        assert.deepEqual(shadowed.events, []);
    });

    test('the bindings parseBinding reads fire for the keys they name', async (t) => {
        const manager = x.openManager(t);
        const cases = [
            { accelerator: 'CommandOrControl+/', keys: ['Control_L'], key: 'slash' },
            { accelerator: 'Ctrl+Plus', keys: ['Control_L', 'Shift_L'], key: 'equal' },
            { accelerator: 'Alt+Numpad5', keys: ['Alt_L'], key: 'KP_Begin' },
            { accelerator: 'MediaPlayPause', keys: [], key: 'XF86AudioPlay' },
        ];
        const logs = cases.map(({ accelerator }) => new EventLog(accelerator));
        cases.forEach(({ accelerator }, i) => manager.bind(parseBinding(accelerator), logs[i].callback));
        manager.io.lock();
        for (const [i, { keys, key }] of cases.entries()) {
            await x.keys.holding(keys, () => x.keys.tap(x.keys.keycodes(key)[0]));
            const { key: code } = parseBinding(cases[i].accelerator);
            assert.deepEqual(await logs[i].waitFor(2), pressAndRelease(code), cases[i].accelerator);
        }
        assert.equal(parseBinding('Alt+Numpad5').key, Keys.Numpad5);
    });

    const layouts = [
        // QWERTZ: ö right of L, ü right of P, ß right of 0: still 186, 219 and 189.
        { layout: 'de', keys: [{ code: 186, keysym: 'odiaeresis' }, { code: 219, keysym: 'udiaeresis' },
            { code: 189, keysym: 'ssharp' }] },
        // AZERTY: the semicolon sits where the US layout has the comma, and ù right of M.
        { layout: 'fr', keys: [{ code: 188, keysym: 'semicolon' }, { code: 222, keysym: 'ugrave' }] },
    ];
    for (const { layout, keys } of layouts) {
        test(`under the ${layout} layout, punctuation codes go by the key's place on the US layout`, async (t) => {
            const manager = x.openManager(t);
            await x.run('setxkbmap', '-display', x.display, layout);
            t.after(() => x.run('setxkbmap', '-display', x.display, 'us'));
            await x.settle();
            const logs = keys.map(({ code }) => new EventLog(`${layout} ${code}`));
            keys.forEach(({ code }, i) => manager.bind({ key: code }, logs[i].callback));
            manager.io.lock();
            await x.untilRefusedToAnotherClient(keys.map(({ keysym }) => keysym));
            for (const [i, { code, keysym }] of keys.entries()) {
                await x.keys.tap(x.keys.keycodes(keysym)[0]);
                assert.deepEqual(await logs[i].waitFor(2), pressAndRelease(code), keysym);
            }
        });
    }
});
