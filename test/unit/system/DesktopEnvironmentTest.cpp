#include "system/DesktopEnvironment.h"

#include "support/NamedProcess.h"
#include "support/ResourceLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>

using korva::platform::Linux::DesktopEnvironment;
using korva::test::anyProcessNamed;
using korva::test::GnomeShellProcessLock;
using korva::test::NamedProcess;
using korva::test::withoutNewFileDescriptors;

namespace {

// No account owns this id on an ordinary system.
constexpr uid_t anotherUser = 65534;

class DesktopEnvironmentTest : public testing::Test {
protected:
    // Taken when the fixture is constructed, before SetUp looks at the processes, and released
    // after the test body's own processes are gone, so parallel test processes never see each
    // other's fake desktops.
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
    // A suffix, a missing last letter, a prefix and a different case: the match must cover the
    // whole name exactly. Each lookalike is killed before the next one starts.
    for (const char* name : {"gnome-shell-x", "gnome-shel", "xgnome-shell", "Gnome-shell"}) {
        NamedProcess lookalike(name);
        EXPECT_FALSE(DesktopEnvironment::isGNOME()) << name;
    }
}

TEST_F(DesktopEnvironmentTest, IsNotGNOMEForAnotherUsersGnomeShell) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "Only root can start a process as another user";
    }
    NamedProcess loginScreen("gnome-shell", anotherUser);
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
    // The other user's process is still running here, so it must neither count by itself nor hide
    // the user's own.
    NamedProcess own("gnome-shell");
    EXPECT_TRUE(DesktopEnvironment::isGNOME());
}

TEST_F(DesktopEnvironmentTest, ThrowsTheLaunchersErrorWhenTheCheckCannotRun) {
    NamedProcess shell("gnome-shell");
    // Shows that the check works while descriptors can be had, so the failure below comes from the
    // limit alone. The process is also started beforehand, because waiting for its name opens
    // files in /proc.
    ASSERT_TRUE(DesktopEnvironment::isGNOME());
    EXPECT_THAT([] { withoutNewFileDescriptors([] { DesktopEnvironment::isGNOME(); }); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                    "ProcessLauncher => Failed to execute command. Could not open pipe!")));
}

} // namespace
