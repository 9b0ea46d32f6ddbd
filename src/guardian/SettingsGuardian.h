#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/WatcherProcess.h"
#include "guardian/record/SettingsRecord.h"

#include <memory>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// Guards settings with a watcher process of this module's own: a fork of this process that
// holds the values to restore and writes them back if this process ends without dismissing
// it. One watcher at most, and only while something is guarded. Destroying the guardian
// without dismissing it lets the watcher restore what it guards, and waits for it.
// What the watcher holds is also kept on disk (SettingsRecord), before the watcher gets it, so
// that an end that takes the watcher too leaves it to the next process or login to give back.
class SettingsGuardian : public ISettingsGuardian {
public:
    // Makes the watcher's restore of settings ready; throws when it cannot be.
    using Prepare = std::unique_ptr<IPreparedRestore> (*)(const std::vector<GuardedSetting>&);

    // family names the restore in the record, for whoever gives it back without this process.
    SettingsGuardian(Prepare prepare, std::string family);

    // Writes the record, then starts the new watcher before the old one ends, so nothing goes
    // unguarded in between. An empty list ends the watcher. When no watcher can start (no
    // descriptor or process left, no gsettings or whatever tool the restore runs) it throws,
    // and the old one guards on as before. A record that cannot be written is said in a line;
    // the watcher guards all the same.
    void guard(const std::vector<GuardedSetting>& settings) override;
    // Ends the watcher and removes the record.
    void dismiss() override;

private:
    void endWatcher();

    Prepare prepare;
    SettingsRecord record;
    std::unique_ptr<IPreparedRestore> restore;
    std::unique_ptr<WatcherProcess> watcher;
};

} // namespace korva::platform::Linux
