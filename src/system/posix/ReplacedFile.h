#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace korva::platform::Linux {

// A settings file rewritten whole as a desktop's own tools write it: where the path is a
// symbolic link, the file it leads to; the new text in a file beside it with the old one's
// mode and owner, renamed over it, so that a reader meets the whole old text or the whole new.

// The file that path leads to through any symbolic links; where it is not there yet, the
// path with its folder's links followed, or as it is where the folder is not there either.
std::string resolvedFilePath(const std::string& path);

// The temporary file's name for the file at resolvedPath.
std::string replacementPath(const std::string& resolvedPath);

// Writes data to temporaryPath, gives it the mode and owner of the file at resolvedPath (for a
// file not there yet newMode and the writer's), and renames it over that file. False when a
// step fails: then the file is as it was. Async-signal-safe: the settings' watcher calls it
// after a fork.
bool replaceFile(const char* resolvedPath, const char* temporaryPath, const char* data, size_t size,
                 mode_t newMode) noexcept;

} // namespace korva::platform::Linux
