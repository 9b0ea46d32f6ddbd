#pragma once

#include "system/posix/FileDescriptor.h"

#include <string>

namespace korva::platform::Linux {

// Makes the reading and rewriting of the desktop's settings by the locks and watchers of all
// processes of the session take turns: a list that two of them rewrite at once from what they
// each read would lose what the first wrote. A lock on a file in the session's runtime folder,
// which the kernel lets go of when its holder dies.
class SettingsStoreLock {
public:
    // The file: in XDG_RUNTIME_DIR, else in /tmp with the user's id in its name.
    static std::string path();

    // Waits until it holds the lock. Holds nothing when the file cannot be opened: then the
    // settings are changed as they would be without it. System calls alone: the watcher takes
    // it too.
    explicit SettingsStoreLock(const std::string& path) noexcept;

    // The descriptor that holds the lock, or -1. The lock lasts while any process has it open.
    int descriptor() const { return file.get(); }

    // The same as a bare descriptor that holds the lock, to be closed to let go of it, or -1.
    static int acquire(const char* path) noexcept;

private:
    FileDescriptor file;
};

} // namespace korva::platform::Linux
