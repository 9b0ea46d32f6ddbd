#include "guardian/BoundedLock.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

namespace korva::platform::Linux {

bool lockWithin(int descriptor, long milliseconds) noexcept {
    constexpr long pollMilliseconds = 5;
    for (long waited = 0;; waited += pollMilliseconds) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= milliseconds) {
            return false;
        }
        const timespec pause{0, pollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

} // namespace korva::platform::Linux
