#include "guardian/BoundedLock.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

namespace korva::platform::Linux {

namespace {

long millisecondsSince(const timespec& start) noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

} // namespace

// The bound is kept by the clock, not by counting pauses: on a loaded machine each pause lasts
// longer than asked. The clock is read only once the lock is found held.
bool lockWithin(int descriptor, long milliseconds) noexcept {
    constexpr long pollMilliseconds = 5;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || millisecondsSince(start) >= milliseconds) {
            return false;
        }
        const timespec pause{0, pollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
    }
}

} // namespace korva::platform::Linux
