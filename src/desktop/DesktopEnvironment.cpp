#include "desktop/DesktopEnvironment.h"

#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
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
    // Budgie's window manager holds its shortcuts.
    {Desktop::budgie, {"budgie-wm"}, false, "Budgie"},
    // LXQt with Openbox: its global key daemon (lxqt-globalkeysd, cut to 15 bytes) beside
    // Openbox. LXQt with another window manager is that window manager's row above.
    {Desktop::lxqt, {"lxqt-globalkeys", "openbox"}, false, "LXQt"},
    // Openbox alone, or as the window manager of another desktop (LXDE). Its own sessions name no
    // desktop, and LXQt's may have another window manager.
    {Desktop::openbox, {"openbox"}, false, nullptr},
};

// Which of the signatures' process names processes of this user have: one pgrep for all of
// them, since each run costs some milliseconds of every construction.
std::set<std::string> runningAmong(const DesktopSignature* begin, const DesktopSignature* end) {
    std::string pattern;
    for (const DesktopSignature* signature = begin; signature != end; ++signature) {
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

bool runs(const DesktopSignature& signature, const std::set<std::string>& running) {
    const auto isRunning = [&](const char* name) { return running.count(name) != 0; };
    const auto& names = signature.processes;
    return signature.anyProcessTells ? std::any_of(names.begin(), names.end(), isRunning)
                                     : std::all_of(names.begin(), names.end(), isRunning);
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

bool DesktopEnvironment::isGNOME() {
    return runs(desktopSignatures[0], runningAmong(desktopSignatures, desktopSignatures + 1));
}

Desktop DesktopEnvironment::detect() {
    const std::set<std::string> running =
        runningAmong(std::begin(desktopSignatures), std::end(desktopSignatures));
    const auto byProcesses =
        std::find_if(std::begin(desktopSignatures), std::end(desktopSignatures),
                     [&](const DesktopSignature& signature) { return runs(signature, running); });
    if (byProcesses != std::end(desktopSignatures)) {
        return byProcesses->desktop;
    }
    const auto byName =
        std::find_if(std::begin(desktopSignatures), std::end(desktopSignatures), named);
    return byName != std::end(desktopSignatures) ? byName->desktop : Desktop::otherDesktop;
}

} // namespace korva::platform::Linux
