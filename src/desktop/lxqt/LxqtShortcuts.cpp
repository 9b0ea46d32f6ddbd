#include "desktop/lxqt/LxqtShortcuts.h"

#include "system/x11/KeysymNames.h"

#include <algorithm>

namespace korva::platform::Linux {

const LxqtShortcuts lxqtShortcuts;

namespace {

bool applyModifier(const std::string& modifier, KeyChord& chord) {
    if (modifier == "Shift") {
        chord.shift = true;
    } else if (modifier == "Control") {
        chord.control = true;
    } else if (modifier == "Alt") {
        chord.alt = true;
    } else if (modifier == "Meta") {
        chord.super = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::optional<KeyChord> parseLxqtShortcut(const std::string& shortcut) {
    KeyChord chord;
    size_t position = 0;
    // The key itself may be '+' (written "plus"): the last '+' with something after it ends
    // the modifiers.
    for (size_t plus = shortcut.find('+'); plus != std::string::npos && plus + 1 < shortcut.size();
         plus = shortcut.find('+', position)) {
        if (!applyModifier(shortcut.substr(position, plus - position), chord)) {
            return std::nullopt;
        }
        position = plus + 1;
    }
    const std::string name = shortcut.substr(position);
    chord.keysym = name.empty() ? 0 : keysymFromName(name);
    if (chord.keysym == 0) {
        return std::nullopt;
    }
    return chord;
}

bool LxqtShortcuts::isUsableKey(const std::string& key) const {
    return !key.empty() &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<KeyChord> LxqtShortcuts::chordOf(const std::string& /*key*/,
                                               const std::string& value) const {
    return parseLxqtShortcut(value);
}

} // namespace korva::platform::Linux
