#pragma once

#include "desktop/IDesktopShortcutManager.h"
#include "keys/KeyChord.h"
#include "keys/KeyCombination.h"

#include <functional>
#include <map>
#include <vector>

namespace korva::platform::Linux {

// What every engine prints once its lock has changed.
inline constexpr char lockedLine[] = "[KeyboardApi] Locked";
inline constexpr char unlockedLine[] = "[KeyboardApi] Unlocked";

// The desktop's terms of the bound combinations: those outside the key table are left out.
// Throws, like a grab, for a modifier key that is none.
std::vector<KeyChord> chordsOf(const std::map<KeyCombination, std::function<void(bool)>>& bindings);

// The bound combinations whose desktop terms are among chords.
std::vector<KeyCombination>
combinationsOn(const std::map<KeyCombination, std::function<void(bool)>>& bindings,
               const std::vector<KeyChord>& chords);

// A lock's first step on the desktop: switches off its own shortcuts and those on chords, then
// runs next. When any of it throws, what was switched off comes back before the first failure
// is thrown on. Returns the combinations of the shortcuts the desktop has just been told to
// let go of.
std::vector<KeyChord> switchOffDesktopShortcuts(IDesktopShortcutManager& manager,
                                                const std::vector<KeyChord>& chords,
                                                const std::function<void()>& next);

} // namespace korva::platform::Linux
