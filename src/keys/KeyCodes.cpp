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

std::unordered_map<unsigned int, ExtendedKey> buildExtendedTable() {
    std::unordered_map<unsigned int, ExtendedKey> table = {
        {44, {0xff61, "PRSC"}},       // Print Screen: Print
        {93, {0xff67, "COMP"}},       // context menu: Menu
        {106, {0xffaa, "KPMU"}},      // KP_Multiply
        {107, {0xffab, "KPAD"}},      // KP_Add
        {108, {0xffac, nullptr}},     // KP_Separator, which few keypads have
        {109, {0xffad, "KPSU"}},      // KP_Subtract
        {110, {0xffae, "KPDL"}},      // KP_Decimal
        {111, {0xffaf, "KPDV"}},      // KP_Divide
        {166, {0x1008ff26, nullptr}}, // XF86Back
        {167, {0x1008ff27, nullptr}}, // XF86Forward
        {168, {0x1008ff73, nullptr}}, // XF86Reload, which layouts give the refresh key
        // XF86Stop where no XKB place: evdev layouts give the browser's stop key Cancel.
        {169, {0x1008ff28, "STOP"}},
        {170, {0x1008ff1b, nullptr}}, // XF86Search
        {171, {0x1008ff30, nullptr}}, // XF86Favorites
        {172, {0x1008ff18, nullptr}}, // XF86HomePage
        {173, {0x1008ff12, nullptr}}, // XF86AudioMute
        {174, {0x1008ff11, nullptr}}, // XF86AudioLowerVolume
        {175, {0x1008ff13, nullptr}}, // XF86AudioRaiseVolume
        {176, {0x1008ff17, nullptr}}, // XF86AudioNext
        {177, {0x1008ff16, nullptr}}, // XF86AudioPrev
        {178, {0x1008ff15, nullptr}}, // XF86AudioStop
        {179, {0x1008ff14, nullptr}}, // XF86AudioPlay
        {180, {0x1008ff19, nullptr}}, // XF86Mail
        {181, {0x1008ff32, nullptr}}, // XF86AudioMedia
        {182, {0x1008ff33, nullptr}}, // XF86MyComputer
        {183, {0x1008ff1d, nullptr}}, // XF86Calculator
        {186, {0x3b, "AC10"}},        // semicolon
        {187, {0x3d, "AE12"}},        // equal
        {188, {0x2c, "AB08"}},        // comma
        {189, {0x2d, "AE11"}},        // minus
        {190, {0x2e, "AB09"}},        // period
        {191, {0x2f, "AB10"}},        // slash
        {192, {0x60, "TLDE"}},        // grave
        {219, {0x5b, "AD11"}},        // bracketleft
        {220, {0x5c, "BKSL"}},        // backslash
        {221, {0x5d, "AD12"}},        // bracketright
        {222, {0x27, "AC11"}},        // apostrophe
        // 223 (OEM_8) is left out: the US layout has no key in its place.
        {226, {0x3c, "LSGT"}}, // less: the key between left Shift and Z on ISO keyboards
    };
    // KP_0 to KP_9. Without Num Lock their keys are KP_Insert and the like, which are no key
    // codes of their own here: the keypad keeps its codes either way.
    static constexpr const char* keypadDigits[] = {"KP0", "KP1", "KP2", "KP3", "KP4",
                                                   "KP5", "KP6", "KP7", "KP8", "KP9"};
    for (unsigned int digit = 0; digit < 10; ++digit) {
        table.emplace(96 + digit, ExtendedKey{0xffb0 + digit, keypadDigits[digit]});
    }
    // F13 to F24 keysyms, on the keys XKB names FK13 to FK24 (which evdev layouts give other
    // keysyms, XF86Tools and the like).
    static constexpr const char* functionKeys[] = {"FK13", "FK14", "FK15", "FK16", "FK17", "FK18",
                                                   "FK19", "FK20", "FK21", "FK22", "FK23", "FK24"};
    for (unsigned int f = 0; f < 12; ++f) {
        table.emplace(124 + f, ExtendedKey{0xffca + f, functionKeys[f]});
    }
    return table;
}

} // namespace

const std::unordered_map<unsigned int, KeySym> keyCode2XKCode = buildKeyCodeTable();
const std::unordered_map<unsigned int, ExtendedKey> extendedKeyCodes = buildExtendedTable();
const std::unordered_map<KeySym, unsigned int> xkCode2keyCode = invert(keyCode2XKCode);

KeySym keySymForKeyCode(unsigned int keyCode) {
    if (auto entry = keyCode2XKCode.find(keyCode); entry != keyCode2XKCode.end()) {
        return entry->second;
    }
    auto extended = extendedKeyCodes.find(keyCode);
    return extended == extendedKeyCodes.end() ? 0 : extended->second.keysym;
}

unsigned int keyCodeForKeySym(KeySym keySym) {
    auto entry = xkCode2keyCode.find(keySym);
    return entry == xkCode2keyCode.end() ? 0 : entry->second;
}

} // namespace korva
