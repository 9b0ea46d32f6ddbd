#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// LXQt's manager: Openbox's file and the global key daemon's actions, restored by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createLxqtManager();

// The watcher's restore of the settings, and the name its records give it.
std::unique_ptr<IPreparedRestore> prepareLxqtRestore(const std::vector<GuardedSetting>& settings);
inline constexpr char lxqtFamily[] = "lxqt";

} // namespace korva::platform::Linux
