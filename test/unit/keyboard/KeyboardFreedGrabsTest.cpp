// Grabs of combinations whose desktop shortcuts the manager has just switched off: the desktop
// lets go of them a while later, and the lock waits for that, a bounded time, for them alone.

// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"
#include "keyboard/RefusedGrabs.h"
#include "support/RefusedLines.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using korva::KeyCombination;
using korva::platform::Linux::KeyboardApi;
using korva::platform::Linux::KeyChord;
using korva::platform::Linux::refusedGrabLine;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;
using korva::test::refusedLinesOf;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

constexpr unsigned long XK_F1 = 0xffbe, XK_F2 = 0xffbf;
// These are X11 modifier bits, ORed into the state of a grab. Control with both locks on, for
// example, is 0x04 | 0x02 | 0x10 = 0x16.
constexpr unsigned int capsLock = 0x02, control = 0x04, mod1 = 0x08, numLock = 0x10;
// X matches the modifiers of a grab exactly, so a combination has to be grabbed once for each
// state of the two lock keys. Control gives 0x4, 0x6, 0x14 and 0x16.
constexpr unsigned int lockStates[] = {0, capsLock, numLock, capsLock | numLock};
// The codes KeyCombination is built from. They are neither the keysyms above nor the X keycodes f1
// and f2 that the requests carry; refusedGrabLine takes one of each kind.
constexpr unsigned int F1 = 112, F2 = 113, CONTROL = 162, ALT = 164;
// Often enough to outlast any wait.
constexpr int forGood = 1 << 30;

const KeyChord ctrlF1{XK_F1, false, true, false, false};
const KeyChord altF2{XK_F2, false, false, true, false};
const KeyChord f1Alone{XK_F1, false, false, false, false};

// Each test tells the fake X server what the desktop still holds, runs lock or bind on a real
// KeyboardApi, then reads the fake's recorded requests and the refusal lines. Waiting shows up as
// repeated requests, so no test measures time.
class KeyboardFreedGrabsTest : public testing::Test {
protected:
    // Set on this fake only; a test that replaces x has to offer the events again.
    KeyboardFreedGrabsTest() { x->offerRawKeyEvents(); }

    void TearDown() override {
        // The engine goes first, so that any X calls made by its destruction come before the
        // check.
        engine.reset();
        EXPECT_FALSE(x->hasUnlockedCalls()) << "an Xlib call was made without the display lock";
    }

    // The engine, with a manager that switches off the desktop's shortcuts on freed.
    KeyboardApi& start(std::vector<KeyChord> freed) {
        shortcuts->frees = std::move(freed);
        engine = std::make_unique<KeyboardApi>(x, shortcuts);
        // The reference is good only until engine is reset or start is called again.
        return *engine;
    }

    // A desktop that holds the combination in every lock state, core or XInput 2 grabs.
    void holdFor(int keycode, unsigned int modifiers, int refusals, bool withXInput = false) {
        for (unsigned int lockState : lockStates) {
            // The refusals are counted for each lock state on its own: with 3, each of the four
            // grabs is asked for 4 times before all are held.
            x->holdElsewhereFor(keycode, modifiers | lockState, refusals, withXInput);
        }
    }

    // How often the requests named prefix were made.
    long count(const std::string& prefix) const {
        const std::vector<std::string> requests = x->requests();
        return std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
            // Searching backwards from position 0 can match only at the start, so "GrabKey" does
            // not count "XIGrabKeycode" requests.
            return request.rfind(prefix, 0) == 0;
        });
    }
    std::string grabOf(int keycode, unsigned int state) const {
        char modifiers[16];
        std::snprintf(modifiers, sizeof modifiers, "0x%x", state);
        // The closing space ends the modifier field; without it a search for 0x4 would also find
        // 0x40.
        return "GrabKey " + std::to_string(keycode) + " " + modifiers + " ";
    }

    // Members are initialised in this order, and shortcuts, f1 and f2 all use x, so x has to stay
    // first.
    std::shared_ptr<FakeSystemApi> x = std::make_shared<FakeSystemApi>();
    std::shared_ptr<RecordingShortcutManager> shortcuts =
        std::make_shared<RecordingShortcutManager>(x);
    std::unique_ptr<KeyboardApi> engine;
    // Looked up once, in the first fake. Tests that replace x go on using these, which relies on
    // each fake giving the same keycodes.
    const int f1 = x->keycodeOf(XK_F1);
    const int f2 = x->keycodeOf(XK_F2);
};

} // namespace

