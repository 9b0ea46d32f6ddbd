#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The desktops whose shortcuts a lock switches off; every other one is otherDesktop.
enum class Desktop { gnome, cinnamon, mate, xfce, kde, budgie, lxqt, openbox, otherDesktop };

class DesktopEnvironment {
public:
    DesktopEnvironment() = delete;

    // True while a process named exactly gnome-shell runs as this process's effective user:
    // another user's (a login screen's) is not this user's desktop. Asks anew on every call.
    // Throws std::runtime_error when the check cannot run.
    static bool isGNOME();

    // The first desktop of the table whose processes run (all, or any for a desktop that one
    // of them tells) as this process's effective user (another user's, such as a login screen's, is
    // not this user's desktop); where none does, the one that XDG_CURRENT_DESKTOP names (a sandbox
    // may hide the desktop's processes). Asks anew on every call. Throws std::runtime_error when a
    // check cannot run.
    static Desktop detect();
};

} // namespace korva::platform::Linux
