#include "system/DesktopEnvironment.h"

#include "support/ResourceLimits.h"
#include "support/TemporaryDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

using korva::platform::Linux::DesktopEnvironment;
using korva::test::TemporaryDirectory;
using korva::test::withoutNewFileDescriptors;

namespace {

std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Looks through /proc itself, so the check does not depend on pgrep.
bool anyProcessNamed(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string file = entry.path().filename().string();
        if (file.find_first_not_of("0123456789") == std::string::npos &&
            processName(std::stoi(file)) == name) {
            return true;
        }
    }
    return false;
}

// A sleeping process whose process name is name: the kernel names a process after the file it
// executes, so it runs sleep through a symbolic link of that name. Killed when destroyed.
class NamedProcess {
public:
    explicit NamedProcess(const std::string& name) {
        const std::filesystem::path link = folder.path() / name;
        std::filesystem::create_symlink("/bin/sleep", link);
        const std::string path = link.string();
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        const int failure = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
        if (failure != 0) {
            throw std::runtime_error("Cannot start " + path + ": " + std::strerror(failure));
        }
        waitUntilNamed(name);
    }
    ~NamedProcess() { stop(); }

    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    void stop() {
        if (pid == 0) {
            return;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }

private:
    void waitUntilNamed(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (processName(pid) != name) {
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error("The process never took the name " + name);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    TemporaryDirectory folder;
    pid_t pid = 0;
};

// Whether a gnome-shell runs is a fact about the whole machine: tests that start one or count
// on there being none hold this lock, also across the test processes that run in parallel.
class GnomeShellProcessLock {
public:
    GnomeShellProcessLock() {
        const auto path = std::filesystem::temp_directory_path() / "korva-gnome-shell.lock";
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            throw std::runtime_error("Cannot open " + path.string() + ": " + std::strerror(errno));
        }
        if (flock(descriptor, LOCK_EX) != 0) {
            const std::string reason = std::strerror(errno);
            close(descriptor);
            throw std::runtime_error("Cannot lock " + path.string() + ": " + reason);
        }
    }
    ~GnomeShellProcessLock() { close(descriptor); }

    GnomeShellProcessLock(const GnomeShellProcessLock&) = delete;
    GnomeShellProcessLock& operator=(const GnomeShellProcessLock&) = delete;

private:
    int descriptor = -1;
};

class DesktopEnvironmentTest : public testing::Test {
protected:
    GnomeShellProcessLock lock;

    void SetUp() override {
        if (anyProcessNamed("gnome-shell")) {
            GTEST_SKIP() << "A GNOME Shell runs on this machine: no process can show its absence";
        }
    }
};

TEST_F(DesktopEnvironmentTest, IsGNOMEWhileAProcessNamedGnomeShellRuns) {
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
    NamedProcess shell("gnome-shell");
    EXPECT_TRUE(DesktopEnvironment::isGNOME());
    shell.stop();
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
}

TEST_F(DesktopEnvironmentTest, IsNotGNOMEForProcessesWhoseNameOnlyResemblesGnomeShell) {
    for (const char* name : {"gnome-shell-x", "gnome-shel", "xgnome-shell", "Gnome-shell"}) {
        NamedProcess lookalike(name);
        EXPECT_FALSE(DesktopEnvironment::isGNOME()) << name;
    }
}

TEST_F(DesktopEnvironmentTest, AnswersFalseSilentlyWhenTheCheckCannotRun) {
    NamedProcess shell("gnome-shell");
    ASSERT_TRUE(DesktopEnvironment::isGNOME());
    bool answer = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(withoutNewFileDescriptors([&] { answer = DesktopEnvironment::isGNOME(); }));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::IsEmpty());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::IsEmpty());
    EXPECT_FALSE(answer);
}

} // namespace
