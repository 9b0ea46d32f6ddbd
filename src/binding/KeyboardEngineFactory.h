#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keys/IPlatformApi.h"

#include <memory>

namespace korva::platform::Linux {

// Chooses the keyboard engine of a new IOManager: in a Wayland session whose session bus
// offers the portal's GlobalShortcuts, the portal engine; otherwise the X11 engine, which in a
// Wayland session works through XWayland and sees only keys typed into X11 windows.
class KeyboardEngineFactory {
public:
    KeyboardEngineFactory() = delete;

    static std::shared_ptr<IPlatformApi>
    create(std::shared_ptr<IDesktopShortcutManager> shortcutManager);
};

} // namespace korva::platform::Linux
