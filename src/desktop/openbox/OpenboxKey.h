#pragma once

#include "keys/KeyChord.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// The combination an Openbox keybind's key names ("A-Tab", "W-S-Right", "C-A-Delete"): modifier
// letters or names joined to an X keysym name by '-', the modifiers read without regard to
// case as Openbox reads them. A key of several combinations separated by spaces is a chain,
// of which Openbox grabs the first alone: that one. Nothing for what no binding can be: an
// unknown key name, or a modifier outside Shift, Control, Alt and Super (Hyper, Meta, Mod2,
// Mod3, Mod5).
std::optional<KeyChord> parseOpenboxKey(const std::string& key);

} // namespace korva::platform::Linux
