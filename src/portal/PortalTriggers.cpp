#include "portal/PortalTriggers.h"

#include "keys/KeyCodes.h"
#include "keys/ModifierMasks.h"
#include "system/x11/KeysymNames.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <array>

namespace korva::platform::Linux {

namespace {

struct TriggerModifier {
    unsigned int mask;
    const char* name;
};

// In the order the triggers are written.
constexpr std::array<TriggerModifier, 4> triggerModifiers{{
    {ControlMask, "CTRL"},
    {Mod1Mask, "ALT"},
    {ShiftMask, "SHIFT"},
    {Mod4Mask, "LOGO"},
}};

// Shift_L to Hyper_R: the keysyms of keys that only modify others.
bool isModifierKeysym(KeySym keysym) { return keysym >= XK_Shift_L && keysym <= XK_Hyper_R; }

} // namespace

std::optional<std::string> portalTriggerOf(const KeyCombination& combination) {
    const unsigned int mask = modifierMaskOf(combination.ModifierKeyCodes());
    const KeySym keysym = keySymForKeyCode(combination.KeyCode());
    const std::string keyName = nameOfKeysym(keysym);
    if (keyName.empty() || isModifierKeysym(keysym)) {
        return std::nullopt;
    }
    std::string trigger;
    if (mask != AnyModifier) {
        for (const TriggerModifier& modifier : triggerModifiers) {
            if ((mask & modifier.mask) != 0) {
                trigger += std::string(modifier.name) + "+";
            }
        }
    }
    return trigger + keyName;
}

} // namespace korva::platform::Linux
