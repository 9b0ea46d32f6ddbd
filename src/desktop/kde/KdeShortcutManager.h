#pragma once

#include "desktop/SettingsShortcutManager.h"
#include "desktop/kde/KdeShortcutTable.h"

namespace korva::platform::Linux {

// KDE Plasma's: KWin's window switching and Meta alone, and every kglobalaccel shortcut on a
// bound combination.
using KdeShortcutManager = DesktopShortcutManager<kdeShortcutTable>;

} // namespace korva::platform::Linux
