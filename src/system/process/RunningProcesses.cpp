#include "system/process/RunningProcesses.h"

#include "system/posix/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// A file of /proc/<id> read whole, relative to the process's directory; "" when the process has
// gone meanwhile.
std::string readAt(int processDirectory, const char* file) {
    const FileDescriptor descriptor(openat(processDirectory, file, O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        return {};
    }
    std::string text;
    char buffer[1024];
    for (ssize_t count; (count = read(descriptor.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// The effective user on status's "Uid:" line: real, effective, saved, filesystem.
bool effectiveUserIs(const std::string& status, uid_t user) {
    const std::size_t line = status.find("\nUid:");
    if (line == std::string::npos) {
        return false;
    }
    unsigned long real = 0;
    unsigned long effective = 0;
    return std::sscanf(status.c_str() + line + 5, "%lu %lu", &real, &effective) == 2 &&
           effective == user;
}

} // namespace

std::set<std::string> runningProcessNames(uid_t user, const std::set<std::string>& names) {
    const std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc) {
        throw std::runtime_error(std::string("DesktopEnvironment => Cannot read the processes "
                                             "in /proc: ") +
                                 std::strerror(errno));
    }
    std::set<std::string> running;
    while (const dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue; // not a process
        }
        const FileDescriptor process(
            openat(dirfd(proc.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!process.isOpen()) {
            continue; // gone meanwhile
        }
        // The name first: most processes are none of names, and comm is the shortest file.
        std::string name = readAt(process.get(), "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (names.count(name) != 0 && running.count(name) == 0 &&
            effectiveUserIs(readAt(process.get(), "status"), user)) {
            running.insert(name);
        }
    }
    return running;
}

} // namespace korva::platform::Linux
