#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "desktop/IDesktopShortcutSettingsController.h"
#include "system/ISettingsGuardian.h"

#include <memory>

namespace korva::platform::Linux {

// GNOME's side of one IOManager's keyboard lock: switches off GNOME's overlay key, all its
// window switching and cycling shortcuts and every GNOME shortcut on a bound combination, and
// gives them back, through the process-wide ShortcutLock with GNOME's table that all managers
// of the process share. Construction reads and writes nothing; a manager that never locked
// writes nothing. A failure is printed, then thrown.
class GnomeShortcutManager : public IDesktopShortcutManager {
public:
    // guardian may be null: then nothing outside the process restores the settings.
    GnomeShortcutManager(std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
                         std::shared_ptr<ISettingsGuardian> guardian);
    // Lets go of a hold the engine did not end, so that the settings are not left off.
    ~GnomeShortcutManager() override;

    GnomeShortcutManager(const GnomeShortcutManager&) = delete;
    GnomeShortcutManager& operator=(const GnomeShortcutManager&) = delete;

    // The values to restore are read when the lock switches the settings off: nothing to do.
    void readKeyboardShortcuts() override {}
    void enableKeyboardShortcuts() override;
    void disableKeyboardShortcuts() override;
    void disableShortcutsOn(const std::vector<KeyChord>& chords) override;

private:
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController;
    std::shared_ptr<ISettingsGuardian> guardian;
};

} // namespace korva::platform::Linux
