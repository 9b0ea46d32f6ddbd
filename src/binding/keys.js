'use strict';

// Names for the module's key codes (Windows virtual-key numbers), as KeyboardEvent.code names
// the keys, and parseBinding(), which reads an Electron accelerator ("CommandOrControl+Shift+K")
// or a KeyboardEvent.code ("Numpad1") into a binding descriptor.

const named = {
    Backspace: 8, Tab: 9, Clear: 12, Enter: 13, Pause: 19, CapsLock: 20, Escape: 27, Space: 32,
    PageUp: 33, PageDown: 34, End: 35, Home: 36,
    ArrowLeft: 37, ArrowUp: 38, ArrowRight: 39, ArrowDown: 40,
    Select: 41, Print: 42, Execute: 43, PrintScreen: 44, Insert: 45, Delete: 46, Help: 47,
    MetaLeft: 91, MetaRight: 92, ContextMenu: 93,
    NumpadMultiply: 106, NumpadAdd: 107, NumpadSeparator: 108, NumpadSubtract: 109,
    NumpadDecimal: 110, NumpadDivide: 111,
    NumLock: 144, ScrollLock: 145,
    ShiftLeft: 160, ShiftRight: 161, ControlLeft: 162, ControlRight: 163, AltLeft: 164, AltRight: 165,
    BrowserBack: 166, BrowserForward: 167, BrowserRefresh: 168, BrowserStop: 169,
    BrowserSearch: 170, BrowserFavorites: 171, BrowserHome: 172,
    AudioVolumeMute: 173, AudioVolumeDown: 174, AudioVolumeUp: 175,
    MediaTrackNext: 176, MediaTrackPrevious: 177, MediaStop: 178, MediaPlayPause: 179,
    LaunchMail: 180, MediaSelect: 181, LaunchApp1: 182, LaunchApp2: 183,
    Semicolon: 186, Equal: 187, Comma: 188, Minus: 189, Period: 190, Slash: 191, Backquote: 192,
    BracketLeft: 219, Backslash: 220, BracketRight: 221, Quote: 222, Oem8: 223,
    IntlBackslash: 226,
};
for (let digit = 0; digit <= 9; digit++) {
    named[`Digit${digit}`] = 48 + digit;
    named[`Numpad${digit}`] = 96 + digit;
}
for (let letter = 0; letter < 26; letter++) {
    named[`Key${String.fromCharCode(65 + letter)}`] = 65 + letter;
}
for (let f = 1; f <= 24; f++) {
    named[`F${f}`] = 111 + f;
}

const Keys = Object.freeze(Object.fromEntries(Object.entries(named).sort(([, a], [, b]) => a - b)));

// Electron's modifier names, lower case, and the (left) modifier key each stands for. On Linux,
// Command and Super are the Super key, as Electron has them; CommandOrControl is Control.
const MODIFIERS = new Map([
    ['commandorcontrol', Keys.ControlLeft], ['cmdorctrl', Keys.ControlLeft],
    ['control', Keys.ControlLeft], ['ctrl', Keys.ControlLeft],
    ['alt', Keys.AltLeft], ['option', Keys.AltLeft], ['altgr', Keys.AltRight],
    ['shift', Keys.ShiftLeft],
    ['command', Keys.MetaLeft], ['cmd', Keys.MetaLeft], ['super', Keys.MetaLeft], ['meta', Keys.MetaLeft],
]);

