/*
 * Prepares refused grabs for the diagnostic output: refusedCombinations first folds the refused
 * states into distinct modifier sets, then refusedGrabLine words one line for each of them.
 */
#include "keyboard/RefusedGrabs.h"

#include <X11/X.h>

#include <array>

namespace korva::platform::Linux {

namespace {

constexpr unsigned int modifierStates = 256;

// X's names of the eight modifier bits, lowest first.
constexpr std::array<const char*, 8> modifierNames = {"Shift", "Lock", "Control", "Mod1",
                                                      "Mod2",  "Mod3", "Mod4",    "Mod5"};

std::string modifiersText(unsigned int modifiers) {
    // AnyModifier lies above the eight named bits, so without this case the loop below would give
    // an empty text.
    if (modifiers == AnyModifier) {
        return "any modifiers";
    }
    if (modifiers == 0) {
        return "no modifiers";
    }
    std::string text;
    for (unsigned int bit = 0; bit < modifierNames.size(); ++bit) {
        if ((modifiers & (1u << bit)) != 0) {
            text += (text.empty() ? "" : "+") + std::string(modifierNames[bit]);
        }
    }
    return text;
}

} // namespace

std::vector<unsigned int> refusedCombinations(const std::set<unsigned int>& refusedStates,
                                              unsigned int lockBits) {
    // The states are distinct values from 0 to 255, so the count alone shows that all were
    // refused.
    if (refusedStates.size() == modifierStates) {
        return {AnyModifier};
    }
    std::set<unsigned int> combinations;
    for (unsigned int state : refusedStates) {
        // With lock bits 18 (Lock and Mod2), the states 4, 6, 20 and 22 all become 4, reported
        // once as Control.
        combinations.insert(state & ~lockBits);
    }
    return {combinations.begin(), combinations.end()};
}

std::string refusedGrabLine(unsigned int keyCode, int xKeycode, unsigned int modifiers) {
    return "[KeyboardApi] Key " + std::to_string(keyCode) + " (X key code " +
           std::to_string(xKeycode) + ") with " + modifiersText(modifiers) +
           " stays another client's grab";
}

} // namespace korva::platform::Linux
