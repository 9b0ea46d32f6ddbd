/*
 * Parses a GTK accelerator from left to right: modifiers in angle brackets set flags of the chord,
 * and whatever follows the last of them is looked up as the name of one key. A single part that is
 * not understood rejects the whole text.
 */
#include "desktop/gsettings/GtkAccelerator.h"

#include "system/x11/KeysymNames.h"

#include <algorithm>
#include <cctype>

namespace korva::platform::Linux {

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// GTK reads modifier names without regard to case; the rest stand for no modifier a binding
// can hold.
bool applyModifier(const std::string& name, KeyChord& chord) {
    const std::string modifier = lowered(name);
    if (modifier == "shift" || modifier == "shft") {
        chord.shift = true;
    } else if (modifier == "control" || modifier == "ctrl" || modifier == "ctl" ||
               modifier == "primary") {
        chord.control = true;
    } else if (modifier == "alt" || modifier == "mod1") {
        chord.alt = true;
    } else if (modifier == "super" || modifier == "mod4") {
        chord.super = true;
    } else {
        // The caller must reject the accelerator then: with the modifier merely skipped, <Hyper>a
        // would pass for a plain a.
        return false;
    }
    return true;
}

} // namespace

std::optional<KeyChord> parseGtkAccelerator(const std::string& accelerator) {
    KeyChord chord;
    size_t position = 0;
    // For "<Shift><Super>Tab" the position goes from 0 to 7 to 14, where Tab is left as the key
    // name. A modifier named twice just sets its flag again.
    while (position < accelerator.size() && accelerator[position] == '<') {
        const size_t end = accelerator.find('>', position);
        if (end == std::string::npos ||
            !applyModifier(accelerator.substr(position + 1, end - position - 1), chord)) {
            return std::nullopt;
        }
        position = end + 1;
    }
    // Empty for an empty text and for modifiers alone, such as <Alt>. The name keeps its case,
    // unlike the modifiers.
    const std::string name = accelerator.substr(position);
    if (name.empty()) {
        return std::nullopt;
    }
    chord.keysym = keysymFromName(name);
    if (chord.keysym == 0) {
        return std::nullopt;
    }
    return chord;
}

} // namespace korva::platform::Linux
