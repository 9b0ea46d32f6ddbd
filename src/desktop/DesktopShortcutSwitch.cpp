#include "desktop/DesktopShortcutSwitch.h"

#include "desktop/gsettings/GtkAccelerator.h"
#include "keys/KeyChords.h"

#include <algorithm>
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

std::vector<KeyCombination>
combinationsOn(const std::map<KeyCombination, std::function<void(bool)>>& bindings,
               const std::vector<KeyChord>& chords) {
    std::vector<KeyCombination> combinations;
    for (const auto& binding : bindings) {
        const std::optional<KeyChord> chord = chordOf(binding.first);
        if (chord && std::any_of(chords.begin(), chords.end(),
                                 [&](const KeyChord& other) { return sameChord(*chord, other); })) {
            combinations.push_back(binding.first);
        }
    }
    return combinations;
}

std::vector<KeyChord> switchOffDesktopShortcuts(IDesktopShortcutManager& manager,
                                                const std::vector<KeyChord>& chords,
                                                const std::function<void()>& next) {
    manager.disableKeyboardShortcuts();
    try {
        std::vector<KeyChord> freed = manager.disableShortcutsOn(chords);
        next();
        return freed;
    } catch (...) {
        try {
            manager.enableKeyboardShortcuts();
        } catch (...) {
            // Reported by the manager; the failure to throw is the first one.
        }
        throw;
    }
}

} // namespace korva::platform::Linux
