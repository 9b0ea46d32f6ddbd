// Grabs the server refuses because another client holds the key: what the engine grabs
// instead, and the lines that say what stays the other client's.

// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"
#include "keyboard/RefusedGrabs.h"
#include "support/Processes.h"
#include "support/RefusedLines.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

using korva::KeyCombination;
using korva::platform::Linux::KeyboardApi;
using korva::platform::Linux::refusedGrabLine;
using korva::test::eventually;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

constexpr unsigned long XK_F1 = 0xffbe;
// The low eight bits are the modifier state of a grab, so one key has 256 states from 0x00 to
// 0xff. anyModifier lies above them and stands for all of them in a single request.
constexpr unsigned int shift = 0x01, capsLock = 0x02, control = 0x04, mod1 = 0x08, numLock = 0x10,
                       anyModifier = 0x8000;
constexpr unsigned int F1 = 112, F2 = 113;

class KeyboardRefusedGrabsTest : public testing::Test {
protected:
    // Declared first because shortcuts, engine and f1 are all initialised from it, in declaration
    // order. Some tests swap x for a fresh fake but keep f1, so they rely on F1 having the same
    // keycode there.
    std::shared_ptr<FakeSystemApi> x = std::make_shared<FakeSystemApi>();
    std::shared_ptr<RecordingShortcutManager> shortcuts =
        std::make_shared<RecordingShortcutManager>(x);
    std::unique_ptr<KeyboardApi> engine = std::make_unique<KeyboardApi>(x, shortcuts);
    const int f1 = x->keycodeOf(XK_F1);

    void TearDown() override {
        // The engine goes first, so the Xlib calls of its destruction are also covered by the lock
        // check. Where a test has already reset it, this does nothing.
        engine.reset();
        EXPECT_FALSE(x->hasUnlockedCalls()) << "an Xlib call was made without the display lock";
    }

    std::vector<std::string> linesOf(const std::function<void()>& action) {
        return korva::test::refusedLinesOf(action);
    }

    // Builds the expected text with refusedGrabLine, so the tests pin which modifiers are named
    // and how often, not the wording. It is tied to keycode f1; a test that moves F1 to another
    // key has to call refusedGrabLine itself.
    std::string line(unsigned int modifiers) { return refusedGrabLine(F1, f1, modifiers); }

    // The modifier states F1 was grabbed with, in request order.
    std::vector<unsigned int> grabbedStates() {
        std::vector<unsigned int> states;
        // The trailing space keeps a keycode from matching a longer one that starts with the same
        // digits. A match counts at position 0 only, which leaves UngrabKey requests out.
        const std::string prefix = "GrabKey " + std::to_string(f1) + " ";
        for (const std::string& request : x->requests()) {
            if (request.rfind(prefix, 0) == 0) {
                // Base 16 accepts the 0x prefix, and stoul stops at the first character that is no
                // hex digit, so whatever follows the state in the request is ignored.
                states.push_back(std::stoul(request.substr(prefix.size()), nullptr, 16));
            }
        }
        return states;
    }
};

// The one-by-one grabs after a refused AnyModifier grab: every state is asked for, the held
// ones included, as the engine cannot know which those are before the server answers.
std::vector<unsigned int> everyState() {
    std::vector<unsigned int> states;
    // Ascending order matters, as ElementsAreArray compares the requests position by position.
    for (unsigned int state = 0; state < 256; ++state) {
        states.push_back(state);
    }
    return states;
}

} // namespace

