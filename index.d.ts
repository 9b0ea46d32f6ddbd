/** A key plus the modifier keys held with it, in Windows virtual-key numbering. */
export interface KeyBinding {
    /** The main key, e.g. 65 for A or 112 for F1. */
    key: number;
    /**
     * Modifier keys that must be held: 160/161 left/right Shift, 162/163 Control,
     * 164/165 Alt, 91/92 Super. Order and repetitions do not matter.
     */
    modifierKeys?: readonly number[];
}

/** One press or release of a bound combination. */
export interface KeyEvent {
    /** The `key` of the binding that fired. */
    code: number;
    /** true when the key went down, false when it went up. */
    pressed: boolean;
}

export class IOManager {
    /** Opens a connection to the X display named by DISPLAY; throws when there is none. */
    constructor();
    /** Grabs every bound combination and switches the desktop's own shortcuts off. */
    lock(): void;
    /** Releases the grabs and gives the desktop its shortcuts back. */
    unlock(): void;
    /** Registers a combination; while locked it is grabbed at once. */
    bind(binding: KeyBinding, callback: (event: KeyEvent) => void): void;
    /** Removes a combination; while locked its grab is released. */
    unbind(binding: KeyBinding): void;
}
