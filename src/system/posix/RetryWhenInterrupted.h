#pragma once

#include <cerrno>

namespace korva::platform::Linux {

// Calls call again for as long as a signal interrupts it (-1 with EINTR); its last result.
// Async-signal-safe where call is: the watcher uses it too.
template <typename Call> auto retryWhenInterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

} // namespace korva::platform::Linux
