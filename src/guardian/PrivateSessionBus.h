#pragma once

#include "guardian/PreparedCommand.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// A session bus of the watcher's own, for a restore that finds the session's bus gone (a
// logout): dbus-daemon with the standard session configuration, whose services, dconf's among
// them, write the user's own files, so the settings land where the next login reads them.
// Made ready before the fork; starting and ending it are system calls alone.
class PrivateSessionBus {
public:
    // Ready where dbus-daemon is on the PATH; otherwise start() does nothing.
    PrivateSessionBus();
    // Ends the bus, which ends what it started.
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the bus and points this process's environment, and so every program it starts
    // later, at it. False where it cannot.
    bool start() noexcept;
    // Ends the bus where it was started, which ends what it started, and gives the process its
    // environment back. The watcher ends with _exit, running no destructor: so it calls this
    // itself.
    void stop() noexcept;

private:
    PreparedCommand daemon;
    std::vector<char> output;
    // This process's environment as it was, the bus's address last.
    std::vector<std::string> variables;
    std::vector<char> addressVariable;
    std::vector<char*> environment;
    char** previousEnvironment = nullptr;
    pid_t pid = -1;
};

} // namespace korva::platform::Linux
