#pragma once

#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// Openbox's manager: its settings are a file of its own, restored by a watcher of their own.
std::shared_ptr<IDesktopShortcutManager> createOpenboxManager();

} // namespace korva::platform::Linux