TEST_F(KeyboardRefusedGrabsTest,
       AKeyWithoutModifiersIsGrabbedStateByStateWhereAnotherClientHoldsSome) {
    const struct {
        const char* what;
        std::set<unsigned int> heldElsewhere;
        // The modifiers named, in the order of the lines, without the lock bits. Control held with
        // each mix of Caps Lock and Num Lock (0x04, 0x06, 0x14, 0x16) therefore gives one line for
        // 0x04, while Control (0x04) and Alt+Shift (0x09) give two.
        std::vector<unsigned int> lines;
    } cases[] = {
        {"Ctrl+F1 in one state", {control}, {control}},
        {"Ctrl+F1 in every lock state, as window managers grab",
         {control, control | capsLock, control | numLock, control | capsLock | numLock},
         {control}},
        {"Ctrl+F1 and Alt+Shift+F1", {control, mod1 | shift}, {control, shift | mod1}},
        {"F1 without modifiers", {0}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fake without the previous case's held grabs, and an engine built on
        // it. shortcuts stays with the fixture's first fake and logs there, so its calls do not
        // mix with the requests counted below.
        x = std::make_shared<FakeSystemApi>();
        engine = std::make_unique<KeyboardApi>(x, shortcuts);
        for (unsigned int state : c.heldElsewhere) {
            x->holdElsewhere(f1, state);
        }
        // Bound while unlocked, so the grabs are made by lock(), whose requests are the ones left
        // after the log is cleared.
        engine->bind(KeyCombination(F1), [](bool) {});
        x->clearRequests();

        std::vector<std::string> expectedLines;
        for (unsigned int modifiers : c.lines) {
            expectedLines.push_back(line(modifiers));
        }
        EXPECT_THAT(linesOf([&] { engine->lock(); }), ElementsAreArray(expectedLines));

        // One AnyModifier request comes first, then the 256 single states, which makes 257 grabs
        // in all.
        std::vector<unsigned int> expectedStates{anyModifier};
        const std::vector<unsigned int> oneByOne = everyState();
        expectedStates.insert(expectedStates.end(), oneByOne.begin(), oneByOne.end());
        EXPECT_THAT(grabbedStates(), ElementsAreArray(expectedStates));
        const std::vector<std::string> requests = x->requests();
        const auto quiet = std::find(requests.begin(), requests.end(), "SetErrorsQuiet 1");
        const auto loud = std::find(requests.begin(), requests.end(), "SetErrorsQuiet 0");
        // Has to be an ASSERT: the next check reads the request before quiet, which is meaningless
        // if the quiet stretch was never found.
        ASSERT_NE(quiet, requests.end()) << "the handler repeats each refusal of a probe";
        EXPECT_EQ(*(quiet - 1), "Sync 0") << "the AnyModifier grab's refusal is seen first";
        EXPECT_EQ(std::count(quiet, loud, std::string("Sync 0")), 1);
        // The distance counts the SetErrorsQuiet 1 request itself, the 256 probes and the one Sync
        // that collects their answers, 258 in all. Any other request inside the stretch would
        // change it.
        EXPECT_EQ(loud - quiet, 256 + 2) << "only the probes are quiet";
        engine.reset();
    }
}

TEST_F(KeyboardRefusedGrabsTest, AKeyHeldElsewhereUnderEveryStateGetsOneLine) {
    for (unsigned int state = 0; state < 256; ++state) {
        x->holdElsewhere(f1, state);
    }
    engine->bind(KeyCombination(F1), [](bool) {});
    // Without the lock bits the 256 refused states would still be 64 different modifier sets. When
    // no state is granted, a single line for AnyModifier replaces them.
    EXPECT_THAT(linesOf([&] { engine->lock(); }), ElementsAreArray({line(anyModifier)}));
}

TEST_F(KeyboardRefusedGrabsTest, ARefusedGrabWithModifiersIsNamedAndNotRetried) {
    // Only one of Control's four lock states is held, 0x14. That one refusal is enough to name
    // Control+F1 and to report its bindings as untaken.
    x->holdElsewhere(f1, control | numLock);
    // 162 and 163 are the left and right Control, which share one modifier bit, and 164 is an Alt
    // key. Two of the three bindings thus depend on the same grabs.
    engine->bind(KeyCombination(F1, {162}), [](bool) {});
    engine->bind(KeyCombination(F1, {163}), [](bool) {});
    engine->bind(KeyCombination(F1, {164}), [](bool) {});
    x->clearRequests();
    korva::UntakenCombinations untaken;
    EXPECT_THAT(linesOf([&] { untaken = engine->lock(); }), ElementsAreArray({line(control)}));
    // Both Controls' bindings are on the refused grab; Alt+F1 is not.
    ASSERT_EQ(untaken.size(), 2u);
    for (const auto& [entry, side] : {std::pair{untaken[0], 162u}, {untaken[1], 163u}}) {
        EXPECT_EQ(entry.combination.ModifierKeyCodes(), std::set<unsigned int>{side});
        EXPECT_EQ(entry.reason, korva::UntakenCombination::Reason::AnotherClient);
        EXPECT_EQ(entry.message, line(control));
    }
    // Eight requests, not twelve: the two Control bindings share four grabs, one for each lock
    // state, and Alt has its own four. No AnyModifier request or state-by-state probe follows the
    // refusal.
    EXPECT_THAT(grabbedStates(),
                ElementsAreArray({control, control | capsLock, control | numLock,
                                  control | capsLock | numLock, mod1, mod1 | capsLock,
                                  mod1 | numLock, mod1 | capsLock | numLock}));
}

// A combination bound while locked onto a grab the server refused sends nothing, and is as
// untaken as the one that made it; once that grab is gone, a new one is asked for.
TEST_F(KeyboardRefusedGrabsTest, ABindOntoARefusedGrabIsUntakenToo) {
    x->holdElsewhere(f1, control);
    engine->bind(KeyCombination(F1, {162}), [](bool) {});
    linesOf([&] { engine->lock(); });
    korva::UntakenCombinations untaken;
    // The right Control needs the same states as the left one bound before, so the refusal already
    // known has to be reported for this binding as well.
    linesOf([&] { untaken = engine->bind(KeyCombination(F1, {163}), [](bool) {}); });
    ASSERT_EQ(untaken.size(), 1u);
    EXPECT_EQ(untaken[0].combination.ModifierKeyCodes(), std::set<unsigned int>{163});
    EXPECT_EQ(untaken[0].reason, korva::UntakenCombination::Reason::AnotherClient);
    EXPECT_EQ(untaken[0].message, line(control));

    // Both bindings must go, since either one alone would keep the refused grab in use. The log is
    // cleared after that, so the grabs found below come from the new bind alone.
    engine->unbind(KeyCombination(F1, {162}));
    engine->unbind(KeyCombination(F1, {163}));
    x->clearRequests();
    linesOf([&] { untaken = engine->bind(KeyCombination(F1, {163}), [](bool) {}); });
    EXPECT_EQ(untaken.size(), 1u);
    EXPECT_THAT(grabbedStates(), ElementsAreArray({control, control | capsLock, control | numLock,
                                                   control | capsLock | numLock}))
        << "the grab is asked for anew";
}

// bind while locked waits for the server's answer: it says what stays another client's, and
// what it returns names the combination, why, and the line printed.
TEST_F(KeyboardRefusedGrabsTest, ABindWhileLockedReturnsWhatStaysAnotherClientsAndFallsBackAlike) {
    x->holdElsewhere(f1, control);
    // Nothing is bound yet, so this lock grabs no key and the fallback below is the work of bind
    // alone.
    linesOf([&] { engine->lock(); });
    x->clearRequests();
    korva::UntakenCombinations untaken;
    const std::vector<std::string> lines =
        linesOf([&] { untaken = engine->bind(KeyCombination(F1), [](bool) {}); });
    EXPECT_THAT(lines, ElementsAreArray({line(control)}));
    ASSERT_EQ(untaken.size(), 1u);
    EXPECT_EQ(untaken[0].combination.KeyCode(), F1);
    EXPECT_EQ(untaken[0].reason, korva::UntakenCombination::Reason::AnotherClient);
    EXPECT_EQ(untaken[0].message, line(control));
    std::vector<unsigned int> expectedStates{anyModifier};
    const std::vector<unsigned int> oneByOne = everyState();
    expectedStates.insert(expectedStates.end(), oneByOne.begin(), oneByOne.end());
    EXPECT_THAT(grabbedStates(), ElementsAreArray(expectedStates));

    EXPECT_THAT(engine->bind(KeyCombination(F2), [](bool) {}), IsEmpty()) << "F2 is free";

    // Every grab of the key is this connection's to drop with one AnyModifier ungrab.
    x->clearRequests();
    // However many single states were granted, one ungrab with 0x8000 and one Sync drop them. The
    // exact match also shows that F2, still bound, is left alone.
    engine->unbind(KeyCombination(F1));
    EXPECT_THAT(x->requests(),
                ElementsAreArray(
                    {"UngrabKey " + std::to_string(f1) + " 0x8000 0x1e3", std::string("Sync 0")}));
}

TEST_F(KeyboardRefusedGrabsTest, ARefusalReadOnlyOnceItsGrabIsUndoneGrabsNothingMore) {
    const struct {
        const char* what;
        // Takes the grab back before its refusal has been read, either for the one key or for the
        // whole engine.
        std::function<void(KeyboardApi&)> undo;
    } cases[] = {
        {"unbound", [](KeyboardApi& engine) { engine.unbind(KeyCombination(F1)); }},
        {"unlocked", [](KeyboardApi& engine) { engine.unlock(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x = std::make_shared<FakeSystemApi>();
        engine = std::make_unique<KeyboardApi>(x, shortcuts);
        x->holdElsewhere(f1, control);
        bool taken = false;
        const std::vector<std::string> lines = linesOf([&] {
            engine->lock();
            // From here the refusal of the coming grab stays unread until releaseEvents, which
            // lets the undo overtake it.
            x->holdBackEvents();
            engine->bind(KeyCombination(F1), [](bool) {});
            c.undo(*engine);
            // Cleared after the undo and before the release, so a grab found afterwards can only
            // be a reaction to the late refusal.
            x->clearRequests();
            x->releaseEvents();
            taken = eventually([&] { return !x->hasErrorsUntaken(); }, std::chrono::seconds(5));
            // Taken under the engine's mutex, which this call waits for.
            engine->unbind(KeyCombination(F2));
        });
        // Gives the two checks below their meaning: had the refusal never been taken, there would
        // be no lines and no grabs either.
        EXPECT_TRUE(taken);
        EXPECT_THAT(lines, IsEmpty());
        EXPECT_THAT(grabbedStates(), IsEmpty());
        engine.reset();
    }
}

TEST_F(KeyboardRefusedGrabsTest, GrantedGrabsPrintNothingAndRelockingSelectsTheRootWindowOnce) {
    engine->bind(KeyCombination(F1), [](bool) {});
    EXPECT_THAT(linesOf([&] { engine->lock(); }), IsEmpty());
    linesOf([&] { engine->unlock(); });
    // Drops the requests of the first lock and the unlock, so the counts below are those of the
    // second lock.
    x->clearRequests();
    linesOf([&] { engine->lock(); });
    const std::vector<std::string> requests = x->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "SelectInput 0x1e3 3"), 0)
        << "the root window keeps the selection of the first lock";
    // A granted AnyModifier grab covers every state, so no single-state request may follow it.
    EXPECT_THAT(grabbedStates(), ElementsAreArray({anyModifier}));
}

TEST_F(KeyboardRefusedGrabsTest, AKeymapChangeGrabsAnewAndFallsBackAlike) {
    engine->bind(KeyCombination(F1), [](bool) {});
    EXPECT_THAT(linesOf([&] { engine->lock(); }), IsEmpty());
    // The layout puts F1 on another key, which another client holds with Control.
    x->mapKey(XK_F1, 150);
    x->holdElsewhere(150, control);
    x->clearRequests();
    const std::vector<std::string> lines = linesOf([&] {
        // Both calls stay inside the captured action, as the lines are printed while the mapping
        // change is being handled, not by a call of this test.
        x->queueMappingChange();
        x->waitUntilIdle();
    });
    EXPECT_THAT(lines, ElementsAreArray({refusedGrabLine(F1, 150, control)}));
    const std::vector<std::string> requests = x->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "SetErrorsQuiet 1"), 1);
    // The same fallback as in lock(), now on keycode 150: one AnyModifier grab and 256 probes, 257
    // in all.
    EXPECT_EQ(std::count_if(
                  requests.begin(), requests.end(),
                  [](const std::string& request) { return request.rfind("GrabKey 150 ", 0) == 0; }),
              1 + 256);
}
