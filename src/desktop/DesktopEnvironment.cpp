#include "desktop/DesktopEnvironment.h"

#include "desktop/Desktops.h"

#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace korva::platform::Linux {

namespace {

// Which of the signatures' process names processes of this user have: one pgrep for all of
// them, since each run costs some milliseconds of every construction.
std::set<std::string> runningAmong(const DesktopRow* begin, const DesktopRow* end) {
    std::string pattern;
    for (const DesktopRow* signature = begin; signature != end; ++signature) {
        for (const char* name : signature->processes) {
            pattern += (pattern.empty() ? "" : "|") + std::string(name);
        }
    }
    // -l prints each match as its id and its name. Where nothing matches, pgrep also prints a
    // hint that a pattern over 15 characters can match no process name: wrong for alternatives
    // of shorter names, and it would reach the application's standard error.
    std::istringstream lines(ProcessLauncher::executeCommand(
        "pgrep -l -x -u " + std::to_string(geteuid()) + " '" + pattern + "' 2>/dev/null"));
    std::set<std::string> running;
    pid_t id = 0;
    for (std::string name; lines >> id >> name;) {
        running.insert(name);
    }
    return running;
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
