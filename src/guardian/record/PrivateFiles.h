#pragma once

#include "system/posix/FileDescriptor.h"

#include <string>

namespace korva::platform::Linux {

// Files of the user's that must survive a crash or a power loss whole or not at all.

// Makes path and every folder above it that is missing, each with mode. Throws
// std::runtime_error, naming the folder, when one cannot be made.
void makeFolders(const std::string& path, unsigned int mode);

// Throws std::runtime_error unless path is a folder (not a link) that this user owns and no
// one else may enter or change (mode 0700 or narrower).
void requirePrivateFolder(const std::string& path);

// A new file beside path, written in full and synced, that takes path's place only when
// committed: a reader finds the old file or the new one in full, never a part. Open and
// locked (flock, exclusive) from the start. Removed when it goes uncommitted.
class PendingFile {
public:
    // Throws std::runtime_error, leaving path as it was.
    PendingFile(const std::string& path, const std::string& text, unsigned int mode);
    ~PendingFile();

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The new file, open and locked.
    int descriptor() const { return file.get(); }

    // Renames the new file over path and syncs the folder; returns it, open and locked.
    // Throws std::runtime_error, leaving path as it was.
    FileDescriptor commit();

private:
    std::string path;
    std::string temporary;
    FileDescriptor file;
};

// The name part that marks a pending file of path's.
inline constexpr char pendingFileMark[] = ".new-";

// Writes text over path as a PendingFile does, at once.
void replaceFile(const std::string& path, const std::string& text, unsigned int mode);

} // namespace korva::platform::Linux
