#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace korva::test {

// The desktop portal of the tools (test/tools/fake-portal.c) on this process's session bus, in
// the mode whose requests all succeed: it owns the portal's name until the end of the scope,
// when it is ended (by its pid) and reaped. emit() has it send a shortcut's Activated and
// Deactivated.
class FakePortal {
public:
    FakePortal() {
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tools/fake-portal")
                .string();
        int toPortal[2];
        int fromPortal[2];
        if (pipe2(toPortal, O_CLOEXEC) != 0 || pipe2(fromPortal, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPortal[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPortal[1], 1);
        std::string mode = "bad-signals";
        char* argv[] = {const_cast<char*>(program.c_str()), mode.data(), nullptr};
        const int failure = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toPortal[0]);
        close(fromPortal[1]);
        input = toPortal[1];
        output = fromPortal[0];
        if (failure != 0) {
            pid = -1;
            throw std::runtime_error("cannot start " + program);
        }
        if (!waitForLine("ready")) {
            throw std::runtime_error(program + " did not get the portal's name");
        }
    }
    ~FakePortal() {
        close(input);
        close(output);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    void emit(const std::string& id) {
        const std::string line = "emit " + id + "\n";
        if (write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("fake-portal takes no more input");
        }
        waitForLine("emitted");
    }

    // Whether `line` comes among what is printed from now on, within 5 s.
    bool waitForLine(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (std::size_t seen = printed.size(); std::chrono::steady_clock::now() < deadline;) {
            for (; seen < printed.size(); ++seen) {
                if (printed[seen] == line) {
                    return true;
                }
            }
            readFor(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    void readFor(std::chrono::milliseconds limit) {
        pollfd wait{output, POLLIN, 0};
        while (poll(&wait, 1, static_cast<int>(limit.count())) == 1) {
            char chunk[256];
            const ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0) {
                return;
            }
            for (ssize_t index = 0; index < got; ++index) {
                if (chunk[index] == '\n') {
                    printed.push_back(partial);
                    partial.clear();
                } else {
                    partial += chunk[index];
                }
            }
            limit = std::chrono::milliseconds(0);
        }
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string partial;
    std::vector<std::string> printed;
};

} // namespace korva::test
