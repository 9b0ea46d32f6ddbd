#include "system/ProcessLauncher.h"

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

} // namespace

std::string ProcessLauncher::executeCommand(std::string command) {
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
    return output;
}

} // namespace korva::platform::Linux
