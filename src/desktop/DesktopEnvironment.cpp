#include "desktop/DesktopEnvironment.h"

#include "desktop/Desktops.h"

#include "system/process/RunningProcesses.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace korva::platform::Linux {

namespace {

// Which of the signatures' process names processes of this user have: read from /proc in
// this process, since a shell and pgrep cost every construction milliseconds.
std::set<std::string> runningAmong(const DesktopRow* begin, const DesktopRow* end) {
    std::set<std::string> names;
    for (const DesktopRow* signature = begin; signature != end; ++signature) {
        names.insert(signature->processes.begin(), signature->processes.end());
    }
    return runningProcessNames(geteuid(), names);
}

bool runs(const DesktopRow& signature, const std::set<std::string>& running) {
    const auto isRunning = [&](const char* name) { return running.count(name) != 0; };
    const auto& names = signature.processes;
    return signature.anyProcessTells ? std::any_of(names.begin(), names.end(), isRunning)
                                     : std::all_of(names.begin(), names.end(), isRunning);
}

// XDG_CURRENT_DESKTOP is a colon-separated list of names.
bool named(const DesktopRow& signature) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    if (current == nullptr || signature.currentDesktopName == nullptr) {
        return false;
    }
    const std::vector<std::string> names = StringUtils::split(current, ":");
    return std::find(names.begin(), names.end(), signature.currentDesktopName) != names.end();
}

} // namespace

bool DesktopEnvironment::isGNOME() {
    const DesktopRow* gnome = desktopRows.data();
    return runs(*gnome, runningAmong(gnome, gnome + 1));
}

Desktop DesktopEnvironment::detect() {
    const DesktopRow* begin = desktopRows.data();
    const DesktopRow* end = begin + desktopRows.size();
    const std::set<std::string> running = runningAmong(begin, end);
    const DesktopRow* byProcesses =
        std::find_if(begin, end, [&](const DesktopRow& row) { return runs(row, running); });
    if (byProcesses != end) {
        return byProcesses->desktop;
    }
    const DesktopRow* byName = std::find_if(begin, end, named);
    return byName != end ? byName->desktop : Desktop::otherDesktop;
}

} // namespace korva::platform::Linux
