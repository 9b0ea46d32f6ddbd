#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "system/DesktopEnvironment.h"

#include <memory>

namespace korva::platform::Linux {

// Chooses the desktop shortcut manager of a new IOManager.
class DesktopShortcutManagerFactory {
public:
    DesktopShortcutManagerFactory() = delete;

    // GNOME's while isGNOME() says a GNOME Shell of this user runs, else Xfce's while isXfce()
    // says so, the do-nothing one otherwise, also when a check throws (said in a line of its
    // own). The choice is printed before the manager is built, so the line is there even when
    // building it throws.
    static std::shared_ptr<IDesktopShortcutManager>
    create(bool (*isGNOME)() = &DesktopEnvironment::isGNOME,
           bool (*isXfce)() = &DesktopEnvironment::isXfce);
};

} // namespace korva::platform::Linux
