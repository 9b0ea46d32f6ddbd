#include "desktop/gsettings/MateShortcutManager.h"

#include "fakes/RecordingGuardian.h"
#include "fakes/RecordingSettingsController.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using korva::platform::Linux::KeyChord;
using korva::platform::Linux::MateShortcutManager;
using korva::test::RecordingGuardian;
using korva::test::RecordingSettingsController;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt schema name shows.
const std::string global = "org.mate.Marco.global-keybindings";
const std::string window = "org.mate.Marco.window-keybindings";
const std::string media = "org.mate.SettingsDaemon.plugins.media-keys";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// MATE's shortcuts hold one accelerator each, as strings; some are off already.
Store mateDesktop() {
    return {
        {global,
         {{"switch-windows", "'<Alt>Tab'"},
          {"switch-windows-backward", "'disabled'"},
          {"cycle-windows", "'<Alt>Escape'"},
          {"panel-main-menu", "'<Alt>F1'"},
          {"show-desktop", "'<Control><Alt>d'"}}},
        {window, {{"toggle-maximized", "'<Alt>F10'"}, {"close", "'<Alt>F4'"}}},
        {media, {{"screensaver", "'<Control><Alt>l'"}, {"help", "''"}}},
    };
}

const KeyChord altF10{XK_F10, false, false, true, false};
const KeyChord ctrlAltL{XK_l, false, true, true, false};

class MateShortcutManagerTest : public testing::Test {
protected:
    MateShortcutManagerTest() { settings->values = mateDesktop(); }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();
    std::shared_ptr<RecordingGuardian> guardian = std::make_shared<RecordingGuardian>();
};

TEST_F(MateShortcutManagerTest, SwitchesOffSwitchingTheMenuKeyAndEveryShortcutOnABoundCombination) {
    MateShortcutManager manager(settings, guardian);
    manager.disableKeyboardShortcuts();
    manager.disableShortcutsOn({altF10, ctrlAltL});
    Store off = mateDesktop();
    off[global]["switch-windows"] = "'disabled'";
    off[global]["cycle-windows"] = "'disabled'";
    off[global]["panel-main-menu"] = "'disabled'";
    off[window]["toggle-maximized"] = "'disabled'";
    off[media]["screensaver"] = "''";
    EXPECT_EQ(settings->values, off);
    EXPECT_EQ(guardian->guarded.size(), 5u) << "what was off already is not recorded";

    manager.enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, mateDesktop());
    EXPECT_TRUE(guardian->guarded.empty());
}

// The engine waits for the desktop to let go of these.
TEST_F(MateShortcutManagerTest, TellsTheCombinationsOfTheShortcutsItHasJustSwitchedOff) {
    const KeyChord altTab{XK_Tab, false, false, true, false};
    const KeyChord superE{XK_e, false, false, false, true};
    const auto keysyms = [](const std::vector<KeyChord>& chords) {
        std::multiset<unsigned long> found;
        for (const KeyChord& chord : chords) {
            found.insert(chord.keysym);
        }
        return found;
    };
    MateShortcutManager manager(settings, guardian);
    manager.disableKeyboardShortcuts();
    // Alt+Tab, Alt+Escape and Alt+F1 always; Super+E is no shortcut of MATE's.
    EXPECT_EQ(keysyms(manager.disableShortcutsOn({altTab, superE, ctrlAltL})),
              (std::multiset<unsigned long>{XK_Tab, XK_Escape, XK_F1, XK_l}));
    // What was freed before has been let go of meanwhile.
    EXPECT_EQ(keysyms(manager.disableShortcutsOn({altTab, ctrlAltL, altF10})),
              (std::multiset<unsigned long>{XK_F10}));
}

TEST_F(MateShortcutManagerTest, UnlockLeavesWhatTheUserSetWhileLocked) {
    MateShortcutManager manager(settings, guardian);
    manager.disableKeyboardShortcuts();
    manager.disableShortcutsOn({altF10});
    settings->values[global]["switch-windows"] = "'<Super>Tab'";
    settings->values[window]["toggle-maximized"] = "'<Super>Up'";
    manager.enableKeyboardShortcuts();
    Store expected = mateDesktop();
    expected[global]["switch-windows"] = "'<Super>Tab'";
    expected[window]["toggle-maximized"] = "'<Super>Up'";
    EXPECT_EQ(settings->values, expected);
}

} // namespace
