#include "desktop/openbox/OpenboxDesktop.h"

#include "desktop/openbox/OpenboxSettingsController.h"
#include "desktop/openbox/OpenboxSettingsFile.h"
#include "desktop/openbox/OpenboxShortcutManager.h"
#include "desktop/openbox/PreparedOpenboxRestore.h"
#include "guardian/SettingsGuardian.h"
#include "system/x11/RootWindowConnection.h"

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore>
prepareOpenboxRestore(const std::vector<GuardedSetting>& settings) {
    RootWindowConnection root;
    const OpenboxSettingsFile file = OpenboxSettingsFile::find(root);
    file.makeFromStock();
    return std::make_unique<PreparedOpenboxRestore>(file.path, settings);
}

std::shared_ptr<IDesktopShortcutManager> createOpenboxManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareOpenboxRestore, openboxFamily);
    return std::make_shared<OpenboxShortcutManager>(std::make_shared<OpenboxSettingsController>(),
                                                    guardian);
}

} // namespace korva::platform::Linux
