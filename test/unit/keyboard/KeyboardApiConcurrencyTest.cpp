// GoogleTest before Xlib, whose macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "fakes/FakeSystemApi.h"
#include "fakes/RecordingShortcutManager.h"
#include "keyboard/KeyboardApi.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using korva::KeyCombination;
using korva::platform::Linux::KeyboardApi;
using korva::test::FakeSystemApi;
using korva::test::RecordingShortcutManager;

// The owner's thread changes bindings and the lock while the event thread dispatches a steady
// stream of key events. Run under ThreadSanitizer, this is where a data race or a lock-order
// inversion between the engine mutex and the display lock would show.
TEST(KeyboardApiConcurrency, BindingAndLockingRaceDispatchWithoutDeadlockOrLoss) {
    auto x = std::make_shared<FakeSystemApi>();
    auto engine = std::make_unique<KeyboardApi>(x, std::make_shared<RecordingShortcutManager>(x));
    std::atomic<int> stayingPresses{0};
    std::atomic<int> churnCalls{0};
    engine->bind(KeyCombination(66), [&](bool pressed) { stayingPresses += pressed ? 1 : 0; });

    std::atomic<bool> typing{true};
    std::thread typist([&] {
        while (typing) {
            x->queueKeyEvent(true, 0x61); // a: bound and unbound below
            x->queueKeyEvent(false, 0x61);
            x->queueKeyEvent(true, 0x62); // b: stays bound
            x->queueKeyEvent(false, 0x62);
            x->waitUntilIdle();
        }
    });

    testing::internal::CaptureStdout(); // a line per lock and unlock
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Enough rounds to span many dispatches of the event thread.
    const int readsBefore = x->reads();
    for (int round = 0; (round < 2000 || x->reads() < readsBefore + 50) &&
                        std::chrono::steady_clock::now() < deadline;
         ++round) {
        engine->bind(KeyCombination(65), [&](bool) { ++churnCalls; });
        engine->bind(KeyCombination(65, {160}), [&](bool) { ++churnCalls; });
        if (round % 3 == 0) {
            engine->lock();
        }
        engine->unbind(KeyCombination(65, {160}));
        if (round % 5 == 0) {
            engine->unlock();
        }
        engine->unbind(KeyCombination(65));
    }
    engine->lock(); // B delivers only while locked
    testing::internal::GetCapturedStdout();

    const int before = stayingPresses;
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stayingPresses == before && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    typing = false;
    typist.join();
    EXPECT_GT(stayingPresses.load(), before) << "the binding that stayed no longer fires";
    engine.reset();
    EXPECT_FALSE(x->hasUnlockedCalls());
}
