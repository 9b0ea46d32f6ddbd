#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// The managers of the desktops whose settings are GSettings; they share one store and one
// watcher for the process.
std::shared_ptr<IDesktopShortcutManager> createGnomeManager();
std::shared_ptr<IDesktopShortcutManager> createCinnamonManager();
std::shared_ptr<IDesktopShortcutManager> createMateManager();
std::shared_ptr<IDesktopShortcutManager> createBudgieManager();

// The names of their records' restores: prepareGSettingsRestore's, and Cinnamon's own,
// which gives its menu applet's file back too.
inline constexpr char gsettingsFamily[] = "gsettings";
inline constexpr char cinnamonFamily[] = "cinnamon";
std::unique_ptr<IPreparedRestore>
prepareCinnamonRestore(const std::vector<GuardedSetting>& settings);

} // namespace korva::platform::Linux
