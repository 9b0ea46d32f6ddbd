#include "guardian/SettingsStoreLock.h"

#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

using korva::platform::Linux::SettingsStoreLock;
using korva::test::ScopedEnvironmentVariable;
using korva::test::TemporaryDirectory;

namespace {

// Whether another open file could take the lock now, without waiting for it.
bool isFree(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const bool free = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    close(descriptor);
    return free;
}

TEST(SettingsStoreLock, IsHeldUntilLetGoOrUntilItsHolderDies) {
    TemporaryDirectory folder;
    const std::string path = (folder.path() / "lock").string();
    {
        const SettingsStoreLock held(path);
        EXPECT_FALSE(isFree(path));
    }
    EXPECT_TRUE(isFree(path));

    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int descriptor = SettingsStoreLock::acquire(path.c_str());
        const char held = descriptor >= 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) {
            _exit(1);
        }
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(isFree(path)) << "held by another process";
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_TRUE(isFree(path)) << "let go of by the kernel";
}

TEST(SettingsStoreLock, LivesOnlyInAFolderOfTheUsersAloneAndFollowsNoLink) {
    TemporaryDirectory folder;
    TemporaryDirectory state;
    const ScopedEnvironmentVariable stateHome("XDG_STATE_HOME", state.path().string());
    const std::string inState =
        (state.path() / "native-io-manager").string() + "/native-io-manager-settings.lock";
    const std::filesystem::path shared = folder.path() / "shared";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 01777);
    struct Case {
        const char* runtime;
        std::string expected;
    };
    const Case cases[] = {
        {folder.path().c_str(), (folder.path() / "native-io-manager-settings.lock").string()},
        // Unset, or a folder that others may enter or write (the old fallback was /tmp).
        {"", inState},
        {shared.c_str(), inState},
        {"/tmp", inState},
        {"relative", inState},
    };
    for (const Case& c : cases) {
        const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(SettingsStoreLock::path(), c.expected) << c.runtime;
    }
    struct stat status {};
    ASSERT_EQ(stat((state.path() / "native-io-manager").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const std::filesystem::path link = folder.path() / "link";
    std::filesystem::create_symlink(folder.path() / "elsewhere", link);
    EXPECT_EQ(SettingsStoreLock::acquire(link.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

// Another user's file, made first where the lock would be, and a folder in its place: refused
// with a line, never locked.
TEST(SettingsStoreLock, RefusesAFileThatIsNotTheUsersOwnRegularFile) {
    TemporaryDirectory folder;
    const std::string foreign = (folder.path() / "foreign").string();
    const int made = open(foreign.c_str(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(made, 0);
    close(made);
    const uid_t other = geteuid() == 0 ? 65534 : geteuid();
    if (chown(foreign.c_str(), other, other) != 0 || other == geteuid()) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const std::string folderInstead = (folder.path() / "folder").string();
    std::filesystem::create_directory(folderInstead);
    for (const std::string& path : {foreign, folderInstead}) {
        EXPECT_EQ(SettingsStoreLock::acquire(path.c_str()), -1) << path;
        testing::internal::CaptureStdout();
        {
            const SettingsStoreLock lock = SettingsStoreLock::takenSaying(path);
            EXPECT_EQ(lock.descriptor(), -1) << path;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "SettingsStoreLock => Refused " + path +
                      ": it is not this user's own regular file; going on without the lock\n");
    }
}

// A holder that never lets go (a stopped process): the waiter names it and goes on after the
// bound, the watcher's way too.
TEST(SettingsStoreLock, AHolderThatDoesNotLetGoIsNamedAndPassedAfterTheBound) {
    TemporaryDirectory folder;
    const std::string path = (folder.path() / "lock").string();
    const int holder = SettingsStoreLock::acquire(path.c_str());
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file: a second open of this process waits like another's.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(SettingsStoreLock::acquire(path.c_str()), -1);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    testing::internal::CaptureStdout();
    {
        const SettingsStoreLock lock = SettingsStoreLock::takenSaying(path);
        EXPECT_EQ(lock.descriptor(), -1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SettingsStoreLock => " + path + " is held by process " + std::to_string(getpid()) +
                  " (unit_tests), which has not let go of it for 2 s: going on without it\n");
    close(holder);
    const SettingsStoreLock free(path);
    EXPECT_GE(free.descriptor(), 0);
}

} // namespace
