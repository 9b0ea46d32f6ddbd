/*
 * Hands the prepared path and argv to the functions that start programs, and copies values into
 * room set aside beforehand, so nothing here allocates after construction.
 */
#include "guardian/PreparedCommand.h"

#include "system/process/ChildPrograms.h"

#include <utility>

namespace korva::platform::Linux {

// argv must point into the member, hence this->arguments: the parameter of that name has been
// moved from by then.
PreparedCommand::PreparedCommand(std::string path, std::vector<std::string> arguments)
    : programPath(std::move(path)), arguments(std::move(arguments)),
      argv(argumentVector(this->arguments)) {}

pid_t PreparedCommand::start(int standardOutput) noexcept {
    return startProgram(programPath.c_str(), argv.data(), standardOutput);
}

bool PreparedCommand::run() noexcept { return succeeded(start()); }

bool PreparedCommand::readOutput(std::vector<char>& output, size_t& length) noexcept {
    return readOutputOf(programPath.c_str(), argv.data(), output, length);
}

OutputLines PreparedCommand::outputLines(std::vector<char>& buffer) noexcept {
    return OutputLines(programPath.c_str(), argv.data(), buffer);
}

char* ValueSlot::hold(std::string_view value, char dropped) noexcept {
    // Measured before any character is dropped, with one byte kept for the NUL: room of 5 takes at
    // most 4.
    if (value.size() >= text.size()) {
        return nullptr;
    }
    size_t length = 0;
    for (const char c : value) {
        if (c != dropped || dropped == '\0') {
            text[length++] = c;
        }
    }
    text[length] = '\0';
    return text.data();
}

} // namespace korva::platform::Linux
