/*
 * Starts processes under chosen names, sets or clears XDG_CURRENT_DESKTOP, and checks what
 * isGNOME() and detect() answer. The fixture first makes sure that no desktop process runs already
 * and clears the variable, so each test begins from "no desktop" and adds only what it needs. A
 * NamedProcess lives as long as its scope unless stop() ends it sooner, so the order of
 * declarations decides what a detection call can see. The later tests cover side effects and
 * failure: silence on standard error, the exception when no descriptor is left, and independence
 * from PATH.
 */
#include "desktop/DesktopEnvironment.h"

#include "support/NamedProcess.h"
#include "support/ResourceLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::Desktop;
using korva::platform::Linux::DesktopEnvironment;
using korva::test::anyProcessNamed;
using korva::test::GnomeShellProcessLock;
using korva::test::NamedProcess;
using korva::test::withoutNewFileDescriptors;

namespace {

// No account owns this id on an ordinary system.
constexpr uid_t anotherUser = 65534;

// Gives each test a machine without desktop processes and an unset variable; where that cannot be
// had, the test is skipped rather than failed.
class DesktopEnvironmentTest : public testing::Test {
protected:
    // As a member it is constructed before SetUp looks for processes and destroyed after the test
    // body's own processes are gone.
    GnomeShellProcessLock lock;

    void SetUp() override {
        // A process name that decides a case in the table below belongs here too, or a real one on
        // the machine would change the expected answer. Linux keeps at most 15 characters of a
        // process's name, hence mate-settings-d.
        for (const char* name : {"gnome-shell", "cinnamon", "marco", "mate-settings-d", "xfwm4",
                                 "xfsettingsd", "kwin_x11", "kwin_wayland", "kglobalaccel5",
                                 "budgie-wm", "lxqt-globalkeys", "openbox"}) {
            if (anyProcessNamed(name)) {
                GTEST_SKIP() << "A " << name
                             << " runs on this machine: no process can show its absence";
            }
        }
        // Clears both the value inherited from the developer's session and the one that the table
        // test leaves behind in this process.
        unsetenv("XDG_CURRENT_DESKTOP");
    }
};

TEST_F(DesktopEnvironmentTest, IsGNOMEWhileAProcessNamedGnomeShellRuns) {
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
    // The three expectations around this process show that the answer is worked out anew on each
    // call and not kept from the first.
    NamedProcess shell("gnome-shell");
    EXPECT_TRUE(DesktopEnvironment::isGNOME());
    // Ends the process while the object is still in scope, so that the last expectation can see it
    // gone.
    shell.stop();
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
}

TEST_F(DesktopEnvironmentTest, IsNotGNOMEForProcessesWhoseNameOnlyResemblesGnomeShell) {
    // One name is longer, one a character short, one has a prefix and one differs in case: the
    // match must be on the whole name and case-sensitive. Each process ends with its iteration, so
    // a failure belongs to the name printed.
    for (const char* name : {"gnome-shell-x", "gnome-shel", "xgnome-shell", "Gnome-shell"}) {
        NamedProcess lookalike(name);
        EXPECT_FALSE(DesktopEnvironment::isGNOME()) << name;
    }
}

TEST_F(DesktopEnvironmentTest, IsNotGNOMEForAnotherUsersGnomeShell) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "Only root can start a process as another user";
    }
    // Stays running while the user's own shell starts below, so the second expectation also shows
    // that another user's process does not hide one's own.
    NamedProcess loginScreen("gnome-shell", anotherUser);
    EXPECT_FALSE(DesktopEnvironment::isGNOME());
    NamedProcess own("gnome-shell");
    EXPECT_TRUE(DesktopEnvironment::isGNOME());
}

