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

TEST(LxqtShortcuts, TheWatcherReadsAnActionAsTheLockDoesFromGdbusPrint) {
    const struct {
        std::string printed;
        bool reads;
        std::string value;
    } cases[] = {
        {"(true, 'Control+Alt+T', 'QTerminal', true, 'command', 'qterminal')\n", true,
         "Control+Alt+T"},
        {"(true, 'Control+Alt+T', 'QTerminal', false, 'command', 'qterminal')\n", true, ""},
        // A description with quotes, commas and a "true" in it.
        {"(true, 'Print', 'it\\'s, true, ok', false, 'command', 'x')\n", true, ""},
        {"(true, 'Print', 'it\\'s, false', true, 'command', 'x')\n", true, "Print"},
        // No such action.
        {"(false, '', '', false, '', '')\n", true, ""},
        {"Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", false, ""},
        {"(true, 'Control+Alt+T", false, ""},
    };
    for (const auto& c : cases) {
        std::vector<char> current(64);
        size_t length = 0;
        EXPECT_EQ(readLxqtAction(c.printed, current, length), c.reads) << c.printed;
        if (c.reads) {
            EXPECT_EQ(std::string(current.data(), length), c.value) << c.printed;
        }
    }
    std::vector<char> tooSmall(4);
    size_t length = 0;
    EXPECT_FALSE(readLxqtAction(cases[0].printed, tooSmall, length));
}

} // namespace
