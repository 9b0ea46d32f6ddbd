#pragma once

#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/SettingRestore.h"
#include "system/posix/FileContents.h"
#include "system/posix/FileRewrite.h"

#include <memory>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of Cinnamon's guarded settings, made ready in full before the watcher's fork:
// its GSettings as every GSettings desktop's, and then the menu applet's keybinding in each
// instance's file, rewritten as Cinnamon writes it where the rule asks for a write, after
// which Cinnamon is told to read the file again (a Cinnamon that is gone reads it when it
// starts). All of it holding the settings store's lock, as any lock's or unlock's writes.
class PreparedCinnamonRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when gsettings or gdbus is not on the PATH.
    explicit PreparedCinnamonRestore(const std::vector<GuardedSetting>& settings);

    PreparedCinnamonRestore(const PreparedCinnamonRestore&) = delete;
    PreparedCinnamonRestore& operator=(const PreparedCinnamonRestore&) = delete;

    // Async-signal-safe. Done where the GSettings restore is, and every file written.
    bool run() noexcept override;

private:
    struct Instance {
        // Left unset where the instance has no file.
        std::unique_ptr<FileRewrite> file;
        SettingRestore rule;
        std::vector<std::string> tellArguments;
        std::vector<char*> tellArgv;
    };

    std::string storeLockPath;
    std::unique_ptr<PreparedGSettingsRestore> gsettings;
    std::vector<GuardedSetting> appletSettings;
    std::vector<Instance> instances;
    std::string gdbusPath;
    // The file as it is when the restore runs, whatever its size.
    FileContents text;
    RestoreScratch scratch;
};

} // namespace korva::platform::Linux
