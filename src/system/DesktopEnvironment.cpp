#include "system/DesktopEnvironment.h"

#include "system/ProcessLauncher.h"

#include <unistd.h>

#include <string>

namespace korva::platform::Linux {

bool DesktopEnvironment::isGNOME() {
    // pgrep prints the ids of the matching processes and nothing when there is none.
    const std::string command = "pgrep -x -u " + std::to_string(geteuid()) + " gnome-shell";
    return !ProcessLauncher::executeCommand(command).empty();
}

} // namespace korva::platform::Linux
