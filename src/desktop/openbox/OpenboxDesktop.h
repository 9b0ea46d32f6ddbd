#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// Openbox's manager: its settings are a file of its own, restored by a watcher of their own.
std::shared_ptr<IDesktopShortcutManager> createOpenboxManager();

// The watcher's restore of the settings, and the name its records give it.
std::unique_ptr<IPreparedRestore>
prepareOpenboxRestore(const std::vector<GuardedSetting>& settings);
inline constexpr char openboxFamily[] = "openbox";

} // namespace korva::platform::Linux
