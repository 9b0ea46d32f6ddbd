#pragma once

#include "keys/KeyCombination.h"

#include <string>
#include <vector>

namespace korva {

// A bound combination that a lock, or a bind while locked, could not take, and why. The engine
// also prints message as a diagnostic line.
struct UntakenCombination {
    enum class Reason {
        // No key of the keyboard produces it, or the engine cannot make a shortcut of it.
        NoKey,
        // Another X client (often the desktop's window manager) holds its grab.
        AnotherClient,
        // The desktop keeps the key for a shortcut of its own.
        Desktop,
    };
    KeyCombination combination;
    Reason reason;
    std::string message;
};

using UntakenCombinations = std::vector<UntakenCombination>;

} // namespace korva
