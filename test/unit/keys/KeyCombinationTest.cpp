/*
 * Pins KeyCombination as a plain value and map key: ordered by key code, then by its set of
 * modifier codes, and stored without any check.
 */
#include "keys/KeyCombination.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using korva::KeyCombination;

TEST(KeyCombination, OrdersByKeyCodeThenModifierSetsLexicographically) {
    const std::vector<KeyCombination> ascending = {
        KeyCombination(65),        KeyCombination(65, {160}), KeyCombination(65, {160, 162}),
        KeyCombination(65, {161}), KeyCombination(66),
    };
    // Compares every pair both ways, including each element with itself, where neither < nor > may
    // hold. {160, 162} sorts before {161} because the first difference decides, not the length.
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " < " << j;
            EXPECT_EQ(ascending[i] > ascending[j], i > j) << i << " > " << j;
        }
    }
}

TEST(KeyCombination, KeyCodeDecidesBeforeModifiers) {
    EXPECT_TRUE(KeyCombination(65, {160, 161, 162}) < KeyCombination(66));
    EXPECT_TRUE(KeyCombination(66) > KeyCombination(65, {999}));
}

TEST(KeyCombination, LeftAndRightModifiersAreDifferentMapKeys) {
    std::map<KeyCombination, int> table;
    table[KeyCombination(65, {160})] = 1;
    table[KeyCombination(65, {161})] = 2;
    // Equal to the first key, so it overwrites 1 with 3 and the table stays at two entries.
    table[KeyCombination(65, {160})] = 3;
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(KeyCombination(65, {160})), 3);
    EXPECT_EQ(table.at(KeyCombination(65, {161})), 2);
}

TEST(KeyCombination, KeepsItsValuesWithoutValidating) {
    const KeyCombination ownModifier(162, {162, 7});
    EXPECT_EQ(ownModifier.KeyCode(), 162u);
    EXPECT_EQ(ownModifier.ModifierKeyCodes(), (std::set<unsigned int>{7, 162}));
    // The set is sorted, so 7 is compared with 163 first, whatever order the codes were given in.
    EXPECT_TRUE(ownModifier < KeyCombination(162, {163}));
    EXPECT_TRUE(KeyCombination(65).ModifierKeyCodes().empty());
}

TEST(KeyCombination, CopiesAreIndependent) {
    KeyCombination original(65, {160});
    KeyCombination copy = original;
    original = KeyCombination(66, {162});
    EXPECT_EQ(copy.KeyCode(), 65u);
    EXPECT_EQ(copy.ModifierKeyCodes(), (std::set<unsigned int>{160}));
}
