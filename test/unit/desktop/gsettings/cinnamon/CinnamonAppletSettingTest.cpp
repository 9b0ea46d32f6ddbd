#include "desktop/gsettings/cinnamon/CinnamonAppletSetting.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using korva::platform::Linux::appletKeybindingChords;
using korva::platform::Linux::appletSettingValue;

namespace {

// As Cinnamon writes the menu's file (JSON.stringify with four blanks): the key's name also
// stands in a list of the layout before its own member.
const std::string menuFile = R"({
    "section": {
        "type": "section",
        "keys": [
            "overlay-key",
            "hover-delay"
        ]
    },
    "hover-delay": {
        "type": "spinbutton",
        "description": "Say \"value\": {",
        "value": 0
    },
    "overlay-key": {
        "type": "keybinding",
        "description": "Keyboard shortcut to open and close the menu",
        "default": "Super_L::Super_R",
        "value": "Super_L::Super_R"
    },
    "__md5__": "7b5b9e1f"
})";

std::optional<std::string> valueOf(std::string_view text, std::string_view key) {
    const auto span = appletSettingValue(text, key);
    return span ? std::optional<std::string>(text.substr(span->offset, span->length))
                : std::nullopt;
}

TEST(CinnamonAppletSettingTest, FindsTheLiteralOfTheKeysOwnValue) {
    EXPECT_EQ(valueOf(menuFile, "overlay-key"), "\"Super_L::Super_R\"");
    EXPECT_EQ(valueOf(R"({"overlay-key": {"value": "a\"b::"}})", "overlay-key"), R"("a\"b::")");
    // No such key, a value that is no string, a file that is no JSON object.
    EXPECT_EQ(valueOf(menuFile, "menu-label"), std::nullopt);
    EXPECT_EQ(valueOf(menuFile, "hover-delay"), std::nullopt);
    EXPECT_EQ(valueOf("[]", "overlay-key"), std::nullopt);
    EXPECT_EQ(valueOf(R"({"overlay-key": {"value": "unterminated})", "overlay-key"), std::nullopt);
}

TEST(CinnamonAppletSettingTest, ReadsCinnamonsTwoAcceleratorsOfAKeybinding) {
    const struct {
        const char* literal;
        std::vector<unsigned long> keysyms;
    } cases[] = {
        {"\"Super_L::Super_R\"", {XK_Super_L, XK_Super_R}},
        {"\"<Super>d::\"", {XK_d}},
        {"\"::\"", {}},
        {"\"\"", {}},
        {"Super_L", {}},
    };
    for (const auto& [literal, keysyms] : cases) {
        std::vector<unsigned long> found;
        for (const auto& chord : appletKeybindingChords(literal)) {
            found.push_back(chord.keysym);
        }
        EXPECT_EQ(found, keysyms) << literal;
    }
}

} // namespace
