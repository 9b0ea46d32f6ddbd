/*
 * Checks the manager for MATE's shortcuts on an in-memory settings store with a recording
 * guardian, through the cycle of locking, freeing bound combinations and unlocking. Each shortcut
 * here is a single string, so it is switched off and given back whole, with no list entries to
 * merge. The tests also cover the combinations that a bind returns, what a user changes while
 * locked, and custom shortcuts kept in folders of their own.
 */
#include "desktop/gsettings/mate/MateShortcutManager.h"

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

// The flags go by position: the second is Control, the third Alt and the fourth Super, as ctrlAltL
// and the Super chords below show.
const KeyChord altF10{XK_F10, false, false, true, false};
const KeyChord ctrlAltL{XK_l, false, true, true, false};

// Every test gets a new store and a new guardian, so what one test guards or changes cannot reach
// another.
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
    // Off is spelt differently here: the media-keys schema takes an empty string where Marco's
    // keybindings take 'disabled'. Writing the wrong one would make this comparison fail.
    off[media]["screensaver"] = "''";
    EXPECT_EQ(settings->values, off);
    // Three from the lock (switch-windows, cycle-windows and panel-main-menu) and two from the
    // bind. switch-windows-backward was 'disabled' from the start and must not be counted.
    EXPECT_EQ(guardian->guarded.size(), 5u) << "what was off already is not recorded";

    manager.enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, mateDesktop());
    EXPECT_TRUE(guardian->guarded.empty());
}

// The engine waits for the desktop to let go of these.
TEST_F(MateShortcutManagerTest, TellsTheCombinationsOfTheShortcutsItHasJustSwitchedOff) {
    const KeyChord altTab{XK_Tab, false, false, true, false};
    const KeyChord superE{XK_e, false, false, false, true};
    // A multiset ignores the order but keeps duplicates, so a combination returned twice would be
    // noticed. The modifiers are not compared.
    const auto keysyms = [](const std::vector<KeyChord>& chords) {
        std::multiset<unsigned long> found;
        for (const KeyChord& chord : chords) {
            found.insert(chord.keysym);
        }
        return found;
    };
    MateShortcutManager manager(settings, guardian);
    // The lock returns nothing that is used here; the combinations it switched off come out with
    // the first bind after it.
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
    // Neither value is the 'disabled' that the lock wrote, which is how the unlock can tell that
    // the user has set something new.
    settings->values[global]["switch-windows"] = "'<Super>Tab'";
    settings->values[window]["toggle-maximized"] = "'<Super>Up'";
    manager.enableKeyboardShortcuts();
    Store expected = mateDesktop();
    expected[global]["switch-windows"] = "'<Super>Tab'";
    expected[window]["toggle-maximized"] = "'<Super>Up'";
    EXPECT_EQ(settings->values, expected);
}

// The Control Center's custom shortcuts, one folder of dconf each: only the binding is a
// shortcut (a name such as "j" is none), freed and given back as any other.
TEST_F(MateShortcutManagerTest, FreesTheCustomShortcutsOnABoundCombination) {
    // A custom shortcut is addressed as schema, colon and path, so each folder counts as a schema
    // of its own in the store.
    const std::string folder = "org.mate.control-center.keybinding:/org/mate/desktop/keybindings/";
    Store desktop = mateDesktop();
    desktop[folder + "custom0/"] = {
        {"binding", "'<Mod4>j'"}, {"action", "'xterm'"}, {"name", "'j'"}};
    desktop[folder + "custom1/"] = {
        {"binding", "'<Mod4>k'"}, {"action", "'xterm'"}, {"name", "'k'"}};
    // Deeper down: no custom shortcut of the Control Center's.
    desktop[folder + "custom0/deeper/"] = {{"binding", "'<Mod4>j'"}};
    settings->values = desktop;
    const KeyChord superJ{XK_j, false, false, false, true};
    // Plain J is bound as well to tempt the manager with the name 'j', which reads like an
    // accelerator. Super+J has to match although the binding spells the modifier <Mod4>.
    const KeyChord j{XK_j, false, false, false, false};
    MateShortcutManager manager(settings, guardian);
    // Called without a lock before it, so the switching shortcuts stay on and custom0's binding is
    // the one change expected.
    const std::vector<KeyChord> freed = manager.disableShortcutsOn({superJ, j});
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed.front().keysym, static_cast<unsigned long>(XK_j));
    Store off = desktop;
    off[folder + "custom0/"]["binding"] = "'disabled'";
    EXPECT_EQ(settings->values, off);
    ASSERT_EQ(guardian->guarded.size(), 1u);
    EXPECT_EQ(guardian->guarded.front().schema, folder + "custom0/");

    // custom1 was never freed, so the unlock must leave the user's new binding alone while it
    // gives custom0 its own back.
    settings->values[folder + "custom1/"]["binding"] = "'<Mod4>l'";
    manager.enableKeyboardShortcuts();
    desktop[folder + "custom1/"]["binding"] = "'<Mod4>l'";
    EXPECT_EQ(settings->values, desktop);
}

} // namespace
