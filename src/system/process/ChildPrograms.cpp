#include "system/process/ChildPrograms.h"

#include "util/StringUtils.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace korva::platform::Linux {

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    for (const std::string& folder : StringUtils::split(path ? path : "/usr/bin:/bin", ":")) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored) &&
            access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::absolute(candidate).string();
        }
    }
    throw std::runtime_error("SettingsGuardian => Cannot guard the settings: " + program +
                             " is not on the PATH");
}

std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// vfork runs no atfork handlers and copies nothing; the child only points its standard output
// and executes the program while the watcher waits, and the kernel has copied the arguments
// by the time vfork returns.
pid_t startProgram(const char* path, char* const argv[], int standardOutput) noexcept {
    const pid_t pid = vfork();
    if (pid == 0) {
        if (standardOutput >= 0) {
            dup2(standardOutput, STDOUT_FILENO);
        }
        execve(path, argv, environ);
        _exit(127);
    }
    return pid;
}

bool succeeded(pid_t pid) noexcept {
    if (pid < 0) {
        return false;
    }
    int status = 0;
    if (retryWhenInterrupted([&] { return waitpid(pid, &status, 0); }) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool readOutputOf(const char* path, char* const argv[], std::vector<char>& output,
                  size_t& length) noexcept {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t reader = startProgram(path, argv, pipe[1]);
    close(pipe[1]);
    length = 0;
    bool whole = true;
    for (;;) {
        const ssize_t count = retryWhenInterrupted(
            [&] { return read(pipe[0], output.data() + length, output.size() - length); });
        if (count <= 0) {
            break;
        }
        length += static_cast<size_t>(count);
        if (length == output.size()) {
            // Too long to tell what it holds: read the rest only to let the reader finish.
            whole = false;
            char rest[256];
            while (retryWhenInterrupted([&] { return read(pipe[0], rest, sizeof rest); }) > 0) {
            }
            break;
        }
    }
    close(pipe[0]);
    return succeeded(reader) && whole;
}

} // namespace korva::platform::Linux
