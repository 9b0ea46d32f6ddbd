#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// Xfce's manager: Xfce's settings are another store, restored another way, by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createXfceManager();

// The watcher's restore of the settings, and the name its records give it.
std::unique_ptr<IPreparedRestore> prepareXfconfRestore(const std::vector<GuardedSetting>& settings);
inline constexpr char xfconfFamily[] = "xfconf";

} // namespace korva::platform::Linux
