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

// /proc/<id>/<file> read whole (the files asked for are short: one read takes them); "" when the
// process has gone meanwhile.
std::string readAt(int proc, const std::string& path) {
    const FileDescriptor descriptor(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        return {};
    }
    char buffer[4096];
    const ssize_t count = read(descriptor.get(), buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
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
        const std::string id = entry->d_name;
        // The name first: most processes are none of names, and comm is the shortest file.
        std::string name = readAt(dirfd(proc.get()), id + "/comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (names.count(name) != 0 && running.count(name) == 0 &&
            effectiveUserIs(readAt(dirfd(proc.get()), id + "/status"), user)) {
            running.insert(name);
        }
    }
    return running;
}

} // namespace korva::platform::Linux
