#pragma once

#include "desktop/lock/KeybindingNotation.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// The combination a shortcut of LXQt's global key daemon names ("Control+Alt+T",
// "Shift+Control+F6", "Meta+E", "Super_L"): modifier names joined to an X keysym name by
// '+', Meta being the Super key. Nothing for what no binding can be: an empty shortcut, an
// unknown key name, or another modifier (Level3, Level5).
std::optional<KeyChord> parseLxqtShortcut(const std::string& shortcut);

// The daemon's actions: each key an action's id, its value the shortcut while the daemon
// grabs it, empty while the action is switched off. An action is freed whole, switched off.
class LxqtShortcuts : public KeybindingNotation {
public:
    bool isUsableKey(const std::string& key) const override;
    bool holdsLists() const override { return false; }
    std::optional<KeyChord> chordOf(const std::string& key,
                                    const std::string& value) const override;
};

extern const LxqtShortcuts lxqtShortcuts;

} // namespace korva::platform::Linux