// The processes that tell a desktop, each alone and in company (all of MATE's and LXQt's, any
// of Xfce's and KDE's), and what the variable says where no processes tell.
TEST_F(DesktopEnvironmentTest, DetectsEachDesktopByItsProcessesElseByXdgCurrentDesktop) {
    // A null currentDesktop means that the variable is unset. Processes outrank the variable:
    // xfwm4 and xfsettingsd with "MATE" give xfce. The variable is a colon-separated list whose
    // parts must match whole: "ubuntu:MATE" gives mate, "MATEX" gives otherDesktop. "GNOME" alone
    // gives otherDesktop, since GNOME is told by its process.
    const struct {
        std::vector<const char*> processes;
        const char* currentDesktop;
        Desktop expected;
    } cases[] = {
        {{}, nullptr, Desktop::otherDesktop},
        {{"gnome-shell"}, nullptr, Desktop::gnome},
        {{"cinnamon"}, nullptr, Desktop::cinnamon},
        {{"marco", "mate-settings-d"}, nullptr, Desktop::mate},
        {{"marco"}, nullptr, Desktop::otherDesktop},
        {{"xfwm4"}, nullptr, Desktop::xfce},
        {{"xfsettingsd"}, nullptr, Desktop::xfce},
        {{"xfwm4", "xfsettingsd"}, "MATE", Desktop::xfce},
        {{"kwin_x11"}, nullptr, Desktop::kde},
        {{"kwin_wayland"}, nullptr, Desktop::kde},
        {{"kglobalaccel5"}, "XFCE", Desktop::kde},
        {{"kwin"}, nullptr, Desktop::otherDesktop},
        {{}, "KDE", Desktop::kde},
        {{"marco", "mate-settings-d"}, "X-Cinnamon", Desktop::mate},
        {{}, "X-Cinnamon", Desktop::cinnamon},
        {{}, "ubuntu:MATE", Desktop::mate},
        {{}, "X-Generic:XFCE", Desktop::xfce},
        {{}, "MATEX", Desktop::otherDesktop},
        {{}, "XFCE4", Desktop::otherDesktop},
        {{}, "GNOME", Desktop::otherDesktop},
        {{"budgie-wm"}, nullptr, Desktop::budgie},
        {{}, "Budgie:GNOME", Desktop::budgie},
        // LXQt's daemon's name as the kernel keeps it, beside Openbox; Openbox alone.
        {{"lxqt-globalkeys", "openbox"}, nullptr, Desktop::lxqt},
        {{"lxqt-globalkeys"}, nullptr, Desktop::otherDesktop},
        {{"openbox"}, "LXQt", Desktop::openbox},
        {{"openbox"}, nullptr, Desktop::openbox},
        {{"lxqt-globalkeys", "xfwm4"}, "LXQt", Desktop::xfce},
        {{}, "LXQt", Desktop::lxqt},
    };
    for (const auto& [processes, currentDesktop, expected] : cases) {
        // Declared inside the loop, so one case's processes are gone before the next case starts
        // its own. The pointers let the vector grow without moving a NamedProcess.
        std::vector<std::unique_ptr<NamedProcess>> running;
        for (const char* name : processes) {
            running.push_back(std::make_unique<NamedProcess>(name));
        }
        if (currentDesktop != nullptr) {
            setenv("XDG_CURRENT_DESKTOP", currentDesktop, 1);
        } else {
            // The previous case may have set the variable, so a null must clear it and not merely
            // leave it alone.
            unsetenv("XDG_CURRENT_DESKTOP");
        }
        EXPECT_EQ(DesktopEnvironment::detect(), expected)
            << processes.size() << " processes, " << (currentDesktop ? currentDesktop : "unset");
    }
}

// The application's standard error stays its own (a pgrep run hinted there that a long pattern
// matches nothing).
TEST_F(DesktopEnvironmentTest, WritesNothingToTheStandardErrorWhereNoDesktopRuns) {
    testing::internal::CaptureStderr();
    const Desktop desktop = DesktopEnvironment::detect();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Shows that the silence came with the ordinary fallback answer.
    EXPECT_EQ(desktop, Desktop::otherDesktop);
}

TEST_F(DesktopEnvironmentTest, ThrowsWhenTheProcessesCannotBeRead) {
    NamedProcess shell("gnome-shell");
    // Proves that the scan works and finds the shell while descriptors are available, so the
    // exception below can only come from their lack.
    ASSERT_TRUE(DesktopEnvironment::isGNOME());
    // The exception has to pass out through withoutNewFileDescriptors to reach the matcher. The
    // whole message is compared, including the system's text for the error.
    EXPECT_THAT([] { withoutNewFileDescriptors([] { DesktopEnvironment::isGNOME(); }); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                    "DesktopEnvironment => Cannot read the processes in /proc: Too many open "
                    "files")));
}

// Detection runs no program (a shell and pgrep took milliseconds each): with no PATH to find
// one on, it still sees the desktop.
TEST_F(DesktopEnvironmentTest, RunsNoProgram) {
    NamedProcess shell("gnome-shell");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string path = std::getenv("PATH");
    setenv("PATH", "", 1);
    // Both answers are stored first and checked only after PATH is back, so the expectations
    // themselves run in the normal environment.
    const bool gnome = DesktopEnvironment::isGNOME();
    const Desktop desktop = DesktopEnvironment::detect();
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(gnome);
    EXPECT_EQ(desktop, Desktop::gnome);
}

} // namespace
