#include "desktop/xfce/XfceShortcutManager.h"

#include "support/LockedManagerFixture.h"

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::KeyChord;
using korva::platform::Linux::XfceShortcutManager;
using korva::test::RecordingSettingsController;
using testing::UnorderedElementsAreArray;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt folder shows.
const std::string wm = "/xfwm4/custom";
const std::string commands = "/commands/custom";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// Some of Xfce's stock shortcuts, and one of the user's on Super+Tab.
Store stockDesktop() {
    return {
        {wm,
         {{"<Alt>Tab", "cycle_windows_key"},
          {"<Alt><Shift>Tab", "cycle_reverse_windows_key"},
          {"<Super>Tab", "switch_window_key"},
          {"<Alt>F4", "close_window_key"},
          {"<Primary>F1", "workspace_1_key"}}},
        {commands,
         {{"<Alt>F1", "xfce4-popup-applicationsmenu"},
          {"<Primary><Alt>t", "exo-open --launch TerminalEmulator"},
          {"<Primary><Alt>l", "xflock4"},
          {"<Super>e", "thunar"}}},
    };
}

const KeyChord ctrlAltT{XK_t, false, true, true, false};
const KeyChord superE{XK_e, false, false, false, true};

class XfceShortcutManagerTest : public korva::test::LockedManagerFixture<XfceShortcutManager> {
protected:
    XfceShortcutManagerTest() {
        settings->values = stockDesktop();
        settings->removesEmpty = true;
    }
};

TEST_F(XfceShortcutManagerTest,
       LockRemovesWindowCyclingTheMenuKeyAndBoundShortcutsAndUnlockWritesThemBack) {
    auto made = locked({ctrlAltT, superE});
    EXPECT_EQ(settings->values,
              (Store{
                  {wm, {{"<Alt>F4", "close_window_key"}, {"<Primary>F1", "workspace_1_key"}}},
                  {commands, {{"<Primary><Alt>l", "xflock4"}}},
              }));
    // What the watcher restores should the process die: each removed key, off while not there.
    std::vector<std::string> guarded;
    for (const GuardedSetting& setting : guardian->guarded) {
        EXPECT_FALSE(setting.isList);
        EXPECT_EQ(setting.lockedValue, "");
        EXPECT_EQ(setting.restoredValue, stockDesktop().at(setting.schema).at(setting.key));
        guarded.push_back(setting.schema + "/" + setting.key);
    }
    EXPECT_THAT(guarded,
                UnorderedElementsAreArray({wm + "/<Alt>Tab", wm + "/<Alt><Shift>Tab",
                                           wm + "/<Super>Tab", commands + "/<Alt>F1",
                                           commands + "/<Primary><Alt>t", commands + "/<Super>e"}));
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, stockDesktop());
}

TEST_F(XfceShortcutManagerTest, AKeyTheUserGaveAnotherActionWhileLockedKeepsIt) {
    auto made = locked({ctrlAltT});
    settings->values[wm]["<Alt>Tab"] = "close_window_key";
    settings->values[commands]["<Primary><Alt>t"] = "xterm";
    made->enableKeyboardShortcuts();
    Store expected = stockDesktop();
    expected[wm]["<Alt>Tab"] = "close_window_key";
    expected[commands]["<Primary><Alt>t"] = "xterm";
    EXPECT_EQ(settings->values, expected);
}

} // namespace
