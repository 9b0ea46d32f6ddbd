#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/xfce/XfceShortcutTable.h"

namespace korva::platform::Linux {

// Xfce's: all of xfwm4's window cycling, the menus' keys, and every Xfce shortcut on a bound
// combination.
using XfceShortcutManager = DesktopShortcutManager<xfceShortcutTable>;

} // namespace korva::platform::Linux
