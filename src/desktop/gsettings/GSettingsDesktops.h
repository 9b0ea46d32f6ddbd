#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// The managers of the desktops whose settings are GSettings; they share one store and one
// watcher for the process.
std::shared_ptr<IDesktopShortcutManager> createGnomeManager();
std::shared_ptr<IDesktopShortcutManager> createCinnamonManager();
std::shared_ptr<IDesktopShortcutManager> createMateManager();

// The name of their records' restore (prepareGSettingsRestore).
inline constexpr char gsettingsFamily[] = "gsettings";

} // namespace korva::platform::Linux
