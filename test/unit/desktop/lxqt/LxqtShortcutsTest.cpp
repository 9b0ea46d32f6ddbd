/*
 * Checks three readings of LXQt's shortcuts: a shortcut's text into a key chord, one action from
 * the reply gdbus prints, and the action with a given shortcut and description from a print of
 * them all. The prints are plain strings, so no daemon or bus is needed. Reading one action keeps
 * an unreadable print apart from an action that does not exist; the search through all of them
 * gives false for both.
 */
#include "desktop/lxqt/LxqtShortcuts.h"
#include "desktop/lxqt/LxqtPrintedActions.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using korva::platform::Linux::findLxqtActionOf;
using korva::platform::Linux::KeyChord;
using korva::platform::Linux::LxqtPrintedAction;
using korva::platform::Linux::parseLxqtShortcut;
using korva::platform::Linux::readLxqtAction;

namespace {

// Makes one comparison cover the keysym and the four modifiers, and a failure readable. The
// letters come in the fixed order S, C, A, W, where W is Super: Control+Alt+T is "CA+84".
// "nothing" has no plus sign, so it cannot equal a chord.
std::string describe(const std::optional<KeyChord>& parsed) {
    if (!parsed) {
        return "nothing";
    }
    return std::string(parsed->shift ? "S" : "") + (parsed->control ? "C" : "") +
           (parsed->alt ? "A" : "") + (parsed->super ? "W" : "") + "+" +
           std::to_string(parsed->keysym);
}

// Builds the expected text in the form describe() gives, so the modifiers must be passed in its
// order: "CA", not "AC".
std::string chord(const std::string& modifiers, unsigned long keysym) {
    return modifiers + "+" + std::to_string(keysym);
}

TEST(LxqtShortcuts, ReadsTheDaemonsModifierNamesAndXsKeyNames) {
    const struct {
        const char* shortcut;
        std::string chord;
    } cases[] = {
        {"Control+Alt+T", chord("CA", XK_T)},
        {"Shift+Control+F6", chord("SC", XK_F6)},
        // Meta is the Super key to the daemon; it takes no "Super+".
        {"Meta+E", chord("W", XK_E)},
        {"Super+E", "nothing"},
        {"Super_L", chord("", XK_Super_L)},
        {"XF86MonBrightnessUp", chord("", XF86XK_MonBrightnessUp)},
        {"Control+plus", chord("C", XK_plus)},
        {"Level3+a", "nothing"},
        {"control+Alt+T", "nothing"},
        {"", "nothing"},
    };
    // Modifier names are matched with their case, and one unknown name refuses the whole shortcut:
    // Level3+a must not turn into a plain a. The key's name keeps its case too, so T gives XK_T
    // (84), not XK_t (116).
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parseLxqtShortcut(c.shortcut)), c.chord) << c.shortcut;
    }
}

