/*
 * Checks the translation between Windows key codes and X keysyms in both directions, and the
 * tables behind it. The first table, keyCode2XKCode, has an exact reverse in xkCode2keyCode, and
 * extendedKeyCodes adds further codes, some with an XKB key name. keySymForKeyCode answers for
 * both sets, and a value without an entry gives 0 in either direction.
 */
#include "keys/KeyCodes.h"

#include <gtest/gtest.h>

using korva::keyCode2XKCode;
using korva::keyCodeForKeySym;
using korva::keySymForKeyCode;
using korva::xkCode2keyCode;

// Of these rows 32 lie outside the digit, letter and F-key ranges. With the 10 + 26 + 12 codes of
// those ranges they account for all 80 pairs of the first table.
TEST(KeyCodes, TranslatesTheDocumentedKeys) {
    const struct {
        unsigned int keyCode;
        korva::KeySym keySym;
    } cases[] = {
        {8, 0xff08},   {9, 0xff09},   {12, 0xff0b},  {13, 0xff0d},  {19, 0xff13},  {20, 0xffe5},
        {27, 0xff1b},  {32, 0x20},    {33, 0xff55},  {34, 0xff56},  {35, 0xff57},  {36, 0xff50},
        {37, 0xff51},  {38, 0xff52},  {39, 0xff53},  {40, 0xff54},  {41, 0xff60},  {42, 0xff61},
        {43, 0xff62},  {45, 0xff63},  {46, 0xffff},  {47, 0xff6a},  {48, 0x30},    {57, 0x39},
        {65, 0x61},    {90, 0x7a},    {91, 0xffeb},  {92, 0xffec},  {112, 0xffbe}, {123, 0xffc9},
        {144, 0xff7f}, {145, 0xff14}, {160, 0xffe1}, {161, 0xffe2}, {162, 0xffe3}, {163, 0xffe4},
        {164, 0xffe9}, {165, 0xffea},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keySymForKeyCode(c.keyCode), c.keySym) << c.keyCode;
        EXPECT_EQ(keyCodeForKeySym(c.keySym), c.keyCode) << std::hex << c.keySym;
    }
}

TEST(KeyCodes, RangesFollowTheirRule) {
    for (unsigned int digit = 48; digit <= 57; ++digit) {
        EXPECT_EQ(keySymForKeyCode(digit), digit);
    }
    for (unsigned int letter = 65; letter <= 90; ++letter) {
        // Letters map to the lowercase keysym: 65 gives 97, which is 0x61.
        EXPECT_EQ(keySymForKeyCode(letter), letter + 32);
    }
    for (unsigned int f = 0; f < 12; ++f) {
        EXPECT_EQ(keySymForKeyCode(112 + f), 0xffbe + f);
    }
}

TEST(KeyCodes, HasEightyPairsAndAnExactReverse) {
    EXPECT_EQ(keyCode2XKCode.size(), 80u);
    ASSERT_EQ(xkCode2keyCode.size(), 80u);
    for (const auto& [keyCode, keySym] : keyCode2XKCode) {
        // With equal sizes, finding every pair reversed proves that no two key codes share a
        // keysym. A missing keysym makes at() throw, which fails the test.
        EXPECT_EQ(xkCode2keyCode.at(keySym), keyCode);
    }
}

// Windows's codes beyond the first table: by place (with the US layout's keysym) or by keysym.
TEST(KeyCodes, ExtendedKeysHaveTheirWindowsCodes) {
    const struct {
        unsigned int keyCode;
        korva::KeySym keySym;
        const char* xkbName;
    } cases[] = {
        {44, 0xff61, "PRSC"},       {93, 0xff67, "COMP"},       {96, 0xffb0, "KP0"},
        {105, 0xffb9, "KP9"},       {106, 0xffaa, "KPMU"},      {111, 0xffaf, "KPDV"},
        {124, 0xffca, "FK13"},      {135, 0xffd5, "FK24"},      {166, 0x1008ff26, nullptr},
        {168, 0x1008ff73, nullptr}, {169, 0x1008ff28, "STOP"},  {173, 0x1008ff12, nullptr},
        {179, 0x1008ff14, nullptr}, {183, 0x1008ff1d, nullptr}, {186, 0x3b, "AC10"},
        {187, 0x3d, "AE12"},        {188, 0x2c, "AB08"},        {189, 0x2d, "AE11"},
        {190, 0x2e, "AB09"},        {191, 0x2f, "AB10"},        {192, 0x60, "TLDE"},
        {219, 0x5b, "AD11"},        {220, 0x5c, "BKSL"},        {221, 0x5d, "AD12"},
        {222, 0x27, "AC11"},        {226, 0x3c, "LSGT"},
    };
    for (const auto& c : cases) {
        // Only this direction is checked, because a keysym may belong to two codes: 44 and 42 both
        // give 0xff61, and the reverse answers 42.
        EXPECT_EQ(keySymForKeyCode(c.keyCode), c.keySym) << c.keyCode;
        const auto& key = korva::extendedKeyCodes.at(c.keyCode);
        // A null name marks a key found by keysym alone; EXPECT_STREQ takes two null pointers as
        // equal.
        EXPECT_STREQ(key.xkbName, c.xkbName) << c.keyCode;
        EXPECT_EQ(keyCode2XKCode.count(c.keyCode), 0u) << "the first table keeps its 80";
    }
}

TEST(KeyCodes, UnknownCodesTranslateToZeroWithoutGrowingTheTables) {
    // 223 (OEM_8) has no key on the US layout.
    for (unsigned int absent : {0u, 16u, 17u, 18u, 184u, 223u, 255u}) {
        EXPECT_EQ(keySymForKeyCode(absent), 0u) << absent;
    }
    // 0x41 and 0x5a are the uppercase A and Z, which have no entry since the table holds the
    // lowercase keysyms.
    for (korva::KeySym absent : {0x41ul, 0x5aul, 0xffe5ul + 100, 0ul}) {
        EXPECT_EQ(keyCodeForKeySym(absent), 0u) << std::hex << absent;
    }
    // A lookup with operator[] would have inserted an entry for each absent value, so the sizes
    // are checked again after the misses.
    EXPECT_EQ(keyCode2XKCode.size(), 80u);
    EXPECT_EQ(xkCode2keyCode.size(), 80u);
}