TEST_F(KeyboardFreedGrabsTest, AFreedCombinationIsTheLocksOnceTheDesktopLetsGoWithNoLine) {
    const struct {
        const char* what;
        int coreRefusals;
        int xInputRefusals;
    } cases[] = {
        {"the desktop's core grabs go a while later (Xfce, MATE)", 3, 0},
        {"its XInput 2 grabs go a while later (Cinnamon)", 0, 3},
        {"both", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x = std::make_shared<FakeSystemApi>();
        x->offerRawKeyEvents();
        KeyboardApi& lock = start({ctrlF1});
        lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
        if (c.coreRefusals > 0) {
            holdFor(f1, control, c.coreRefusals);
        }
        if (c.xInputRefusals > 0) {
            holdFor(f1, control, c.xInputRefusals, true);
        }
        // Leaves only what lock itself requests, so the exact counts below hold.
        x->clearRequests();

        EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
        for (unsigned int lockState : lockStates) {
            // Three refusals and the grant make 4 requests; with no core refusals the first
            // request is granted and stays the only one.
            EXPECT_EQ(count(grabOf(f1, control | lockState)), 1 + c.coreRefusals);
        }
        // One for each refusal, and then more while the grants must last.
        const std::string probe =
            "XIGrabKeycode " + std::to_string(f1) + " 0x1e3 0x4 0x6 0x14 0x16";
        EXPECT_GT(count(probe), 1 + c.xInputRefusals);
        // The XInput 2 grab serves only to ask whether the desktop has let go. Each one is
        // released again, so the counts have to match.
        EXPECT_EQ(count("XIUngrabKeycode " + std::to_string(f1) + " 0x1e3 0x4 0x6 0x14 0x16"),
                  count(probe));
        // The desktop's refusals are expected: the handler prints no line for them.
        const std::vector<std::string> requests = x->requests();
        const auto firstGrab = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
            return r.rfind(grabOf(f1, control), 0) == 0;
        });
        // The four core grabs, one for each lock state, fill firstGrab to firstGrab + 3. The two
        // requests after them have to exist before the range below is built.
        ASSERT_LT(firstGrab + 5, requests.end());
        // X reports a refused grab asynchronously, and Sync brings the error in. The handler
        // therefore has to be quiet before that Sync, or it would print the refusals.
        EXPECT_THAT(std::vector<std::string>(firstGrab + 4, firstGrab + 6),
                    ElementsAre("SetErrorsQuiet 1", "Sync 0"));
        EXPECT_EQ(requests.back(), "Sync 0") << "the last probe is let go before lock returns";
        // Ends the engine while its fake is still the current one, before the next pass replaces
        // x.
        engine.reset();
    }
}

TEST_F(KeyboardFreedGrabsTest, WhatTheDesktopNeverLetsGoOfIsNamedOnceTheWaitIsOver) {
    const struct {
        const char* what;
        bool withXInput;
    } cases[] = {
        {"with core grabs", false},
        {"with XInput 2 grabs", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        x = std::make_shared<FakeSystemApi>();
        x->offerRawKeyEvents();
        KeyboardApi& lock = start({ctrlF1});
        lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
        holdFor(f1, control, forGood, c.withXInput);
        x->clearRequests();

        EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }),
                    ElementsAre(refusedGrabLine(F1, f1, control)));
        // With XInput 2 holds the core grabs are granted at once, so the repeated asking shows
        // only in the XInput 2 requests.
        const long asked = c.withXInput ? count("XIGrabKeycode ") : count(grabOf(f1, control));
        EXPECT_GT(asked, 2) << "asked again while waiting";
        engine.reset();
    }
}

