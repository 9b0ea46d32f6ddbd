#include "system/x11/BoundedClose.h"

#include "system/posix/FileDescriptor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace korva::platform::Linux {

namespace {

// Set while this thread is inside XCloseDisplay.
thread_local bool closingOnThisThread = false;

// libXext's and libXi's close hooks take a display out of a record the whole process shares,
// and free it, without a lock of their own: connections closed on two threads at once (the
// objects of several workers ending together) corrupt the heap. So every close of the
// process waits for the one before; a closer kept waiting by a stopped server keeps the next
// ones waiting on their own threads, which the callers' bounds cover.
std::mutex& closeMutex() {
    static std::mutex closing;
    return closing;
}

void closeDisplay(Display* display) {
    const std::lock_guard<std::mutex> oneAtATime(closeMutex());
    closingOnThisThread = true;
    XCloseDisplay(display);
    closingOnThisThread = false;
}

bool readableWithin(int descriptor, std::chrono::milliseconds limit) {
    pollfd wait{descriptor, POLLIN, 0};
    return poll(&wait, 1, static_cast<int>(limit.count())) == 1;
}

} // namespace

bool closingADisplay() { return closingOnThisThread; }

// The closing thread says it is done through an eventfd, which it shares with the caller: a
// thread left to finish on its own still has it to write to.
void closeDisplayWithin(Display* display, std::chrono::milliseconds limit) {
    auto closed = std::make_shared<FileDescriptor>(eventfd(0, EFD_CLOEXEC));
    std::thread closer;
    if (closed->isOpen()) {
        try {
            closer = std::thread([display, closed] {
                closeDisplay(display);
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = write(closed->get(), &one, sizeof one);
            });
        } catch (const std::system_error&) {
            // No thread to be had: see below.
        }
    }
    if (!closer.joinable()) {
        // No thread or descriptor to be had: close here, unbounded, rather than leave the
        // connection open.
        closeDisplay(display);
        return;
    }
    if (readableWithin(closed->get(), limit)) {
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
