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

// How each desktop shows itself: the processes of its session (the kernel keeps only the
// first 15 bytes of a name), whether any one of them tells or only all of them together, and
// the name it puts in XDG_CURRENT_DESKTOP, if that is to count.
struct DesktopSignature {
    Desktop desktop;
    std::vector<const char*> processes;
    bool anyProcessTells;
    const char* currentDesktopName;
};

const DesktopSignature desktopSignatures[] = {
    // GNOME is told by its shell alone; isGNOME() asks this first row.
    {Desktop::gnome, {"gnome-shell"}, false, nullptr},
    {Desktop::cinnamon, {"cinnamon"}, false, "X-Cinnamon"},
    // marco also runs as other desktops' window manager: only with MATE's settings daemon.
    {Desktop::mate, {"marco", "mate-settings-d"}, false, "MATE"},
    // Either of Xfce's own: its window manager or its settings daemon holds its shortcuts.
    {Desktop::xfce, {"xfwm4", "xfsettingsd"}, true, "XFCE"},
    // KWin on either session, or kglobalaccel's own daemon (KWin's Wayland session holds it
    // inside).
    {Desktop::kde, {"kwin_x11", "kwin_wayland", "kglobalaccel5"}, true, "KDE"},
};

bool runs(const DesktopSignature& signature) {
    const auto running = [](const char* name) {
        return !DesktopEnvironment::processesOfThisUserNamed(name).empty();
    };
    const auto& names = signature.processes;
    return signature.anyProcessTells ? std::any_of(names.begin(), names.end(), running)
                                     : std::all_of(names.begin(), names.end(), running);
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
