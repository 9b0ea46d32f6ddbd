#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/gsettings/CinnamonShortcutManager.h"
#include "desktop/gsettings/GnomeShortcutManager.h"
#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "desktop/gsettings/InProcessSettingsController.h"
#include "desktop/gsettings/MateShortcutManager.h"
#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "desktop/kde/KConfigEntry.h"
#include "desktop/kde/KGlobalShortcutText.h"
#include "desktop/kde/KdeShortcutManager.h"
#include "desktop/kde/KdeShortcutSettingsController.h"
#include "desktop/kde/PreparedKdeRestore.h"
#include "desktop/xfce/PreparedXfconfRestore.h"
#include "desktop/xfce/XfceShortcutManager.h"
#include "desktop/xfce/XfceShortcutSettingsController.h"
#include "guardian/RecordRepair.h"
#include "guardian/SettingsGuardian.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>

namespace korva::platform::Linux {

namespace {

Desktop detected(Desktop (*detect)()) {
    try {
        return detect();
    } catch (const std::exception& error) {
        writeDiagnosticLine(
            std::string("DesktopShortcutManagerFactory => Cannot tell which desktop runs: ") +
            error.what());
        return Desktop::otherDesktop;
    }
}

std::unique_ptr<IPreparedRestore>
prepareXfconfRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedXfconfRestore>(xfceShortcutsChannel, settings);
}

std::unique_ptr<IPreparedRestore> prepareKdeRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedKdeRestore>(
        settings,
        KdeSettingsFile{kwinModifierOnlyShortcutsSchema,
                        KConfigEntry::userConfigPath(kwinSettingsFile), modifierOnlyShortcutsGroup},
        KdePortalSessions{portalComponentPrefix, portalSessionBusNamePrefix},
        KConfigEntry::userConfigPath(globalShortcutsFile));
}

// Each store's restore, by the name its records give it.
const RestoreFamily gsettingsFamily{"gsettings", &prepareGSettingsRestore};
const RestoreFamily xfconfFamily{"xfconf", &prepareXfconfRestore};
const RestoreFamily kdeFamily{"kde", &prepareKdeRestore};
const RestoreFamily restoreFamilies[] = {gsettingsFamily, xfconfFamily, kdeFamily};

std::shared_ptr<ISettingsGuardian> guardianOf(const RestoreFamily& family) {
    return std::make_shared<SettingsGuardian>(family.prepare, family.name);
}

// One watcher process for the process, as each desktop's lock is one for the process: all
// managers hand the guardian the same settings, under the lock's mutex.
std::shared_ptr<ISettingsGuardian> processGuardian() {
    static const std::shared_ptr<ISettingsGuardian> guardian = guardianOf(gsettingsFamily);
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

template <typename Manager> std::shared_ptr<IDesktopShortcutManager> gsettingsManager() {
    return std::make_shared<Manager>(gsettingsController(), processGuardian());
}

// Cinnamon grabs its keys with XInput 2 grabs and grabs all of them anew for each change, many
// times over for one of its media keys. With the writes of a lock made in the process, a few
// milliseconds apart, it was still doing so when the lock returned in some runs, and took a
// freed key typed then, however long its keys had looked free to the lock's probes; with the
// gsettings tool, one process for each write, it never did in the tests.
template <typename Manager> std::shared_ptr<IDesktopShortcutManager> gsettingsToolManager() {
    return std::make_shared<Manager>(std::make_shared<GnomeShortcutSettingsController>(),
                                     processGuardian());
}

// Xfce's settings are another store, restored another way: a watcher of their own.
std::shared_ptr<IDesktopShortcutManager> xfceManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian = guardianOf(xfconfFamily);
    return std::make_shared<XfceShortcutManager>(std::make_shared<XfceShortcutSettingsController>(),
                                                 guardian);
}

// KDE's settings are kglobalaccel's and KWin's file: a watcher of their own too.
std::shared_ptr<IDesktopShortcutManager> kdeManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian = guardianOf(kdeFamily);
    return std::make_shared<KdeShortcutManager>(std::make_shared<KdeShortcutSettingsController>(),
                                                guardian);
}

struct ManagerChoice {
    Desktop desktop;
    const char* line;
    std::shared_ptr<IDesktopShortcutManager> (*create)();
};

const ManagerChoice managerChoices[] = {
    {Desktop::gnome, "DesktopShortcutManagerFactory => Created GNOME shortcut manager",
     &gsettingsManager<GnomeShortcutManager>},
    {Desktop::cinnamon, "DesktopShortcutManagerFactory => Created Cinnamon shortcut manager",
     &gsettingsToolManager<CinnamonShortcutManager>},
    {Desktop::mate, "DesktopShortcutManagerFactory => Created MATE shortcut manager",
     &gsettingsManager<MateShortcutManager>},
    {Desktop::xfce, "DesktopShortcutManagerFactory => Created Xfce shortcut manager", &xfceManager},
    {Desktop::kde, "DesktopShortcutManagerFactory => Created KDE shortcut manager", &kdeManager},
};

} // namespace

void DesktopShortcutManagerFactory::repairLeftSettings() {
    Linux::repairLeftSettings(std::begin(restoreFamilies), std::end(restoreFamilies));
}

std::shared_ptr<IDesktopShortcutManager>
DesktopShortcutManagerFactory::create(Desktop (*detect)()) {
    const Desktop desktop = detected(detect);
    const auto choice =
        std::find_if(std::begin(managerChoices), std::end(managerChoices),
                     [&](const ManagerChoice& candidate) { return candidate.desktop == desktop; });
    if (choice != std::end(managerChoices)) {
        writeDiagnosticLine(choice->line);
        return choice->create();
    }
    writeDiagnosticLine("DesktopShortcutManagerFactory => Created dummy shortcut manager");
    return std::make_shared<DummyShortcutManager>();
}

} // namespace korva::platform::Linux
