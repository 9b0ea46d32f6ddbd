#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/gsettings/gnome/GnomeShortcutTable.h"

namespace korva::platform::Linux {

// GNOME's: its overlay key, all its window switching and cycling, and every GNOME shortcut on
// a bound combination.
using GnomeShortcutManager = DesktopShortcutManager<gnomeShortcutTable>;

} // namespace korva::platform::Linux
