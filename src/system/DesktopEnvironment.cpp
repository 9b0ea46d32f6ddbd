#include "system/DesktopEnvironment.h"

#include "system/ProcessLauncher.h"

#include <unistd.h>

#include <sstream>

namespace korva::platform::Linux {

bool DesktopEnvironment::isGNOME() { return !processesOfThisUserNamed("gnome-shell").empty(); }

bool DesktopEnvironment::isXfce() {
    return !processesOfThisUserNamed("xfwm4").empty() ||
           !processesOfThisUserNamed("xfsettingsd").empty();
}

std::vector<pid_t> DesktopEnvironment::processesOfThisUserNamed(const std::string& name) {
    // pgrep prints the ids of the matching processes, one a line, and nothing when there is
    // none.
    std::istringstream ids(
        ProcessLauncher::executeCommand("pgrep -x -u " + std::to_string(geteuid()) + " " + name));
    std::vector<pid_t> processes;
    for (pid_t id = 0; ids >> id;) {
        processes.push_back(id);
    }
    return processes;
}

} // namespace korva::platform::Linux
