#include "keys/KeyChords.h"

#include "keys/KeyCodes.h"
#include "keys/ModifierMasks.h"

#include <X11/X.h>

namespace korva::platform::Linux {

namespace {

// Upper- to lower-case for the Latin-1 letters, the only keysyms a binding's key maps to that
// have case.
unsigned long lowerKeysym(unsigned long keysym) {
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= 0xc0 && keysym <= 0xde && keysym != 0xd7)) {
        return keysym + 0x20;
    }
    return keysym;
}

} // namespace

std::optional<KeyChord> chordOf(const KeyCombination& combination) {
    const unsigned int mask = modifierMaskOf(combination.ModifierKeyCodes());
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

std::set<unsigned int> modifierKeyCodesOf(const KeyChord& chord) {
    std::set<unsigned int> keys;
    const bool held[] = {chord.shift, chord.control, chord.alt, chord.super};
    for (size_t index = 0; index < modifierKeys.size(); ++index) {
        if (held[index]) {
            keys.insert(modifierKeys[index].left);
        }
    }
    return keys;
}

bool typedBefore(const KeyChord& key, const KeyChord& chord) {
    if (key.shift || key.control || key.alt || key.super) {
        return false;
    }
    const bool held[] = {chord.shift, chord.control, chord.alt, chord.super};
    for (size_t index = 0; index < modifierKeys.size(); ++index) {
        if (held[index] && (key.keysym == keySymForKeyCode(modifierKeys[index].left) ||
                            key.keysym == keySymForKeyCode(modifierKeys[index].right))) {
            return true;
        }
    }
    return false;
}

bool sameChord(const KeyChord& left, const KeyChord& right) {
    return lowerKeysym(left.keysym) == lowerKeysym(right.keysym) && left.shift == right.shift &&
           left.control == right.control && left.alt == right.alt && left.super == right.super;
}

} // namespace korva::platform::Linux
