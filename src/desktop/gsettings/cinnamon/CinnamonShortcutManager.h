#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutTable.h"

namespace korva::platform::Linux {

// Cinnamon's: all of muffin's window switching and cycling, and every Cinnamon shortcut on a
// bound combination.
using CinnamonShortcutManager = DesktopShortcutManager<cinnamonShortcutTable>;

} // namespace korva::platform::Linux
