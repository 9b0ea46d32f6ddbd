// SystemApi against a real X server: X errors met on several connections at once, and a close
// while the server is stopped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/PrivateXServer.h"
#include "system/x11/SystemApi.h"
#include "system/x11/XProtocolErrors.h"

// For XESetCloseDisplay, a close hook as extensions install them; its LockDisplay and
// UnlockDisplay macros would rename SystemApi's methods.
#include <X11/Xlibint.h>
#undef LockDisplay
#undef UnlockDisplay
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using korva::platform::Linux::SystemApi;
using korva::platform::Linux::xErrorText;
using korva::platform::Linux::XRequestError;
using korva::test::PrivateXServer;

namespace {

constexpr int threads = 6;
constexpr int grabsPerThread = 40;

class SystemApiTest : public testing::Test {
protected:
    PrivateXServer server;
    std::string displayName = server.display();

    Display* open(SystemApi& systemApi) {
        Display* display = systemApi.OpenDisplay(displayName.data());
        if (display == nullptr) {
            throw std::runtime_error("cannot open " + displayName);
        }
        return display;
    }
};

// The serials of GrabKey requests of F1 that the server refused, and those sent.
struct Refusals {
    std::vector<unsigned long> sent;
    std::vector<unsigned long> refused;
};

Refusals grabTakenKey(SystemApi& systemApi, Display* display, bool quiet) {
    Refusals refusals;
    systemApi.LockDisplay(display);
    systemApi.SetErrorsQuiet(display, quiet);
    const int f1 = systemApi.KeysymToKeycode(display, XK_F1);
    for (int grab = 0; grab < grabsPerThread; ++grab) {
        refusals.sent.push_back(systemApi.XNextRequest(display));
        systemApi.GrabKey(display, f1, AnyModifier, systemApi.GetRootWindow(display), False,
                          GrabModeAsync, GrabModeAsync);
        // A round trip after each, so the threads' errors come in while the others' do.
        systemApi.Sync(display, false);
    }
    for (const XRequestError& error : systemApi.TakeErrors(display)) {
        if (error.errorCode == BadAccess) {
            refusals.refused.push_back(error.serial);
        }
    }
    systemApi.SetErrorsQuiet(display, false);
    systemApi.UnlockDisplay(display);
    return refusals;
}

} // namespace

TEST_F(SystemApiTest, ErrorsMetOnSeveralConnectionsAtOnceAreEachKeptForTheirOwnConnection) {
    SystemApi holderApi;
    Display* holder = open(holderApi);
    XGrabKey(holder, XKeysymToKeycode(holder, XK_F1), AnyModifier, DefaultRootWindow(holder), False,
             GrabModeAsync, GrabModeAsync);
    XSync(holder, False);

    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "with the handler's lines");
        std::vector<Refusals> results(threads);
        testing::internal::CaptureStdout();
        {
            std::vector<std::thread> workers;
            for (int index = 0; index < threads; ++index) {
                workers.emplace_back([&, index] {
                    // Each as an IOManager of a worker thread: its own SystemApi and display.
                    SystemApi systemApi;
                    Display* display = open(systemApi);
                    results[index] = grabTakenKey(systemApi, display, quiet);
                    systemApi.CloseDisplay(display);
                });
            }
            for (std::thread& worker : workers) {
                worker.join();
            }
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        for (const Refusals& result : results) {
            EXPECT_EQ(result.refused, result.sent);
        }
        const std::string line = "SystemApi => XErrorHandler caught error on display '" +
                                 displayName + "', error: " + xErrorText(BadAccess) + "\n";
        std::string expected;
        for (int count = 0; count < (quiet ? 0 : threads * grabsPerThread); ++count) {
            expected += line;
        }
        EXPECT_EQ(printed, expected);
    }
    holderApi.CloseDisplay(holder);
}

TEST(XErrorText, NamesTheCoreErrorsAsXlibDoesAndNumbersTheRest) {
    EXPECT_EQ(xErrorText(BadAccess), "BadAccess (attempt to access private resource denied)");
    EXPECT_EQ(xErrorText(BadImplementation),
              "BadImplementation (server does not implement operation)");
    EXPECT_EQ(xErrorText(BadRequest), "BadRequest (invalid request code or no such operation)");
    EXPECT_EQ(xErrorText(137), "137");
}

TEST_F(SystemApiTest, ClosingADisplayReturnsWhileTheServerIsStopped) {
    SystemApi systemApi;
    Display* display = open(systemApi);
    systemApi.LockDisplay(display);
    systemApi.UngrabKey(display, AnyKey, AnyModifier, systemApi.GetRootWindow(display));
    systemApi.FlushWithin(display, 100);
    systemApi.UnlockDisplay(display);
    server.signal(SIGSTOP);
    // Would wait for as long as the server stays stopped.
    systemApi.CloseDisplay(display);
    server.signal(SIGCONT);
}

// libXext and libXi keep one record of the displays that use them for the whole process, and
// their close hooks change it (and free it with the last display) without a lock: connections
// ended together on several threads (workers' objects at exit) must close one at a time. A
// close hook of the test's own, as slow as need be, sees whether another close overlaps.
namespace {

std::atomic<int> closingNow{0};
std::atomic<int> mostClosingAtOnce{0};

int slowCloseHook(Display*, XExtCodes*) {
    const int now = ++closingNow;
    for (int most = mostClosingAtOnce.load(); now > most;) {
        mostClosingAtOnce.compare_exchange_weak(most, now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --closingNow;
    return 0;
}

} // namespace

TEST_F(SystemApiTest, ConnectionsEndedTogetherOnManyThreadsCloseOneAtATime) {
    constexpr int closers = 8;
    SystemApi systemApi;
    std::vector<Display*> displays;
    for (int index = 0; index < closers; ++index) {
        Display* display = open(systemApi);
        XESetCloseDisplay(display, XAddExtension(display)->extension, slowCloseHook);
        displays.push_back(display);
    }
    std::atomic<int> waiting{closers};
    std::vector<std::thread> threads;
    for (Display* display : displays) {
        threads.emplace_back([&, display] {
            --waiting;
            while (waiting.load() > 0) {
            }
            systemApi.CloseDisplay(display);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mostClosingAtOnce.load(), 1);
}
