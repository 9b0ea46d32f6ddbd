#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/lxqt/LxqtShortcutTable.h"

namespace korva::platform::Linux {

// LXQt's with Openbox: Openbox's, and every action of LXQt's global key daemon on a bound
// combination or on Super alone.
using LxqtShortcutManager = DesktopShortcutManager<lxqtShortcutTable>;

} // namespace korva::platform::Linux
