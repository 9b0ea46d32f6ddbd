#include "system/process/RunningProcesses.h"

#include "system/posix/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Of the processes ids[begin, end), the names among names that user's have.
std::set<std::string> namedAmong(int proc, const std::vector<std::string>& ids, std::size_t begin,
                                 std::size_t end, uid_t user, const std::set<std::string>& names) {
    std::set<std::string> running;
    for (std::size_t index = begin; index < end; ++index) {
        // The name first: most processes are none of names, and comm is the shortest file.
        std::string name = readAt(proc, ids[index] + "/comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        if (names.count(name) != 0 && running.count(name) == 0 &&
            effectiveUserIs(readAt(proc, ids[index] + "/status"), user)) {
            running.insert(name);
        }
    }
    return running;
}

constexpr std::size_t processesPerThread = 256;
constexpr std::size_t maxThreads = 4;

// Joins every thread started, also when starting the next one threw.
struct JoinAll {
    std::vector<std::thread>& threads;
    ~JoinAll() {
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
};

} // namespace

std::set<std::string> runningProcessNames(uid_t user, const std::set<std::string>& names) {
    const std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc) {
        throw std::runtime_error(std::string("DesktopEnvironment => Cannot read the processes "
                                             "in /proc: ") +
                                 std::strerror(errno));
    }
    std::vector<std::string> ids;
    while (const dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') {
            ids.emplace_back(entry->d_name);
        }
    }
    // Each process costs three system calls of some microseconds: where there are many, a few
    // threads share them.
    const std::size_t threads =
        std::min<std::size_t>({maxThreads, std::max(1u, std::thread::hardware_concurrency()),
                               (ids.size() + processesPerThread - 1) / processesPerThread});
    const int directory = dirfd(proc.get());
    if (threads <= 1) {
        return namedAmong(directory, ids, 0, ids.size(), user, names);
    }
    std::vector<std::set<std::string>> found(threads);
    {
        std::vector<std::thread> workers;
        const JoinAll joinAll{workers};
        const std::size_t share = (ids.size() + threads - 1) / threads;
        for (std::size_t index = 0; index < threads; ++index) {
            workers.emplace_back([&, index] {
                found[index] = namedAmong(directory, ids, index * share,
                                          std::min(ids.size(), (index + 1) * share), user, names);
            });
        }
    }
    std::set<std::string> running;
    for (const auto& part : found) {
        running.insert(part.begin(), part.end());
    }
    return running;
}

} // namespace korva::platform::Linux
