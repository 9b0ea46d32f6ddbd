#include "system/posix/EventWait.h"

#include "system/posix/RetryWhenInterrupted.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace korva::platform::Linux {

EventWait::EventWait() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wakeFd.isOpen()) {
        throw std::runtime_error(std::string("[KeyboardApi] Cannot create the event thread's "
                                             "wake-up descriptor: ") +
                                 std::strerror(errno));
    }
}

void EventWait::waitFor(int connectionFd) {
    pollfd descriptors[] = {{connectionFd, POLLIN, 0}, {wakeFd.get(), POLLIN, 0}};
    retryWhenInterrupted([&] { return poll(descriptors, 2, -1); });
    std::uint64_t wakeUps = 0;
    // Non-blocking: nothing to read just means the connection woke us.
    [[maybe_unused]] const ssize_t drained = read(wakeFd.get(), &wakeUps, sizeof wakeUps);
}

void EventWait::wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, and then a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = write(wakeFd.get(), &one, sizeof one);
}

} // namespace korva::platform::Linux
