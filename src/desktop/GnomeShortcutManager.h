#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "desktop/IDesktopShortcutSettingsController.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace korva::platform::Linux {

// One GNOME setting that the keyboard lock switches off.
struct GnomeShortcutKeybinding {
    std::string key;
    std::string schema;
    // Written back when the key held an empty list of shortcuts before the lock.
    std::string defaultValue;
    std::string disabledValue;
};

// By key alone.
bool operator<(const GnomeShortcutKeybinding& left, const GnomeShortcutKeybinding& right);

// The settings the lock switches off, in the order every operation processes them.
extern const std::set<GnomeShortcutKeybinding> gnomeShortcutKeybindings;

// Saves GNOME's overlay key and window and application switching shortcuts when it is
// constructed, switches them off on disable and writes the saved values back on enable.
// Keeps no locked state: every call runs all its writes. A failure is printed, then thrown,
// and leaves the records before it written.
class GnomeShortcutManager : public IDesktopShortcutManager {
public:
    // Reads the settings through gsettings; throws when the read fails.
    GnomeShortcutManager();
    explicit GnomeShortcutManager(
        std::shared_ptr<IDesktopShortcutSettingsController> settingsController);

    void readKeyboardShortcuts() override;
    void enableKeyboardShortcuts() override;
    void disableKeyboardShortcuts() override;
    void disableShortcutsOn(const std::vector<KeyChord>& chords) override;

private:
    void readGnomeShortcuts();
    std::string restoredValue(const GnomeShortcutKeybinding& binding) const;

    std::map<std::string, std::string> savedBindings;
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController;
};

} // namespace korva::platform::Linux
