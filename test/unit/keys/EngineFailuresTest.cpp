// What a failing desktop does to a call of either engine: the call throws and leaves the engine
// as it was, so a failed lock() leaves it unlocked and a failed unlock() leaves it locked, with
// its bound keys still taken, and the next call tries again. One table holds both engines to it:
// the X11 engine on the fake X server, the portal engine on the session bus with the fake portal
// of the tools.

// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"
#include "portal/PortalKeyboardApi.h"
#include "support/FakePortal.h"
#include "system/dbus/DBusConnection.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using korva::IPlatformApi;
using korva::KeyCombination;
using korva::platform::Linux::DBusConnection;
using korva::platform::Linux::KeyboardApi;
using korva::platform::Linux::PortalKeyboardApi;
using korva::test::FakePortal;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;
using testing::Contains;
using testing::Not;

namespace {

constexpr unsigned long XK_F1 = 0xffbe;
constexpr unsigned int F1 = 112, F2 = 113;

// The presses and releases a binding's callback got.
class Calls {
public:
    std::function<void(bool)> callback() {
        return [this](bool pressed) {
            std::lock_guard<std::mutex> guard(mutex);
            calls.push_back(pressed);
            changed.notify_all();
        };
    }
    // Waits up to `limit` for a press and its release.
    bool pressAndReleaseWithin(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> guard(mutex);
        const bool came = changed.wait_for(guard, limit, [&] { return calls.size() >= 2; });
        calls.clear();
        return came;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> calls;
};

// An engine with F1 bound, its desktop's manager, and a way to type F1 as its source of keys
// sends it.
struct Engine {
    std::shared_ptr<FakeSystemApi> log = std::make_shared<FakeSystemApi>();
    std::shared_ptr<RecordingShortcutManager> shortcuts =
        std::make_shared<RecordingShortcutManager>(log);
    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<IPlatformApi> engine;
    std::function<void()> typeF1;
};

std::unique_ptr<Engine> x11Engine() {
    auto made = std::make_unique<Engine>();
    made->engine = std::make_unique<KeyboardApi>(made->log, made->shortcuts);
    FakeSystemApi* x = made->log.get();
    made->typeF1 = [x] {
        x->queueKeyEvent(true, XK_F1);
        x->queueKeyEvent(false, XK_F1);
    };
    return made;
}

std::unique_ptr<Engine> portalEngine() {
    auto made = std::make_unique<Engine>();
    made->portal = std::make_unique<FakePortal>();
    made->engine =
        std::make_unique<PortalKeyboardApi>(std::make_unique<DBusConnection>(), made->shortcuts);
    FakePortal* portal = made->portal.get();
    made->typeF1 = [portal] { portal->emit("F1"); };
    return made;
}

std::string printedBy(const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(EngineFailures, AFailedCallLeavesEitherEngineAsItWasAndTheNextTriesAgain) {
    const struct {
        const char* engine;
        std::function<std::unique_ptr<Engine>()> make;
    } engines[] = {{"X11", x11Engine}, {"portal", portalEngine}};
    const auto lock = [](IPlatformApi& engine) { engine.lock(); };
    const auto unlock = [](IPlatformApi& engine) { engine.unlock(); };
    const auto bindF2 = [](IPlatformApi& engine) { engine.bind(KeyCombination(F2), [](bool) {}); };
    const struct {
        const char* what;
        bool lockedBefore;
        std::function<void(IPlatformApi&)> call;
        const char* failing;
        bool lockedAfter;
    } cases[] = {
        {"lock, switching the desktop's shortcuts off", false, lock, "disableKeyboardShortcuts",
         false},
        {"lock, switching off the shortcuts on a bound key", false, lock, "disableShortcutsOn",
         false},
        {"unlock, giving the shortcuts back", true, unlock, "enableKeyboardShortcuts", true},
        {"bind while locked, switching off the shortcuts on its key", true, bindF2,
         "disableShortcutsOn", true},
    };
    for (const auto& e : engines) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(e.engine) + " engine: " + c.what);
            const std::unique_ptr<Engine> made = e.make();
            IPlatformApi& engine = *made->engine;
            Calls calls;
            engine.bind(KeyCombination(F1), calls.callback());
            if (c.lockedBefore) {
                printedBy([&] { engine.lock(); });
            }
            made->shortcuts->failingCall = c.failing;

            const std::string printed =
                printedBy([&] { EXPECT_THROW(c.call(engine), std::runtime_error); });
            EXPECT_THAT(printed, Not(testing::HasSubstr("[KeyboardApi] Locked")));
            EXPECT_THAT(printed, Not(testing::HasSubstr("[KeyboardApi] Unlocked")));
            made->typeF1();
            // A key that is not taken is given a while to show it is not.
            EXPECT_EQ(
                calls.pressAndReleaseWithin(std::chrono::milliseconds(c.lockedAfter ? 5000 : 300)),
                c.lockedAfter)
                << (c.lockedAfter ? "the bound key is no longer taken" : "the key is taken");

            // The desktop works again: the same call, or the one that undoes the state, does
            // its whole work.
            made->shortcuts->failingCall = "";
            made->log->clearRequests();
            if (c.lockedAfter) {
                EXPECT_EQ(printedBy([&] { engine.unlock(); }), "[KeyboardApi] Unlocked\n");
                EXPECT_THAT(made->log->requests(), Contains("enableKeyboardShortcuts"));
            } else {
                EXPECT_EQ(printedBy([&] { engine.lock(); }), "[KeyboardApi] Locked\n");
                made->typeF1();
                EXPECT_TRUE(calls.pressAndReleaseWithin(std::chrono::milliseconds(5000)));
                printedBy([&] { engine.unlock(); });
            }
        }
    }
}
