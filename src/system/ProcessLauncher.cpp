#include "system/ProcessLauncher.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

// pclose also waits for the shell, so a failed append cannot leave a zombie behind.
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

// The command's standard output, and its wait status in status.
std::string run(const std::string& command, int& status) {
    std::string output;
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        throw std::runtime_error(
            "ProcessLauncher => Failed to execute command. Could not open pipe!");
    }
    std::array<char, 128> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        output += buffer.data();
    }
    status = pclose(pipe.release());
    return output;
}

} // namespace

std::string ProcessLauncher::executeCommand(std::string command) {
    int status = 0;
    return run(command, status);
}

std::string ProcessLauncher::executeCheckedCommand(std::string command) {
    int status = 0;
    std::string output = run(command, status);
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
