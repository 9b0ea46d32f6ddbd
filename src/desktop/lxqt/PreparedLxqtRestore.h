#pragma once

#include "desktop/openbox/PreparedOpenboxRestore.h"
#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/PreparedCommand.h"
#include "guardian/SessionDaemon.h"
#include "guardian/SettingRestore.h"
#include "system/posix/FileContents.h"
#include "system/posix/FileRewrite.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of LXQt's guarded shortcuts: Openbox's bindings as Openbox's restore gives them
// back, and the actions of LXQt's global key daemon through gdbus (run with execve, never a
// shell): each action read with getActionById, and where its rule asks for it given its
// shortcut back with changeShortcut and switched on with enableAction. An action that cannot be
// read is left as it is. While the daemon is not on the bus (ended with its X server at a
// logout, or the bus gone), its actions are switched back on in its own file instead
// (LxqtSavedActions), once the daemon that the lock met has ended, where an action there still
// reads as the lock left it and its shortcut is the one to give back.
class PreparedLxqtRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when a program it needs is not on the PATH.
    PreparedLxqtRestore(const std::string& openboxSettingsPath, const std::string& daemonFilePath,
                        const std::vector<GuardedSetting>& settings);

    PreparedLxqtRestore(const PreparedLxqtRestore&) = delete;
    PreparedLxqtRestore& operator=(const PreparedLxqtRestore&) = delete;

    // Done where Openbox's restore is, and every change of an action succeeded.
    bool run() noexcept override;
    // Learns which process the daemon is.
    void meetSession() noexcept override;

private:
    struct Step {
        SettingRestore rule;
        PreparedCommand read;
        // The shortcut goes in the last argument.
        PreparedCommand change;
        PreparedCommand enable;
    };

    bool restoreThroughDaemon() noexcept;
    bool restoreInFile() noexcept;

    PreparedOpenboxRestore openbox;
    std::string storeLockPath;
    SessionDaemon daemon;
    // The daemon as the watcher met it; -1 for none known.
    pid_t sessionDaemon = -1;
    FileRewrite daemonFile;
    FileContents contents;
    // The file's text as edited.
    std::vector<char> text;
    // The rules of the steps look into these.
    std::vector<GuardedSetting> settings;
    std::vector<Step> steps;
    std::vector<char> output;
    // The action's value as the lock reads it: its shortcut while it is on, else nothing.
    std::vector<char> current;
    RestoreScratch scratch;
    ValueSlot value;
};

// gdbus's print of getActionById's answer, "(true, 'Control+Alt+T', 'QTerminal', true,
// 'command', 'qterminal')": into shortcut the action's shortcut, nothing where there is no
// such action, and whether it is on. The lock reads an action as its shortcut while it is on
// and nothing while it is off. False for a print that does not read so or does not fit.
bool readLxqtAction(std::string_view printed, std::vector<char>& shortcut, size_t& length,
                    bool& enabled) noexcept;

} // namespace korva::platform::Linux
