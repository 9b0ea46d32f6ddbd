#include "desktop/openbox/OpenboxDesktop.h"

#include "desktop/openbox/OpenboxSettingsController.h"
#include "desktop/openbox/OpenboxSettingsFile.h"
#include "desktop/openbox/OpenboxShortcutManager.h"
#include "desktop/openbox/OpenboxShortcutTable.h"
#include "desktop/openbox/PreparedOpenboxRestore.h"
#include "guardian/SettingsGuardian.h"
#include "system/x11/RootWindowConnection.h"

#include <algorithm>

namespace korva::platform::Linux {

OpenboxSettingsFile openboxFileToRestore(const std::vector<GuardedSetting>& settings) {
    RootWindowConnection root;
    OpenboxSettingsFile file = OpenboxSettingsFile::find(root);
    const auto named = std::find_if(settings.begin(), settings.end(), [](const GuardedSetting& s) {
        return s.schema == openboxKeyboardSchema && !s.file.empty();
    });
    if (named != settings.end()) {
        file.path = named->file;
    }
    file.makeFromStock();
    return file;
}

std::unique_ptr<IPreparedRestore>
prepareOpenboxRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedOpenboxRestore>(openboxFileToRestore(settings).path, settings);
}

std::shared_ptr<IDesktopShortcutManager> createOpenboxManager() {
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareOpenboxRestore, openboxFamily);
    return std::make_shared<OpenboxShortcutManager>(std::make_shared<OpenboxSettingsController>(),
                                                    guardian);
}

} // namespace korva::platform::Linux
