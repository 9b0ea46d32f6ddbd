/*
 * Pins down how an X keysym with modifier flags becomes the single integer Qt uses: the key's code
 * plus a bit for each modifier, or none where the key has no code here.
 */
#include "desktop/kde/QtKeyCodes.h"

#include <gtest/gtest.h>

#include <optional>

using korva::platform::Linux::KeyChord;
using korva::platform::Linux::qtKeyOf;

namespace {

KeyChord chord(unsigned long keysym, bool shift, bool control, bool alt, bool super) {
    KeyChord made;
    made.keysym = keysym;
    made.shift = shift;
    made.control = control;
    made.alt = alt;
    made.super = super;
    return made;
}

} // namespace

// Shift adds 0x02000000, Control 0x04000000, Alt 0x08000000 and Super 0x10000000. Letters take
// their upper-case code: 0x64 (d) with Super is 0x10000000 + 0x44. Tab with Alt is 0x08000000 +
// 0x01000001 = 150994945.
TEST(QtKeyCodes, GivesQtsKeyWithItsModifierBits) {
    const struct {
        KeyChord chord;
        int qtKey;
    } cases[] = {
        // As KWin 5.27 holds Walk Through Windows and Peek at Desktop.
        {chord(0xff09, false, false, true, false), 150994945},
        {chord(0x64, false, false, false, true), 0x10000044},
        {chord(0x61, false, true, false, false), 0x04000041},
        {chord(0x7a, true, false, false, false), 0x0200005a},
        {chord(0x30, false, false, false, false), 0x30},
        {chord(0x20, false, false, false, false), 0x20},
        {chord(0xffbe, false, false, false, false), 0x01000030},
        {chord(0xffc9, true, true, true, true), 0x1f00003b},
        {chord(0xff1b, false, false, false, false), 0x01000000},
        {chord(0xffff, false, true, true, false), 0x0d000007},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qtKeyOf(c.chord), c.qtKey) << std::hex << c.chord.keysym;
    }
}

TEST(QtKeyCodes, NoneForAKeyWithoutAQtCodeHere) {
    // No keysym, an upper-case A (though its lower-case keysym 0x61 has a code), left Shift by
    // itself and a media key.
    for (unsigned long keysym : {0ul, 0x41ul, 0xffe1ul, 0x1008ff12ul}) {
        EXPECT_EQ(qtKeyOf(chord(keysym, false, true, false, false)), std::nullopt) << keysym;
    }
}
