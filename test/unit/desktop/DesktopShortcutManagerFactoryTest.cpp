/*
 * Checks which shortcut manager the factory creates and which line it prints about it. Two tests
 * let create() look at the real environment, steered by named processes and XDG_CURRENT_DESKTOP;
 * the other two pass it a detector function, so they can name a desktop, or fail, without starting
 * anything. In each test standard output is captured around create(), then the text and the
 * dynamic type of the result are compared. A capture must be fetched before the next one starts,
 * as googletest allows one at a time.
 */
#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/gsettings/cinnamon/CinnamonShortcutManager.h"
#include "desktop/gsettings/gnome/GnomeShortcutManager.h"
#include "desktop/gsettings/mate/MateShortcutManager.h"
#include "desktop/kde/KdeShortcutManager.h"
#include "desktop/xfce/XfceShortcutManager.h"
#include "support/HermeticGSettings.h"
#include "support/NamedProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using korva::platform::Linux::CinnamonShortcutManager;
using korva::platform::Linux::Desktop;
using korva::platform::Linux::DesktopShortcutManagerFactory;
using korva::platform::Linux::DummyShortcutManager;
using korva::platform::Linux::GnomeShortcutManager;
using korva::platform::Linux::IDesktopShortcutManager;
using korva::platform::Linux::KdeShortcutManager;
using korva::platform::Linux::MateShortcutManager;
using korva::platform::Linux::XfceShortcutManager;
using korva::test::anyProcessNamed;
using korva::test::GnomeShellProcessLock;
using korva::test::HermeticGSettings;
using korva::test::NamedProcess;

namespace {

// These lines are compared with the entire captured output, newline included, so anything else
// that create() prints fails the tests.
constexpr char gnomeLine[] = "DesktopShortcutManagerFactory => Created GNOME shortcut manager\n";
constexpr char xfceLine[] = "DesktopShortcutManagerFactory => Created Xfce shortcut manager\n";
constexpr char dummyLine[] = "DesktopShortcutManagerFactory => Created dummy shortcut manager\n";
// Thrown by the failing detector in the last test; it matters only that the same text comes back
// in the factory's output.
constexpr char pipeFailure[] = "ProcessLauncher => Failed to execute command. Could not open pipe!";

// The GNOME manager talks to gsettings, so the settings are the fixture's own.
class DesktopShortcutManagerFactoryTest : public HermeticGSettings {
protected:
    GnomeShellProcessLock lock;

    void SetUp() override {
        // Looks for GNOME Shell alone, which the first test needs absent; the Xfce test checks for
        // its own processes itself.
        if (anyProcessNamed("gnome-shell")) {
            GTEST_SKIP() << "A GNOME Shell runs on this machine: no process can show its absence";
        }
        // This override replaces the base's SetUp, so the settings are prepared only if it is
        // called here.
        HermeticGSettings::SetUp();
    }

