#include "guardian/SettingsStoreLock.h"

#include "guardian/LockWaitCall.h"
#include "system/posix/FileDescriptor.h"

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
#include <vector>

using korva::platform::Linux::FileDescriptor;
using korva::platform::Linux::LockWaitCall;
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

namespace {

// A child process that holds the flock on each of paths, files or folders, until it is killed.
class Holder {
public:
    explicit Holder(const std::vector<std::string>& paths) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            for (const std::string& path : paths) {
                const int file = open(path.c_str(), O_RDONLY);
                if (file < 0 || flock(file, LOCK_EX) != 0) {
                    _exit(1);
                }
            }
            if (write(ready[1], "y", 1) != 1) {
                _exit(1);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char held = 0;
        holds = read(ready[0], &held, 1) == 1;
        close(ready[0]);
    }
    ~Holder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid = -1;
    bool holds = false;
};

std::string heldLine(const std::string& path, pid_t holder) {
    return "SettingsStoreLock => " + path + " is held by process " + std::to_string(holder) +
           " (unit_tests), which has not let go of it for 2 s: going on without it\n";
}

using Clock = std::chrono::steady_clock;

// Whether LockWaitCall::lock takes a fresh open of path, and how long it took.
bool lockAnew(const std::string& path, Clock::duration& took) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto started = Clock::now();
    const bool locked = LockWaitCall::lock(file.get(), path);
    took = Clock::now() - started;
    return locked;
}

// Within one call, a holder given up on is passed at once and silently, in every lock it
// holds; another holder still gets its bound and its line; the next call waits again.
TEST(LockWaitCall, AHolderGivenUpOnIsNotWaitedForAgainWithinTheCall) {
    TemporaryDirectory folder;
    const std::string store = (folder.path() / "store").string();
    const std::string records = (folder.path() / "records").string();
    const std::string other = (folder.path() / "other").string();
    std::filesystem::create_directory(records);
    for (const std::string& path : {store, other}) {
        close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    const Holder stopped({store, records});
    ASSERT_TRUE(stopped.holds);
    Clock::duration took{};
    testing::internal::CaptureStdout();
    {
        const LockWaitCall call;
        EXPECT_FALSE(lockAnew(store, took));
        EXPECT_GE(took, std::chrono::milliseconds(1900));
        for (const std::string& path : {store, records}) {
            EXPECT_FALSE(lockAnew(path, took)) << path;
            EXPECT_LT(took, std::chrono::milliseconds(100)) << path;
        }
        const Holder another({other});
        ASSERT_TRUE(another.holds);
        EXPECT_FALSE(lockAnew(other, took));
        EXPECT_GE(took, std::chrono::milliseconds(1900)) << "another holder is waited for";
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  heldLine(store, stopped.pid) + heldLine(other, another.pid));
    }
    testing::internal::CaptureStdout();
    {
        const LockWaitCall later;
        EXPECT_FALSE(lockAnew(records, took));
        EXPECT_GE(took, std::chrono::milliseconds(1900)) << "a later call waits again";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), heldLine(records, stopped.pid));
}

} // namespace
