#pragma once

#include "guardian/PreparedCommand.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// A desktop daemon that writes its settings file as it ends, known by its name on the session
// bus: which process holds the name, and the wait for that process's end, so that a restore
// that writes the same file behind the daemon's back comes after the daemon's last write.
// Asking runs gdbus; made ready before the watcher's fork, it is async-signal-safe. The
// watcher asks as it starts (IPreparedRestore::meetSession), so that no lock waits for it.
class SessionDaemon {
public:
    // Knows no process where there is no gdbus on the PATH.
    explicit SessionDaemon(const std::string& busName);

    // The process that holds the name on the session bus the environment names now; -1 where
    // the bus does not answer or nobody holds it.
    pid_t ask() noexcept;
    // Whether the session bus the environment names now fails to answer at all; false where
    // there is no gdbus to ask with.
    bool busIsGone() noexcept;

private:
    PreparedCommand owner;
    PreparedCommand ping;
    std::vector<char> output;
};

// Waits until process pid has ended, for milliseconds at most: false where it is still there
// then. A pid of -1 (none known) has ended.
bool waitForEnd(pid_t pid, int milliseconds) noexcept;

// How long a daemon that lost its bus or its X server takes at most to write its file and end.
constexpr int daemonEndMilliseconds = 5000;

} // namespace korva::platform::Linux
