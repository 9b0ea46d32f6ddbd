/*
 * Turns a set of modifier key codes into one X modifier mask, looking each code up in a four-row
 * table and joining the bits found.
 */
#include "keys/ModifierMasks.h"

#include <X11/X.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

const std::array<ModifierKey, 4> modifierKeys = {{
    {ShiftMask, 160, 161},   // Shift
    {ControlMask, 162, 163}, // Control
    {Mod1Mask, 164, 165},    // Alt
    {Mod4Mask, 91, 92},      // Super
}};

unsigned int modifierMaskOf(const std::set<unsigned int>& modifierKeyCodes,
                            unsigned int rightAltMask) {
    // A mask of 0 would ask X for the key with no modifier held, while AnyModifier matches
    // whatever is held.
    if (modifierKeyCodes.empty()) {
        return AnyModifier;
    }
    unsigned int mask = 0;
    for (unsigned int key : modifierKeyCodes) {
        auto modifier =
            std::find_if(modifierKeys.begin(), modifierKeys.end(), [key](const auto& entry) {
                return entry.left == key || entry.right == key;
            });
        if (modifier == modifierKeys.end()) {
            throw std::runtime_error("Modifier key " + std::to_string(key) +
                                     "can't be converted into modifier mask! It's not handled "
                                     "key!");
        }
        // Left and right share a bit, so {160, 161, 162} gives ShiftMask | ControlMask; only 165
        // takes the caller's bit.
        mask |= key == rightAltKeyCode ? rightAltMask : modifier->mask;
    }
    return mask;
}

unsigned int modifierMaskOf(const std::set<unsigned int>& modifierKeyCodes) {
    return modifierMaskOf(modifierKeyCodes, Mod1Mask);
}

} // namespace korva::platform::Linux