// Electron's key names and characters, lower case. A shifted character ("!", "?") is the key
// that types it on the US layout, with Shift.
const ELECTRON_KEYS = new Map([
    ['plus', [Keys.Equal, true]], ['space', [Keys.Space]], ['tab', [Keys.Tab]],
    ['capslock', [Keys.CapsLock]], ['numlock', [Keys.NumLock]], ['scrolllock', [Keys.ScrollLock]],
    ['backspace', [Keys.Backspace]], ['delete', [Keys.Delete]], ['insert', [Keys.Insert]],
    ['return', [Keys.Enter]], ['enter', [Keys.Enter]],
    ['up', [Keys.ArrowUp]], ['down', [Keys.ArrowDown]], ['left', [Keys.ArrowLeft]], ['right', [Keys.ArrowRight]],
    ['home', [Keys.Home]], ['end', [Keys.End]], ['pageup', [Keys.PageUp]], ['pagedown', [Keys.PageDown]],
    ['escape', [Keys.Escape]], ['esc', [Keys.Escape]],
    ['volumeup', [Keys.AudioVolumeUp]], ['volumedown', [Keys.AudioVolumeDown]],
    ['volumemute', [Keys.AudioVolumeMute]],
    ['medianexttrack', [Keys.MediaTrackNext]], ['mediaprevioustrack', [Keys.MediaTrackPrevious]],
    ['mediastop', [Keys.MediaStop]], ['mediaplaypause', [Keys.MediaPlayPause]],
    ['printscreen', [Keys.PrintScreen]],
    ['numdec', [Keys.NumpadDecimal]], ['numadd', [Keys.NumpadAdd]], ['numsub', [Keys.NumpadSubtract]],
    ['nummult', [Keys.NumpadMultiply]], ['numdiv', [Keys.NumpadDivide]],
    [';', [Keys.Semicolon]], [':', [Keys.Semicolon, true]], ['=', [Keys.Equal]],
    [',', [Keys.Comma]], ['<', [Keys.Comma, true]], ['-', [Keys.Minus]], ['_', [Keys.Minus, true]],
    ['.', [Keys.Period]], ['>', [Keys.Period, true]], ['/', [Keys.Slash]], ['?', [Keys.Slash, true]],
    ['`', [Keys.Backquote]], ['~', [Keys.Backquote, true]], ['[', [Keys.BracketLeft]],
    ['{', [Keys.BracketLeft, true]], ['\\', [Keys.Backslash]], ['|', [Keys.Backslash, true]],
    [']', [Keys.BracketRight]], ['}', [Keys.BracketRight, true]], ["'", [Keys.Quote]],
    ['"', [Keys.Quote, true]],
    ...[...')!@#$%^&*('].map((character, digit) => [character, [Keys.Digit0 + digit, true]]),
]);
for (let digit = 0; digit <= 9; digit++) {
    ELECTRON_KEYS.set(String(digit), [Keys.Digit0 + digit]);
    ELECTRON_KEYS.set(`num${digit}`, [Keys.Numpad0 + digit]);
}
for (let letter = 0; letter < 26; letter++) {
    ELECTRON_KEYS.set(String.fromCharCode(97 + letter), [Keys.KeyA + letter]);
}
for (let f = 1; f <= 24; f++) {
    ELECTRON_KEYS.set(`f${f}`, [Keys.F1 + f - 1]);
}
// KeyboardEvent.code names, in any case, after Electron's own ("Delete" is both).
const CODE_NAMES = new Map(Object.entries(Keys).map(([name, code]) => [name.toLowerCase(), code]));

function keyOf(part, text) {
    const lower = part.toLowerCase();
    if (ELECTRON_KEYS.has(lower)) {
        const [key, shifted = false] = ELECTRON_KEYS.get(lower);
        return { key, shifted };
    }
    if (CODE_NAMES.has(lower)) {
        return { key: CODE_NAMES.get(lower), shifted: false };
    }
    throw new TypeError(`parseBinding: '${part}' in '${text}' is no key name`);
}

// "Ctrl+Shift+K", "CommandOrControl+Plus", "Alt+F4", "MediaPlayPause", "Numpad1",
// "ControlLeft+KeyK": the modifiers, then one key, joined by '+' (a '+' key is "Plus").
function parseBinding(text) {
    if (typeof text !== 'string' || text.trim() === '') {
        throw new TypeError('parseBinding takes an accelerator or a KeyboardEvent.code, as a string');
    }
    // A trailing "++" is the '+' key, as Electron reads "Ctrl++".
    const parts = text.replace(/\+\+$/, '+Plus').split('+').map((part) => part.trim());
    const modifierKeys = new Set();
    for (const part of parts.slice(0, -1)) {
        const lower = part.toLowerCase();
        const modifier = MODIFIERS.get(lower) ?? (/^(shift|control|alt|meta)(left|right)$/.test(lower)
            ? CODE_NAMES.get(lower) : undefined);
        if (modifier === undefined) {
            throw new TypeError(`parseBinding: '${part}' in '${text}' is no modifier`);
        }
        if (modifierKeys.has(modifier)) {
            throw new TypeError(`parseBinding: '${part}' in '${text}' repeats a modifier`);
        }
        modifierKeys.add(modifier);
    }
    const { key, shifted } = keyOf(parts[parts.length - 1], text);
    if (shifted) {
        modifierKeys.add(Keys.ShiftLeft);
    }
    if (modifierKeys.has(key)) {
        throw new TypeError(`parseBinding: '${text}' names its key among its modifiers`);
    }
    return { key, modifierKeys: [...modifierKeys].sort((a, b) => a - b) };
}

module.exports = { Keys, parseBinding };
