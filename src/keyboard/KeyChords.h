#pragma once

#include "desktop/KeyChord.h"
#include "keyboard/KeyCombination.h"

#include <optional>

namespace korva::platform::Linux {

// A combination in the desktop's terms. None for a key outside the key table: no desktop
// shortcut can be on it. Throws, like a grab, for a modifier key that is none, whatever the
// key.
std::optional<KeyChord> chordOf(const KeyCombination& combination);

} // namespace korva::platform::Linux
