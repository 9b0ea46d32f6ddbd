#include "system/process/ProcessLauncher.h"

#include "system/posix/FileDescriptor.h"
#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace korva::platform::Linux {

namespace {

std::runtime_error notStarted() {
    return std::runtime_error("ProcessLauncher => Failed to execute command. Could not open pipe!");
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The child's copy made by dup2 does not close on exec; a descriptor already in its place
    // would keep its flag, so keptOpen goes to a number of its own.
    void keep(int keptOpen) {
        posix_spawn_file_actions_adddup2(&actions, keptOpen, keptOpen == 3 ? 4 : 3);
    }
    void output(int descriptor) {
        posix_spawn_file_actions_adddup2(&actions, descriptor, STDOUT_FILENO);
    }
    const posix_spawn_file_actions_t* get() const { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

// The command's standard output, and its wait status in status (-1 when it was lost).
std::string run(const std::string& command, int& status, int keptOpen) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw notStarted();
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    SpawnActions actions;
    actions.output(writeEnd.get());
    if (keptOpen >= 0) {
        actions.keep(keptOpen);
    }
    std::string shell = "sh";
    std::string option = "-c";
    std::string line = command;
    char* argv[] = {shell.data(), option.data(), line.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", actions.get(), nullptr, argv, environ) != 0) {
        throw notStarted();
    }
    writeEnd.reset();
    std::string output;
    std::array<char, 128> buffer;
    for (;;) {
        const ssize_t count =
            retryWhenInterrupted([&] { return read(readEnd.get(), buffer.data(), buffer.size()); });
        if (count <= 0) {
            break;
        }
        output.append(buffer.data(), static_cast<size_t>(count));
    }
    // Waited for whatever the read ended with, so that no child is left behind.
    if (retryWhenInterrupted([&] { return waitpid(pid, &status, 0); }) < 0) {
        status = -1;
    }
    return output;
}

} // namespace

std::string ProcessLauncher::executeCommand(std::string command) {
    int status = 0;
    return run(command, status, -1);
}

std::string ProcessLauncher::executeCheckedCommand(std::string command, int keptOpen) {
    int status = 0;
    std::string output = run(command, status, keptOpen);
    if (status == -1) {
        throw std::runtime_error("ProcessLauncher => Lost the status of: " + command);
    }
    if (WIFSIGNALED(status)) {
        throw std::runtime_error("ProcessLauncher => Ended by signal " +
                                 std::to_string(WTERMSIG(status)) + ": " + command);
    }
    if (WEXITSTATUS(status) != 0) {
        throw std::runtime_error("ProcessLauncher => Exit status " +
                                 std::to_string(WEXITSTATUS(status)) + ": " + command);
    }
    return output;
}

} // namespace korva::platform::Linux
