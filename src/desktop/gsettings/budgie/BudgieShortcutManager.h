#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/gsettings/budgie/BudgieShortcutTable.h"

namespace korva::platform::Linux {

// Budgie's: the menu's Super, the window switching, and every shortcut of budgie-wm's and
// GNOME's window manager schemas on a bound combination.
using BudgieShortcutManager = DesktopShortcutManager<budgieShortcutTable>;

} // namespace korva::platform::Linux
