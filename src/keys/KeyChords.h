#pragma once

#include "keys/KeyChord.h"
#include "keys/KeyCombination.h"

#include <optional>
#include <set>

namespace korva::platform::Linux {

// A combination in the desktop's terms. None for a key outside the key table: no desktop
// shortcut can be on it. Throws, like a grab, for a modifier key that is none, whatever the
// key.
std::optional<KeyChord> chordOf(const KeyCombination& combination);

// Whether two combinations are the same keys: letters compare without regard to case, as
// GTK lower-cases the key of an accelerator.
bool sameChord(const KeyChord& left, const KeyChord& right);

// Whether key is one of the modifier keys of chord's modifiers, alone: a grab of it takes the
// press that comes before chord's own key, and with it the whole chord.
bool typedBefore(const KeyChord& key, const KeyChord& chord);

// The left modifier keys of a chord's modifiers.
std::set<unsigned int> modifierKeyCodesOf(const KeyChord& chord);

} // namespace korva::platform::Linux
