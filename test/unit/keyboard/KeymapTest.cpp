// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "keyboard/Keymap.h"

#include <X11/keysym.h>

using korva::platform::Linux::Keymap;
using korva::test::FakeSystemApi;
using testing::ElementsAreArray;

namespace {

// The display lock is held while the Keymap is built, as its constructor queries x, and is
// released before the tests do their lookups. The fake needs no real display, hence the null
// pointers.
Keymap keymapOf(FakeSystemApi& x) {
    x.LockDisplay(nullptr);
    Keymap keymap(x, nullptr);
    x.UnlockDisplay(nullptr);
    return keymap;
}

} // namespace

// The lock states are the combinations of the modifiers that carry a lock key, so n of them give
// 2^n states: two give four, and Scroll Lock as a third gives eight. The order is checked too,
// ascending by value.
TEST(Keymap, TakesTheLockStatesFromWhereverTheModifierMappingPutsTheLockKeys) {
    const struct {
        const char* name;
        // Changes to the fake's default mapping, which the first case uses as it is. An empty list
        // clears a modifier, so moving Num Lock takes two entries: one to empty Mod2 and one to
        // fill Mod3.
        std::vector<std::pair<int, std::vector<unsigned long>>> mapping;
        std::vector<unsigned int> states;
    } cases[] = {
        {"Num Lock on Mod2", {}, {0, LockMask, Mod2Mask, LockMask | Mod2Mask}},
        {"Num Lock moved to Mod3",
         {{Mod2MapIndex, {}}, {Mod3MapIndex, {XK_Num_Lock}}},
         {0, LockMask, Mod3Mask, LockMask | Mod3Mask}},
        {"Scroll Lock on Mod5 too",
         {{Mod5MapIndex, {XK_Scroll_Lock}}},
         {0, LockMask, Mod2Mask, LockMask | Mod2Mask, Mod5Mask, LockMask | Mod5Mask,
          Mod2Mask | Mod5Mask, LockMask | Mod2Mask | Mod5Mask}},
        {"no Num Lock at all", {{Mod2MapIndex, {}}}, {0, LockMask}},
    };
    for (const auto& c : cases) {
        FakeSystemApi x;
        for (const auto& [modifier, keysyms] : c.mapping) {
            x.setModifierMapping(modifier, keysyms);
        }
        EXPECT_THAT(keymapOf(x).lockStates(), ElementsAreArray(c.states)) << c.name;
    }
}

// Two key codes may lead to one X key, but the way back can give just one of them, so the keysym
// on the first level decides. Zero means "not found" in both directions.
TEST(Keymap, FindsEachKeyOnAnyLevelAndNamesAnXKeyByItsFirstLevelFirst) {
    FakeSystemApi x;
    // One key with Home (36's keysym) on its first level and End (35's) on its second.
    x.mapKey(XK_Home, 87);
    x.mapKey(XK_End, 87);
    x.setFirstLevel(87, XK_Home);
    x.unmapKey(XK_Clear);
    const Keymap keymap = keymapOf(x);

    EXPECT_EQ(keymap.xKeycodeFor(36), 87);
    EXPECT_EQ(keymap.xKeycodeFor(35), 87);
    EXPECT_EQ(keymap.keyCodeFor(87), 36u);
    EXPECT_EQ(keymap.xKeycodeFor(12), 0) << "Clear: no key produces it";
    EXPECT_EQ(keymap.xKeycodeFor(16), 0) << "outside the key table";
    EXPECT_EQ(keymap.keyCodeFor(250), 0u);

    // With the levels swapped, the same X key now reads as End, which shows that the first level
    // decides and not the order of the mapKey calls.
    x.setFirstLevel(87, XK_End);
    EXPECT_EQ(keymapOf(x).keyCodeFor(87), 35u);
}

