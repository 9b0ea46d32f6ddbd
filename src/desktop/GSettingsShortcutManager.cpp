#include "desktop/GSettingsShortcutManager.h"

#include <exception>
#include <memory>
#include <utility>

namespace korva::platform::Linux {

GSettingsShortcutManager::GSettingsShortcutManager(
    ShortcutLock& lock, std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
    std::shared_ptr<ISettingsGuardian> guardian)
    : lock(lock), settingsController(std::move(settingsController)), guardian(std::move(guardian)) {
}

GSettingsShortcutManager::~GSettingsShortcutManager() {
    try {
        lock.release(this, *settingsController);
    } catch (const std::exception&) {
        // Already reported; a destructor must not throw. The guardian restores at the end.
    }
}

void GSettingsShortcutManager::enableKeyboardShortcuts() {
    lock.release(this, *settingsController);
}

void GSettingsShortcutManager::disableKeyboardShortcuts() {
    lock.switchOff(this, *settingsController, guardian);
}

void GSettingsShortcutManager::disableShortcutsOn(const std::vector<KeyChord>& chords) {
    lock.switchOffShortcutsOn(this, chords, *settingsController, guardian);
    // The engine grabs once this returns.
    lock.letDesktopSettle();
}

} // namespace korva::platform::Linux
