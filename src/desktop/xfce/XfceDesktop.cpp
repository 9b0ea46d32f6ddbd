/*
 * Puts Xfce's manager together: each call makes a manager with a settings controller of its own,
 * while the guardian behind them is one.
 */
#include "desktop/xfce/XfceDesktop.h"

#include "desktop/xfce/PreparedXfconfRestore.h"
#include "desktop/xfce/XfceShortcutManager.h"
#include "desktop/xfce/XfceShortcutSettingsController.h"
#include "guardian/SettingsGuardian.h"

namespace korva::platform::Linux {

std::unique_ptr<IPreparedRestore>
prepareXfconfRestore(const std::vector<GuardedSetting>& settings) {
    return std::make_unique<PreparedXfconfRestore>(xfceShortcutsChannel, settings);
}

std::shared_ptr<IDesktopShortcutManager> createXfceManager() {
    // Made at the first call and kept from then on, so every manager made here shares it.
    static const std::shared_ptr<ISettingsGuardian> guardian =
        std::make_shared<SettingsGuardian>(&prepareXfconfRestore, xfconfFamily);
    return std::make_shared<XfceShortcutManager>(std::make_shared<XfceShortcutSettingsController>(),
                                                 guardian);
}

} // namespace korva::platform::Linux
