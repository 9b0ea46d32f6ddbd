// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using korva::KeyCombination;
using korva::platform::Linux::KeyboardApi;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

constexpr unsigned long XK_a = 0x61, XK_b = 0x62, XK_F1 = 0xffbe, XK_Shift_L = 0xffe1,
                        XK_Shift_R = 0xffe2, XK_Control_L = 0xffe3, XK_Caps_Lock = 0xffe5;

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
        all.erase(all.begin(), all.begin() + 2); // OpenDisplay, GetRootWindow
        return all;
    }

    std::string mask(unsigned int value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }
    std::string grab(unsigned long keysym, unsigned int modifiers) {
        return "GrabKey " + std::to_string(x->keycodeOf(keysym)) + " " + mask(modifiers) +
               " 0x1e3 0 1 1";
    }
    std::string ungrab(unsigned long keysym, unsigned int modifiers) {
        return "UngrabKey " + std::to_string(x->keycodeOf(keysym)) + " " + mask(modifiers) +
               " 0x1e3";
    }
    // A grab with modifiers is repeated for Caps Lock (0x2), Num Lock (0x10) and both.
    std::vector<std::string> grabs(unsigned long keysym, unsigned int modifiers) {
        return {grab(keysym, modifiers), grab(keysym, modifiers | 0x2),
                grab(keysym, modifiers | 0x10), grab(keysym, modifiers | 0x12)};
    }
    std::vector<std::string> ungrabs(unsigned long keysym, unsigned int modifiers) {
        return {ungrab(keysym, modifiers), ungrab(keysym, modifiers | 0x2),
                ungrab(keysym, modifiers | 0x10), ungrab(keysym, modifiers | 0x12)};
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

TEST(KeyboardApiConstruction, OpensTheDefaultDisplayAndAsksForNothingElse) {
    auto x = std::make_shared<FakeSystemApi>();
    auto shortcuts = std::make_shared<RecordingShortcutManager>(x);
    {
        KeyboardApi engine(x, shortcuts);
        x->waitForPolls(2);
        EXPECT_THAT(x->requests(), ElementsAre("OpenDisplay null", "GetRootWindow"));
    }
    // Destruction: the thread is joined before the display closes, then shortcuts come back.
    EXPECT_THAT(x->requests(), ElementsAre("OpenDisplay null", "GetRootWindow", "CloseDisplay",
                                           "enableKeyboardShortcuts"));
    EXPECT_FALSE(x->hasUnlockedCalls());
}

TEST(KeyboardApiConstruction, WithoutAnXServerThrowsNamingTheDisplayAndStartsNoThread) {
    const char* saved = std::getenv("DISPLAY");
    const std::string savedDisplay = saved == nullptr ? "" : saved;
    const struct {
        const char* display;
        const char* named;
    } cases[] = {{":97", "':97'"}, {nullptr, "DISPLAY environment variable is not set"}};
    for (const auto& c : cases) {
        if (c.display == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", c.display, 1);
        }
        auto x = std::make_shared<FakeSystemApi>();
        x->failOpenDisplay();
        try {
            KeyboardApi engine(x, std::make_shared<RecordingShortcutManager>(x));
            ADD_FAILURE() << "constructed without a display";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.named));
        }
        EXPECT_THAT(x->requests(), ElementsAre("OpenDisplay null"));
        EXPECT_EQ(x->pollCount(), 0);
    }
    if (saved == nullptr) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
}

TEST_F(KeyboardApiTest, LockSwitchesShortcutsOffSelectsKeysAndGrabsEveryBindingInOrder) {
    Presses presses;
    engine->bind(KeyCombination(66), presses.callback());
    engine->bind(KeyCombination(65, {162}), presses.callback());
    engine->bind(KeyCombination(65), presses.callback());
    EXPECT_THAT(requests(), IsEmpty()) << "bind while unlocked asks X for nothing";

    EXPECT_EQ(output([&] { engine->lock(); }), "[KeyboardApi] Locked\n");
    EXPECT_THAT(requests(), ElementsAreArray(concat({
                                {"disableKeyboardShortcuts", "SelectInput 0x1e3 3"},
                                {grab(XK_a, 0x8000)},
                                grabs(XK_a, 0x04),
                                {grab(XK_b, 0x8000)},
                            })));

    x->clearRequests();
    EXPECT_EQ(output([&] { engine->lock(); }), "") << "a second lock does nothing";
    EXPECT_THAT(x->requests(), IsEmpty());
}

