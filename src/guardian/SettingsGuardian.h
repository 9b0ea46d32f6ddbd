#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/WatcherProcess.h"

#include <memory>
#include <vector>

namespace korva::platform::Linux {

// Guards settings with a watcher process of this module's own: a fork of this process that
// holds the values to restore and writes them back if this process ends without dismissing
// it. One watcher at most, and only while something is guarded. Destroying the guardian
// without dismissing it lets the watcher restore what it guards, and waits for it.
class SettingsGuardian : public ISettingsGuardian {
public:
    // Makes the watcher's restore of settings ready; throws when it cannot be.
    using Prepare = std::unique_ptr<IPreparedRestore> (*)(const std::vector<GuardedSetting>&);

    explicit SettingsGuardian(Prepare prepare);

    // Starts the new watcher before the old one ends, so nothing goes unguarded in between.
    // An empty list ends the watcher. When no watcher can start (no descriptor or process
    // left, no gsettings or whatever tool the restore runs) it throws, and the old one guards
    // on as before.
    void guard(const std::vector<GuardedSetting>& settings) override;
    void dismiss() override;

private:
    Prepare prepare;
    std::unique_ptr<WatcherProcess> watcher;
};

} // namespace korva::platform::Linux
