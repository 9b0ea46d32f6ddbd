#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/GnomeShortcutManager.h"
#include "desktop/GnomeShortcutSettingsController.h"
#include "desktop/XfceShortcutManager.h"
#include "desktop/XfceShortcutSettingsController.h"
#include "system/PreparedXfconfRestore.h"
#include "system/SettingsGuardian.h"
#include "util/Diagnostics.h"

#include <exception>
#include <string>

namespace korva::platform::Linux {

namespace {

bool runs(bool (*check)(), const char* desktop) {
    try {
        return check();
    } catch (const std::exception& error) {
        writeDiagnosticLine(std::string("DesktopShortcutManagerFactory => Cannot tell whether ") +
                            desktop + " runs: " + error.what());
        return false;
    }
}

// One watcher process for the process, as GNOME's lock is one for the process: all managers
// hand the guardian the same settings, under the lock's mutex.
std::shared_ptr<ISettingsGuardian> processGuardian() {
    static const std::shared_ptr<ISettingsGuardian> guardian = std::make_shared<SettingsGuardian>();
    return guardian;
}

std::unique_ptr<IPreparedRestore>
prepareXfconfRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedXfconfRestore>(xfceShortcutsChannel, settings);
}

// Xfce's settings are another store, restored another way: a watcher of their own.
std::shared_ptr<ISettingsGuardian> xfconfGuardian() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareXfconfRestore);
    return guardian;
}

} // namespace

std::shared_ptr<IDesktopShortcutManager> DesktopShortcutManagerFactory::create(bool (*isGNOME)(),
                                                                               bool (*isXfce)()) {
    if (runs(isGNOME, "GNOME")) {
        writeDiagnosticLine("DesktopShortcutManagerFactory => Created GNOME shortcut manager");
        return std::make_shared<GnomeShortcutManager>(
            std::make_shared<GnomeShortcutSettingsController>(), processGuardian());
    }
    if (runs(isXfce, "Xfce")) {
        writeDiagnosticLine("DesktopShortcutManagerFactory => Created Xfce shortcut manager");
        return std::make_shared<XfceShortcutManager>(
            std::make_shared<XfceShortcutSettingsController>(), xfconfGuardian());
    }
    writeDiagnosticLine("DesktopShortcutManagerFactory => Created dummy shortcut manager");
    return std::make_shared<DummyShortcutManager>();
}

} // namespace korva::platform::Linux
