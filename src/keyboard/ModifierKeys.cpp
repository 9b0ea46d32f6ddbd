#include "keyboard/ModifierKeys.h"

#include <X11/X.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

const std::array<ModifierKeys::Modifier, 4> ModifierKeys::modifiers = {{
    {ShiftMask, 160, 161},   // Shift
    {ControlMask, 162, 163}, // Control
    {Mod1Mask, 164, 165},    // Alt
    {Mod4Mask, 91, 92},      // Super
}};

unsigned int ModifierKeys::maskOf(const std::set<unsigned int>& modifierKeyCodes) {
    if (modifierKeyCodes.empty()) {
        return AnyModifier;
    }
    unsigned int mask = 0;
    for (unsigned int key : modifierKeyCodes) {
        auto modifier = std::find_if(modifiers.begin(), modifiers.end(), [key](const auto& entry) {
            return entry.left == key || entry.right == key;
        });
        if (modifier == modifiers.end()) {
            throw std::runtime_error("Modifier key " + std::to_string(key) +
                                     "can't be converted into modifier mask! It's not handled "
                                     "key!");
        }
        mask |= modifier->mask;
    }
    return mask;
}

unsigned int ModifierKeys::combinationBits() {
    unsigned int bits = 0;
    for (const Modifier& modifier : modifiers) {
        bits |= modifier.mask;
    }
    return bits;
}

bool ModifierKeys::isDown(const KeysDown* keysDown, int xKeycode) {
    return keysDown != nullptr && xKeycode > 0 &&
           ((*keysDown)[xKeycode / 8] & (1 << (xKeycode % 8))) != 0;
}

} // namespace korva::platform::Linux
