#pragma once

namespace korva::platform::Linux {

// Switches the desktop's own keyboard shortcuts off while the keyboard is locked.
class IDesktopShortcutManager {
public:
    virtual ~IDesktopShortcutManager() = default;
    virtual void readKeyboardShortcuts() = 0;
    virtual void enableKeyboardShortcuts() = 0;
    virtual void disableKeyboardShortcuts() = 0;
};

} // namespace korva::platform::Linux
