#pragma once

#include "system/posix/RetryWhenInterrupted.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace korva::platform::Linux {

// Programs the settings' watcher runs, without a shell. All but the preparations before the
// fork are async-signal-safe.

// The absolute path of program on the PATH, looked up before the fork, since searching is no
// work for the watcher (execvp allocates), and made absolute, since the watcher works in the
// root folder. Throws std::runtime_error, as the guardian's, when there is none.
std::string findOnPath(const std::string& program);

// The argv of arguments, which must not move while it is in use.
std::vector<char*> argumentVector(std::vector<std::string>& arguments);

// Starts the program with its standard output on standardOutput (as it is when negative);
// the arguments may change once it returns.
pid_t startProgram(const char* path, char* const argv[], int standardOutput) noexcept;

// Whether the program exited with status 0; reaps it.
bool succeeded(pid_t pid) noexcept;

// Runs the program and reads what it prints into output; false when it fails or prints more
// than output holds.
bool readOutputOf(const char* path, char* const argv[], std::vector<char>& output,
                  size_t& length) noexcept;

} // namespace korva::platform::Linux
