#include "system/SettingsGuardian.h"

#include "system/DesktopEnvironment.h"
#include "system/PreparedRestore.h"
#include "util/Diagnostics.h"

#include <algorithm>
#include <exception>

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
    std::vector<pid_t> watchers;
    try {
        watchers = DesktopEnvironment::processesOfThisUserNamed(watcherProcessName);
    } catch (const std::exception&) {
        return false;
    }
    return std::any_of(watchers.begin(), watchers.end(),
                       [&](pid_t id) { return !watcher || id != watcher->id(); });
}

} // namespace korva::platform::Linux
