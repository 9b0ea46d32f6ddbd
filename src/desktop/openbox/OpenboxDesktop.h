#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "desktop/openbox/OpenboxSettingsFile.h"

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

// The settings file Openbox's bindings among settings go back to: the one the lock wrote, as
// each names it, so that a record given back on another desktop (LXQt's Openbox reads a file
// of its own) writes the file the lock took them from; the one the running Openbox reads where
// none names one. Made from the stock file where the user has none yet.
OpenboxSettingsFile openboxFileToRestore(const std::vector<GuardedSetting>& settings);

} // namespace korva::platform::Linux
