#pragma once

#include <set>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// What to say about a key whose grab the server refused under some modifier states (another
// client holds the key so): each set of modifiers refused in any state of the lock keys, once,
// without the lock keys' bits; AnyModifier alone where every one of the 256 states was refused.
std::vector<unsigned int> refusedCombinations(const std::set<unsigned int>& refusedStates,
                                              unsigned int lockBits);

// The line for one of them: the key code, the X key code and the X modifiers.
std::string refusedGrabLine(unsigned int keyCode, int xKeycode, unsigned int modifiers);

} // namespace korva::platform::Linux
