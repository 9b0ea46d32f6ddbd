#include "guardian/SettingsStoreLock.h"

#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

TEST(SettingsStoreLock, LivesInTheRuntimeFolderAndFollowsNoLink) {
    TemporaryDirectory folder;
    {
        const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", folder.path().string());
        EXPECT_EQ(SettingsStoreLock::path(),
                  (folder.path() / "native-io-manager-settings.lock").string());
    }
    {
        const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", "");
        EXPECT_EQ(SettingsStoreLock::path(),
                  "/tmp/native-io-manager-settings-" + std::to_string(geteuid()) + ".lock");
    }
    const std::filesystem::path link = folder.path() / "link";
    std::filesystem::create_symlink(folder.path() / "elsewhere", link);
    EXPECT_EQ(SettingsStoreLock::acquire(link.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

} // namespace
