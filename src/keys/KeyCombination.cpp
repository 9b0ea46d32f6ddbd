/*
 * Gives a key and its modifiers the strict ordering that std::map and std::set need to find them.
 */
#include "keys/KeyCombination.h"

#include <tuple>

namespace korva {

KeyCombination::KeyCombination(unsigned int keyCode) : keyCode(keyCode) {}

KeyCombination::KeyCombination(unsigned int keyCode, const std::set<unsigned int>& modifierKeyCodes)
    : keyCode(keyCode), modifierKeyCodes(modifierKeyCodes) {}

unsigned int KeyCombination::KeyCode() const { return keyCode; }

std::set<unsigned int> KeyCombination::ModifierKeyCodes() const { return modifierKeyCodes; }

bool KeyCombination::operator<(const KeyCombination& other) const {
    // Left and right modifiers stay distinct: key 65 with {160} sorts before key 65 with {161}.
    return std::tie(keyCode, modifierKeyCodes) < std::tie(other.keyCode, other.modifierKeyCodes);
}

bool KeyCombination::operator>(const KeyCombination& other) const { return other < *this; }

} // namespace korva
