#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/gsettings/mate/MateShortcutTable.h"

namespace korva::platform::Linux {

// MATE's: all of marco's window switching and cycling, the main menu's key, and every MATE
// shortcut on a bound combination.
using MateShortcutManager = DesktopShortcutManager<mateShortcutTable>;

} // namespace korva::platform::Linux
