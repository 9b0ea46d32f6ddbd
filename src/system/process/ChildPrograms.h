#pragma once

#include "system/posix/RetryWhenInterrupted.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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

// The longest argument a program can be given: Linux's MAX_ARG_STRLEN (32 pages), less the
// NUL that ends it. A value longer than this cannot be written back by a program's argument.
constexpr size_t longestArgument = 32 * 4096 - 1;

// What a program prints, line by line, through a buffer that holds one line: however much it
// prints, only the lines asked for need room. A line longer than the buffer is passed over
// whole. Async-signal-safe.
class OutputLines {
public:
    // Starts the program; buffer must not move while the lines are read.
    OutputLines(const char* path, char* const argv[], std::vector<char>& buffer) noexcept;
    // Reads what is left, so that the program is not stopped by a full pipe, and reaps it.
    ~OutputLines();

    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    // The next line, without its line end, valid until the next call; none at the end.
    std::optional<std::string_view> next() noexcept;
    // Reads what is left, so that the program can finish, and reaps it: whether it exited with
    // status 0.
    bool succeeded() noexcept;

private:
    bool fill() noexcept;

    std::vector<char>& buffer;
    int output = -1;
    pid_t program = -1;
    // The buffer holds [begin, end): what is read and not handed out yet.
    size_t begin = 0;
    size_t end = 0;
};

} // namespace korva::platform::Linux
