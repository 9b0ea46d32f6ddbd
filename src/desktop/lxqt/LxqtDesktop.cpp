#include "desktop/lxqt/LxqtDesktop.h"

#include "desktop/kde/KConfigEntry.h"
#include "desktop/lxqt/LxqtSavedActions.h"
#include "desktop/lxqt/LxqtShortcutManager.h"
#include "desktop/lxqt/LxqtShortcutSettingsController.h"
#include "desktop/lxqt/PreparedLxqtRestore.h"
#include "desktop/openbox/OpenboxDesktop.h"
#include "guardian/SettingsGuardian.h"

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore> prepareLxqtRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedLxqtRestore>(
        openboxFileToRestore(settings).path, KConfigEntry::userConfigPath(lxqtSavedActionsFile),
        settings);
}

std::shared_ptr<IDesktopShortcutManager> createLxqtManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareLxqtRestore, lxqtFamily);
    return std::make_shared<LxqtShortcutManager>(std::make_shared<LxqtShortcutSettingsController>(),
                                                 guardian);
}

} // namespace korva::platform::Linux
