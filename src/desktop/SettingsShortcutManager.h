#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "desktop/IDesktopShortcutSettingsController.h"
#include "desktop/lock/ShortcutLock.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>

namespace korva::platform::Linux {

// The side of one IOManager's keyboard lock of a desktop whose shortcuts are settings
// (gsettings', or Xfce's in xfconf): switches off what the desktop's table names and every
// shortcut of the desktop on a bound combination, and gives them back, through the
// process-wide ShortcutLock of that table that all managers of the process share. Construction
// reads and writes nothing; a manager that never locked writes nothing. A failure is printed, then
// thrown.
class SettingsShortcutManager : public IDesktopShortcutManager {
public:
    // guardian may be null: then nothing outside the process restores the settings.
    SettingsShortcutManager(ShortcutLock& lock,
                            std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
                            std::shared_ptr<ISettingsGuardian> guardian);
    // Lets go of a hold the engine did not end, so that the settings are not left off.
    ~SettingsShortcutManager() override;

    SettingsShortcutManager(const SettingsShortcutManager&) = delete;
    SettingsShortcutManager& operator=(const SettingsShortcutManager&) = delete;

    // The values to restore are read when the lock switches the settings off: nothing to do.
    void readKeyboardShortcuts() override {}
    void enableKeyboardShortcuts() override;
    void disableKeyboardShortcuts() override;
    std::vector<KeyChord> disableShortcutsOn(const std::vector<KeyChord>& chords) override;
    std::vector<KeyChord> keptShortcuts() const override;

private:
    ShortcutLock& lock;
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController;
    std::shared_ptr<ISettingsGuardian> guardian;
    // What disableKeyboardShortcuts() switched off, until disableShortcutsOn() tells.
    std::vector<KeyChord> switchedOffUntold;
};

// The process's one lock for table. Never destroyed: exit() runs the static destructors while
// another thread may still be inside a lock or unlock.
template <const ShortcutTable& table> ShortcutLock& processShortcutLock() {
    static ShortcutLock* const lock = std::make_unique<ShortcutLock>(table).release();
    return *lock;
}

// The manager of the desktop whose table is table.
template <const ShortcutTable& table>
class DesktopShortcutManager : public SettingsShortcutManager {
public:
    DesktopShortcutManager(std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
                           std::shared_ptr<ISettingsGuardian> guardian)
        : SettingsShortcutManager(processShortcutLock<table>(), std::move(settingsController),
                                  std::move(guardian)) {}
};

} // namespace korva::platform::Linux
