#include "system/DesktopEnvironment.h"

#include "system/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace korva::platform::Linux {

namespace {

// How each desktop shows itself: the processes that all run in its session (the kernel keeps
// only the first 15 bytes of a name), and the name it puts in XDG_CURRENT_DESKTOP, if that is
// to count.
struct DesktopSignature {
    Desktop desktop;
    std::vector<const char*> processes;
    const char* currentDesktopName;
};

const DesktopSignature desktopSignatures[] = {
    // GNOME is told by its shell alone; isGNOME() asks this first row.
    {Desktop::gnome, {"gnome-shell"}, nullptr},
    {Desktop::cinnamon, {"cinnamon"}, "X-Cinnamon"},
    {Desktop::mate, {"marco", "mate-settings-d"}, "MATE"},
};

bool runs(const DesktopSignature& signature) {
    return std::all_of(signature.processes.begin(), signature.processes.end(), [](const char* n) {
        return !DesktopEnvironment::processesOfThisUserNamed(n).empty();
    });
}

// XDG_CURRENT_DESKTOP is a colon-separated list of names.
bool named(const DesktopSignature& signature) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (current == nullptr || signature.currentDesktopName == nullptr) {
        return false;
    }
    const std::vector<std::string> names = StringUtils::split(current, ":");
    return std::find(names.begin(), names.end(), signature.currentDesktopName) != names.end();
}

} // namespace

bool DesktopEnvironment::isGNOME() { return runs(desktopSignatures[0]); }

Desktop DesktopEnvironment::detect() {
    for (const auto& check : {&runs, &named}) {
        const auto found =
            std::find_if(std::begin(desktopSignatures), std::end(desktopSignatures), check);
        if (found != std::end(desktopSignatures)) {
            return found->desktop;
        }
    }
    return Desktop::otherDesktop;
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
