#pragma once

#include "desktop/lock/KeybindingNotation.h"

namespace korva::platform::Linux {

// Xfconf's shortcuts: each key is one GTK accelerator and its value what it does. Such a
// shortcut is freed by writing it empty, which the store takes as removing it; a key that is
// not there reads as empty. Keys travel as arguments of their own, and name no folder below
// them.
class XfconfAcceleratorKeys : public KeybindingNotation {
public:
    bool isUsableKey(const std::string& key) const override;
    bool holdsLists() const override { return false; }
    std::optional<KeyChord> chordOf(const std::string& key,
                                    const std::string& value) const override;
};

extern const XfconfAcceleratorKeys xfconfAcceleratorKeys;

} // namespace korva::platform::Linux