TEST_F(KeyboardApiTest, UnlockRestoresShortcutsAndReleasesEveryGrab) {
    Presses presses;
    EXPECT_EQ(output([&] { engine->unlock(); }), "") << "unlock of an unlocked engine";
    engine->bind(KeyCombination(65, {160, 164}), presses.callback());
    engine->bind(KeyCombination(112), presses.callback());
    engine->lock();
    x->clearRequests();

    EXPECT_EQ(output([&] { engine->unlock(); }), "[KeyboardApi] Unlocked\n");
    EXPECT_THAT(x->requests(), ElementsAreArray(concat({
                                   {"enableKeyboardShortcuts"},
                                   ungrabs(XK_a, 0x09),
                                   {ungrab(XK_F1, 0x8000)},
                               })));
    x->clearRequests();
    EXPECT_EQ(output([&] { engine->unlock(); }), "");
    EXPECT_THAT(x->requests(), IsEmpty());
}

TEST_F(KeyboardApiTest, BindAndUnbindWhileLockedGrabAndReleaseAtOnce) {
    Presses presses;
    engine->lock();
    x->clearRequests();
    engine->bind(KeyCombination(65, {160}), presses.callback());
    EXPECT_THAT(x->requests(), ElementsAreArray(grabs(XK_a, 0x01)));

    x->clearRequests();
    engine->bind(KeyCombination(65, {160}), presses.callback());
    EXPECT_THAT(x->requests(), ElementsAreArray(grabs(XK_a, 0x01))) << "a rebind grabs again";

    x->clearRequests();
    engine->unbind(KeyCombination(65, {160}));
    engine->unbind(KeyCombination(66)); // never bound: still released
    EXPECT_THAT(x->requests(),
                ElementsAreArray(concat({ungrabs(XK_a, 0x01), {ungrab(XK_b, 0x8000)}})));
}

TEST_F(KeyboardApiTest, AGrabSharedByLeftAndRightModifiersStaysUntilTheLastIsUnbound) {
    Presses left, right;
    engine->bind(KeyCombination(65, {160}), left.callback());
    engine->lock();
    engine->bind(KeyCombination(65, {161}), right.callback());
    engine->bind(KeyCombination(65, {161}), right.callback()); // a rebind is still one holder
    x->clearRequests();

    engine->unbind(KeyCombination(65, {160}));
    engine->unbind(KeyCombination(66, {160})); // never bound: released, as nobody holds it
    EXPECT_THAT(x->requests(), ElementsAreArray(ungrabs(XK_b, 0x01)));
    x->clearRequests();
    x->holdKey(XK_Shift_R);
    typeKey(XK_a);
    EXPECT_THAT(right.waitFor(2), ElementsAre(true, false));

    engine->unbind(KeyCombination(65, {161}));
    EXPECT_THAT(x->requests(), ElementsAreArray(ungrabs(XK_a, 0x01)));

    // After an unlock and a new lock the count starts afresh.
    x->clearRequests();
    engine->bind(KeyCombination(65, {160}), left.callback());
    output([&] {
        engine->unlock();
        engine->lock();
    });
    engine->unbind(KeyCombination(65, {160}));
    EXPECT_THAT(x->requests(), ElementsAreArray(concat({
                                   grabs(XK_a, 0x01),
                                   {"enableKeyboardShortcuts"},
                                   ungrabs(XK_a, 0x01),
                                   {"disableKeyboardShortcuts", "SelectInput 0x1e3 3"},
                                   grabs(XK_a, 0x01),
                                   ungrabs(XK_a, 0x01),
                               })));
}

