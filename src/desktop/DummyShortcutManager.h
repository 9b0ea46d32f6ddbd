#pragma once

#include "desktop/IDesktopShortcutManager.h"

namespace korva::platform::Linux {

// For every desktop whose shortcuts this module does not know how to switch off.
class DummyShortcutManager : public IDesktopShortcutManager {
public:
    void readKeyboardShortcuts() override {}
    void enableKeyboardShortcuts() override {}
    void disableKeyboardShortcuts() override {}
    std::vector<KeyChord> disableShortcutsOn(const std::vector<KeyChord>&) override { return {}; }
};

} // namespace korva::platform::Linux
