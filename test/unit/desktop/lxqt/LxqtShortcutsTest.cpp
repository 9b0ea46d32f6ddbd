#include "desktop/lxqt/LxqtShortcuts.h"
#include "desktop/lxqt/PreparedLxqtRestore.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using korva::platform::Linux::KeyChord;
using korva::platform::Linux::parseLxqtShortcut;
using korva::platform::Linux::readLxqtAction;

namespace {

std::string describe(const std::optional<KeyChord>& parsed) {
    if (!parsed) {
        return "nothing";
    }
    return std::string(parsed->shift ? "S" : "") + (parsed->control ? "C" : "") +
           (parsed->alt ? "A" : "") + (parsed->super ? "W" : "") + "+" +
           std::to_string(parsed->keysym);
}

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
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parseLxqtShortcut(c.shortcut)), c.chord) << c.shortcut;
    }
}

TEST(LxqtShortcuts, TheWatcherReadsAnActionsShortcutAndWhetherItIsOnFromGdbusPrint) {
    const struct {
        std::string printed;
        bool reads;
        std::string shortcut;
        bool enabled;
    } cases[] = {
        {"(true, 'Control+Alt+T', 'QTerminal', true, 'command', 'qterminal')\n", true,
         "Control+Alt+T", true},
        // Switched off, the action keeps its shortcut.
        {"(true, 'Control+Alt+T', 'QTerminal', false, 'command', 'qterminal')\n", true,
         "Control+Alt+T", false},
        // A description with quotes, commas and a "true" in it.
        {"(true, 'Print', 'it\\'s, true, ok', false, 'command', 'x')\n", true, "Print", false},
        {"(true, 'Print', 'it\\'s, false', true, 'command', 'x')\n", true, "Print", true},
        // No such action.
        {"(false, '', '', false, '', '')\n", true, "", false},
        {"Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", false, "", false},
        {"(true, 'Control+Alt+T", false, "", false},
    };
    for (const auto& c : cases) {
        std::vector<char> shortcut(64);
        size_t length = 0;
        bool enabled = true;
        EXPECT_EQ(readLxqtAction(c.printed, shortcut, length, enabled), c.reads) << c.printed;
        if (c.reads) {
            EXPECT_EQ(std::string(shortcut.data(), length), c.shortcut) << c.printed;
            EXPECT_EQ(enabled, c.enabled) << c.printed;
        }
    }
    std::vector<char> tooSmall(4);
    size_t length = 0;
    bool enabled = false;
    EXPECT_FALSE(readLxqtAction(cases[0].printed, tooSmall, length, enabled));
}

} // namespace
