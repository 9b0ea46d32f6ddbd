#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// KDE's manager: its settings are kglobalaccel's and KWin's file, restored by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createKdeManager();

// The watcher's restore of the settings, and the name its records give it.
std::unique_ptr<IPreparedRestore> prepareKdeRestore(const std::vector<GuardedSetting>& settings);
inline constexpr char kdeFamily[] = "kde";

} // namespace korva::platform::Linux