TEST_F(KeyboardFreedGrabsTest, ARefusalOfACombinationNotFreedIsNamedAtOnceAndNeverAskedAgain) {
    KeyboardApi& lock = start({altF2});
    lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
    lock.bind(KeyCombination(F2, {ALT}), [](bool) {});
    holdFor(f1, control, forGood);
    holdFor(f2, mod1, 2);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }),
                ElementsAre(refusedGrabLine(F1, f1, control)));
    for (unsigned int lockState : lockStates) {
        EXPECT_EQ(count(grabOf(f1, control | lockState)), 1);
        // Two refusals and then the grant. Only the combination that was freed is asked for again.
        EXPECT_EQ(count(grabOf(f2, mod1 | lockState)), 3);
    }
    EXPECT_EQ(count("XIGrabKeycode " + std::to_string(f1) + " "), 0);
    const std::vector<std::string> requests = x->requests();
    const auto firstFreedGrab =
        std::find_if(requests.begin(), requests.end(), [&](const std::string& request) {
            return request.rfind(grabOf(f2, mod1), 0) == 0;
        });
    // The search stops at the first grab of Alt+F2 and returns that position if it met no Sync, so
    // equality means failure.
    EXPECT_NE(std::find(requests.begin(), firstFreedGrab, "Sync 0"), firstFreedGrab)
        << "the refusal of what was not freed is seen, and named, before any wait";
}

TEST_F(KeyboardFreedGrabsTest, AKeyBoundAloneWaitsOnlyForItsStatesWithoutModifiers) {
    KeyboardApi& lock = start({f1Alone});
    lock.bind(KeyCombination(F1), [](bool) {});
    // Xfce's xfwm4 keeps Ctrl+F1; the desktop's F1 goes a while later.
    holdFor(f1, control, forGood);
    // The AnyModifier grab uses up the first refusal and the one-by-one grab the second; the third
    // request is granted.
    holdFor(f1, 0, 2);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }),
                ElementsAre(refusedGrabLine(F1, f1, control)));
    for (unsigned int lockState : lockStates) {
        // After the AnyModifier grab, the one-by-one grab meets it, and it is asked for again.
        EXPECT_EQ(count(grabOf(f1, lockState)), 1 + 1) << lockState;
        // Ctrl+F1 was not freed, so its refusal in the one-by-one round is final.
        EXPECT_EQ(count(grabOf(f1, control | lockState)), 1) << lockState;
    }
    // The probe lists only the states without real modifiers: none, Caps Lock, Num Lock and both.
    EXPECT_GT(count("XIGrabKeycode " + std::to_string(f1) + " 0x1e3 0x0 0x2 0x10 0x12"), 0);
}

TEST_F(KeyboardFreedGrabsTest, ABindWhileLockedThatFreesAShortcutWaitsLikeALock) {
    KeyboardApi& lock = start({ctrlF1});
    // Locks with nothing bound and before the desktop holds anything, so the waiting seen below
    // can come only from bind.
    refusedLinesOf([&] { lock.lock(); });
    holdFor(f1, control, 2);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {}); }),
                IsEmpty());
    for (unsigned int lockState : lockStates) {
        EXPECT_EQ(count(grabOf(f1, control | lockState)), 3);
    }
    EXPECT_EQ(x->requests().back(), "Sync 0");
}

TEST_F(KeyboardFreedGrabsTest, AKeyBoundAloneIsGrabbedOnlyOnceTheDesktopHasLetGoOfAllItWasTold) {
    constexpr unsigned long XK_Tab = 0xff09;
    const int tab = x->keycodeOf(XK_Tab);
    // Alt+Tab is switched off whatever is bound; the desktop grabs its keys anew meanwhile.
    KeyboardApi& lock = start({{XK_Tab, false, false, true, false}});
    lock.bind(KeyCombination(F1), [](bool) {});
    holdFor(tab, mod1, 3);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
    const std::vector<std::string> requests = x->requests();
    const auto grabOfF1 =
        std::find(requests.begin(), requests.end(), grabOf(f1, 0x8000) + "0x1e3 0 1 0");
    ASSERT_NE(grabOfF1, requests.end());
    // Asked with both lock keys on, which nobody types.
    const std::string probe = grabOf(tab, mod1 | capsLock | numLock) + "0x1e3 0 1 1";
    EXPECT_GT(std::count(requests.begin(), grabOfF1, probe), 3);
    EXPECT_EQ(std::count(grabOfF1, requests.end(), probe), 0);
    EXPECT_EQ(std::count(requests.begin(), requests.end(),
                         "UngrabKey " + std::to_string(tab) + " 0x1a 0x1e3"),
              std::count(requests.begin(), requests.end(), probe))
        << "each probe is let go";
}