    // A null pointer gives false. A class derived from Manager gives true as well, so telling
    // related managers apart takes a second, negative check.
    template <typename Manager> static bool is(const std::shared_ptr<IDesktopShortcutManager>& m) {
        return std::dynamic_pointer_cast<Manager>(m) != nullptr;
    }
};

TEST_F(DesktopShortcutManagerFactoryTest, ChoosesGNOMEsManagerOnlyWhileAGnomeShellRuns) {
    testing::internal::CaptureStdout();
    // With no shell running the dummy manager is expected; the same call after the shell starts
    // must give GNOME's, so the choice is made on each call.
    EXPECT_TRUE(is<DummyShortcutManager>(DesktopShortcutManagerFactory::create()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dummyLine);

    NamedProcess shell("gnome-shell");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(is<GnomeShortcutManager>(DesktopShortcutManagerFactory::create()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), gnomeLine);
}

TEST_F(DesktopShortcutManagerFactoryTest, ChoosesXfcesManagerWhileXfwm4OrXfsettingsdRuns) {
    if (anyProcessNamed("xfwm4") || anyProcessNamed("xfsettingsd")) {
        GTEST_SKIP() << "Xfce runs on this machine: no process can show its absence";
    }
    // Each process runs alone and ends with its iteration, which shows that either one is enough
    // and leaves none running for the variable's cases below.
    for (const char* name : {"xfwm4", "xfsettingsd"}) {
        NamedProcess xfce(name);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(is<XfceShortcutManager>(DesktopShortcutManagerFactory::create())) << name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), xfceLine) << name;
    }
    // Where no processes tell, the session's names do.
    const struct {
        const char* names;
        bool xfce;
    } cases[] = {{"XFCE", true}, {"X-Generic:XFCE", true}, {"XFCE4", false}, {"GNOME", false}};
    // "X-Generic:XFCE" counts because one part between colons is exactly XFCE; "XFCE4" merely
    // begins with it and so leads to the dummy manager, as "GNOME" does without its shell.
    for (const auto& c : cases) {
        korva::test::ScopedEnvironmentVariable current("XDG_CURRENT_DESKTOP", c.names);
        testing::internal::CaptureStdout();
        // Kept in a variable so that one call serves both checks; a second create() inside the
        // capture would print its line twice.
        const auto manager = DesktopShortcutManagerFactory::create();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.xfce ? xfceLine : dummyLine) << c.names;
        EXPECT_EQ(is<XfceShortcutManager>(manager), c.xfce) << c.names;
    }
}

// Each detected desktop gets its own manager, announced by its own line.
TEST_F(DesktopShortcutManagerFactoryTest, ChoosesEachDetectedDesktopsManager) {
    testing::internal::CaptureStdout();
    // The detector passed in decides the desktop, so this test needs no processes and is not
    // disturbed by a running Xfce or Cinnamon.
    const auto cinnamon = DesktopShortcutManagerFactory::create([] { return Desktop::cinnamon; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DesktopShortcutManagerFactory => Created Cinnamon shortcut manager\n");
    EXPECT_TRUE(is<CinnamonShortcutManager>(cinnamon));

    testing::internal::CaptureStdout();
    const auto mate = DesktopShortcutManagerFactory::create([] { return Desktop::mate; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DesktopShortcutManagerFactory => Created MATE shortcut manager\n");
    EXPECT_TRUE(is<MateShortcutManager>(mate));
    // The positive check would also accept a subclass, so this one makes sure that MATE does not
    // get a GNOME manager.
    EXPECT_FALSE(is<GnomeShortcutManager>(mate));

    testing::internal::CaptureStdout();
    const auto xfce = DesktopShortcutManagerFactory::create([] { return Desktop::xfce; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), xfceLine);
    EXPECT_TRUE(is<XfceShortcutManager>(xfce));

    testing::internal::CaptureStdout();
    const auto kde = DesktopShortcutManagerFactory::create([] { return Desktop::kde; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DesktopShortcutManagerFactory => Created KDE shortcut manager\n");
    EXPECT_TRUE(is<KdeShortcutManager>(kde));
    // KDE likewise must not get a manager that is also an Xfce one.
    EXPECT_FALSE(is<XfceShortcutManager>(kde));
}

// That detect() throws when it cannot run is its own test's business; running out of file
// descriptors here would also take them from the sanitizers.
TEST_F(DesktopShortcutManagerFactoryTest, SaysSoWhenItCannotTellAndChoosesTheDummyManager) {
    testing::internal::CaptureStdout();
    // The return type is written out because a lambda that only throws would be deduced to return
    // void. The exception must end inside create(): if it escaped, the test would fail before any
    // check.
    const std::shared_ptr<IDesktopShortcutManager> manager = DesktopShortcutManagerFactory::create(
        []() -> Desktop { throw std::runtime_error(pipeFailure); });
    // The output must hold two lines in this order: the reason with the exception's own text, then
    // the usual line for the dummy manager. The first piece is a std::string because character
    // arrays cannot be joined with +.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("DesktopShortcutManagerFactory => Cannot tell which desktop runs: ") +
                  pipeFailure + "\n" + dummyLine);
    // A failed detection still yields a usable object of the dummy type, not a null pointer.
    EXPECT_TRUE(is<DummyShortcutManager>(manager));
}

} // namespace
