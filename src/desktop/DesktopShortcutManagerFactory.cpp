#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/GnomeShortcutManager.h"
#include "desktop/GnomeShortcutSettingsController.h"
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

} // namespace

std::shared_ptr<IDesktopShortcutManager> DesktopShortcutManagerFactory::create(bool (*isGNOME)()) {
    if (runsGNOME(isGNOME)) {
        writeDiagnosticLine("DesktopShortcutManagerFactory => Created GNOME shortcut manager");
        return std::make_shared<GnomeShortcutManager>(
            std::make_shared<GnomeShortcutSettingsController>(), processGuardian());
    }
    writeDiagnosticLine("DesktopShortcutManagerFactory => Created dummy shortcut manager");
    return std::make_shared<DummyShortcutManager>();
}

} // namespace korva::platform::Linux
