#include "desktop/openbox/OpenboxKey.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using korva::platform::Linux::KeyChord;
using korva::platform::Linux::parseOpenboxKey;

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

TEST(OpenboxKey, ReadsOpenboxsLettersAndNamesOfModifiersAndXsKeyNames) {
    const struct {
        const char* key;
        std::string chord;
    } cases[] = {
        {"A-Tab", chord("A", XK_Tab)},
        {"A-S-Tab", chord("SA", XK_Tab)},
        {"C-A-Left", chord("CA", XK_Left)},
        {"W-S-Right", chord("SW", XK_Right)},
        {"W-d", chord("W", XK_d)},
        {"Print", chord("", XK_Print)},
        {"Super_L", chord("", XK_Super_L)},
        // Openbox reads modifiers without regard to case, and by their names too; X's key
        // names have case.
        {"a-Tab", chord("A", XK_Tab)},
        {"A-tab", "nothing"},
        {"Control-Alt-Delete", chord("CA", XK_Delete)},
        {"Mod1-F4", chord("A", XK_F4)},
        {"Mod4-e", chord("W", XK_e)},
        {"shift-super-Up", chord("SW", XK_Up)},
        // The key '-' itself, after a modifier.
        {"C-minus", chord("C", XK_minus)},
        // A chain: Openbox grabs its first key alone.
        {"C-a b", chord("C", XK_a)},
        {"  W-F1", chord("W", XK_F1)},
        // No binding can be these.
        {"H-a", "nothing"},
        {"M-a", "nothing"},
        {"Mod3-a", "nothing"},
        {"A-NoSuchKey", "nothing"},
        {"", "nothing"},
        {" ", "nothing"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(parseOpenboxKey(c.key)), c.chord) << c.key;
    }
}

} // namespace
