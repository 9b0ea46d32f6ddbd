// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keyboard/GrabTable.h"

#include <X11/X.h>

#include <string>
#include <vector>

using korva::KeyCombination;
using korva::platform::Linux::GrabRequest;
using korva::platform::Linux::GrabTable;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// An X key code, not a key code of the bindings: the combinations below name the same key as 65,
// and the table is given both.
constexpr int keyA = 38;
const KeyCombination plainA(65);
const KeyCombination leftShiftA(65, {160});
const KeyCombination rightShiftA(65, {161});
const KeyCombination controlA(65, {162});

// The first field tells a grab (true) from an ungrab (false); the key code and modifier mask
// follow. Under X's rules an ungrab with AnyModifier drops every grab this client has on the key,
// whatever its mask.
const GrabRequest grabAny{true, keyA, AnyModifier};
const GrabRequest ungrabAny{false, keyA, AnyModifier};
const GrabRequest grabShift{true, keyA, ShiftMask};
const GrabRequest ungrabShift{false, keyA, ShiftMask};
const GrabRequest grabControl{true, keyA, ControlMask};

// Gives AnyModifier for a combination without modifiers. Otherwise only the smallest modifier in
// the set counts, which is enough here because each combination has at most one: 160 and 161 both
// give ShiftMask, 162 gives ControlMask.
unsigned int maskOf(const KeyCombination& combination) {
    if (combination.ModifierKeyCodes().empty()) {
        return AnyModifier;
    }
    return *combination.ModifierKeyCodes().begin() == 162 ? ControlMask : ShiftMask;
}

} // namespace

// Each step's requests must leave every combination still bound with the grab it needs,
// whatever order they come and go in.
TEST(GrabTable, AnswersEveryChangeWithTheRequestsThatKeepTheOthersGrabs) {
    struct Step {
        bool add;
        KeyCombination combination;
        std::vector<GrabRequest> requests;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"plain A goes first: the Shift grab is made again",
         {{true, plainA, {grabAny}},
          {true, leftShiftA, {grabShift}},
          {false, plainA, {ungrabAny, grabShift}},
          {false, leftShiftA, {ungrabShift}}}},
        {"Shift+A goes first: no ungrab cuts it out of the AnyModifier grab",
         {{true, plainA, {grabAny}},
          {true, leftShiftA, {grabShift}},
          {false, leftShiftA, {}},
          {false, plainA, {ungrabAny}}}},
        {"left and right Shift share one grab until the last goes",
         {{true, leftShiftA, {grabShift}},
          {true, rightShiftA, {}},
          {false, leftShiftA, {}},
          {false, rightShiftA, {ungrabShift}}}},
        {"two masks under AnyModifier both come back, once each",
         {{true, leftShiftA, {grabShift}},
          {true, rightShiftA, {}},
          {true, controlA, {grabControl}},
          {true, plainA, {grabAny}},
          {false, plainA, {ungrabAny, grabShift, grabControl}}}},
        {"a combination that holds nothing releases nothing",
         {{false, plainA, {}}, {true, leftShiftA, {grabShift}}, {false, plainA, {}}}},
    };
    for (const auto& c : cases) {
        GrabTable table;
        int index = 0;
        for (const Step& step : c.steps) {
            const std::vector<GrabRequest> requests =
                step.add ? table.add(step.combination, keyA, maskOf(step.combination))
                         : table.remove(step.combination);
            EXPECT_THAT(requests, ElementsAreArray(step.requests)) << c.name << ", step " << index;
            ++index;
        }
    }
}

// Key 38 has two holders under different masks but gets a single AnyModifier ungrab, which covers
// both; key 56 gets its own.
TEST(GrabTable, ClearReleasesEachKeyOnceAndForgetsEveryHolder) {
    GrabTable table;
    table.add(plainA, keyA, AnyModifier);
    table.add(leftShiftA, keyA, ShiftMask);
    table.add(KeyCombination(66), 56, AnyModifier);
    EXPECT_THAT(table.clear(),
                ElementsAreArray(std::vector<GrabRequest>{ungrabAny, {false, 56, AnyModifier}}));
    EXPECT_FALSE(table.holds(plainA));
    // The holder went with the clear, so removing it later must not ungrab the key a second time.
    EXPECT_THAT(table.remove(leftShiftA), IsEmpty());
    EXPECT_THAT(table.clear(), IsEmpty());
}
