/*
 * Checks parseStringList from the gsettings folder's header against a table of texts: lists of
 * strings in the forms gsettings prints, and texts it must refuse.
 */
#include "desktop/gsettings/GVariantStringList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using korva::platform::Linux::parseStringList;
using Strings = std::vector<std::string>;

namespace {

TEST(GVariantStringList, ReadsListsOfStringsAsGsettingsPrintsThem) {
    // Refusal is nullopt, never a partial list: "['a'] x" starts with a complete list, but the
    // text after it makes the whole result nullopt. An empty list is a success and gives a vector
    // without elements.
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

} // namespace
