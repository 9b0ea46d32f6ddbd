#include "desktop/kde/KdeDesktop.h"

#include "desktop/kde/KGlobalShortcutText.h"
#include "desktop/kde/KdeShortcutManager.h"
#include "desktop/kde/KdeShortcutSettingsController.h"
#include "desktop/kde/PreparedKdeRestore.h"
#include "guardian/SettingsGuardian.h"
#include "system/posix/SandboxInfo.h"

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore> prepareKdeRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedKdeRestore>(
        settings, KdeSettingsFile{kwinModifierOnlyShortcutsSchema, modifierOnlyShortcutsGroup},
        KdePortalSessions{portalComponentPrefix, portalSessionBusNamePrefix, sandboxAppId()});
}

std::shared_ptr<IDesktopShortcutManager> createKdeManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareKdeRestore, kdeFamily);
    return std::make_shared<KdeShortcutManager>(std::make_shared<KdeShortcutSettingsController>(),
                                                guardian);
}

} // namespace korva::platform::Linux
