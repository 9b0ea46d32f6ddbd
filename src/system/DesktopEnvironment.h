#pragma once

namespace korva::platform::Linux {

class DesktopEnvironment {
public:
    DesktopEnvironment() = delete;

    // True while a process named exactly gnome-shell runs, of any user. Asks anew on every
    // call and never throws: a check that cannot run answers false.
    static bool isGNOME();
};

} // namespace korva::platform::Linux
