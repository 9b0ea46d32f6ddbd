#include "system/BoundedClose.h"

#include <poll.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace korva::platform::Linux {

namespace {

struct Closing {
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
};

// Set while this thread is inside XCloseDisplay.
thread_local bool closingOnThisThread = false;

void closeDisplay(Display* display) {
    closingOnThisThread = true;
    XCloseDisplay(display);
    closingOnThisThread = false;
}

} // namespace

bool closingADisplay() { return closingOnThisThread; }

void closeDisplayWithin(Display* display, std::chrono::milliseconds limit) {
    auto closing = std::make_shared<Closing>();
    std::thread closer;
    try {
        closer = std::thread([display, closing] {
            closeDisplay(display);
            std::lock_guard<std::mutex> guard(closing->mutex);
            closing->done = true;
            closing->closed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: close here, unbounded, rather than leave the connection open.
        closeDisplay(display);
        return;
    }
    std::unique_lock<std::mutex> guard(closing->mutex);
    if (closing->closed.wait_for(guard, limit, [&] { return closing->done; })) {
        guard.unlock();
        closer.join();
        return;
    }
    closer.detach();
}

void flushWithin(Display* display, std::chrono::milliseconds limit) {
    pollfd connection{ConnectionNumber(display), POLLOUT, 0};
    if (poll(&connection, 1, static_cast<int>(limit.count())) == 1 &&
        (connection.revents & POLLOUT) != 0) {
        XFlush(display);
    }
}

} // namespace korva::platform::Linux
