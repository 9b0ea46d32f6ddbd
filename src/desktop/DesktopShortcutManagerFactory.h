#pragma once

#include "desktop/DesktopEnvironment.h"
#include "desktop/IDesktopShortcutManager.h"

#include <memory>

namespace korva::platform::Linux {

// Chooses the desktop shortcut manager of a new IOManager.
class DesktopShortcutManagerFactory {
public:
    DesktopShortcutManagerFactory() = delete;

    // The manager of the desktop detect() finds, the do-nothing one for any other desktop,
    // also when detect() throws (said in a line of its own). The choice is printed before the
    // manager is built, so the line is there even when building it throws.
    static std::shared_ptr<IDesktopShortcutManager>
        create(Desktop (*detect)() = &DesktopEnvironment::detect);

    // Gives back what locks of processes that ended together with their watchers left
    // switched off, from their records, whatever the desktop; says so in lines, never throws.
    static void repairLeftSettings();
};

} // namespace korva::platform::Linux
