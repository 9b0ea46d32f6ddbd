#include "system/SettingsGuardian.h"

#include "system/PreparedRestore.h"
#include "system/ProcessLauncher.h"
#include "util/Diagnostics.h"

#include <unistd.h>

#include <exception>
#include <sstream>
#include <string>

namespace korva::platform::Linux {

void SettingsGuardian::guard(const std::vector<GuardedSetting>& settings) {
    if (settings.empty()) {
        dismiss();
        return;
    }
    std::unique_ptr<WatcherProcess> next;
    try {
        PreparedRestore restore(settings);
        next = std::make_unique<WatcherProcess>(restore);
    } catch (const std::exception& error) {
        // The watcher is a safety net: the lock goes on without it, and the one before, if
        // any, keeps guarding what it had.
        writeDiagnosticLine(error.what());
        return;
    }
    dismiss();
    watcher = std::move(next);
}

void SettingsGuardian::dismiss() {
    if (watcher) {
        watcher->dismiss();
        watcher.reset();
    }
}

bool SettingsGuardian::anotherLockIsGuarded() {
    const std::string command =
        "pgrep -x -u " + std::to_string(geteuid()) + " " + watcherProcessName;
    std::string ids;
    try {
        ids = ProcessLauncher::executeCommand(command);
    } catch (const std::exception&) {
        return false;
    }
    std::istringstream lines(ids);
    for (long id = 0; lines >> id;) {
        if (!watcher || id != watcher->id()) {
            return true;
        }
    }
    return false;
}

} // namespace korva::platform::Linux
