#include "system/DesktopEnvironment.h"

#include "system/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace korva::platform::Linux {

bool DesktopEnvironment::isGNOME() { return !processesOfThisUserNamed("gnome-shell").empty(); }

bool DesktopEnvironment::isXfce() {
    if (!processesOfThisUserNamed("xfwm4").empty() ||
        !processesOfThisUserNamed("xfsettingsd").empty()) {
        return true;
    }
    // Where no processes tell (a sandbox that hides them): XDG_CURRENT_DESKTOP, a
    // colon-separated list of names.
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::vector<std::string> names = StringUtils::split(current ? current : "", ":");
    return std::find(names.begin(), names.end(), "XFCE") != names.end();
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
