#pragma once

#include "keys/KeyCombination.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// A combination as the portal's trigger text: the modifiers by their portal names (CTRL, ALT,
// SHIFT, LOGO), then the key's keysym name, joined by '+': "CTRL+ALT+k". The portal tells no
// side apart, so left and right modifiers give the same trigger. None for a key that cannot
// be a shortcut of its own: a modifier key, or one outside the key table. Throws, as the X11
// engine does, for a modifier key code that is no modifier.
std::optional<std::string> portalTriggerOf(const KeyCombination& combination);

} // namespace korva::platform::Linux
