#include "system/SettingsGuardian.h"

#include "system/PreparedRestore.h"

namespace korva::platform::Linux {

void SettingsGuardian::guard(const std::vector<GuardedSetting>& settings) {
    if (settings.empty()) {
        dismiss();
        return;
    }
    PreparedRestore restore(settings);
    auto next = std::make_unique<WatcherProcess>(restore);
    dismiss();
    watcher = std::move(next);
}

void SettingsGuardian::dismiss() {
    if (watcher) {
        watcher->dismiss();
        watcher.reset();
    }
}

} // namespace korva::platform::Linux
