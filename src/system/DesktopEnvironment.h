#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

class DesktopEnvironment {
public:
    DesktopEnvironment() = delete;

    // True while a process named exactly gnome-shell runs as this process's effective user:
    // another user's (a login screen's) is not this user's desktop. Asks anew on every call.
    // Throws std::runtime_error when the check cannot run.
    static bool isGNOME();
    // True while xfwm4 or xfsettingsd runs as this process's effective user, as isGNOME(), or
    // when none does but XDG_CURRENT_DESKTOP names XFCE.
    static bool isXfce();

    // The processes named exactly name that run as this process's effective user. Throws
    // std::runtime_error when the check cannot run.
    static std::vector<pid_t> processesOfThisUserNamed(const std::string& name);
};

} // namespace korva::platform::Linux
