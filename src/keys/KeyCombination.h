#pragma once

#include <set>

namespace korva {

// A main key plus the modifier keys held with it, both in Windows virtual-key numbering.
// Validates nothing: the binding layer and the grab code reject what they cannot use.
class KeyCombination {
public:
    explicit KeyCombination(unsigned int keyCode);
    KeyCombination(unsigned int keyCode, const std::set<unsigned int>& modifierKeyCodes);

    unsigned int KeyCode() const;
    std::set<unsigned int> ModifierKeyCodes() const;

    // Key code first, then the modifier sets compared lexicographically.
    bool operator<(const KeyCombination& other) const;
    bool operator>(const KeyCombination& other) const;

private:
    unsigned int keyCode;
    std::set<unsigned int> modifierKeyCodes;
};

} // namespace korva
