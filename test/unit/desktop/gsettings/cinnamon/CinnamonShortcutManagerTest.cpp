#include "desktop/gsettings/cinnamon/CinnamonShortcutManager.h"

#include "fakes/RecordingGuardian.h"
#include "fakes/RecordingSettingsController.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using korva::platform::Linux::CinnamonShortcutManager;
using korva::platform::Linux::KeyChord;
using korva::test::RecordingGuardian;
using korva::test::RecordingSettingsController;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt name shows.
const std::string wm = "org.cinnamon.desktop.keybindings.wm";
const std::string keybindings = "org.cinnamon.desktop.keybindings";
const std::string custom = "org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/"
                           "desktop/keybindings/custom-keybindings/";
const std::string menu = "menu@cinnamon.org overlay-key";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// Two custom shortcuts that custom-list names, one it does not, and two instances of the menu,
// one of them with its keybinding off already.
Store cinnamonDesktop() {
    return {
        {wm, {{"switch-windows", "['<Alt>Tab']"}, {"show-desktop", "['<Super>d']"}}},
        {keybindings,
         {{"custom-list", "['custom0', '__dummy__', 'custom1']"},
          {"looking-glass-keybinding", "['<Super>l']"}}},
        {custom + "custom0/", {{"binding", "['<Super>j', '<Super>m']"}, {"command", "'xterm'"}}},
        {custom + "custom1/", {{"binding", "['<Super>k']"}, {"command", "'xterm'"}}},
        {custom + "custom2/", {{"binding", "['<Super>j']"}, {"command", "'xterm'"}}},
        {menu, {{"0", "\"Super_L::Super_R\""}, {"7", "\"::\""}}},
    };
}

const KeyChord superJ{XK_j, false, false, false, true};

class CinnamonShortcutManagerTest : public testing::Test {
protected:
    CinnamonShortcutManagerTest() { settings->values = cinnamonDesktop(); }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();
    std::shared_ptr<RecordingGuardian> guardian = std::make_shared<RecordingGuardian>();
};

// Cinnamon reads its custom shortcuts again only when custom-list changes: a custom shortcut
// on a bound combination leaves the list (its own setting is not written), and the menu's
// Super is off in every instance, whatever is bound.
TEST_F(CinnamonShortcutManagerTest, TakesCustomShortcutsOffTheListAndSwitchesTheMenuKeyOff) {
    CinnamonShortcutManager manager(settings, guardian);
    manager.disableKeyboardShortcuts();
    const std::vector<KeyChord> freed = manager.disableShortcutsOn({superJ});
    Store off = cinnamonDesktop();
    off[wm]["switch-windows"] = "@as []";
    off[keybindings]["custom-list"] = "['__dummy__', 'custom1']";
    off[menu]["0"] = "\"::\"";
    EXPECT_EQ(settings->values, off);
    std::multiset<unsigned long> keysyms;
    for (const KeyChord& chord : freed) {
        keysyms.insert(chord.keysym);
    }
    // Both of the menu's keys, Alt+Tab, and Super+J.
    EXPECT_EQ(keysyms, (std::multiset<unsigned long>{XK_Super_L, XK_Super_R, XK_Tab, XK_j}));

    settings->values[keybindings]["custom-list"] = "['__dummy__', 'custom1', 'custom3']";
    manager.enableKeyboardShortcuts();
    Store back = cinnamonDesktop();
    back[keybindings]["custom-list"] = "['custom0', '__dummy__', 'custom1', 'custom3']";
    EXPECT_EQ(settings->values, back);
    EXPECT_TRUE(guardian->guarded.empty());
}

// What the user gives the menu while locked stays.
TEST_F(CinnamonShortcutManagerTest, UnlockLeavesAMenuKeyTheUserSetWhileLocked) {
    CinnamonShortcutManager manager(settings, guardian);
    manager.disableKeyboardShortcuts();
    settings->values[menu]["0"] = "\"<Super>z::\"";
    manager.enableKeyboardShortcuts();
    Store expected = cinnamonDesktop();
    expected[menu]["0"] = "\"<Super>z::\"";
    EXPECT_EQ(settings->values, expected);
}

} // namespace
