/*
 * Launches an X server as a child process and blocks until it writes its display number down a
 * pipe, so construction either yields a usable display name or throws. The child's process id then
 * ties the rest together: signals go to it, and the destructor ends and reaps it. The name is the
 * number with a colon in front, so 99 becomes ":99".
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace korva::test {

// An Xvfb of the test's own, on a display it picks itself; ended (by its pid) and reaped at
// the end of the scope.
class PrivateXServer {
public:
    PrivateXServer() {
        int announce[2];
        if (pipe(announce) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 in the child is the number given to -displayfd below, so the two must stay
        // equal.
        posix_spawn_file_actions_adddup2(&actions, announce[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments = {"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                              "-noreset", "-screen",    "0", "640x480x24"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int failure =
            posix_spawnp(&serverPid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, a server that dies early ends the read loop below
        // instead of blocking it forever.
        close(announce[1]);
        if (failure != 0) {
            close(announce[0]);
            throw std::runtime_error(std::string("Cannot start Xvfb: ") + std::strerror(failure));
        }
        std::string number;
        char c = 0;
        while (read(announce[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(announce[0]);
        if (number.empty()) {
            // A constructor that throws runs no destructor, so the child is reaped here.
            stop();
            throw std::runtime_error("Xvfb announced no display");
        }
        name = ":" + number;
    }
    ~PrivateXServer() { stop(); }

    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return name; }
    void signal(int number) const { kill(serverPid, number); }

private:
    void stop() {
        // A server paused by SIGSTOP would leave SIGTERM pending and waitpid blocked, so it is
        // resumed first.
        kill(serverPid, SIGCONT);
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
    }

    pid_t serverPid = 0;
    std::string name;
};

} // namespace korva::test
