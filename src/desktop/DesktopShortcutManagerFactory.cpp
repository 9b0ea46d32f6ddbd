#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/GnomeShortcutManager.h"
#include "desktop/GnomeShortcutSettingsController.h"
#include "desktop/InProcessSettingsController.h"
#include "system/SettingsGuardian.h"
#include "util/Diagnostics.h"

#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

bool runsGNOME(bool (*isGNOME)()) {
    try {
        return isGNOME();
    } catch (const std::exception& error) {
        writeDiagnosticLine(
            std::string("DesktopShortcutManagerFactory => Cannot tell whether GNOME runs: ") +
            error.what());
        return false;
    }
}

// One watcher process for the process, as GNOME's lock is one for the process: all managers
// hand the guardian the same settings, under the lock's mutex.
std::shared_ptr<ISettingsGuardian> processGuardian() {
    static const std::shared_ptr<ISettingsGuardian> guardian = std::make_shared<SettingsGuardian>();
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

std::shared_ptr<IDesktopShortcutManager> DesktopShortcutManagerFactory::create(bool (*isGNOME)()) {
    if (runsGNOME(isGNOME)) {
        writeDiagnosticLine("DesktopShortcutManagerFactory => Created GNOME shortcut manager");
        return std::make_shared<GnomeShortcutManager>(gsettingsController(), processGuardian());
    }
    writeDiagnosticLine("DesktopShortcutManagerFactory => Created dummy shortcut manager");
    return std::make_shared<DummyShortcutManager>();
}

} // namespace korva::platform::Linux
