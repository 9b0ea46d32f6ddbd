#pragma once

namespace korva::platform::Linux {

// A restore of guarded settings made ready in full before the watcher's fork, so that the
// forked child of a multi-threaded process can run it with async-signal-safe calls alone.
class IPreparedRestore {
public:
    virtual ~IPreparedRestore() = default;
    // Whether everything that was to come back has: false where a read or a write failed or
    // the store's service did not answer, so that what records it stays for a later try.
    virtual bool run() noexcept = 0;
    // Run by the watcher as it starts, once the application no longer waits for it, while the
    // session the lock met is still there: learns what a restore after that session's end
    // needs to know of it.
    virtual void meetSession() noexcept {}
};

} // namespace korva::platform::Linux
