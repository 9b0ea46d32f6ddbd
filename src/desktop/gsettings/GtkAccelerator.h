#pragma once

#include "keys/KeyChord.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// The combination a GTK accelerator such as "<Shift><Super>Tab" or "<Primary><Alt>Delete"
// names, as GNOME's keybinding settings hold them. Nothing for what no binding can be: an
// empty or "disabled" entry, an unknown key name, or a modifier outside Shift, Control, Alt
// and Super (Hyper, Meta, Mod2, Mod3, Mod5, Release).
std::optional<KeyChord> parseGtkAccelerator(const std::string& accelerator);

} // namespace korva::platform::Linux
