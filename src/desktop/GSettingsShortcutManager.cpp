#include "desktop/GSettingsShortcutManager.h"

#include "desktop/GtkAccelerator.h"

#include <algorithm>
#include <exception>
#include <iterator>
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
    // Cleared before the release, so that even one that throws leaves no chords of the ended lock
    // to be told later.
    switchedOffUntold.clear();
    lock.release(this, *settingsController);
}

void GSettingsShortcutManager::disableKeyboardShortcuts() {
    switchedOffUntold = lock.switchOff(this, *settingsController, guardian);
}

std::vector<KeyChord>
GSettingsShortcutManager::disableShortcutsOn(const std::vector<KeyChord>& chords) {
    std::vector<KeyChord> freed =
        lock.switchOffShortcutsOn(this, chords, *settingsController, guardian);
    freed.insert(freed.end(), switchedOffUntold.begin(), switchedOffUntold.end());
    switchedOffUntold.clear();
    std::vector<KeyChord> justFreed;
    std::copy_if(
        chords.begin(), chords.end(), std::back_inserter(justFreed), [&](const KeyChord& chord) {
            return std::any_of(freed.begin(), freed.end(),
                               [&](const KeyChord& taken) { return sameChord(chord, taken); });
        });
    return justFreed;
}

} // namespace korva::platform::Linux
