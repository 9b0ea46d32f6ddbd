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

// Writes text to a new file beside path with mode, syncs it, and renames it over path, then
// syncs the folder: a reader finds the old file or the new one in full, never a part. With
// locked, the new file is returned there open and locked (flock, exclusive) before it takes
// path's place. Throws std::runtime_error, leaving path as it was.
void replaceFile(const std::string& path, const std::string& text, unsigned int mode,
                 FileDescriptor* locked);

} // namespace korva::platform::Linux
