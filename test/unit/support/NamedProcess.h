#pragma once

#include "support/TemporaryDirectory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace korva::test {

inline std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Looks through /proc itself, so the check does not depend on pgrep.
inline bool anyProcessNamed(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") == std::string::npos &&
            processName(std::stoi(file)) == name) {
            return true;
        }
    }
    return false;
}

// A sleeping process whose process name is name, run as user when one is given (which needs
// root): the kernel names a process after the file it executes, so it runs sleep through a
// symbolic link of that name. Killed when destroyed.
class NamedProcess {
public:
    explicit NamedProcess(const std::string& name, std::optional<uid_t> user = std::nullopt) {
        const std::filesystem::path link = folder.path() / name;
        std::filesystem::create_symlink("/bin/sleep", link);
        // Another user must reach the link through the folder.
        chmod(folder.path().c_str(), 0755);
        const std::string path = link.string();
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("Cannot fork: " + std::string(std::strerror(errno)));
        }
        if (pid == 0) {
            if (user && (setgid(*user) != 0 || setuid(*user) != 0)) {
                _exit(126);
            }
            execl(path.c_str(), path.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        waitUntilNamed(name);
    }
    ~NamedProcess() { stop(); }

    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    void stop() {
        if (pid == 0) {
            return;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }

private:
    void waitUntilNamed(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (processName(pid) != name) {
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error("The process never took the name " + name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TemporaryDirectory folder;
    pid_t pid = 0;
};

// Whether a gnome-shell (or another desktop's process) runs is a fact about the whole machine:
// tests that start one or count on there being none hold this lock, also across the test processes
// that run in parallel.
class GnomeShellProcessLock {
public:
    GnomeShellProcessLock() {
        const auto path = std::filesystem::temp_directory_path() / "korva-gnome-shell.lock";
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            throw std::runtime_error("Cannot open " + path.string() + ": " + std::strerror(errno));
        }
        if (flock(descriptor, LOCK_EX) != 0) {
            const std::string reason = std::strerror(errno);
            close(descriptor);
            throw std::runtime_error("Cannot lock " + path.string() + ": " + reason);
        }
    }
    ~GnomeShellProcessLock() { close(descriptor); }

    GnomeShellProcessLock(const GnomeShellProcessLock&) = delete;
    GnomeShellProcessLock& operator=(const GnomeShellProcessLock&) = delete;

private:
    int descriptor = -1;
};

} // namespace korva::test