TEST(LxqtShortcuts, TheWatcherReadsAnActionsShortcutDescriptionAndWhetherItIsOnFromGdbusPrint) {
    const struct {
        std::string printed;
        bool reads;
        bool found;
        std::string shortcut;
        std::string description;
        bool enabled;
    } cases[] = {
        {"(true, 'Control+Alt+T', 'QTerminal', true, 'command', 'qterminal')\n", true, true,
         "Control+Alt+T", "QTerminal", true},
        // Switched off, the action keeps its shortcut.
        {"(true, 'Control+Alt+T', 'QTerminal', false, 'command', 'qterminal')\n", true, true,
         "Control+Alt+T", "QTerminal", false},
        // gdbus quotes a string with a quote in it with double quotes: commas and a "true" in it.
        {"(true, 'Print', \"it's, true, \\\"ok\\\"\", false, 'command', 'x')\n", true, true,
         "Print", "it's, true, \"ok\"", false},
        {"(true, 'Print', '\xe2\x98\x80 \xe2\x86\x93', true, 'command', \"it's\")\n", true, true,
         "Print", "\xe2\x98\x80 \xe2\x86\x93", true},
        // No such action.
        {"(false, '', '', false, '', '')\n", true, false, "", "", false},
        {"Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", false, false, "", "",
         false},
        {"(true, 'Control+Alt+T", false, false, "", "", false},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(64);
        LxqtPrintedAction action;
        // Set to true beforehand so that the cases expecting false prove the reader wrote it, even
        // where it fails or finds no action. A state left from an earlier read must not pass for
        // the present one.
        action.enabled = true;
        // The return value tells whether the print could be read, found whether it holds an
        // action. The reply that starts with false reads well and finds none; the error text and
        // the print cut short do not read.
        EXPECT_EQ(readLxqtAction(c.printed, buffer, action), c.reads) << c.printed;
        EXPECT_EQ(action.found, c.found) << c.printed;
        EXPECT_EQ(action.shortcut, c.shortcut) << c.printed;
        EXPECT_EQ(action.description, c.description) << c.printed;
        EXPECT_EQ(action.enabled, c.enabled) << c.printed;
    }
    // Shortcut and description share the buffer: Control+Alt+T takes 13 bytes and QTerminal 9, so
    // either would fit in 16 but the 22 of both do not.
    std::vector<char> tooSmall(16);
    LxqtPrintedAction action;
    EXPECT_FALSE(readLxqtAction(cases[0].printed, tooSmall, action));
}

// A daemon started anew numbers its actions anew: the watcher finds the action it took by its
// shortcut and description, where exactly one action has both.
TEST(LxqtShortcuts, TheWatcherFindsAnActionByItsShortcutAndDescriptionInGdbusPrintOfAllActions) {
    // gdbus puts the type, uint64, before the first id and leaves it off the later ones. The id
    // found is the bare number as text in both forms: "1" and "3".
    const std::string all =
        "({uint64 1: ('Control+Alt+I', 'Web browser', true, 'command', 'xdg-open about:blank'), "
        "3: ('Control+Alt+T', 'QTerminal', false, 'command', 'qterminal'), "
        "4: ('Print', 'screen shot', false, 'command', 'screengrab -f'), "
        "6: ('Shift+Control+F6', \"it's\", true, 'command', 'b -d'), "
        "9: ('XF86MonBrightnessDown', 'dim', true, 'command', 'b -d'), "
        "10: ('XF86MonBrightnessDown', 'dim', false, 'command', 'b -d')},)\n";
    const struct {
        std::string printed;
        std::string shortcut;
        std::string description;
        bool found;
        std::string id;
        bool enabled;
    } cases[] = {
        {all, "Control+Alt+T", "QTerminal", true, "3", false},
        {all, "Shift+Control+F6", "it's", true, "6", true},
        {all, "Control+Alt+I", "Web browser", true, "1", true},
        // The shortcut of one, the description of another.
        {all, "Print", "QTerminal", false, "", false},
        // Two alike: neither is known to be the one.
        {all, "XF86MonBrightnessDown", "dim", false, "", false},
        {"(@a{t(ssbss)} {},)\n", "Print", "screen shot", false, "", false},
        {all.substr(0, 80), "Control+Alt+I", "Web browser", false, "", false},
        {"Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", "Print", "screen shot",
         false, "", false},
    };
    // The print cut at 80 characters ends inside the first action's last string, after its
    // shortcut, description and state. It is refused all the same, as part of a list cannot show
    // whether a second action has the same pair.
    for (const auto& c : cases) {
        std::vector<char> buffer(64);
        LxqtPrintedAction action;
        std::string_view id;
        ASSERT_EQ(findLxqtActionOf(c.printed, c.shortcut, c.description, buffer, action, id),
                  c.found)
            << c.shortcut;
        if (c.found) {
            EXPECT_EQ(id, c.id) << c.shortcut;
            EXPECT_EQ(action.enabled, c.enabled) << c.shortcut;
            EXPECT_EQ(action.shortcut, c.shortcut) << c.shortcut;
        }
    }
}

} // namespace
