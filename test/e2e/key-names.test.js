'use strict';

// Keys (the key codes by KeyboardEvent.code's names) and parseBinding(), which reads Electron
// accelerators and KeyboardEvent.code names into binding descriptors.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const fs = require('node:fs');
const path = require('node:path');

const { REPOSITORY } = require('./helpers/processes');

const { Keys, parseBinding } = require(REPOSITORY);

const SHIFT = 160;
const CONTROL = 162;
const ALT = 164;
const ALT_GR = 165;
const SUPER = 91;

describe('key names', () => {
    test('Keys names every code, each once, as KeyboardEvent.code does, and cannot be changed', () => {
        const cases = [
            ['KeyA', 65], ['KeyZ', 90], ['Digit0', 48], ['Digit9', 57], ['F1', 112], ['F12', 123],
            ['F13', 124], ['F24', 135], ['Numpad0', 96], ['Numpad9', 105], ['NumpadMultiply', 106],
            ['NumpadAdd', 107], ['NumpadSubtract', 109], ['NumpadDecimal', 110],
            ['NumpadDivide', 111], ['PrintScreen', 44], ['Print', 42], ['ContextMenu', 93],
            ['Semicolon', 186], ['Equal', 187], ['Comma', 188], ['Minus', 189], ['Period', 190],
            ['Slash', 191], ['Backquote', 192], ['BracketLeft', 219], ['Backslash', 220],
            ['BracketRight', 221], ['Quote', 222], ['Oem8', 223], ['IntlBackslash', 226],
            ['ShiftLeft', 160], ['ShiftRight', 161], ['ControlLeft', 162], ['ControlRight', 163],
            ['AltLeft', 164], ['AltRight', 165], ['MetaLeft', 91], ['MetaRight', 92],
            ['MediaPlayPause', 179], ['AudioVolumeUp', 175], ['BrowserBack', 166], ['LaunchApp2', 183],
            ['Enter', 13], ['Escape', 27], ['Space', 32], ['ArrowDown', 40], ['Delete', 46],
        ];
        for (const [name, code] of cases) {
            assert.equal(Keys[name], code, name);
        }
        const codes = Object.values(Keys);
        assert.equal(new Set(codes).size, codes.length, 'two names for one code');
        assert.ok(Object.isFrozen(Keys));
    });

    test('the types declare Keys as it is', () => {
        const types = fs.readFileSync(path.join(REPOSITORY, 'index.d.ts'), 'utf8');
        const block = /export declare const Keys: \{([^}]*)\};/.exec(types)[1];
        const declared = Object.fromEntries(
            [...block.matchAll(/readonly (\w+): (\d+);/g)].map(([, name, code]) => [name, Number(code)]));
        assert.deepEqual(declared, { ...Keys });
    });

    const accepted = [
        // Electron's accelerators.
        ['CommandOrControl+Shift+K', 75, [SHIFT, CONTROL]],
        ['CmdOrCtrl+K', 75, [CONTROL]],
        ['Ctrl+Alt+Delete', 46, [CONTROL, ALT]],
        ['Control+F4', 115, [CONTROL]],
        ['Alt+F4', 115, [ALT]],
        ['Option+Tab', 9, [ALT]],
        ['AltGr+E', 69, [ALT_GR]],
        ['Super+L', 76, [SUPER]],
        ['Command+Space', 32, [SUPER]],
        ['Meta+Up', 38, [SUPER]],
        ['Shift+Return', 13, [SHIFT]],
        ['Ctrl+Enter', 13, [CONTROL]],
        ['Esc', 27, []],
        ['PrintScreen', 44, []],
        ['MediaPlayPause', 179, []],
        ['VolumeUp', 175, []],
        ['MediaPreviousTrack', 177, []],
        ['F13', 124, []],
        ['F24', 135, []],
        ['num0', 96, []],
        ['numadd', 107, []],
        ['numdec', 110, []],
        ['Ctrl+,', 188, [CONTROL]],
        ['Ctrl+=', 187, [CONTROL]],
        ['Ctrl+/', 191, [CONTROL]],
        ['Ctrl+[', 219, [CONTROL]],
        ['Ctrl+]', 221, [CONTROL]],
        ['Ctrl+\\', 220, [CONTROL]],
        ["Ctrl+'", 222, [CONTROL]],
        ['Ctrl+`', 192, [CONTROL]],
        ['Ctrl+;', 186, [CONTROL]],
        ['Ctrl+-', 189, [CONTROL]],
        ['Ctrl+.', 190, [CONTROL]],
        // Characters the US layout types with Shift, and the '+' key, are their keys with Shift.
        ['CommandOrControl+Plus', 187, [SHIFT, CONTROL]],
        ['Ctrl++', 187, [SHIFT, CONTROL]],
        ['Ctrl+?', 191, [SHIFT, CONTROL]],
        ['Alt+!', 49, [SHIFT, ALT]],
        ['Ctrl+)', 48, [SHIFT, CONTROL]],
        ['Shift+?', 191, [SHIFT]],
        // Any case, spaces around the parts.
        ['ctrl + shift + k', 75, [SHIFT, CONTROL]],
        ['SHIFT+F1', 112, [SHIFT]],
        // KeyboardEvent.code names, alone and after modifiers, left and right ones too.
        ['KeyK', 75, []],
        ['Numpad1', 97, []],
        ['ControlLeft+KeyK', 75, [CONTROL]],
        ['ControlRight+ShiftRight+Digit1', 49, [161, 163]],
        ['Ctrl+NumpadAdd', 107, [CONTROL]],
        ['Alt+BracketLeft', 219, [ALT]],
    ];
    for (const [text, key, modifierKeys] of accepted) {
        test(`parseBinding('${text}') is key ${key} with [${modifierKeys}]`, () => {
            assert.deepEqual(parseBinding(text), { key, modifierKeys });
        });
    }

    const refused = [
        ['', /takes an accelerator/],
        ['   ', /takes an accelerator/],
        ['Ctrl+', /'' in 'Ctrl\+' is no key name/],
        ['Ctrl+Hyper', /'Hyper' in 'Ctrl\+Hyper' is no key name/],
        ['Hyper+K', /'Hyper' in 'Hyper\+K' is no modifier/],
        ['K+Ctrl', /'K' in 'K\+Ctrl' is no modifier/],
        ['Ctrl+Control+K', /repeats a modifier/],
        ['Shift+ShiftLeft', /names its key among its modifiers/],
        ['F25', /'F25' in 'F25' is no key name/],
    ];
    for (const [text, message] of refused) {
        test(`parseBinding('${text}') throws a TypeError`, () => {
            assert.throws(() => parseBinding(text), (error) => error instanceof TypeError && message.test(error.message));
        });
    }
    test('parseBinding refuses what is no string', () => {
        for (const value of [undefined, null, 75, {}, ['Ctrl+K']]) {
            assert.throws(() => parseBinding(value), TypeError);
        }
    });
});
