#include "desktop/openbox/OpenboxKey.h"

#include "system/x11/KeysymNames.h"

#include <strings.h>

namespace korva::platform::Linux {

namespace {

bool isNamed(const std::string& modifier, const char* letter, const char* name) {
    return strcasecmp(modifier.c_str(), letter) == 0 || strcasecmp(modifier.c_str(), name) == 0;
}

// Openbox's own names; Alt is Mod1 and Super Mod4 on the keymaps it is run with.
bool applyModifier(const std::string& modifier, KeyChord& chord) {
    if (isNamed(modifier, "S", "Shift")) {
        chord.shift = true;
    } else if (isNamed(modifier, "C", "Control")) {
        chord.control = true;
    } else if (isNamed(modifier, "A", "Alt") || strcasecmp(modifier.c_str(), "Mod1") == 0) {
        chord.alt = true;
    } else if (isNamed(modifier, "W", "Super") || strcasecmp(modifier.c_str(), "Mod4") == 0) {
        chord.super = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::optional<KeyChord> parseOpenboxKey(const std::string& key) {
    const size_t begin = key.find_first_not_of(" \t\n");
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    const std::string first = key.substr(begin, key.find_first_of(" \t\n", begin) - begin);
    KeyChord chord;
    size_t position = 0;
    // The key itself may be '-' (the keysym "minus" is written so too): the last dash that
    // has something after it ends the modifiers.
    for (size_t dash = first.find('-'); dash != std::string::npos && dash + 1 < first.size();
         dash = first.find('-', position)) {
        if (!applyModifier(first.substr(position, dash - position), chord)) {
            return std::nullopt;
        }
        position = dash + 1;
    }
    chord.keysym = keysymFromName(first.substr(position));
    if (chord.keysym == 0) {
        return std::nullopt;
    }
    return chord;
}

} // namespace korva::platform::Linux
