#pragma once

#include "desktop/lock/KeybindingNotation.h"
#include "keys/KeyChord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// A setting of a Cinnamon applet in its settings file, JSON as Cinnamon writes it:
// {"overlay-key": {"type": "keybinding", ..., "value": "Super_L::Super_R"}, ...}. The lock
// carries a value as the JSON string literal the file holds, quotes included, and writes it
// back as it was: Cinnamon reads the file again whole.

// Where the literal of key's "value" lies in text: its offset and length. Nothing where the
// file holds no such key or its value is no string. Allocates nothing, for the watcher.
struct TextSpan {
    size_t offset;
    size_t length;
};
std::optional<TextSpan> appletSettingValue(std::string_view text, std::string_view key) noexcept;

// The combinations of a keybinding setting's literal: Cinnamon's "first::second", each a GTK
// accelerator ("Super_L", "<Super>d"); an empty one holds none.
std::vector<KeyChord> appletKeybindingChords(std::string_view literal);

// An applet's keybinding in each of its instances' files: the keys are the instances' numbers,
// the values literals as above. Only ever switched off whole.
class CinnamonAppletKeybindings : public KeybindingNotation {
public:
    bool isUsableKey(const std::string& key) const override;
    bool holdsLists() const override { return false; }
    std::vector<KeyChord> chordsOf(const std::string& key, const std::string& value) const override;
};

extern const CinnamonAppletKeybindings cinnamonAppletKeybindings;

} // namespace korva::platform::Linux
