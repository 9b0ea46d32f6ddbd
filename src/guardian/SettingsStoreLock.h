#pragma once

#include "system/posix/FileDescriptor.h"

#include <string>

namespace korva::platform::Linux {

// Makes the reading and rewriting of the desktop's settings by the locks and watchers of all
// processes of the session take turns: a list that two of them rewrite at once from what they
// each read would lose what the first wrote. A lock on a file in a folder of the user's alone,
// which the kernel lets go of when its holder dies. Nobody can hold it hostage: a holder that
// does not let go within lockWaitMilliseconds (a stopped process) is named in a line, and the
// waiter goes on without it, as it does where the file is not the user's own regular file.
class SettingsStoreLock {
public:
    // The file: in XDG_RUNTIME_DIR where that is a folder of the user's alone (mode 0700), else
    // in this module's folder in the user's state folder; empty where neither is known. Never
    // a shared folder such as /tmp, where another user could make the file first.
    static std::string path();

    // Waits, at most lockWaitMilliseconds, until it holds the lock. Holds nothing when the
    // file cannot be opened, is not the user's own regular file, or its holder keeps it: then
    // the settings are changed as they would be without it. System calls alone: the watcher
    // takes it too, and says only that it goes on without it, on standard error.
    explicit SettingsStoreLock(const std::string& path) noexcept;

    // The same for this process, saying in a line why it holds nothing, naming a holder that
    // keeps it; one that the call under way has given up on already is passed at once and
    // not named again (see LockWaitCall).
    static SettingsStoreLock takenSaying(const std::string& path);

    SettingsStoreLock(SettingsStoreLock&&) noexcept = default;

    // The descriptor that holds the lock, or -1. The lock lasts while any process has it open.
    int descriptor() const { return file.get(); }
    // Whether it holds nothing because a holder kept the lock past the bound: that holder may
    // still be writing what a restore read before.
    bool passedAHolder() const { return holderPassed; }

    // Waits, without a bound, until nobody holds the lock: for a watcher that restored past a
    // holder, to restore once more once it has let go. System calls alone.
    static void waitForTurn(const char* path) noexcept;

    // The same as a bare descriptor that holds the lock, to be closed to let go of it, or -1.
    static int acquire(const char* path) noexcept;

private:
    SettingsStoreLock() = default;

    static int acquire(const char* path, bool& passedAHolder) noexcept;

    FileDescriptor file;
    bool holderPassed = false;
};

} // namespace korva::platform::Linux