TEST(Keymap, MakesTheRightAltKeyAltGrWithItsOwnBitWhereTheLayoutPutsAltGrThere) {
    constexpr unsigned char rightAltKey = 108;
    const struct {
        const char* name;
        unsigned long keysym;
        // -1 leaves the keysym out of the modifier mapping. Key code 165 then finds no X key, and
        // the mask falls back to Mod1.
        int modifier;
        int xKeycode;
        unsigned int mask;
    } cases[] = {
        {"right Alt as Alt", XK_Alt_R, Mod1MapIndex, rightAltKey, Mod1Mask},
        {"right Alt as AltGr", XK_ISO_Level3_Shift, Mod5MapIndex, rightAltKey, Mod5Mask},
        {"AltGr that sets no modifier", XK_ISO_Level3_Shift, -1, 0, Mod1Mask},
    };
    constexpr unsigned char virtualAltGrKey = 92;
    for (const auto& c : cases) {
        FakeSystemApi x;
        // The default place of Alt_R has to go first, or 165 could be found there instead of on
        // the key under test.
        x.unmapKey(XK_Alt_R);
        x.mapKey(c.keysym, rightAltKey);
        x.nameKey(rightAltKey, "RALT");
        x.setModifierMapping(Mod1MapIndex, {XK_Alt_L});
        if (c.modifier >= 0) {
            // The list replaces what the modifier had, so Alt_L is repeated where the right key
            // shares Mod1 with it.
            x.setModifierMapping(c.modifier, c.modifier == Mod1MapIndex
                                                 ? std::vector<unsigned long>{XK_Alt_L, c.keysym}
                                                 : std::vector<unsigned long>{c.keysym});
        }
        const Keymap keymap = keymapOf(x);
        EXPECT_EQ(keymap.xKeycodeFor(165), c.xKeycode) << c.name;
        EXPECT_EQ(keymap.keyCodeFor(rightAltKey), c.xKeycode == 0 ? 0u : 165u) << c.name;
        EXPECT_EQ(keymap.rightAltMask(), c.mask) << c.name;
    }

    // As de and fr have it: the key is left out of the modifier mapping, and AltGr's bit is
    // that of a virtual key that also carries ISO_Level3_Shift.
    FakeSystemApi x;
    x.unmapKey(XK_Alt_R);
    x.mapKey(XK_ISO_Level3_Shift, virtualAltGrKey);
    // The real key produces the keysym as well, though mapKey has tied it to key 92. The lookup
    // has to return 108, the key that is pressed, and still take the bit from Mod5.
    x.setFirstLevel(rightAltKey, XK_ISO_Level3_Shift);
    x.nameKey(rightAltKey, "RALT");
    x.setModifierMapping(Mod1MapIndex, {XK_Alt_L});
    x.setModifierMapping(Mod5MapIndex, {XK_ISO_Level3_Shift});
    const Keymap keymap = keymapOf(x);
    EXPECT_EQ(keymap.xKeycodeFor(165), rightAltKey);
    // Mod5Mask is a signed int, so the cast avoids a comparison of signed with unsigned.
    EXPECT_EQ(keymap.rightAltMask(), static_cast<unsigned int>(Mod5Mask));
}

// Windows numbers punctuation, Print Screen and F13-F24 by the key's place: where XKB names the
// places, a layout that puts another keysym there (German ö right of L) keeps the key code, a
// place the keyboard lacks has none, and the media keys go by their keysym wherever they are.
TEST(Keymap, FindsExtendedKeysByTheirPlaceAndMediaKeysByTheirKeysym) {
    FakeSystemApi x;
    x.mapKey(XK_odiaeresis, 150);
    x.nameKey(150, "AC10");
    x.mapKey(XK_semicolon, 200); // where a layout puts the semicolon elsewhere
    x.mapKey(XK_KP_Insert, 90);
    x.nameKey(90, "KP0");
    x.mapKey(0x1008ff14, 172); // XF86AudioPlay
    x.nameKey(191, "FK13");
    x.mapKey(XK_Print, 107);
    x.nameKey(107, "PRSC");
    const Keymap keymap = keymapOf(x);

    EXPECT_EQ(keymap.xKeycodeFor(186), 150) << "by place, not by the semicolon's key";
    EXPECT_EQ(keymap.keyCodeFor(150), 186u);
    EXPECT_EQ(keymap.xKeycodeFor(124), 191) << "F13 on FK13, whatever keysym it has";
    EXPECT_EQ(keymap.keyCodeFor(191), 124u);
    EXPECT_EQ(keymap.xKeycodeFor(187), 0) << "no AE12 on this keyboard";
    EXPECT_EQ(keymap.xKeycodeFor(96), 90) << "KP_0 is the second level: Num Lock on or not";
    EXPECT_EQ(keymap.keyCodeFor(90), 96u);
    EXPECT_EQ(keymap.xKeycodeFor(179), 172);
    // Print (42) and Print Screen (44) share the key: 42 first, as before.
    EXPECT_EQ(keymap.xKeycodeFor(44), 107);
    EXPECT_EQ(keymap.keyCodeFor(107), 42u);
    EXPECT_EQ(keymap.otherKeyCodeFor(107), 44u);
    EXPECT_EQ(keymap.otherKeyCodeFor(150), 0u);
}

TEST(Keymap, FindsPlacedKeysByTheirKeysymWhereXkbNamesNoKeys) {
    FakeSystemApi x;
    x.mapKey(XK_semicolon, 150);
    EXPECT_EQ(keymapOf(x).xKeycodeFor(186), 150);
}
