#include "desktop/SettingsShortcutManager.h"

#include <exception>
#include <memory>
#include <utility>

namespace korva::platform::Linux {

SettingsShortcutManager::SettingsShortcutManager(
    ShortcutLock& lock, std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
    std::shared_ptr<ISettingsGuardian> guardian)
    : lock(lock), settingsController(std::move(settingsController)), guardian(std::move(guardian)) {
}

SettingsShortcutManager::~SettingsShortcutManager() {
    try {
        lock.release(this, *settingsController);
    } catch (const std::exception&) {
        // Already reported; a destructor must not throw. The guardian restores at the end.
    }
}

void SettingsShortcutManager::enableKeyboardShortcuts() {
    switchedOffUntold.clear();
    lock.release(this, *settingsController);
}

void SettingsShortcutManager::disableKeyboardShortcuts() {
    switchedOffUntold = lock.switchOff(this, *settingsController, guardian);
}

std::vector<KeyChord>
SettingsShortcutManager::disableShortcutsOn(const std::vector<KeyChord>& chords) {
    std::vector<KeyChord> freed =
        lock.switchOffShortcutsOn(this, chords, *settingsController, guardian);
    freed.insert(freed.end(), switchedOffUntold.begin(), switchedOffUntold.end());
    switchedOffUntold.clear();
    return freed;
}

std::vector<KeyChord> SettingsShortcutManager::keptShortcuts() const {
    const ShortcutTable& table = lock.shortcutTable();
    return std::vector<KeyChord>(table.keptBegin, table.keptEnd);
}

} // namespace korva::platform::Linux
