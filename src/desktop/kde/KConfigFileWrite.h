#pragma once

#include "desktop/kde/KConfigLock.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// One rewrite of a KDE configuration file, as KConfig makes it (kwriteconfig5 is the
// reference): to the file a symbolic link points at (a dotfiles repository's), under KConfig's
// lock file beside that file, which this holds for its life, and keeping the file's owner,
// group and mode.
class KConfigFileWrite {
public:
    // Follows the links, makes the folder where there is none yet and takes the lock. Throws
    // std::runtime_error.
    explicit KConfigFileWrite(const std::string& path);
    ~KConfigFileWrite();

    KConfigFileWrite(const KConfigFileWrite&) = delete;
    KConfigFileWrite& operator=(const KConfigFileWrite&) = delete;

    // The file written, its links followed.
    const std::string& target() const { return file; }
    // Replaces the file with text by a rename, so that a reader never meets half of it.
    // Throws std::runtime_error, and replaces nothing, where the owner or mode cannot be kept.
    void replace(const std::string& text) const;

private:
    std::string file;
    std::optional<KConfigLock> lock;
};

} // namespace korva::platform::Linux
