#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>

namespace korva {

using KeySym = std::uint64_t;

// Key code (Windows virtual-key numbering) to X keysym, and back. Built at load time and
// never changed, so every thread reads them without a lock.
extern const std::unordered_map<unsigned int, KeySym> keyCode2XKCode;
extern const std::unordered_map<KeySym, unsigned int> xkCode2keyCode;

// The keysyms whose keys count as modifiers when a typed combination is rebuilt, walked in
// ascending order.
extern const std::set<KeySym> modifierKeysyms;

// NoSymbol (0) for a key code outside the table.
KeySym keySymForKeyCode(unsigned int keyCode);
// 0 for a keysym outside the table.
unsigned int keyCodeForKeySym(KeySym keySym);

} // namespace korva
