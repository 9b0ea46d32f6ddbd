#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/PreparedCommand.h"
#include "guardian/PrivateSessionBus.h"
#include "guardian/SessionDaemon.h"
#include "guardian/SettingRestore.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of guarded settings of one xfconf channel through xfconf-query, its arguments
// passed through execve, never a shell; each setting's schema is a folder of the channel and
// its key a property right below it. A property that is not there reads as empty, as the lock
// wrote it; a value comes back as a string. Where the session's bus is gone (a logout), the
// settings go through a bus of the restore's own, on which xfconf-query starts an xfconfd of
// its own: it reads the user's files once the session's xfconfd has written them as it ended,
// and writes them as it ends in turn.
class PreparedXfconfRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when no xfconf-query is found on the PATH, or a setting's value
    // is too long to give back (requireRestorable).
    PreparedXfconfRestore(const std::string& channel, const std::vector<GuardedSetting>& settings);

    PreparedXfconfRestore(const PreparedXfconfRestore&) = delete;
    PreparedXfconfRestore& operator=(const PreparedXfconfRestore&) = delete;

    // Holding the settings store's lock, reads each property and writes it where its rule
    // asks for a write. A property that cannot be read reads as not there. Done where every
    // write succeeded, and through a bus of its own, where its xfconfd has written its files.
    bool run() noexcept override;
    // Learns which process the session's xfconfd is.
    void meetSession() noexcept override;

private:
    bool runSteps() noexcept;

    struct Step {
        SettingRestore rule;
        PreparedCommand read;
        // The value goes in the last argument.
        PreparedCommand write;
    };

    std::string storeLockPath;
    SessionDaemon xfconfd;
    // The session's xfconfd as the watcher met it, whose end writes over its files; -1 for
    // none known.
    pid_t sessionXfconfd = -1;
    PrivateSessionBus ownBus;
    // The rules of the steps look into these.
    std::vector<GuardedSetting> settings;
    std::vector<Step> steps;
    std::vector<char> output;
    RestoreScratch scratch;
    ValueSlot value;
};

} // namespace korva::platform::Linux
