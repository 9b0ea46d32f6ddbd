#pragma once

#include "desktop/lock/KeybindingNotation.h"

namespace korva::platform::Linux {

// Openbox's key bindings: each key is a binding's key in Openbox's notation (OpenboxKey) and
// its value what the binding does. A binding is freed by writing it empty; a key that no
// active binding has reads as empty. Keys go to no tool: any but the empty one will do.
class OpenboxKeys : public KeybindingNotation {
public:
    bool isUsableKey(const std::string& key) const override { return !key.empty(); }
    bool holdsLists() const override { return false; }
    std::optional<KeyChord> chordOf(const std::string& key,
                                    const std::string& value) const override;
};

extern const OpenboxKeys openboxKeys;

} // namespace korva::platform::Linux
