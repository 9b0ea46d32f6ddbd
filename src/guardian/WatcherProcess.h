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
    // Forks the watcher with a copy of restore. The watcher keeps keptDescriptor (when above
    // standard error; -1 for none) open with the pipe, and lets go of every other. Throws
    // std::runtime_error when no pipe or process can be made.
    WatcherProcess(IPreparedRestore& restore, int keptDescriptor);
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
