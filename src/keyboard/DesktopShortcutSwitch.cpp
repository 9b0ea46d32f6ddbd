/*
 * Clears the desktop's own shortcuts out of the way of the bound combinations, and brings them
 * back when a later step fails. chordsOf supplies the chords that switchOffDesktopShortcuts hands
 * to the manager.
 */
#include "keyboard/DesktopShortcutSwitch.h"

#include "keyboard/KeyChords.h"

#include <optional>

namespace korva::platform::Linux {

std::vector<KeyChord>
chordsOf(const std::map<KeyCombination, std::function<void(bool)>>& bindings) {
    std::vector<KeyChord> chords;
    for (const auto& binding : bindings) {
        if (const std::optional<KeyChord> chord = chordOf(binding.first)) {
            chords.push_back(*chord);
        }
    }
    return chords;
}

void switchOffDesktopShortcuts(IDesktopShortcutManager& manager,
                               const std::vector<KeyChord>& chords,
                               const std::function<void()>& next) {
    // Outside the try: when this call itself throws, enableKeyboardShortcuts is not called.
    manager.disableKeyboardShortcuts();
    try {
        manager.disableShortcutsOn(chords);
        next();
    } catch (...) {
        try {
            manager.enableKeyboardShortcuts();
        } catch (...) {
            // Reported by the manager; the failure to throw is the first one.
        }
        // The inner handler has ended by now, so this rethrows the exception from
        // disableShortcutsOn or next.
        throw;
    }
}

} // namespace korva::platform::Linux
