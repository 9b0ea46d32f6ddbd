#include "system/PreparedRestore.h"

#include "util/StringUtils.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace korva::platform::Linux {

namespace {

// Looked up before the fork, since searching is no work for the watcher (execvp allocates),
// and made absolute, since the watcher works in the root folder.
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

template <typename Call> auto retryWhenInterrupted(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// vfork runs no atfork handlers and copies nothing; the child only points its standard output
// and executes the program while the watcher waits.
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

} // namespace

PreparedRestore::PreparedRestore(const std::vector<GuardedSetting>& settings)
    : gsettingsPath(findOnPath("gsettings")) {
    steps.reserve(settings.size());
    size_t longestOutput = 0;
    for (const GuardedSetting& setting : settings) {
        Step step;
        step.readArguments = {"gsettings", "get", setting.schema, setting.key};
        step.writeArguments =
            setting.resetToDefault
                ? std::vector<std::string>{"gsettings", "reset", setting.schema, setting.key}
                : std::vector<std::string>{"gsettings", "set", setting.schema, setting.key,
                                           setting.restoredValue};
        step.expectedOutput = setting.lockedValue + "\n";
        longestOutput = std::max(longestOutput, step.expectedOutput.size());
        steps.push_back(std::move(step));
    }
    // Only now that no string moves any more.
    for (Step& step : steps) {
        step.readArgv = argumentVector(step.readArguments);
        step.writeArgv = argumentVector(step.writeArguments);
    }
    output.resize(longestOutput + 1);
}

void PreparedRestore::run() noexcept {
    for (Step& step : steps) {
        if (readsAsLocked(step)) {
            succeeded(startProgram(gsettingsPath.c_str(), step.writeArgv.data(), -1));
        }
    }
}

bool PreparedRestore::readsAsLocked(Step& step) noexcept {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t reader = startProgram(gsettingsPath.c_str(), step.readArgv.data(), pipe[1]);
    close(pipe[1]);
    size_t length = 0;
    for (;;) {
        const ssize_t count = retryWhenInterrupted(
            [&] { return read(pipe[0], output.data() + length, output.size() - length); });
        if (count <= 0) {
            break;
        }
        length += static_cast<size_t>(count);
        if (length == output.size()) {
            // Longer than any expected output: read the rest only to let the reader finish.
            char rest[256];
            while (retryWhenInterrupted([&] { return read(pipe[0], rest, sizeof rest); }) > 0) {
            }
            break;
        }
    }
    close(pipe[0]);
    return succeeded(reader) && length == step.expectedOutput.size() &&
           std::memcmp(output.data(), step.expectedOutput.data(), length) == 0;
}

} // namespace korva::platform::Linux
