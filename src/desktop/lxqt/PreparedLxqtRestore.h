#pragma once

#include "desktop/lxqt/LxqtPrintedActions.h"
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
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// The restore of LXQt's guarded shortcuts: Openbox's bindings as Openbox's restore gives them
// back, and the actions of LXQt's global key daemon through gdbus (run with execve, never a
// shell): each action read with getActionById, and where its rule asks for it given its
// shortcut back with changeShortcut and switched on with enableAction. The daemon numbers its
// actions anew each time it starts: where the recorded id names another action, the one the
// lock took is found by its shortcut and description. An action that cannot be read is left
// as it is. While the daemon is not on the bus (ended with its X server at a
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
        // The action's id goes in the last but one argument, the shortcut in the last.
        PreparedCommand change;
        PreparedCommand enable;
        // The id the record names.
        std::string id;
    };

    bool restoreThroughDaemon() noexcept;
    // The id of the action the lock took, found by its shortcut and description where the
    // daemon has numbered its actions anew; null where none is found.
    char* findTaken(const GuardedSetting& setting, bool& listed, size_t& listedLength,
                    LxqtPrintedAction& action) noexcept;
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
    // The strings of an action read.
    std::vector<char> current;
    // Every action, read with getAllActions where an id names another action.
    PreparedCommand listAll;
    std::vector<char> listed;
    // The strings of an action searched for, apart from those of the action under the id.
    std::vector<char> searched;
    ValueSlot foundId;
    RestoreScratch scratch;
    ValueSlot value;
};

} // namespace korva::platform::Linux
