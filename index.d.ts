/** A key plus the modifier keys held with it, in Windows virtual-key numbering (see Keys). */
export interface KeyBinding {
    /** The main key, e.g. 65 for A or 112 for F1. */
    key: number;
    /**
     * Modifier keys that must be held: 160/161 left/right Shift, 162/163 Control,
     * 164/165 Alt, 91/92 Super. Order and repetitions do not matter; left and right differ.
     * Left out or undefined: none. Any array-like that Array.isArray accepts (a Proxy too).
     */
    modifierKeys?: readonly number[] | undefined;
}

/** One press or release of a bound combination. */
export interface KeyEvent {
    /** The `key` of the binding that fired. */
    code: number;
    /** true when the key went down, false when it went up. */
    pressed: boolean;
}

/** Why a lock could not take a combination. */
export type UntakenReason =
    /** No key of the keyboard produces the key (or the portal takes no shortcut of it). */
    | 'no-key'
    /** Another X client holds the key so, often the desktop's window manager. */
    | 'another-client'
    /** The desktop keeps the key for a shortcut of its own (KDE under the portal). */
    | 'desktop';

/** A bound combination that lock(), or bind() while locked, could not take. */
export interface UntakenBinding {
    key: number;
    /** The modifier keys, ascending. */
    modifierKeys: number[];
    reason: UntakenReason;
    /** The diagnostic line printed for it. */
    message: string;
}

export class IOManager {
    /** Opens a connection to the X display named by DISPLAY; throws when there is none. */
    constructor();
    /**
     * Grabs every bound combination and switches the desktop's own shortcuts off (Alt+Tab,
     * Super, window switching) until unlock(). Returns the combinations it could not take,
     * [] when it took all of them or was locked already.
     */
    lock(): UntakenBinding[];
    /** Releases the grabs and gives the desktop its shortcuts back. */
    unlock(): void;
    /**
     * Registers a combination; while locked it is grabbed at once, and what is returned says
     * whether it could not be (unlocked: always []). A callback that throws ends the process,
     * as an uncaught exception does.
     */
    bind(binding: KeyBinding, callback: (event: KeyEvent) => void): UntakenBinding[];
    /** Removes a combination; while locked its grab is released. */
    unbind(binding: KeyBinding): void;
}

/**
 * Where the module's diagnostic lines go, for the whole process: a function gets each line
 * (without its newline, on the JavaScript thread, soon after the call that printed it), a
 * stream gets it with its newline, null drops them, undefined gives them back to standard
 * output (where they go before any call).
 */
export function setDiagnostics(
    target: ((line: string) => void) | { write(text: string): unknown } | null | undefined,
): void;

/** The key codes by the names KeyboardEvent.code gives the keys (Oem8: 223, which has none). */
export declare const Keys: {
    readonly Backspace: 8; readonly Tab: 9; readonly Clear: 12; readonly Enter: 13;
    readonly Pause: 19; readonly CapsLock: 20; readonly Escape: 27; readonly Space: 32;
    readonly PageUp: 33; readonly PageDown: 34; readonly End: 35; readonly Home: 36;
    readonly ArrowLeft: 37; readonly ArrowUp: 38; readonly ArrowRight: 39; readonly ArrowDown: 40;
    readonly Select: 41; readonly Print: 42; readonly Execute: 43; readonly PrintScreen: 44;
    readonly Insert: 45; readonly Delete: 46; readonly Help: 47; readonly Digit0: 48;
    readonly Digit1: 49; readonly Digit2: 50; readonly Digit3: 51; readonly Digit4: 52;
    readonly Digit5: 53; readonly Digit6: 54; readonly Digit7: 55; readonly Digit8: 56;
    readonly Digit9: 57; readonly KeyA: 65; readonly KeyB: 66; readonly KeyC: 67; readonly KeyD: 68;
    readonly KeyE: 69; readonly KeyF: 70; readonly KeyG: 71; readonly KeyH: 72; readonly KeyI: 73;
    readonly KeyJ: 74; readonly KeyK: 75; readonly KeyL: 76; readonly KeyM: 77; readonly KeyN: 78;
    readonly KeyO: 79; readonly KeyP: 80; readonly KeyQ: 81; readonly KeyR: 82; readonly KeyS: 83;
    readonly KeyT: 84; readonly KeyU: 85; readonly KeyV: 86; readonly KeyW: 87; readonly KeyX: 88;
    readonly KeyY: 89; readonly KeyZ: 90; readonly MetaLeft: 91; readonly MetaRight: 92;
    readonly ContextMenu: 93; readonly Numpad0: 96; readonly Numpad1: 97; readonly Numpad2: 98;
    readonly Numpad3: 99; readonly Numpad4: 100; readonly Numpad5: 101; readonly Numpad6: 102;
    readonly Numpad7: 103; readonly Numpad8: 104; readonly Numpad9: 105;
    readonly NumpadMultiply: 106; readonly NumpadAdd: 107; readonly NumpadSeparator: 108;
    readonly NumpadSubtract: 109; readonly NumpadDecimal: 110; readonly NumpadDivide: 111;
    readonly F1: 112; readonly F2: 113; readonly F3: 114; readonly F4: 115; readonly F5: 116;
    readonly F6: 117; readonly F7: 118; readonly F8: 119; readonly F9: 120; readonly F10: 121;
    readonly F11: 122; readonly F12: 123; readonly F13: 124; readonly F14: 125; readonly F15: 126;
    readonly F16: 127; readonly F17: 128; readonly F18: 129; readonly F19: 130; readonly F20: 131;
    readonly F21: 132; readonly F22: 133; readonly F23: 134; readonly F24: 135;
    readonly NumLock: 144; readonly ScrollLock: 145; readonly ShiftLeft: 160;
    readonly ShiftRight: 161; readonly ControlLeft: 162; readonly ControlRight: 163;
    readonly AltLeft: 164; readonly AltRight: 165; readonly BrowserBack: 166;
    readonly BrowserForward: 167; readonly BrowserRefresh: 168; readonly BrowserStop: 169;
    readonly BrowserSearch: 170; readonly BrowserFavorites: 171; readonly BrowserHome: 172;
    readonly AudioVolumeMute: 173; readonly AudioVolumeDown: 174; readonly AudioVolumeUp: 175;
    readonly MediaTrackNext: 176; readonly MediaTrackPrevious: 177; readonly MediaStop: 178;
    readonly MediaPlayPause: 179; readonly LaunchMail: 180; readonly MediaSelect: 181;
    readonly LaunchApp1: 182; readonly LaunchApp2: 183; readonly Semicolon: 186;
    readonly Equal: 187; readonly Comma: 188; readonly Minus: 189; readonly Period: 190;
    readonly Slash: 191; readonly Backquote: 192; readonly BracketLeft: 219;
    readonly Backslash: 220; readonly BracketRight: 221; readonly Quote: 222; readonly Oem8: 223;
    readonly IntlBackslash: 226;
};

/**
 * Reads an Electron accelerator ("CommandOrControl+Shift+K", "Alt+F4", "Ctrl+Plus") or a
 * KeyboardEvent.code ("Numpad1", "ControlLeft+KeyK") into a binding. Modifiers are the left
 * keys; CommandOrControl is Control, Command and Super the Super key. Throws a TypeError for a
 * name it does not know.
 */
export function parseBinding(accelerator: string): { key: number; modifierKeys: number[] };
