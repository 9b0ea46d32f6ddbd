#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// Xfce's manager: Xfce's settings are another store, restored another way, by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createXfceManager();

} // namespace korva::platform::Linux
