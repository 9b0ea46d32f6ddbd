#pragma once

#include "desktop/ShortcutTable.h"
#include "desktop/lxqt/LxqtShortcuts.h"
#include "desktop/openbox/OpenboxShortcutTable.h"

#include <array>
#include <cstddef>

namespace korva::platform::Linux {

// LXQt's global key daemon's actions, to the lock one schema (LxqtShortcuts).
inline constexpr char lxqtGlobalKeysSchema[] = "lxqt-globalkeysd";

// Both lists, one after the other.
template <typename Entry, size_t first, size_t second>
constexpr std::array<Entry, first + second> joined(const Entry (&head)[first],
                                                   const Entry (&tail)[second]) {
    std::array<Entry, first + second> all{};
    for (size_t i = 0; i < first; ++i) {
        all[i] = head[i];
    }
    for (size_t i = 0; i < second; ++i) {
        all[first + i] = tail[i];
    }
    return all;
}

// The daemon's actions on Super alone (LXQt's users put the main menu there), off whatever is
// bound; window and desktop switching are Openbox's.
inline constexpr SwitchedOffSetting lxqtOwnSwitchedOffSettings[] = {
    {lxqtGlobalKeysSchema, "", true, "", "", "Super_"},
};

inline constexpr KeybindingSchema lxqtOwnKeybindingSchemas[] = {
    {lxqtGlobalKeysSchema, &lxqtShortcuts, ""},
};

inline constexpr auto lxqtSwitchedOffSettings =
    joined(openboxSwitchedOffSettings, lxqtOwnSwitchedOffSettings);
inline constexpr auto lxqtKeybindingSchemas =
    joined(openboxKeybindingSchemas, lxqtOwnKeybindingSchemas);

// LXQt with Openbox: Openbox's bindings and the daemon's actions.
inline constexpr ShortcutTable lxqtShortcutTable = {
    lxqtSwitchedOffSettings.data(), lxqtSwitchedOffSettings.data() + lxqtSwitchedOffSettings.size(),
    lxqtKeybindingSchemas.data(), lxqtKeybindingSchemas.data() + lxqtKeybindingSchemas.size(),
    &openboxKeys};

} // namespace korva::platform::Linux
