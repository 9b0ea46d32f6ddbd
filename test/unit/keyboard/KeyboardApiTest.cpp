// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"
#include "support/Processes.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using korva::KeyCombination;
using korva::platform::Linux::KeyboardApi;
using korva::test::eventually;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr unsigned long XK_a = 0x61, XK_b = 0x62, XK_1 = 0x31, XK_ampersand = 0x26, XK_F1 = 0xffbe,
                        XK_Shift_L = 0xffe1, XK_Shift_R = 0xffe2, XK_Control_L = 0xffe3,
                        XK_Caps_Lock = 0xffe5, XK_Num_Lock = 0xff7f;
constexpr unsigned int shift = 0x01, capsLock = 0x02, control = 0x04, numLock = 0x10, mod3 = 0x20,
                       anyModifier = 0x8000;

// Press/release arguments of one binding, in call order.
class Presses {
public:
    std::function<void(bool)> callback() {
        return [this](bool pressed) {
            std::lock_guard<std::mutex> guard(mutex);
            calls.push_back(pressed);
            changed.notify_all();
        };
    }

    std::vector<bool> waitFor(size_t count) {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait_for(guard, std::chrono::seconds(5), [&] { return calls.size() >= count; });
        return calls;
    }

    std::vector<bool> seen() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> calls;
};

const std::vector<std::string> expectedConstructionRequests = {
    "OpenDisplay null",
    "GetRootWindow",
    "XkbSetDetectableAutoRepeat 1",
    "XkbSelectEvents 0x100 0x3 0x3",
    "XkbSelectEventDetails 0x100 2 0x2 0x2",
    "Flush"};

class KeyboardApiTest : public testing::Test {
protected:
    std::shared_ptr<FakeSystemApi> x = std::make_shared<FakeSystemApi>();
    std::shared_ptr<RecordingShortcutManager> shortcuts =
        std::make_shared<RecordingShortcutManager>(x);
    std::unique_ptr<KeyboardApi> engine = std::make_unique<KeyboardApi>(x, shortcuts);

    void TearDown() override {
        engine.reset();
        EXPECT_FALSE(x->hasUnlockedCalls()) << "an Xlib call was made without the display lock";
        EXPECT_FALSE(shortcuts->calledWithDisplayLocked);
    }

    // The requests made after construction.
    std::vector<std::string> requests() {
        std::vector<std::string> all = x->requests();
        all.erase(all.begin(), all.begin() + expectedConstructionRequests.size());
        return all;
    }

    std::string mask(unsigned int value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }
    std::string grab(unsigned long keysym, unsigned int modifiers) {
        return "GrabKey " + std::to_string(x->keycodeOf(keysym)) + " " + mask(modifiers) +
               " 0x1e3 0 1 0";
    }
    std::string ungrab(unsigned long keysym, unsigned int modifiers) {
        return "UngrabKey " + std::to_string(x->keycodeOf(keysym)) + " " + mask(modifiers) +
               " 0x1e3";
    }
    // A grab with modifiers is repeated for Caps Lock, the Num Lock bit and both.
    std::vector<std::string> grabs(unsigned long keysym, unsigned int modifiers,
                                   unsigned int numLockBit = numLock) {
        return {grab(keysym, modifiers), grab(keysym, modifiers | capsLock),
                grab(keysym, modifiers | numLockBit),
                grab(keysym, modifiers | capsLock | numLockBit)};
    }
    std::vector<std::string> ungrabs(unsigned long keysym, unsigned int modifiers) {
        return {ungrab(keysym, modifiers), ungrab(keysym, modifiers | capsLock),
                ungrab(keysym, modifiers | numLock),
                ungrab(keysym, modifiers | capsLock | numLock)};
    }

    std::string output(const std::function<void()>& action) {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }

    void lockQuietly() {
        output([&] { engine->lock(); });
    }

    void typeKey(unsigned long keysym) {
        x->queueKeyEvent(true, keysym);
        x->queueKeyEvent(false, keysym);
    }

    // What the test queues meanwhile is read by the event thread only afterwards, at once.
    void withEventThreadHeldBack(const std::function<void()>& action) {
        x->holdBackEvents();
        action();
        x->releaseEvents();
    }
};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

TEST(KeyboardApiModifierMask, ConvertsModifierKeysIntoCoreMasks) {
    const struct {
        std::set<unsigned int> keys;
        unsigned int mask;
    } cases[] = {
        {{}, 0x8000},
        {{160}, 0x01},
        {{161}, 0x01},
        {{160, 161}, 0x01},
        {{162}, 0x04},
        {{163}, 0x04},
        {{164}, 0x08},
        {{165}, 0x08},
        {{91}, 0x40},
        {{92}, 0x40},
        {{160, 162, 164, 91}, 0x4d},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyboardApi::convertModifierKeysIntoModifierMask(c.keys), c.mask);
    }
}

