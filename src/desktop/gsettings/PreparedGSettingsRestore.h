#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/PreparedCommand.h"
#include "guardian/PrivateSessionBus.h"
#include "guardian/SettingRestore.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of guarded settings, made ready in full before a fork: every argument vector
// and buffer exists beforehand, so that the forked child of a multi-threaded process can run
// it with async-signal-safe calls alone. The values reach gsettings as arguments of execve,
// never through a shell.
class PreparedGSettingsRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when no gsettings is found on the PATH, or a setting's value is
    // too long to give back (requireRestorable).
    explicit PreparedGSettingsRestore(const std::vector<GuardedSetting>& settings);

    PreparedGSettingsRestore(const PreparedGSettingsRestore&) = delete;
    PreparedGSettingsRestore& operator=(const PreparedGSettingsRestore&) = delete;

    // Async-signal-safe. Holding the settings store's lock, waits, where the backend is dconf,
    // until its service has committed every write sent before, then reads each schema once
    // ("gsettings list-recursively", line by line: only the guarded settings' lines need room,
    // however long the others are) and writes ("gsettings set") each setting whose rule asks
    // for a write as its line comes, or resets it ("gsettings reset") where it goes back to its
    // default, several at a time where the settings backend is dconf,
    // one after another otherwise. A schema that cannot be read leaves its settings as they
    // are. Done only where dconf's service answered before and after the writes (where the
    // backend is dconf), every read and write succeeded, and no holder of the store's lock was
    // passed.
    bool run() noexcept override;
    // The same for a restore that holds the settings store's lock itself, around more.
    bool runHoldingStoreLock() noexcept;

private:
    struct Step {
        size_t schema;
        // How the setting's line of the listing begins: schema, key and a blank each.
        std::string linePrefix;
        SettingRestore rule;
        // The value goes in the last argument.
        PreparedCommand write;
        // For a setting that goes back to its default.
        PreparedCommand reset;
    };

    void write(Step& step, std::string_view value) noexcept;
    // As one of the writes under way.
    void start(PreparedCommand& command) noexcept;
    void waitForOldestWriter() noexcept;

    std::string storeLockPath;
    // The call that waits for dconf's service; none where the backend is not dconf.
    PreparedCommand barrier;
    // Where the session's bus is gone.
    PrivateSessionBus ownBus;
    // The rules of the steps look into these.
    std::vector<GuardedSetting> settings;
    // Each schema's listing, once.
    std::vector<PreparedCommand> schemas;
    std::vector<Step> steps;
    // One line of a listing.
    std::vector<char> listing;
    RestoreScratch scratch;
    ValueSlot value;
    // The writes under way, oldest first, in a ring.
    std::vector<pid_t> writers;
    size_t oldest = 0;
    size_t running = 0;
    bool gaveBackAll = true;
};

// The guardian's restore of settings through gsettings.
std::unique_ptr<IPreparedRestore>
prepareGSettingsRestore(const std::vector<GuardedSetting>& settings);

} // namespace korva::platform::Linux
