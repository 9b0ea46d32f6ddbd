#pragma once

namespace korva::platform::Linux {

// How long a process waits for a lock that another of the user's holds: a holder that is
// stopped (SIGSTOP, Ctrl+Z, a debugger) would otherwise hold every other one up for good.
constexpr long lockWaitMilliseconds = 2000;

// Takes an exclusive flock on descriptor, waiting at most milliseconds. False when it is still
// held by then or cannot be taken. System calls alone, for the watcher too.
bool lockWithin(int descriptor, long milliseconds) noexcept;

} // namespace korva::platform::Linux
