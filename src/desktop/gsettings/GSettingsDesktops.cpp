#include "desktop/gsettings/GSettingsDesktops.h"

#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "desktop/gsettings/InProcessSettingsController.h"
#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "desktop/gsettings/budgie/BudgieShortcutManager.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutManager.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutSettingsController.h"
#include "desktop/gsettings/cinnamon/PreparedCinnamonRestore.h"
#include "desktop/gsettings/gnome/GnomeShortcutManager.h"
#include "desktop/gsettings/mate/MateShortcutManager.h"
#include "guardian/SettingsGuardian.h"
#include "util/Diagnostics.h"

#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

// One watcher process for the process, as each desktop's lock is one for the process: all
// managers hand the guardian the same settings, under the lock's mutex.
std::shared_ptr<ISettingsGuardian> processGuardian() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareGSettingsRestore, gsettingsFamily);
    return guardian;
}

// GSettings in this process where GIO loads, the gsettings tool otherwise: chosen once, so
// that every read and write of a lock goes to one store.
std::shared_ptr<IDesktopShortcutSettingsController> gsettingsController() {
    static const std::shared_ptr<IDesktopShortcutSettingsController> controller =
        []() -> std::shared_ptr<IDesktopShortcutSettingsController> {
        try {
            return std::make_shared<InProcessSettingsController>();
        } catch (const std::exception& error) {
            writeDiagnosticLine(std::string("DesktopShortcutManagerFactory => ") + error.what() +
                                "; the gsettings tool reads and writes the settings");
            return std::make_shared<GnomeShortcutSettingsController>();
        }
    }();
    return controller;
}

} // namespace

std::shared_ptr<IDesktopShortcutManager> createGnomeManager() {
    return std::make_shared<GnomeShortcutManager>(gsettingsController(), processGuardian());
}

std::unique_ptr<IPreparedRestore>
prepareCinnamonRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedCinnamonRestore>(settings);
}

// Cinnamon's menu applet keeps its keybinding in a file of its own, which the watcher gives
// back too: a watcher of its own. And Cinnamon grabs its keys with XInput 2 grabs and grabs
// all of them anew for each change of its settings, many times over for one of its media
// keys: written one by one, a few milliseconds apart, it was still doing so in some runs
// when the lock returned, and took a freed key typed then, however long its keys had looked
// free to the lock's probes. So its settings are written in this process, each schema's in
// one change, which it takes up once (the gsettings tool, one process for each write, where
// GIO cannot be loaded).
std::shared_ptr<IDesktopShortcutManager> createCinnamonManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareCinnamonRestore, cinnamonFamily);
    static const std::shared_ptr<IDesktopShortcutSettingsController> controller =
        []() -> std::shared_ptr<IDesktopShortcutSettingsController> {
        try {
            return std::make_shared<CinnamonShortcutSettingsController>(
                std::make_shared<InProcessSettingsController>(true));
        } catch (const std::exception& error) {
            writeDiagnosticLine(std::string("DesktopShortcutManagerFactory => ") + error.what() +
                                "; the gsettings tool reads and writes the settings");
            return std::make_shared<CinnamonShortcutSettingsController>(
                std::make_shared<GnomeShortcutSettingsController>());
        }
    }();
    return std::make_shared<CinnamonShortcutManager>(controller, guardian);
}

std::shared_ptr<IDesktopShortcutManager> createMateManager() {
    return std::make_shared<MateShortcutManager>(gsettingsController(), processGuardian());
}

std::shared_ptr<IDesktopShortcutManager> createBudgieManager() {
    return std::make_shared<BudgieShortcutManager>(gsettingsController(), processGuardian());
}

} // namespace korva::platform::Linux
