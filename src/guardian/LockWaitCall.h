#pragma once

#include <string>
#include <vector>

namespace korva::platform::Linux {

// One call of this module's (a lock(), an unlock(), a repair) as far as the session's locks
// go. A holder that the call has given up waiting for, in any of those locks, is neither
// waited for nor named again within it: a stopped process costs a call one bound and one line.
// A later call waits its bound again, since the holder may have let go by then. A call made
// within another on the same thread is part of that one.
class LockWaitCall {
public:
    LockWaitCall() noexcept;
    ~LockWaitCall();

    LockWaitCall(const LockWaitCall&) = delete;
    LockWaitCall& operator=(const LockWaitCall&) = delete;

    // Takes the exclusive flock on descriptor, the file or folder at path, waiting at most
    // lockWaitMilliseconds. When its holder keeps it, false, with a line naming the holder;
    // without waiting or a line when the call under way has given up on that holder already.
    static bool lock(int descriptor, const std::string& path);

private:
    // A process by its id and start time, which no later process of that id shares; or, where
    // the holder is not known, the locked file itself.
    struct Holder {
        std::string pid;
        std::string started;
        unsigned long long device = 0;
        unsigned long long inode = 0;

        bool operator==(const Holder& other) const;
    };
    struct Named {
        Holder holder;
        std::string name;
    };

    static Named holderOf(int descriptor);
    bool gaveUpOn(const Holder& holder) const;

    std::vector<Holder> givenUp;
};

} // namespace korva::platform::Linux
