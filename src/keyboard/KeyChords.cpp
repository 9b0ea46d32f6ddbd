/*
 * Translates a bound combination into the keysym and four modifier flags by which desktop
 * shortcuts are compared.
 */
#include "keyboard/KeyChords.h"

#include "keyboard/KeyCodes.h"
#include "keyboard/ModifierKeys.h"

#include <X11/X.h>

namespace korva::platform::Linux {

std::optional<KeyChord> chordOf(const KeyCombination& combination) {
    // Comes before the key is looked up, so that a wrong modifier throws even when the key has no
    // keysym.
    const unsigned int mask = ModifierKeys::maskOf(combination.ModifierKeyCodes());
    const KeySym keysym = keySymForKeyCode(combination.KeyCode());
    if (keysym == 0) {
        return std::nullopt;
    }
    KeyChord chord;
    chord.keysym = keysym;
    chord.shift = (mask & ShiftMask) != 0;
    chord.control = (mask & ControlMask) != 0;
    chord.alt = (mask & Mod1Mask) != 0;
    chord.super = (mask & Mod4Mask) != 0;
    return chord;
}

} // namespace korva::platform::Linux
