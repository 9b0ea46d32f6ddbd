#pragma once

#include "guardian/IPreparedRestore.h"
#include "system/posix/FileDescriptor.h"

#include <sys/types.h>

namespace korva::platform::Linux {

// A child process, in a session of its own, that waits for the end of a pipe whose only write
// end this process holds. When this process is gone (SIGKILL, a crash, _exit) or lets go of
// the pipe, the child runs the restore it was forked with and ends.
class WatcherProcess {
public:
    // Forks the watcher with a copy of restore. Throws std::runtime_error when no pipe or
    // process can be made.
    explicit WatcherProcess(IPreparedRestore& restore);
    // Lets go of the pipe, so a watcher not dismissed runs its restore, and waits for its end.
    ~WatcherProcess();

    WatcherProcess(const WatcherProcess&) = delete;
    WatcherProcess& operator=(const WatcherProcess&) = delete;

    // Ends the watcher without restoring anything and reaps it.
    void dismiss();

private:
    void reap();

    pid_t pid = -1;
    FileDescriptor pipeWriteEnd;
};

} // namespace korva::platform::Linux
