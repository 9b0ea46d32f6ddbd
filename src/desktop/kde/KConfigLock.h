#pragma once

#include "system/posix/FileDescriptor.h"

#include <string>

namespace korva::platform::Linux {

// KConfig's lock of a file while it rewrites it (Qt's QLockFile: "<file>.lock", made
// exclusively, holding the holder's process id, program name and host name, and flock'ed): KWin
// rewrites kwinrc from what it read at the start of its write, so a write of ours between its
// read and its rename would be lost. One whose holder is gone is stale and removed.
// Held from construction, which waits up to 5 s and throws std::runtime_error, to destruction.
class KConfigLock {
public:
    explicit KConfigLock(std::string path);
    ~KConfigLock();
    KConfigLock(const KConfigLock&) = delete;
    KConfigLock& operator=(const KConfigLock&) = delete;

private:
    bool holderIsGone() const;

    std::string path;
    FileDescriptor descriptor;
};

} // namespace korva::platform::Linux
