#pragma once

#include "desktop/lock/KeybindingNotation.h"

namespace korva::platform::Linux {

// GSettings keys that hold GTK accelerators ('<Alt>Tab'), printed as gsettings prints
// strings. Its keys go into a command line unquoted, so only GSettings' own key alphabet may.
class GSettingsAccelerators : public KeybindingNotation {
public:
    explicit constexpr GSettingsAccelerators(bool lists) : lists(lists) {}

    bool isUsableKey(const std::string& key) const override;
    bool holdsLists() const override { return lists; }
    bool entryIsOn(const std::string& entry, const KeyChord& chord) const override;
    std::optional<KeyChord> chordOfEntry(const std::string& entry) const override;
    std::optional<KeyChord> chordOf(const std::string& key,
                                    const std::string& value) const override;

private:
    bool lists;
};

// Each key holds a list of accelerators, which loses the colliding ones.
extern const GSettingsAccelerators gsettingsAcceleratorLists;
// Each key holds one accelerator, and a colliding one is replaced by the schema's
// disabledText, which the store also prints back as it is.
extern const GSettingsAccelerators gsettingsAccelerators;

} // namespace korva::platform::Linux