// A shortcut of the desktop without modifiers (GNOME's and Cinnamon's overlay key, Super alone;
// media keys) is held in the state without any: the lock probes that state with the lock keys
// on, never AnyModifier with lock bits, which the server refuses as an invalid request.
TEST_F(KeyboardFreedGrabsTest, AKeyBoundAloneWaitsForAShortcutWithoutModifiersWithValidProbes) {
    constexpr unsigned long XK_Super_L = 0xffeb;
    const int super = x->keycodeOf(XK_Super_L);
    KeyboardApi& lock = start({{XK_Super_L, false, false, false, false}});
    lock.bind(KeyCombination(F1), [](bool) {});
    holdFor(super, 0, 3);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
    EXPECT_GT(count(grabOf(super, capsLock | numLock) + "0x1e3 0 1 1"), 3);
    // Super alone is typed without lock keys too: those states are asked for as well.
    EXPECT_GT(count("XIGrabKeycode " + std::to_string(super) + " 0x1e3 0x0 0x2 0x10 0x12"), 3);
    EXPECT_GT(count(grabOf(super, 0) + "0x1e3 0 1 1"), 3);
    // The modifiers of every grab: "GrabKey key modifiers ...", "XIGrabKeycode key window
    // modifiers...".
    for (const std::string& request : x->requests()) {
        std::istringstream words(request);
        std::string name, word;
        words >> name >> word;
        if (name == "XIGrabKeycode") {
            words >> word;
        } else if (name != "GrabKey") {
            continue;
        }
        for (unsigned long modifiers; words >> std::hex >> modifiers;) {
            EXPECT_TRUE(modifiers <= 0xff || modifiers == 0x8000 || modifiers == 0x80000000)
                << request;
            if (name == "GrabKey") {
                break;
            }
        }
    }
}

// Cinnamon's menu key, Super alone, is switched off whatever is bound; while Cinnamon still
// grabs it, the press of Super is Cinnamon's, and with it a bound Super+D. So a lock with a
// binding typed with Super waits for that grab to go; one with no such binding does not.
TEST_F(KeyboardFreedGrabsTest, AModifierKeySwitchedOffIsWaitedForByTheBindingsTypedWithIt) {
    constexpr unsigned long XK_Super_L = 0xffeb;
    constexpr unsigned int D = 68, SUPER = 91;
    const int super = x->keycodeOf(XK_Super_L);
    const struct {
        KeyCombination bound;
        bool waits;
    } cases[] = {{KeyCombination(D, {SUPER}), true}, {KeyCombination(F1, {CONTROL}), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waits ? "Super+D" : "Ctrl+F1");
        engine.reset();
        x = std::make_shared<FakeSystemApi>();
        x->offerRawKeyEvents();
        shortcuts = std::make_shared<RecordingShortcutManager>(x);
        KeyboardApi& lock = start({{XK_Super_L, false, false, false, false}});
        lock.bind(c.bound, [](bool) {});
        holdFor(super, 0, 3, true);
        x->clearRequests();

        EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
        const long probes =
            count("XIGrabKeycode " + std::to_string(super) + " 0x1e3 0x0 0x2 0x10 0x12");
        if (c.waits) {
            EXPECT_GT(probes, 3);
        } else {
            EXPECT_EQ(probes, 0);
        }
    }
}

