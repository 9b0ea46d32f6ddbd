#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// LXQt's manager: Openbox's file and the global key daemon's actions, restored by a watcher of
// their own.
std::shared_ptr<IDesktopShortcutManager> createLxqtManager();

} // namespace korva::platform::Linux
