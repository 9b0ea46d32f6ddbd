#pragma once

namespace korva::platform::Linux {

// A restore of guarded settings made ready in full before the watcher's fork, so that the
// forked child of a multi-threaded process can run it with async-signal-safe calls alone.
class IPreparedRestore {
public:
    virtual ~IPreparedRestore() = default;
    virtual void run() noexcept = 0;
};

} // namespace korva::platform::Linux
