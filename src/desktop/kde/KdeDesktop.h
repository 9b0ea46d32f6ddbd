#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// KDE's manager: its settings are kglobalaccel's and KWin's file, restored by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createKdeManager();

} // namespace korva::platform::Linux
