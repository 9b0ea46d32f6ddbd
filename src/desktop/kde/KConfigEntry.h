#pragma once

#include <optional>
#include <string>

namespace korva::platform::Linux {

// One entry of a KDE configuration file (KConfig's ini format, as KWin's kwinrc), read and
// written without KConfig: the module links no KDE library.
class KConfigEntry {
public:
    KConfigEntry(std::string path, std::string group, std::string key);

    // The value as KConfig reads it (its escapes undone); none where the file, the group or
    // the key is not there. Throws std::runtime_error when the file is there but unreadable.
    std::optional<std::string> read() const;
    // Writes value, or removes the entry for none, leaving every other line as it was, as
    // kwriteconfig5 writes: to the file a symbolic link points at, under KConfig's lock file,
    // and keeping the file's owner, group and mode. The file is replaced whole by a rename, so
    // a reader never meets half of it. Throws std::runtime_error, and replaces nothing, where
    // the owner or mode cannot be kept.
    void write(const std::optional<std::string>& value) const;

    const std::string& path() const { return filePath; }

    // Where the user's own file called name is: $XDG_CONFIG_HOME, else ~/.config.
    static std::string userConfigPath(const std::string& name);

private:
    std::string filePath;
    std::string group;
    std::string key;
};

} // namespace korva::platform::Linux
