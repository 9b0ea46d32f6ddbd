#pragma once

#include <cstdint>
#include <unordered_map>

namespace korva {

using KeySym = std::uint64_t;

// Key code (Windows virtual-key numbering) to X keysym, and back. Built at load time and
// never changed, so every thread reads them without a lock.
extern const std::unordered_map<unsigned int, KeySym> keyCode2XKCode;
extern const std::unordered_map<KeySym, unsigned int> xkCode2keyCode;

// NoSymbol (0) for a key code outside the table.
KeySym keySymForKeyCode(unsigned int keyCode);
// 0 for a keysym outside the table.
unsigned int keyCodeForKeySym(KeySym keySym);

} // namespace korva
