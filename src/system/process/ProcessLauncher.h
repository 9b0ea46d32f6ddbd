#pragma once

#include <string>

namespace korva::platform::Linux {

// The system's one way of starting another program.
class ProcessLauncher {
public:
    ProcessLauncher() = delete;

    // Runs command through the shell and returns all it wrote to standard output, whatever
    // its exit status. The command line reaches the shell as it is: quoting is the caller's
    // business. Throws std::runtime_error when no pipe or child process can be created.
    static std::string executeCommand(std::string command);

    // The same for a command whose failure is the caller's failure: throws std::runtime_error
    // also when the command exits with another status than 0 or is ended by a signal.
    // keptOpen, when not -1, is a descriptor the command's processes hold open until they end
    // (one of this process's own, which closes on exec, is kept for that command alone), so that
    // a lock it holds outlasts this process while the command runs.
    static std::string executeCheckedCommand(std::string command, int keptOpen = -1);
};

} // namespace korva::platform::Linux
