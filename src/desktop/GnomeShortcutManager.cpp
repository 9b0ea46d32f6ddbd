#include "desktop/GnomeShortcutManager.h"

#include "desktop/GnomeShortcutLock.h"

#include <exception>
#include <utility>

namespace korva::platform::Linux {

GnomeShortcutManager::GnomeShortcutManager(
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
    std::shared_ptr<ISettingsGuardian> guardian)
    : settingsController(std::move(settingsController)), guardian(std::move(guardian)) {}

GnomeShortcutManager::~GnomeShortcutManager() {
    try {
        GnomeShortcutLock::processWide().release(this, *settingsController);
    } catch (const std::exception&) {
        // Already reported; a destructor must not throw.
    }
}

void GnomeShortcutManager::enableKeyboardShortcuts() {
    GnomeShortcutLock::processWide().release(this, *settingsController);
}

void GnomeShortcutManager::disableKeyboardShortcuts() {
    GnomeShortcutLock::processWide().switchOff(this, *settingsController, guardian);
}

void GnomeShortcutManager::disableShortcutsOn(const std::vector<KeyChord>& chords) {
    GnomeShortcutLock::processWide().switchOffShortcutsOn(this, chords, *settingsController,
                                                          guardian);
}

} // namespace korva::platform::Linux