TEST_F(KeyboardApiTest, KeysWithoutAnXKeyAreNeverGrabbedAsAnyKey) {
    Presses presses;
    x->unmapKey(0xff0b);                                         // Clear
    engine->bind(KeyCombination(12), presses.callback());        // Clear, not on the keyboard
    engine->bind(KeyCombination(16, {160}), presses.callback()); // not in the key table
    engine->bind(KeyCombination(65), presses.callback());

    const std::string locking = output([&] { engine->lock(); });
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Skipped grab of key 12"));
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Skipped grab of key 16"));
    EXPECT_THAT(locking, HasSubstr("[KeyboardApi] Locked\n"));
    EXPECT_THAT(requests(),
                ElementsAre("disableKeyboardShortcuts", "SelectInput 0x1e3 3", grab(XK_a, 0x8000)));

    x->clearRequests();
    const std::string unbinding = output([&] { engine->unbind(KeyCombination(12)); });
    EXPECT_THAT(unbinding, HasSubstr("[KeyboardApi] Skipped ungrab of key 12"));
    EXPECT_THAT(x->requests(), IsEmpty());
}

TEST_F(KeyboardApiTest, AnUnconvertibleModifierIsStoredButMakesLockedCallsFail) {
    Presses presses;
    const std::string message =
        "Modifier key 17can't be converted into modifier mask! It's not handled key!";
    engine->bind(KeyCombination(65, {17}), presses.callback()); // unlocked: accepted
    engine->bind(KeyCombination(66), presses.callback());

    for (int attempt = 0; attempt < 2; ++attempt) {
        x->clearRequests();
        std::string printed;
        try {
            printed = output([&] { engine->lock(); });
            ADD_FAILURE() << "lock succeeded";
        } catch (const std::runtime_error& error) {
            printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(printed, "");
        // Shortcuts are switched off again each time, and nothing after the failure is grabbed.
        EXPECT_THAT(x->requests(), ElementsAre("disableKeyboardShortcuts", "SelectInput 0x1e3 3"));
    }

    // Still unlocked: unbinding only changes the table, after which lock works.
    engine->unbind(KeyCombination(65, {17}));
    EXPECT_EQ(output([&] { engine->lock(); }), "[KeyboardApi] Locked\n");

    x->clearRequests();
    try {
        engine->bind(KeyCombination(67, {17}), presses.callback());
        ADD_FAILURE() << "bind while locked accepted modifier 17";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_THAT(x->requests(), IsEmpty());

    // The entry was stored: unlock meets it after releasing B, and stays locked.
    x->clearRequests();
    EXPECT_THROW(engine->unlock(), std::runtime_error);
    EXPECT_THAT(x->requests(), ElementsAre("enableKeyboardShortcuts", ungrab(XK_b, 0x8000)));
    EXPECT_THROW(engine->unbind(KeyCombination(67, {17})), std::runtime_error);
    EXPECT_EQ(output([&] { engine->unlock(); }), "[KeyboardApi] Unlocked\n");
}

TEST_F(KeyboardApiTest, AFailingShortcutManagerStopsLockAndUnlockBeforeAnyXRequest) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    shortcuts->failingCall = "disableKeyboardShortcuts";
    EXPECT_THROW(engine->lock(), std::runtime_error);
    EXPECT_THAT(requests(), ElementsAre("disableKeyboardShortcuts"));

    shortcuts->failingCall = "";
    engine->lock();
    shortcuts->failingCall = "enableKeyboardShortcuts";
    x->clearRequests();
    EXPECT_THROW(engine->unlock(), std::runtime_error);
    EXPECT_THAT(x->requests(), ElementsAre("enableKeyboardShortcuts"));
    shortcuts->failingCall = "";
    EXPECT_EQ(output([&] { engine->unlock(); }), "[KeyboardApi] Unlocked\n") << "still locked";
}

TEST_F(KeyboardApiTest, DispatchesPressAndReleaseOfTheBoundCombination) {
    lockQuietly();
    Presses a, aWithShift, f1;
    engine->bind(KeyCombination(65), a.callback());
    engine->bind(KeyCombination(65, {160}), aWithShift.callback());
    engine->bind(KeyCombination(112), f1.callback());

    typeKey(XK_F1);
    EXPECT_THAT(f1.waitFor(2), ElementsAre(true, false));
    x->holdKey(XK_Shift_L);
    typeKey(XK_a);
    EXPECT_THAT(aWithShift.waitFor(2), ElementsAre(true, false));
    x->releaseKey(XK_Shift_L);
    EXPECT_THAT(a.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, APendingPressIsTakenBeforeAPendingRelease) {
    lockQuietly();
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    x->queueKeyEvent(false, XK_a);
    x->queueKeyEvent(false, XK_a);
    x->queueKeyEvent(true, XK_a);
    EXPECT_THAT(presses.waitFor(3), ElementsAre(true, false, false));
}

TEST_F(KeyboardApiTest, RebuildsModifiersFromTheKeysDownAtDispatch) {
    lockQuietly();
    Presses shiftAlone, bothShifts, leftShift, capsLockA, plainA;
    engine->bind(KeyCombination(160), shiftAlone.callback());
    engine->bind(KeyCombination(65, {160, 161}), bothShifts.callback());
    engine->bind(KeyCombination(65, {160}), leftShift.callback());
    engine->bind(KeyCombination(65), plainA.callback());
    engine->bind(KeyCombination(20, {162}), capsLockA.callback());

    // A modifier pressed on its own is not among its own modifiers.
    x->holdKey(XK_Shift_L);
    x->queueKeyEvent(true, XK_Shift_L);
    EXPECT_THAT(shiftAlone.waitFor(1), ElementsAre(true));

    // Both Shift keys held make a different combination from left Shift alone.
    x->holdKey(XK_Shift_R);
    typeKey(XK_a);
    EXPECT_THAT(bothShifts.waitFor(2), ElementsAre(true, false));
    x->releaseKey(XK_Shift_R);
    x->releaseKey(XK_Shift_L);

    // Caps Lock is an ordinary key, never a modifier.
    x->holdKey(XK_Caps_Lock);
    typeKey(XK_a);
    EXPECT_THAT(plainA.waitFor(2), ElementsAre(true, false));
    x->releaseKey(XK_Caps_Lock);
    x->holdKey(XK_Control_L);
    typeKey(XK_Caps_Lock);
    EXPECT_THAT(capsLockA.waitFor(2), ElementsAre(true, false));
    EXPECT_THAT(leftShift.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, AKeysymOutsideTheTableIsDispatchedAsKeyCodeZero) {
    lockQuietly();
    Presses zero;
    x->mapKey(0x41, 200); // upper-case A is not in the reverse table
    engine->bind(KeyCombination(0), zero.callback());
    typeKey(0x41);
    EXPECT_THAT(zero.waitFor(2), ElementsAre(true, false));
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
        x->waitForPolls(6);
    });
    EXPECT_EQ(printed, "");
    EXPECT_THAT(a.seen(), IsEmpty());
    EXPECT_THAT(b.seen(), IsEmpty());
}

TEST_F(KeyboardApiTest, AnUnlockedEngineDeliversNothing) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    typeKey(XK_a); // before any lock
    x->waitForPolls(4);
    lockQuietly();
    output([&] { engine->unlock(); });
    typeKey(XK_a); // after unlock: the root window is still selected
    x->waitForPolls(4);
    EXPECT_THAT(presses.seen(), IsEmpty());

    lockQuietly();
    typeKey(XK_a);
    EXPECT_THAT(presses.waitFor(2), ElementsAre(true, false)) << "the positive control";
}

TEST_F(KeyboardApiTest, DestroyingALockedEngineRestoresShortcutsWithoutAnUnlockLine) {
    Presses presses;
    engine->bind(KeyCombination(65), presses.callback());
    engine->lock();
    x->clearRequests();
    EXPECT_EQ(output([&] { engine.reset(); }), "");
    EXPECT_THAT(x->requests(), ElementsAre("CloseDisplay", "enableKeyboardShortcuts"));
}

TEST_F(KeyboardApiTest, AFailingRestoreOnDestructionDoesNotEscape) {
    shortcuts->failingCall = "enableKeyboardShortcuts";
    EXPECT_NO_THROW(engine.reset());
    EXPECT_THAT(x->requests(), testing::Contains("CloseDisplay"));
}
