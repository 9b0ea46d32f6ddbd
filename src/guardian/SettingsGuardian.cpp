#include "guardian/SettingsGuardian.h"

namespace korva::platform::Linux {

SettingsGuardian::SettingsGuardian(Prepare prepare) : prepare(prepare) {}

void SettingsGuardian::guard(const std::vector<GuardedSetting>& settings) {
    if (settings.empty()) {
        dismiss();
        return;
    }
    const std::unique_ptr<IPreparedRestore> restore = prepare(settings);
    auto next = std::make_unique<WatcherProcess>(*restore);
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
