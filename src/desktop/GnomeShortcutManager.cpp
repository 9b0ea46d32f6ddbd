#include "desktop/GnomeShortcutManager.h"

#include "desktop/GnomeShortcutTable.h"
#include "desktop/ShortcutLock.h"

#include <exception>
#include <memory>
#include <utility>

namespace korva::platform::Linux {

namespace {

ShortcutLock& gnomeLock() {
    // Never destroyed: exit() runs the static destructors while another thread may
    // still be inside a lock or unlock.
    static ShortcutLock* const lock = std::make_unique<ShortcutLock>(gnomeShortcutTable).release();
    return *lock;
}

} // namespace

GnomeShortcutManager::GnomeShortcutManager(
    std::shared_ptr<IDesktopShortcutSettingsController> settingsController,
    std::shared_ptr<ISettingsGuardian> guardian)
    : settingsController(std::move(settingsController)), guardian(std::move(guardian)) {}

GnomeShortcutManager::~GnomeShortcutManager() {
    try {
        gnomeLock().release(this, *settingsController);
    } catch (const std::exception&) {
        // Already reported; a destructor must not throw. The guardian restores at the end.
    }
}

void GnomeShortcutManager::enableKeyboardShortcuts() {
    gnomeLock().release(this, *settingsController);
}

void GnomeShortcutManager::disableKeyboardShortcuts() {
    gnomeLock().switchOff(this, *settingsController, guardian);
}

void GnomeShortcutManager::disableShortcutsOn(const std::vector<KeyChord>& chords) {
    gnomeLock().switchOffShortcutsOn(this, chords, *settingsController, guardian);
}

} // namespace korva::platform::Linux
