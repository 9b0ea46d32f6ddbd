#pragma once

#include "guardian/IPreparedRestore.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/PreparedCommand.h"
#include "guardian/SettingRestore.h"
#include "system/posix/FileContents.h"
#include "system/posix/FileRewrite.h"

#include <string>
#include <vector>

namespace korva::platform::Linux {

// The restore of Openbox's guarded key bindings in its settings file at path: the file read
// whole, each binding given back where its rule asks for it (OpenboxKeyboard's edits), the
// file replaced as the lock replaces it, then Openbox told with `openbox --reconfigure`, run
// through execve, never a shell. A file that is not there, or has grown past what the
// restore made room for, is left as it is.
class PreparedOpenboxRestore : public IPreparedRestore {
public:
    // Throws std::runtime_error when no openbox is found on the PATH, or there is no file at
    // path.
    PreparedOpenboxRestore(const std::string& path, const std::vector<GuardedSetting>& settings);

    PreparedOpenboxRestore(const PreparedOpenboxRestore&) = delete;
    PreparedOpenboxRestore& operator=(const PreparedOpenboxRestore&) = delete;

    // Holding the settings store's lock. Done where the file could be read and, where it
    // changed, written.
    bool run() noexcept override;

private:
    FileRewrite file;
    PreparedCommand reconfigure;
    std::string storeLockPath;
    // The rules look into these.
    std::vector<GuardedSetting> settings;
    std::vector<SettingRestore> rules;
    FileContents contents;
    // The file's text, and its text once edited: each edit goes from one to the other.
    std::vector<char> text;
    std::vector<char> edited;
    RestoreScratch scratch;
};

} // namespace korva::platform::Linux