// Under load a desktop's pass over all its keys (Cinnamon's) lasts longer than the lock's quiet
// period, and one that read its settings before the lock's last change grabs a freed key again
// in it: a key free in that pass is not let go of. The desktop's pass lets go of the shortcuts
// it keeps too, so the freed key counts as let go only while those are held.
TEST_F(KeyboardFreedGrabsTest,
       AFreedKeyCountsAsLetGoOfOnlyWhileTheShortcutsTheDesktopKeepsAreHeld) {
    constexpr unsigned long XK_End = 0xff57, XK_Home = 0xff50;
    constexpr int pass = 40, grabbedAgain = 5;
    const int end = x->keycodeOf(XK_End);
    const int home = x->keycodeOf(XK_Home);
    shortcuts->keeps = {{XK_End, false, true, true, false}, {XK_Home, false, true, true, false}};
    KeyboardApi& lock = start({ctrlF1});
    lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
    for (unsigned int lockState : lockStates) {
        x->passElsewhere(f1, control | lockState, true,
                         {{false, pass}, {true, grabbedAgain}, {false, 1}});
    }
    // Held when the lock asks first, before its change; let go of in the pass.
    for (int kept : {end, home}) {
        x->passElsewhere(kept, control | mod1 | capsLock | numLock, true,
                         {{true, 1}, {false, pass}, {true, 1}});
    }
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
    const std::string probe = "XIGrabKeycode " + std::to_string(f1) + " 0x1e3 0x4 0x6 0x14 0x16";
    EXPECT_GT(count(probe), pass + grabbedAgain) << "lock() returned inside the desktop's pass";
    EXPECT_EQ(count("XIGrabKeycode " + std::to_string(end) + " 0x1e3 0x1e"),
              count("XIUngrabKeycode " + std::to_string(end) + " 0x1e3 0x1e"))
        << "each probe of a kept shortcut is let go";
    EXPECT_EQ(x->requests().back(), "Sync 0");
}

// A probe that lands between the desktop's ungrab and grab of a kept shortcut takes that state
// from it, until the unlock: once the desktop holds all the others again, the one that stays
// free is asked for no more, and the wait does not run to its end for it.
TEST_F(KeyboardFreedGrabsTest, AKeptShortcutThatStaysFreeWhileTheOthersAreHeldIsAskedForNoMore) {
    constexpr unsigned long XK_End = 0xff57, XK_Home = 0xff50;
    const int end = x->keycodeOf(XK_End);
    const int home = x->keycodeOf(XK_Home);
    shortcuts->keeps = {{XK_End, false, true, true, false}, {XK_Home, false, true, true, false}};
    KeyboardApi& lock = start({ctrlF1});
    lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
    holdFor(f1, control, 2, true);
    x->passElsewhere(end, control | mod1 | capsLock | numLock, true, {{true, 1}, {false, 1}});
    x->holdElsewhereFor(home, control | mod1 | capsLock | numLock, forGood, true);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
    const long freedProbes = count("XIGrabKeycode " + std::to_string(f1) + " ");
    const long lostProbes = count("XIGrabKeycode " + std::to_string(end) + " ");
    EXPECT_GT(freedProbes - lostProbes, 5) << "the quiet period after it was given up asks the "
                                              "freed key and the kept one still held";
    EXPECT_GT(count("XIGrabKeycode " + std::to_string(home) + " "), lostProbes);
}

// A desktop that holds none of the shortcuts it is said to keep (another program grabs its
// keys, or the user changed them) costs the lock nothing: they are asked once, before the
// change, and never waited for.
TEST_F(KeyboardFreedGrabsTest, AKeptShortcutTheDesktopDoesNotHoldIsNeverWaitedFor) {
    constexpr unsigned long XK_End = 0xff57;
    const int end = x->keycodeOf(XK_End);
    shortcuts->keeps = {{XK_End, false, true, true, false}};
    KeyboardApi& lock = start({ctrlF1});
    lock.bind(KeyCombination(F1, {CONTROL}), [](bool) {});
    holdFor(f1, control, 2, true);
    x->clearRequests();

    EXPECT_THAT(refusedLinesOf([&] { lock.lock(); }), IsEmpty());
    EXPECT_EQ(count("XIGrabKeycode " + std::to_string(end) + " "), 1);
    const std::vector<std::string> requests = x->requests();
    const auto switchOff = std::find(requests.begin(), requests.end(), "disableKeyboardShortcuts");
    ASSERT_NE(switchOff, requests.end());
    EXPECT_EQ(std::count_if(switchOff, requests.end(),
                            [&](const std::string& request) {
                                return request.rfind("XIGrabKeycode " + std::to_string(end) + " ",
                                                     0) == 0;
                            }),
              0)
        << "asked before the change only";
}
