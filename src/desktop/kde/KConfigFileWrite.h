#pragma once

#include "desktop/kde/KConfigLock.h"
#include "system/posix/FileRewrite.h"

#include <optional>
#include <string>

namespace korva::platform::Linux {

// One rewrite of a KDE configuration file, as KConfig makes it (kwriteconfig5 is the
// reference): a FileRewrite under KConfig's lock file beside the file a link points at, which
// this holds for its life.
class KConfigFileWrite {
public:
    // Follows the links, makes the folder where there is none yet and takes the lock. Throws
    // std::runtime_error.
    explicit KConfigFileWrite(const std::string& path);
    ~KConfigFileWrite();

    KConfigFileWrite(const KConfigFileWrite&) = delete;
    KConfigFileWrite& operator=(const KConfigFileWrite&) = delete;

    // The file written, its links followed.
    const std::string& target() const { return file.path(); }
    // Replaces the file with text by a rename, so that a reader never meets half of it.
    // Throws std::runtime_error, and replaces nothing, where the owner or mode cannot be kept.
    void replace(const std::string& text) const;

private:
    FileRewrite file;
    std::optional<KConfigLock> lock;
};

} // namespace korva::platform::Linux
