/*
 * Holds parseStringList and printStringList to the text form gsettings uses for a list of strings.
 * Parsing is checked against a fixed table, printing by a round trip through the parser. The last
 * test stores printed text in a real key and compares it with what gsettings reports, which the
 * round trip cannot show, since both functions might share one mistake.
 */
#include "desktop/GVariantStringList.h"

#include "desktop/GnomeShortcutSettingsController.h"
#include "support/HermeticGSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using korva::platform::Linux::GnomeShortcutSettingsController;
using korva::platform::Linux::parseStringList;
using korva::platform::Linux::printStringList;
using korva::test::HermeticGSettings;
using Strings = std::vector<std::string>;

namespace {

TEST(GVariantStringList, ReadsListsOfStringsAsGsettingsPrintsThem) {
    // An empty list and a failed parse are different results: "[]" gives a list without strings,
    // while the empty text gives nullopt.
    const struct {
        std::string text;
        std::optional<Strings> strings;
    } cases[] = {
        {"@as []", Strings{}},
        {"[]", Strings{}},
        {"['<Super>a']", Strings{"<Super>a"}},
        {"['<Super>v', '<Super>m']", Strings{"<Super>v", "<Super>m"}},
        {"['', '<Super>F1']", Strings{"", "<Super>F1"}},
        {R"(["it's"])", Strings{"it's"}},
        {R"(['back\\slash', 'quo\'te', 'new\nline'])",
         Strings{"back\\slash", "quo'te", "new\nline"}},
        // Not a list of strings, or not one this parser can be sure of.
        {"'Super_L'", std::nullopt},
        {"uint32 30", std::nullopt},
        {"['a'", std::nullopt},
        {"['a'] x", std::nullopt},
        {"['a' 'b']", std::nullopt},
        {R"(['\u00e9'])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseStringList(c.text), c.strings) << c.text;
    }
}

// Shared by the two printing tests. The entries vary the quoting: it's contains a single quote,
// the text with both kinds of quote needs an escape, and the empty list has no element to show its
// type.
const Strings oddLists[] = {
    {},
    {"<Super>a"},
    {"<Shift><Super>Tab", "<Alt>F6", ""},
    {"it's"},
    {"say \"hi\"", "both ' and \""},
    {"back\\slash", "tab\there", "new\nline", "$(id) `id`"},
};

TEST(GVariantStringList, PrintsWhatItReadsBack) {
    for (const Strings& strings : oddLists) {
        EXPECT_EQ(parseStringList(printStringList(strings)), strings) << printStringList(strings);
    }
}

using GVariantStringListOnGsettingsTest = HermeticGSettings;

// The lock recognises its own writes by this text, so it must be gsettings' own.
TEST_F(GVariantStringListOnGsettingsTest, PrintsExactlyWhatGsettingsPrints) {
    const std::string schema = "org.gnome.desktop.wm.keybindings";
    GnomeShortcutSettingsController settings;
    for (const Strings& strings : oddLists) {
        const std::string printed = printStringList(strings);
        settings.setKeyboardShortcutBinding(schema, "minimize", printed);
        EXPECT_EQ(gsettingsGet(schema, "minimize"), printed);
    }
}

} // namespace
