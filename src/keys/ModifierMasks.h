#pragma once

#include <array>
#include <set>

namespace korva::platform::Linux {

// A modifier a combination can be made of: its X mask bit, and its left and right keys by
// this module's key codes.
struct ModifierKey {
    unsigned int mask;
    unsigned int left;
    unsigned int right;
};

// The right Alt key, whose X modifier bit the keymap says (AltGr's on some layouts).
inline constexpr unsigned int rightAltKeyCode = 165;

// Shift, Control, Alt and Super, in this order.
extern const std::array<ModifierKey, 4> modifierKeys;

// The X modifier mask of modifier keys, the right Alt key giving rightAltMask (on most layouts
// Alt's own bit, on some AltGr's); AnyModifier for the empty set. Throws for a key code that is
// no modifier key.
unsigned int modifierMaskOf(const std::set<unsigned int>& modifierKeyCodes,
                            unsigned int rightAltMask);
// The same with Alt's own bit for the right Alt key.
unsigned int modifierMaskOf(const std::set<unsigned int>& modifierKeyCodes);

} // namespace korva::platform::Linux
