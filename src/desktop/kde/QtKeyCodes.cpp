#include "desktop/kde/QtKeyCodes.h"

#include <array>
#include <utility>

namespace korva::platform::Linux {

namespace {

// Qt::KeyboardModifier
constexpr int qtShift = 0x02000000;
constexpr int qtControl = 0x04000000;
constexpr int qtAlt = 0x08000000;
constexpr int qtMeta = 0x10000000;

// X keysym and Qt::Key of the keys of the key table that are neither letters, digits, space
// nor function keys.
constexpr std::array<std::pair<unsigned long, int>, 23> namedKeys{{
    {0xff08, 0x01000003}, // BackSpace: Key_Backspace
    {0xff09, 0x01000001}, // Tab
    {0xff0b, 0x0100000b}, // Clear
    {0xff0d, 0x01000004}, // Return
    {0xff13, 0x01000008}, // Pause
    {0xff1b, 0x01000000}, // Escape
    {0xff55, 0x01000016}, // Prior: Key_PageUp
    {0xff56, 0x01000017}, // Next: Key_PageDown
    {0xff57, 0x01000011}, // End
    {0xff50, 0x01000010}, // Home
    {0xff51, 0x01000012}, // Left
    {0xff52, 0x01000013}, // Up
    {0xff53, 0x01000014}, // Right
    {0xff54, 0x01000015}, // Down
    {0xff60, 0x01010000}, // Select
    {0xff61, 0x01000009}, // Print
    {0xff62, 0x01020003}, // Execute
    {0xff63, 0x01000006}, // Insert
    {0xffff, 0x01000007}, // Delete
    {0xff6a, 0x01000058}, // Help
    {0xffe5, 0x01000024}, // Caps_Lock
    {0xff7f, 0x01000025}, // Num_Lock
    {0xff14, 0x01000026}, // Scroll_Lock
}};

std::optional<int> qtKeyOf(unsigned long keysym) {
    if (keysym == 0x20 || (keysym >= 0x30 && keysym <= 0x39)) {
        return static_cast<int>(keysym);
    }
    if (keysym >= 0x61 && keysym <= 0x7a) {
        return static_cast<int>(keysym - 0x20);
    }
    if (keysym >= 0xffbe && keysym <= 0xffd5) { // F1 to F24
        return 0x01000030 + static_cast<int>(keysym - 0xffbe);
    }
    for (const auto& [namedKeysym, qtKey] : namedKeys) {
        if (namedKeysym == keysym) {
            return qtKey;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int> qtKeyOf(const KeyChord& chord) {
    std::optional<int> key = qtKeyOf(chord.keysym);
    if (!key) {
        return std::nullopt;
    }
    return *key | (chord.shift ? qtShift : 0) | (chord.control ? qtControl : 0) |
           (chord.alt ? qtAlt : 0) | (chord.super ? qtMeta : 0);
}

} // namespace korva::platform::Linux
