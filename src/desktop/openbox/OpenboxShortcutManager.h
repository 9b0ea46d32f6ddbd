#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/openbox/OpenboxShortcutTable.h"

namespace korva::platform::Linux {

// Openbox's, alone or as LXQt's window manager: its window and desktop switching, Super alone,
// and every binding of its settings file on a bound combination.
using OpenboxShortcutManager = DesktopShortcutManager<openboxShortcutTable>;

} // namespace korva::platform::Linux
