#pragma once

#include <cstdint>
#include <unordered_map>

namespace korva {

using KeySym = std::uint64_t;

// Key code (Windows virtual-key numbering) to X keysym, and back. Built at load time and
// never changed, so every thread reads them without a lock.
extern const std::unordered_map<unsigned int, KeySym> keyCode2XKCode;
extern const std::unordered_map<KeySym, unsigned int> xkCode2keyCode;

// The keys beyond that table, numbered as Windows numbers them: punctuation, the numeric
// keypad, Print Screen, the context-menu key, F13 to F24, browser and media keys. Windows
// numbers punctuation, the keypad, Print Screen, the context-menu key and F13 to F24 by the
// key's place: xkbName names that place as XKB does ("AC10" is the key right of L), and keysym
// is what the US layout puts there. The other keys go by their keysym alone (xkbName null).
struct ExtendedKey {
    KeySym keysym;
    const char* xkbName;
};
extern const std::unordered_map<unsigned int, ExtendedKey> extendedKeyCodes;

// NoSymbol (0) for a key code outside both tables; an extended key's keysym on the US layout.
KeySym keySymForKeyCode(unsigned int keyCode);
// 0 for a keysym outside the first table.
unsigned int keyCodeForKeySym(KeySym keySym);

} // namespace korva
