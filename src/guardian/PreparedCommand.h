#pragma once

#include "system/process/ChildPrograms.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// One call of a program by the watcher, made ready in full before its fork: the program's
// absolute path, its arguments and the argv execve takes, which points into them. Running it
// is async-signal-safe, without a shell. An argument may be a slot, pointed at a value just
// before each start. Moving keeps argv valid, since the strings stay where they are; a copy
// would not, so there is none.
class PreparedCommand {
public:
    // None: runs nothing, and is not to be started.
    PreparedCommand() = default;
    // The program at path (found with findOnPath) called with arguments, its name first.
    PreparedCommand(std::string path, std::vector<std::string> arguments);

    PreparedCommand(PreparedCommand&&) noexcept = default;
    PreparedCommand& operator=(PreparedCommand&&) noexcept = default;
    PreparedCommand(const PreparedCommand&) = delete;
    PreparedCommand& operator=(const PreparedCommand&) = delete;

    bool isPrepared() const noexcept { return !argv.empty(); }
    const std::string& path() const noexcept { return programPath; }
    // The argument at index (the program's name is 0) as prepared.
    const std::string& argument(size_t index) const noexcept { return arguments[index]; }
    size_t argumentCount() const noexcept { return arguments.size(); }

    // Points the argument at index at text, which must stay until the program has started.
    void setArgument(size_t index, char* text) noexcept { argv[index] = text; }

    // Starts the program with its standard output on standardOutput (as it is when negative).
    pid_t start(int standardOutput = -1) noexcept;
    // Runs the program; whether it exited with status 0.
    bool run() noexcept;
    // Runs the program and reads what it prints into output; false when it fails or prints
    // more than output holds.
    bool readOutput(std::vector<char>& output, size_t& length) noexcept;
    // Starts the program and reads what it prints line by line through buffer (OutputLines).
    OutputLines outputLines(std::vector<char>& buffer) noexcept;

private:
    std::string programPath;
    std::vector<std::string> arguments;
    std::vector<char*> argv;
};

// The value of one write, ended with a NUL for execve, in room made before the fork.
class ValueSlot {
public:
    // Room for a value of up to longest bytes.
    void fit(size_t longest) { text.assign(longest + 1, '\0'); }
    // value without the characters equal to dropped, as an argument; null, holding nothing
    // new, when value does not fit.
    char* hold(std::string_view value, char dropped = '\0') noexcept;

private:
    std::vector<char> text;
};

} // namespace korva::platform::Linux