TEST(KeyboardApiModifierMask, RefusesKeysThatAreNoModifiers) {
    for (unsigned int key : {17u, 20u, 144u, 65u, 93u}) {
        try {
            KeyboardApi::convertModifierKeysIntoModifierMask({160, key});
            ADD_FAILURE() << key << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Modifier key " + std::to_string(key) +
                          "can't be converted into modifier mask! It's not handled key!");
        }
    }
}

TEST(KeyboardApiConstruction, AsksForHeldKeysAndLayoutChangesThenSleepsUntilThereIsWork) {
    auto x = std::make_shared<FakeSystemApi>();
    auto shortcuts = std::make_shared<RecordingShortcutManager>(x);
    auto engine = std::make_unique<KeyboardApi>(x, shortcuts);
    while (x->reads() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_THAT(x->requests(), ElementsAreArray(expectedConstructionRequests));

    // No period: an engine with nothing to do does not look again until woken.
    const int readsWhenIdle = x->reads();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(x->reads(), readsWhenIdle);

    // Destruction wakes the thread instead of waiting for it; once it is joined, the
    // shortcuts come back, and the display, whose close waits for the server, closes last.
    x->clearRequests();
    const auto started = std::chrono::steady_clock::now();
    engine.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_THAT(x->requests(), ElementsAre("AllowEvents Replay 0", "FlushWithin 100",
                                           "enableKeyboardShortcuts", "CloseDisplay"));
    EXPECT_FALSE(x->hasUnlockedCalls());
}

TEST(KeyboardApiConstruction, WithoutAnXServerThrowsNamingTheDisplayAndTheCauseAndStartsNoThread) {
    const char* saved = std::getenv("DISPLAY");
    const std::string savedDisplay = saved == nullptr ? "" : saved;
    const struct {
        const char* display;
        const char* refusal;
        const char* message;
        std::vector<std::string> requests;
    } cases[] = {
        {":97",
         nullptr,
         "[KeyboardApi] Cannot open the X display ':97': no X server accepted the connection",
         {"OpenDisplay null", "ConnectionRefusal :97"}},
        {":97",
         "Maximum number of clients reached",
         "[KeyboardApi] Cannot open the X display ':97': the X server refused the connection: "
         "Maximum number of clients reached",
         {"OpenDisplay null", "ConnectionRefusal :97"}},
        {nullptr,
         nullptr,
         "[KeyboardApi] Cannot open the X display: the DISPLAY environment variable is not set",
         {"OpenDisplay null"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.display == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", c.display, 1);
        }
        auto x = std::make_shared<FakeSystemApi>();
        x->failOpenDisplay();
        if (c.refusal != nullptr) {
            x->refuseConnections(c.refusal);
        }
        try {
            KeyboardApi engine(x, std::make_shared<RecordingShortcutManager>(x));
            ADD_FAILURE() << "constructed without a display";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(x->requests(), c.requests);
        EXPECT_EQ(x->reads(), 0);
    }
    if (saved == nullptr) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
}

TEST_F(KeyboardApiTest, LockSwitchesShortcutsOffSelectsKeysGrabsEveryBindingAndFlushes) {
    Presses presses;
    engine->bind(KeyCombination(66), presses.callback());
    engine->bind(KeyCombination(65, {162}), presses.callback());
    engine->bind(KeyCombination(65), presses.callback());
    EXPECT_THAT(requests(), IsEmpty()) << "bind while unlocked asks X for nothing";

    EXPECT_EQ(output([&] { engine->lock(); }), "[KeyboardApi] Locked\n");
    EXPECT_THAT(
        requests(),
        ElementsAreArray(concat({
            {"disableKeyboardShortcuts", "disableShortcutsOn +97 C+97 +98", "SelectInput 0x1e3 3"},
            {grab(XK_a, anyModifier)},
            grabs(XK_a, control),
            {grab(XK_b, anyModifier), "Sync 0"},
        })));

    x->clearRequests();
    EXPECT_EQ(output([&] { engine->lock(); }), "") << "a second lock does nothing";
    EXPECT_THAT(x->requests(), IsEmpty());
}

TEST_F(KeyboardApiTest, UnlockReleasesEachGrabbedKeyOnceAndThenRestoresShortcuts) {
    Presses presses;
    EXPECT_EQ(output([&] { engine->unlock(); }), "") << "unlock of an unlocked engine";
    engine->bind(KeyCombination(65, {160, 164}), presses.callback());
    engine->bind(KeyCombination(65), presses.callback());
    engine->bind(KeyCombination(112), presses.callback());
    lockQuietly();
    x->clearRequests();

    EXPECT_EQ(output([&] { engine->unlock(); }), "[KeyboardApi] Unlocked\n");
    EXPECT_THAT(x->requests(), ElementsAre(ungrab(XK_a, anyModifier), ungrab(XK_F1, anyModifier),
                                           "Sync 0", "enableKeyboardShortcuts"));
    x->clearRequests();
    EXPECT_EQ(output([&] { engine->unlock(); }), "");
    EXPECT_THAT(x->requests(), IsEmpty());
}

TEST_F(KeyboardApiTest, BindAndUnbindWhileLockedTakeEffectBeforeTheyReturn) {
    Presses presses;
    lockQuietly();
    x->clearRequests();
    engine->bind(KeyCombination(65, {160}), presses.callback());
    EXPECT_THAT(x->requests(), ElementsAreArray(concat(
                                   {{"disableShortcutsOn S+97"}, grabs(XK_a, shift), {"Sync 0"}})))
        << "bind waits for the server's answer, which it returns";

    x->clearRequests();
    engine->bind(KeyCombination(65, {160}), presses.callback());
    EXPECT_THAT(x->requests(), ElementsAre("Flush")) << "a rebind keeps the grab it has";

    x->clearRequests();
    engine->unbind(KeyCombination(65, {160}));
    engine->unbind(KeyCombination(66)); // never bound: nothing to release
    // The server has handled the ungrab when unbind returns: whatever its other clients send
    // after meets no grab. The events the grab took before are the event thread's to hand on.
    EXPECT_THAT(x->requests(), ElementsAreArray(concat({ungrabs(XK_a, shift), {"Sync 0"}})));
}

// The table's rules are tested on their own; here, that the engine sends what it answers.
TEST_F(KeyboardApiTest, UnbindingTheAnyModifierGrabOfAKeyKeepsItsOtherGrab) {
    Presses plain, shifted;
    engine->bind(KeyCombination(65), plain.callback());
    engine->bind(KeyCombination(65, {160}), shifted.callback());
    lockQuietly();
    x->clearRequests();

    engine->unbind(KeyCombination(65));
    EXPECT_THAT(x->requests(), ElementsAreArray(concat(
                                   {{ungrab(XK_a, anyModifier)}, grabs(XK_a, shift), {"Sync 0"}})));
    x->holdKey(XK_Shift_L);
    typeKey(XK_a);
    EXPECT_THAT(shifted.waitFor(2), ElementsAre(true, false));
}

TEST_F(KeyboardApiTest, KeysWithoutAnXKeyAreNeverGrabbedAsAnyKey) {
    Presses presses;
    x->unmapKey(0xff0b); // Clear
    x->queueMappingChange();
    x->waitUntilIdle();
    engine->bind(KeyCombination(12), presses.callback());        // Clear, not on the keyboard
    engine->bind(KeyCombination(16, {160}), presses.callback()); // not in the key table
    engine->bind(KeyCombination(65), presses.callback());

    const std::string locking = output([&] { engine->lock(); });
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Skipped grab of key 12"));
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Skipped grab of key 16"));
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Locked\n"));
    EXPECT_THAT(requests(), ElementsAre("disableKeyboardShortcuts", "disableShortcutsOn +65291 +97",
                                        "SelectInput 0x1e3 3", grab(XK_a, anyModifier), "Sync 0"));

    x->clearRequests();
    const std::string unbinding = output([&] { engine->unbind(KeyCombination(12)); });
    EXPECT_THAT(unbinding, HasSubstr("[KeyboardApi] Skipped ungrab of key 12"));
    EXPECT_THAT(x->requests(), ElementsAre("Sync 0"));
}

TEST_F(KeyboardApiTest, AnUnconvertibleModifierFailsLockAndLockedBindBeforeAnythingChanges) {
    Presses presses;
    const std::string message =
        "Modifier key 17can't be converted into modifier mask! It's not handled key!";
    engine->bind(KeyCombination(65, {17}), presses.callback()); // unlocked: accepted
    engine->bind(KeyCombination(66), presses.callback());
    x->clearRequests();

    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        try {
            engine->lock();
            ADD_FAILURE() << "lock succeeded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_THAT(x->requests(), IsEmpty()) << "neither the desktop nor X was touched";
    EXPECT_EQ(output([&] { engine->unlock(); }), "") << "still unlocked";

    engine->unbind(KeyCombination(65, {17}));
    lockQuietly();
    x->clearRequests();
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine->bind(KeyCombination(67, {17}), presses.callback());
            ADD_FAILURE() << "bind while locked accepted modifier 17";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
    EXPECT_THAT(x->requests(), IsEmpty());
    // Nothing was recorded: unlock and a new lock meet only B.
    EXPECT_EQ(output([&] {
                  engine->unlock();
                  engine->lock();
              }),
              "[KeyboardApi] Unlocked\n[KeyboardApi] Locked\n");
}

TEST_F(KeyboardApiTest, AFailingShortcutManagerStopsLockBeforeAnyXRequest) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    const struct {
        const char* failing;
        std::vector<std::string> calls;
    } cases[] = {
        {"disableKeyboardShortcuts", {"disableKeyboardShortcuts"}},
        // What the first call switched off is given back.
        {"disableShortcutsOn",
         {"disableKeyboardShortcuts", "disableShortcutsOn +97", "enableKeyboardShortcuts"}},
    };
    for (const auto& c : cases) {
        x->clearRequests();
        shortcuts->failingCall = c.failing;
        EXPECT_THROW(engine->lock(), std::runtime_error) << c.failing;
        EXPECT_THAT(x->requests(), ElementsAreArray(c.calls)) << c.failing;
    }
}

TEST_F(KeyboardApiTest, AFailedRestoreAtUnlockGrabsEverythingAgainAndStaysLocked) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    lockQuietly();
    shortcuts->failingCall = "enableKeyboardShortcuts";
    x->clearRequests();
    EXPECT_THROW(engine->unlock(), std::runtime_error);
    EXPECT_THAT(x->requests(),
                ElementsAre(ungrab(XK_a, anyModifier), "Sync 0", "enableKeyboardShortcuts",
                            grab(XK_a, anyModifier), "Sync 0"));
    typeKey(XK_a);
    EXPECT_THAT(presses.waitFor(2), ElementsAre(true, false)) << "still locked";

    shortcuts->failingCall = "";
    EXPECT_EQ(output([&] { engine->unlock(); }), "[KeyboardApi] Unlocked\n");
}

TEST_F(KeyboardApiTest, DeliversEveryEventInArrivalOrder) {
    lockQuietly();
    Presses a, f1;
    std::vector<std::string> order;
    std::mutex orderMutex;
    const auto noting = [&](Presses& presses, const char* name) {
        return [&, name, callback = presses.callback()](bool pressed) {
            {
                std::lock_guard<std::mutex> guard(orderMutex);
                order.push_back(std::string(name) + (pressed ? "v" : "^"));
            }
            callback(pressed);
        };
    };
    engine->bind(KeyCombination(65), noting(a, "a"));
    engine->bind(KeyCombination(112), noting(f1, "F1"));

    withEventThreadHeldBack([&] {
        x->queueKeyEvent(false, XK_a); // its press went elsewhere: so does this release
        x->queueKeyEvent(true, XK_F1);
        x->queueKeyEvent(true, XK_a);
        x->queueKeyEvent(false, XK_F1);
        x->queueKeyEvent(false, XK_a);
    });
    x->waitUntilIdle();
    EXPECT_THAT(order, ElementsAre("F1v", "av", "F1^", "a^"));
}

TEST_F(KeyboardApiTest, TakesModifiersAsTheyWereWhenTheKeyWentDown) {
    lockQuietly();
    Presses plain, left, right, both, leftControl, shiftAlone;
    engine->bind(KeyCombination(65), plain.callback());
    engine->bind(KeyCombination(65, {160}), left.callback());
    engine->bind(KeyCombination(65, {161}), right.callback());
    engine->bind(KeyCombination(65, {160, 161}), both.callback());
    engine->bind(KeyCombination(20, {162}), leftControl.callback());
    engine->bind(KeyCombination(160), shiftAlone.callback());

    // Let go before the event was read: XKB's notices, read in order with the key events,
    // say which side it was.
    withEventThreadHeldBack([&] {
        x->pressModifier(XK_Shift_R);
        typeKey(XK_a);
        x->releaseModifier(XK_Shift_R);
    });
    EXPECT_THAT(right.waitFor(2), ElementsAre(true, false));

    // A second side held changes no modifier and sends no notice, nor does letting go of the
    // first; once Shift is up altogether, neither side counts any more.
    x->pressModifier(XK_Shift_L);
    x->pressModifier(XK_Shift_R);
    x->releaseModifier(XK_Shift_L);
    x->releaseModifier(XK_Shift_R);
    typeKey(XK_a);
    EXPECT_THAT(plain.waitFor(2), ElementsAre(true, false));

    // Held and let go before the read with no notice at all (no X server does that): the
    // side last seen, the right one of the first chord, is the guess.
    withEventThreadHeldBack([&] {
        x->holdKey(XK_Shift_L);
        typeKey(XK_a);
        x->releaseKey(XK_Shift_L);
    });
    EXPECT_THAT(right.waitFor(4), ElementsAre(true, false, true, false));

    // Pressed only after the key: a backlog read later does not make it a Shift combination.
    withEventThreadHeldBack([&] {
        typeKey(XK_a);
        x->holdKey(XK_Shift_R);
    });
    EXPECT_THAT(plain.waitFor(4), ElementsAre(true, false, true, false));

    // Still held when read: the sample shows both.
    x->releaseKey(XK_Shift_R);
    x->pressModifier(XK_Shift_R);
    x->pressModifier(XK_Shift_L);
    typeKey(XK_a);
    EXPECT_THAT(both.waitFor(2), ElementsAre(true, false));
    x->releaseModifier(XK_Shift_L);
    x->releaseModifier(XK_Shift_R);

    // Caps Lock and Num Lock never make a combination; Caps Lock is an ordinary key.
    x->setLockedModifiers(capsLock | numLock);
    typeKey(XK_a);
    EXPECT_THAT(plain.waitFor(6), ElementsAre(true, false, true, false, true, false));
    x->holdKey(XK_Control_L);
    typeKey(XK_Caps_Lock);
    EXPECT_THAT(leftControl.waitFor(2), ElementsAre(true, false));
    x->releaseKey(XK_Control_L);

    // A modifier pressed on its own is not among its own modifiers, on the way up either.
    x->queueKeyEvent(true, XK_Shift_L);
    x->holdKey(XK_Shift_L);
    x->queueKeyEvent(false, XK_Shift_L);
    x->releaseKey(XK_Shift_L);
    EXPECT_THAT(shiftAlone.waitFor(2), ElementsAre(true, false));
    x->waitUntilIdle();
    EXPECT_THAT(left.seen(), IsEmpty());
    EXPECT_EQ(right.seen().size(), 4u);
    EXPECT_EQ(both.seen().size(), 2u);
}

// Where XInput 2 is there, each key's raw events say which side is down, in order with the
// key events: right after any rollover, and never a side that went down after the key.
TEST_F(KeyboardApiTest, WithRawKeyEventsTheSidesAreThoseDownWhenTheKeyWent) {
    engine.reset();
    x->offerRawKeyEvents();
    x->clearRequests();
    engine = std::make_unique<KeyboardApi>(x, shortcuts);
    EXPECT_THAT(x->requests(), testing::Contains("XISelectEvents 0x1e3 1 13 14"));
    lockQuietly();
    Presses plain, left, right, both;
    engine->bind(KeyCombination(65), plain.callback());
    engine->bind(KeyCombination(65, {160}), left.callback());
    engine->bind(KeyCombination(65, {161}), right.callback());
    engine->bind(KeyCombination(65, {160, 161}), both.callback());

    struct Rollover {
        unsigned long first, second;
        Presses& fired;
    };
    for (const Rollover& rollover :
         {Rollover{XK_Shift_L, XK_Shift_R, right}, Rollover{XK_Shift_R, XK_Shift_L, left}}) {
        // Both down, the first let go: no notice says so, and all is read only afterwards.
        withEventThreadHeldBack([&] {
            x->pressModifier(rollover.first);
            x->pressModifier(rollover.second);
            x->releaseModifier(rollover.first);
            typeKey(XK_a);
            x->releaseModifier(rollover.second);
        });
        EXPECT_THAT(rollover.fired.waitFor(2), ElementsAre(true, false));
    }
    // The other side down right after the key, and still down when the engine reads it: not
    // the key's.
    withEventThreadHeldBack([&] {
        x->pressModifier(XK_Shift_L);
        x->queueKeyEvent(true, XK_a);
        x->pressModifier(XK_Shift_R);
        x->queueKeyEvent(false, XK_a);
    });
    EXPECT_THAT(left.waitFor(4), ElementsAre(true, false, true, false));
    typeKey(XK_a);
    EXPECT_THAT(both.waitFor(2), ElementsAre(true, false));
    x->waitUntilIdle();
    EXPECT_EQ(right.seen().size(), 2u);
    EXPECT_THAT(plain.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, WhereTheRightAltKeyIsAltGrItIs165WithAltGrsBit) {
    constexpr unsigned long XK_ISO_Level3_Shift = 0xfe03, XK_Alt_R = 0xffea, XK_q = 0x71;
    constexpr unsigned int mod5 = 0x80;
    x->unmapKey(XK_Alt_R);
    x->mapKey(XK_ISO_Level3_Shift, 108);
    x->nameKey(108, "RALT");
    x->setModifierMapping(Mod5MapIndex, {XK_ISO_Level3_Shift});
    x->queueMappingChange();
    x->waitUntilIdle();
    Presses altGrA, plainQ, altGrAlone;
    engine->bind(KeyCombination(65, {165}), altGrA.callback());
    engine->bind(KeyCombination(81), plainQ.callback());
    engine->bind(KeyCombination(165), altGrAlone.callback());
    lockQuietly();
    EXPECT_THAT(x->requests(), testing::IsSupersetOf(grabs(XK_a, mod5)));
    EXPECT_THAT(x->requests(), testing::Contains(grab(XK_ISO_Level3_Shift, anyModifier)));

    x->holdKey(XK_ISO_Level3_Shift);
    typeKey(XK_a);
    EXPECT_THAT(altGrA.waitFor(2), ElementsAre(true, false));
    typeKey(XK_q); // a combination with 165, which is not bound: as Control+Q would be
    x->releaseKey(XK_ISO_Level3_Shift);
    x->queueKeyEvent(true, XK_ISO_Level3_Shift);
    x->queueKeyEvent(false, XK_ISO_Level3_Shift);
    EXPECT_THAT(altGrAlone.waitFor(2), ElementsAre(true, false));
    typeKey(XK_q);
    EXPECT_THAT(plainQ.waitFor(2), ElementsAre(true, false)) << "only Q alone fires Q";
    x->waitUntilIdle();
    EXPECT_EQ(altGrA.seen().size(), 2u);
}

TEST_F(KeyboardApiTest, AReleaseGoesWhereItsPressWentWhateverIsDownByThen) {
    lockQuietly();
    Presses controlA, plainA;
    engine->bind(KeyCombination(65, {162}), controlA.callback());
    engine->bind(KeyCombination(65), plainA.callback());

    // Held with Control, repeated, Control let go first: repeats and release stay with it.
    x->holdKey(XK_Control_L);
    x->queueKeyEvent(true, XK_a);
    x->queueKeyEvent(true, XK_a);
    x->releaseKey(XK_Control_L);
    x->queueKeyEvent(true, XK_a);
    x->queueKeyEvent(false, XK_a);
    EXPECT_THAT(controlA.waitFor(4), ElementsAre(true, true, true, false));

    // Across unlock: the grab that took the press holds the keyboard until the key goes up,
    // so its repeats and release still arrive; nothing typed afterwards does.
    x->holdKey(XK_Control_L);
    x->queueKeyEvent(true, XK_a);
    EXPECT_THAT(controlA.waitFor(5), ElementsAre(true, true, true, false, true));
    output([&] { engine->unlock(); });
    x->queueKeyEvent(true, XK_a);
    x->queueKeyEvent(false, XK_a);
    x->releaseKey(XK_Control_L);
    typeKey(XK_a);
    x->waitUntilIdle();
    EXPECT_THAT(controlA.seen(), ElementsAre(true, true, true, false, true, true, false));
    EXPECT_THAT(plainA.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, UnbindingAHeldKeyReleasesItAndARebindingGetsNoReleaseWithoutItsPress) {
    lockQuietly();
    Presses controlA, plainA, rebound;
    engine->bind(KeyCombination(65, {162}), controlA.callback());
    engine->bind(KeyCombination(65), plainA.callback());

    x->holdKey(XK_Control_L);
    x->queueKeyEvent(true, XK_a);
    EXPECT_THAT(controlA.waitFor(1), ElementsAre(true));
    engine->unbind(KeyCombination(65, {162}));
    EXPECT_THAT(controlA.seen(), ElementsAre(true, false)) << "released by the unbind";
    engine->bind(KeyCombination(65, {162}), rebound.callback());
    x->releaseKey(XK_Control_L);
    x->queueKeyEvent(false, XK_a);
    x->waitUntilIdle();
    EXPECT_THAT(controlA.seen(), ElementsAre(true, false));
    EXPECT_THAT(rebound.seen(), IsEmpty());
    EXPECT_THAT(plainA.seen(), IsEmpty()) << "nor taken for another binding's";

    // Bound again over a binding whose key is held: the old callback gets the release.
    engine->bind(KeyCombination(65), rebound.callback());
    x->queueKeyEvent(true, XK_a);
    EXPECT_THAT(rebound.waitFor(1), ElementsAre(true));
    Presses replacement;
    engine->bind(KeyCombination(65), replacement.callback());
    EXPECT_THAT(rebound.seen(), ElementsAre(true, false));
    x->queueKeyEvent(false, XK_a);
    x->waitUntilIdle();
    EXPECT_THAT(replacement.seen(), IsEmpty());
}

// unbind returns once the server has handled the ungrab, but events the server sent before may
// still be unread: such an event goes to the unbound binding, and one sent after to no one.
TEST_F(KeyboardApiTest, WhatTheGrabsTookBeforeAnUnbindGoesToTheBindingAfterUnbindReturns) {
    const struct {
        const char* what;
        bool sentBeforeTheUngrab;
        std::vector<bool> delivered;
    } cases[] = {
        {"taken by the grab in the instant of the unbind", true, {true, false}},
        {"typed once the server had ungrabbed", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Presses presses;
        // Lives as long as the engine keeps the callback.
        const auto kept = std::make_shared<int>();
        engine->bind(KeyCombination(65),
                     [callback = presses.callback(), kept](bool pressed) { callback(pressed); });
        lockQuietly();
        withEventThreadHeldBack([&] {
            if (c.sentBeforeTheUngrab) {
                x->queueKeyEvent(true, XK_a);
            }
            engine->unbind(KeyCombination(65));
            if (!c.sentBeforeTheUngrab) {
                x->queueKeyEvent(true, XK_a);
            }
            EXPECT_THAT(presses.seen(), IsEmpty()) << "nothing read yet";
            x->queueKeyEvent(false, XK_a); // the grab holds the keyboard until the key is up
        });
        x->waitUntilIdle();
        EXPECT_THAT(presses.seen(), ElementsAreArray(c.delivered));

        // Once the server is known to be past the ungrab, the engine lets go of the unbound
        // callback, and a binding made since gets what is typed.
        EXPECT_TRUE(eventually([&] { return kept.use_count() == 1; }, std::chrono::seconds(5)));
        Presses rebound;
        engine->bind(KeyCombination(65), rebound.callback());
        typeKey(XK_a);
        EXPECT_THAT(rebound.waitFor(2), ElementsAre(true, false));
        EXPECT_THAT(presses.seen(), ElementsAreArray(c.delivered));
        engine->unbind(KeyCombination(65));
        output([&] { engine->unlock(); });
    }
}

TEST_F(KeyboardApiTest, NothingThatHappenedBeforeTheLockIsDeliveredAfterIt) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    withEventThreadHeldBack([&] {
        typeKey(XK_a); // unlocked, and still unread when the lock comes
        lockQuietly();
    });
    x->waitUntilIdle();
    EXPECT_THAT(presses.seen(), IsEmpty());
    typeKey(XK_a);
    EXPECT_THAT(presses.waitFor(2), ElementsAre(true, false)) << "the positive control";
}

TEST_F(KeyboardApiTest, WhatTheGrabsTookBeforeAnUnlockIsDeliveredAfterIt) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    lockQuietly();
    withEventThreadHeldBack([&] {
        typeKey(XK_a); // locked, and still unread when the unlock comes
        output([&] { engine->unlock(); });
        typeKey(XK_a); // after the unlock: the focused window's
    });
    x->waitUntilIdle();
    EXPECT_THAT(presses.seen(), ElementsAre(true, false));
}

TEST_F(KeyboardApiTest, UnlockAndLockBackToBackLoseNothingTheGrabsTook) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    lockQuietly();
    withEventThreadHeldBack([&] {
        typeKey(XK_a); // taken by the first lock's grabs, read only after the second lock
        output([&] { engine->unlock(); });
        typeKey(XK_a); // between the two: the focused window's
        lockQuietly();
        typeKey(XK_a);
    });
    x->waitUntilIdle();
    EXPECT_THAT(presses.seen(), ElementsAre(true, false, true, false));
}

TEST_F(KeyboardApiTest, DispatchesAKeyAsTheKeyCodeWhoseKeysymItCarriesAndAnUnknownOneAsNone) {
    Presses one, zero;
    // AZERTY's digit key: "&" on the first level, "1" on the second.
    x->setFirstLevel(x->keycodeOf(XK_1), XK_ampersand);
    x->mapKey(0x41, 200); // upper-case A alone on a key: not in the table
    engine->bind(KeyCombination(49), one.callback());
    engine->bind(KeyCombination(0), zero.callback());
    lockQuietly();
    typeKey(XK_1);
    EXPECT_THAT(one.waitFor(2), ElementsAre(true, false));
    // Reaches the engine while a grabbed key is held: no binding is of key code 0.
    typeKey(0x41);
    x->waitUntilIdle();
    EXPECT_THAT(zero.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, AKeymapChangeMovesTheGrabsAndNothingElse) {
    Presses presses;
    engine->bind(KeyCombination(65, {162}), presses.callback());
    lockQuietly();
    const std::string oldKey = std::to_string(x->keycodeOf(XK_a));

    // Another keyboard starting to type reports a change too, with the same keymap.
    x->clearRequests();
    x->queueMappingChange();
    x->waitUntilIdle();
    EXPECT_THAT(x->requests(), IsEmpty());

    x->mapKey(XK_a, 150);
    x->setModifierMapping(Mod2MapIndex, {});
    x->setModifierMapping(Mod3MapIndex, {XK_Num_Lock});
    x->queueMappingChange();
    x->waitUntilIdle();
    EXPECT_THAT(x->requests(), ElementsAreArray(concat({{"UngrabKey " + oldKey + " 0x8000 0x1e3"},
                                                        grabs(XK_a, control, mod3),
                                                        {"Sync 0"}})));
    x->holdKey(XK_Control_L);
    typeKey(XK_a);
    EXPECT_THAT(presses.waitFor(2), ElementsAre(true, false));

    // What is let go is what was grabbed.
    x->clearRequests();
    output([&] { engine->unlock(); });
    EXPECT_THAT(x->requests(),
                ElementsAre("UngrabKey 150 0x8000 0x1e3", "Sync 0", "enableKeyboardShortcuts"));
}

TEST_F(KeyboardApiTest, AThrowingCallbackIsReportedAndTheNextEventIsHandled) {
    lockQuietly();
    Presses after;
    engine->bind(KeyCombination(65), [](bool) { throw std::runtime_error("boom"); });
    engine->bind(KeyCombination(66), after.callback());
    const std::string printed = output([&] {
        x->queueKeyEvent(true, XK_a);
        x->queueKeyEvent(true, XK_b);
        after.waitFor(1);
    });
    EXPECT_EQ(printed, "Error boom Key: 41\n");
    EXPECT_THAT(after.seen(), ElementsAre(true));
}

TEST_F(KeyboardApiTest, UnboundCombinationsCallNothing) {
    lockQuietly();
    Presses a, b;
    engine->bind(KeyCombination(65, {162}), a.callback());
    engine->bind(KeyCombination(66), b.callback());
    engine->unbind(KeyCombination(66));
    const std::string printed = output([&] {
        typeKey(XK_a);
        typeKey(XK_b);
        x->waitUntilIdle();
    });
    EXPECT_EQ(printed, "");
    EXPECT_THAT(a.seen(), IsEmpty());
    EXPECT_THAT(b.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, AnUnlockedEngineDeliversNothing) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    typeKey(XK_a); // before any lock
    x->waitUntilIdle();
    lockQuietly();
    output([&] { engine->unlock(); });
    typeKey(XK_a); // after unlock: the root window is still selected
    x->waitUntilIdle();
    EXPECT_THAT(presses.seen(), IsEmpty());

    lockQuietly();
    typeKey(XK_a);
    EXPECT_THAT(presses.waitFor(2), ElementsAre(true, false)) << "the positive control";
}

TEST_F(KeyboardApiTest, DestroyingALockedEngineUngrabsThenRestoresShortcutsWithoutAnUnlockLine) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    lockQuietly();
    x->clearRequests();
    EXPECT_EQ(output([&] { engine.reset(); }), "");
    // The ungrabs are sent, not waited for: the close, last, is what waits for the server. A
    // press left unanswered would hold the keyboard until then: it goes on.
    EXPECT_THAT(x->requests(),
                ElementsAre(ungrab(XK_a, anyModifier), "AllowEvents Replay 0", "FlushWithin 100",
                            "enableKeyboardShortcuts", "CloseDisplay"));
}

TEST_F(KeyboardApiTest, AFailingRestoreOnDestructionDoesNotEscape) {
    shortcuts->failingCall = "enableKeyboardShortcuts";
    EXPECT_NO_THROW(engine.reset());
    EXPECT_THAT(x->requests(), testing::Contains("CloseDisplay"));
}

// The grabs freeze the keyboard on the press they take until the engine answers: a press that
// reaches no binding (the other side of a modifier, a state no binding asked for) is sent on
// to the focused window as if there were no grab, one a binding takes stays grabbed until the
// key is up, and a press made meanwhile froze nothing and needs no answer.
TEST_F(KeyboardApiTest, APressNoBindingTakesIsReplayedAndOneABindingTakesGoesOnGrabbed) {
    constexpr unsigned long XK_Control_R = 0xffe4;
    Presses leftControlA;
    engine->bind(KeyCombination(65, {162}), leftControlA.callback());
    lockQuietly();
    EXPECT_THAT(requests(), Contains(grab(XK_a, control))) << "keyboard mode synchronous";
    x->clearRequests();
    const auto answers = [&] {
        x->waitUntilIdle();
        std::vector<std::string> found;
        for (const std::string& request : x->requests()) {
            if (request.rfind("AllowEvents", 0) == 0) {
                found.push_back(request);
            }
        }
        return found;
    };

    x->pressModifier(XK_Control_R);
    typeKey(XK_a); // times 1 and 2
    x->releaseModifier(XK_Control_R);
    EXPECT_THAT(answers(), ElementsAre("AllowEvents Replay 1"));

    x->pressModifier(XK_Control_L);
    x->queueKeyEvent(true, XK_a);  // 3
    x->queueKeyEvent(true, XK_a);  // 4, a repeat: the grab is active
    x->queueKeyEvent(true, XK_b);  // 5, typed while A is held: the grab is active
    x->queueKeyEvent(false, XK_b); // 6
    x->queueKeyEvent(false, XK_a); // 7
    x->releaseModifier(XK_Control_L);
    typeKey(XK_a); // 8 and 9: a state no binding asked for
    EXPECT_THAT(answers(),
                ElementsAre("AllowEvents Replay 1", "AllowEvents Async 3", "AllowEvents Replay 8"));
    EXPECT_THAT(leftControlA.seen(), ElementsAre(true, true, false));
}

// The grab ends with the release of the key that started it, so a key pressed under it and
// released after it goes up at the focused window: its next press, under a new grab, is a
// press like any other and is answered.
TEST_F(KeyboardApiTest, AKeyPressedUnderAnotherBindingsGrabGoesUpWithItAndIsAnsweredNextTime) {
    Presses controlA, controlB;
    engine->bind(KeyCombination(65, {162}), controlA.callback());
    engine->bind(KeyCombination(66, {162}), controlB.callback());
    lockQuietly();
    x->clearRequests();

    x->pressModifier(XK_Control_L);
    x->queueKeyEvent(true, XK_a);  // 1: its grab takes the keyboard
    x->queueKeyEvent(true, XK_b);  // 2: under that grab
    x->queueKeyEvent(false, XK_a); // 3: the grab ends; B's release goes to the focused window
    x->queueKeyEvent(true, XK_b);  // 4: a grab freezes the keyboard again
    x->queueKeyEvent(false, XK_b); // 5
    x->releaseModifier(XK_Control_L);
    x->waitUntilIdle();
    std::vector<std::string> answers;
    for (const std::string& request : x->requests()) {
        if (request.rfind("AllowEvents", 0) == 0) {
            answers.push_back(request);
        }
    }
    EXPECT_THAT(answers, ElementsAre("AllowEvents Async 1", "AllowEvents Async 4"));
    EXPECT_THAT(controlA.seen(), ElementsAre(true, false));
    EXPECT_THAT(controlB.seen(), ElementsAre(true, false, true, false));
}
