#include "desktop/DesktopShortcutManagerFactory.h"

#include "desktop/DummyShortcutManager.h"
#include "desktop/GnomeShortcutManager.h"
#include "support/HermeticGSettings.h"
#include "support/NamedProcess.h"
#include "support/ResourceLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using korva::platform::Linux::DesktopShortcutManagerFactory;
using korva::platform::Linux::DummyShortcutManager;
using korva::platform::Linux::GnomeShortcutManager;
using korva::platform::Linux::IDesktopShortcutManager;
using korva::test::anyProcessNamed;
using korva::test::GnomeShellProcessLock;
using korva::test::HermeticGSettings;
using korva::test::NamedProcess;
using korva::test::withoutNewFileDescriptors;

namespace {

constexpr char gnomeLine[] = "DesktopShortcutManagerFactory => Created GNOME shortcut manager\n";
constexpr char dummyLine[] = "DesktopShortcutManagerFactory => Created dummy shortcut manager\n";

// The GNOME manager talks to gsettings, so the settings are the fixture's own.
class DesktopShortcutManagerFactoryTest : public HermeticGSettings {
protected:
    GnomeShellProcessLock lock;

    void SetUp() override {
        if (anyProcessNamed("gnome-shell")) {
            GTEST_SKIP() << "A GNOME Shell runs on this machine: no process can show its absence";
        }
        HermeticGSettings::SetUp();
    }

    template <typename Manager> static bool is(const std::shared_ptr<IDesktopShortcutManager>& m) {
        return std::dynamic_pointer_cast<Manager>(m) != nullptr;
    }
};

TEST_F(DesktopShortcutManagerFactoryTest, ChoosesGNOMEsManagerOnlyWhileAGnomeShellRuns) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(is<DummyShortcutManager>(DesktopShortcutManagerFactory::create()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dummyLine);

    NamedProcess shell("gnome-shell");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(is<GnomeShortcutManager>(DesktopShortcutManagerFactory::create()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), gnomeLine);
}

TEST_F(DesktopShortcutManagerFactoryTest, SaysSoWhenItCannotTellAndChoosesTheDummyManager) {
    NamedProcess shell("gnome-shell");
    std::shared_ptr<IDesktopShortcutManager> manager;
    testing::internal::CaptureStdout();
    withoutNewFileDescriptors([&] { manager = DesktopShortcutManagerFactory::create(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("DesktopShortcutManagerFactory => Cannot tell whether GNOME runs: "
                          "ProcessLauncher => Failed to execute command. Could not open pipe!\n") +
                  dummyLine);
    EXPECT_TRUE(is<DummyShortcutManager>(manager));
}

} // namespace
