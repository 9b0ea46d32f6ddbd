#pragma once

#include "desktop/lock/KeybindingNotation.h"

namespace korva::platform::Linux {

// KDE's kglobalaccel: each key, an action's name, holds a list of Qt key codes with modifier
// bits, each printed as a string of its decimal number; it loses the colliding ones. Action
// names travel as arguments of their own. The codes are compared with a combination, never
// read back as one, and KWin's settings file entry beside them holds none.
class QtKeyLists : public KeybindingNotation {
public:
    bool isUsableKey(const std::string& key) const override { return !key.empty(); }
    bool holdsLists() const override { return true; }
    bool entryIsOn(const std::string& entry, const KeyChord& chord) const override;
};

extern const QtKeyLists qtKeyLists;

} // namespace korva::platform::Linux
