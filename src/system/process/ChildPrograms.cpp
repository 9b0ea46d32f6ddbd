#include "system/process/ChildPrograms.h"

#include "util/StringUtils.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

OutputLines::OutputLines(const char* path, char* const argv[], std::vector<char>& buffer) noexcept
    : buffer(buffer) {
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    program = startProgram(path, argv, pipe[1]);
    close(pipe[1]);
    output = pipe[0];
}

OutputLines::~OutputLines() { succeeded(); }

// Moves what is left to the front and reads more after it; false at the end of the output.
bool OutputLines::fill() noexcept {
    if (output < 0) {
        return false;
    }
    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
    end -= begin;
    begin = 0;
    const ssize_t count = retryWhenInterrupted(
        [&] { return read(output, buffer.data() + end, buffer.size() - end); });
    if (count <= 0) {
        close(output);
        output = -1;
        return false;
    }
    end += static_cast<size_t>(count);
    return true;
}

std::optional<std::string_view> OutputLines::next() noexcept {
    bool passingOver = false;
    size_t searched = begin;
    for (;;) {
        const void* found = std::memchr(buffer.data() + searched, '\n', end - searched);
        if (found != nullptr) {
            const size_t lineEnd =
                static_cast<size_t>(static_cast<const char*>(found) - buffer.data());
            const std::string_view line(buffer.data() + begin, lineEnd - begin);
            begin = searched = lineEnd + 1;
            if (!passingOver) {
                return line;
            }
            passingOver = false;
            continue;
        }
        if (end - begin == buffer.size()) {
            // No line end in a full buffer: the line is longer than any asked for.
            passingOver = true;
            begin = end;
        }
        const size_t seen = end - begin;
        if (!fill()) {
            // A last line without its line end.
            if (passingOver || begin == end) {
                return std::nullopt;
            }
            const std::string_view line(buffer.data() + begin, end - begin);
            begin = end;
            return line;
        }
        searched = seen;
    }
}

bool OutputLines::succeeded() noexcept {
    if (program < 0) {
        return false;
    }
    char rest[256];
    while (output >= 0 &&
           retryWhenInterrupted([&] { return read(output, rest, sizeof rest); }) > 0) {
    }
    if (output >= 0) {
        close(output);
        output = -1;
    }
    const bool exited = Linux::succeeded(program);
    program = -1;
    return exited;
}

} // namespace korva::platform::Linux
