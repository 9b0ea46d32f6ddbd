#include "keys/KeyCodes.h"

namespace korva {

namespace {

std::unordered_map<unsigned int, KeySym> buildKeyCodeTable() {
    std::unordered_map<unsigned int, KeySym> table = {
        {8, 0xff08},   // BackSpace
        {9, 0xff09},   // Tab
        {12, 0xff0b},  // Clear
        {13, 0xff0d},  // Return
        {19, 0xff13},  // Pause
        {20, 0xffe5},  // Caps_Lock
        {27, 0xff1b},  // Escape
        {32, 0x20},    // space
        {33, 0xff55},  // Prior
        {34, 0xff56},  // Next
        {35, 0xff57},  // End
        {36, 0xff50},  // Home
        {37, 0xff51},  // Left
        {38, 0xff52},  // Up
        {39, 0xff53},  // Right
        {40, 0xff54},  // Down
        {41, 0xff60},  // Select
        {42, 0xff61},  // Print
        {43, 0xff62},  // Execute
        {45, 0xff63},  // Insert
        {46, 0xffff},  // Delete
        {47, 0xff6a},  // Help
        {91, 0xffeb},  // Super_L
        {92, 0xffec},  // Super_R
        {144, 0xff7f}, // Num_Lock
        {145, 0xff14}, // Scroll_Lock
        {160, 0xffe1}, // Shift_L
        {161, 0xffe2}, // Shift_R
        {162, 0xffe3}, // Control_L
        {163, 0xffe4}, // Control_R
        {164, 0xffe9}, // Alt_L
        {165, 0xffea}, // Alt_R
    };
    for (unsigned int digit = 48; digit <= 57; ++digit) {
        table.emplace(digit, digit); // 0 to 9: the keysym is the key code
    }
    for (unsigned int letter = 65; letter <= 90; ++letter) {
        table.emplace(letter, letter + 32); // A to Z: the lower-case keysym
    }
    for (unsigned int f = 0; f < 12; ++f) {
        table.emplace(112 + f, 0xffbe + f); // F1 to F12
    }
    return table;
}

std::unordered_map<KeySym, unsigned int> invert(const std::unordered_map<unsigned int, KeySym>& t) {
    std::unordered_map<KeySym, unsigned int> inverse;
    for (const auto& [keyCode, keySym] : t) {
        inverse.emplace(keySym, keyCode);
    }
    return inverse;
}

} // namespace

const std::unordered_map<unsigned int, KeySym> keyCode2XKCode = buildKeyCodeTable();
const std::unordered_map<KeySym, unsigned int> xkCode2keyCode = invert(keyCode2XKCode);

KeySym keySymForKeyCode(unsigned int keyCode) {
    auto entry = keyCode2XKCode.find(keyCode);
    return entry == keyCode2XKCode.end() ? 0 : entry->second;
}

unsigned int keyCodeForKeySym(KeySym keySym) {
    auto entry = xkCode2keyCode.find(keySym);
    return entry == xkCode2keyCode.end() ? 0 : entry->second;
}

} // namespace korva
