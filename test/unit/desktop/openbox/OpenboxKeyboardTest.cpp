#include "desktop/openbox/OpenboxKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using korva::platform::Linux::openboxActions;
using korva::platform::Linux::OpenboxEdit;
using korva::platform::Linux::OpenboxKeybind;
using korva::platform::Linux::OpenboxKeybinds;
using korva::platform::Linux::planOpenboxWrite;

namespace {

// A small settings file with what the scanner must pass over: a declaration, comments (one
// holding a binding), character data with a '<', a chain, a binding without content, and
// bindings outside <keyboard>.
const std::string settings = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- <keybind key="W-x"> in a comment -->
<openbox_config xmlns="http://openbox.org/3.4/rc">
<mouse><keybind key="W-m"><action name="Move"/></keybind></mouse>
<keyboard>
  <chainQuitKey>C-g</chainQuitKey>
  <!-- <keybind key="A-F9"><action name="Close"/></keybind> -->
  <keybind key="A-Tab">
    <action name="NextWindow"/>
  </keybind>
  <keybind key='W-e' chroot="no"><action name="Execute"><command><![CDATA[a <b> --c]]></command></action></keybind>
  <keybind key="C-a">
    <keybind key="b"><action name="Close"/></keybind>
  </keybind>
  <keybind key="W-z"/>
</keyboard>
</openbox_config>
)";

std::vector<std::pair<std::string, std::string>> bindings(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> found;
    OpenboxKeybinds keybinds(text);
    for (OpenboxKeybind keybind; keybinds.next(keybind);) {
        found.emplace_back(std::string(keybind.freed ? "freed " : "") + std::string(keybind.key),
                           std::string(keybind.actions));
    }
    return found;
}

std::string edited(const std::string& text, const std::string& key, const std::string& actions) {
    OpenboxEdit edit;
    if (!planOpenboxWrite(text, key, actions, edit)) {
        return text;
    }
    std::string out(edit.editedSize(text), '\0');
    edit.apply(text, out.data());
    return out;
}

TEST(OpenboxKeyboard, ListsTheBindingsRightInsideKeyboardWithWhatTheyDo) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A-Tab", "<action name=\"NextWindow\"/>"},
        {"W-e", "<action name=\"Execute\"><command><![CDATA[a <b> --c]]></command></action>"},
        {"C-a", "<keybind key=\"b\"><action name=\"Close\"/></keybind>"},
        {"W-z", ""},
    };
    EXPECT_EQ(bindings(settings), expected);
    EXPECT_EQ(openboxActions(settings, "A-Tab"), "<action name=\"NextWindow\"/>");
    EXPECT_EQ(openboxActions(settings, "b"), "");
    EXPECT_EQ(openboxActions(settings, "W-m"), "");
}

TEST(OpenboxKeyboard, AFreedBindingKeepsItsPlaceAndComesBackByteForByte) {
    const std::string freed = edited(settings, "A-Tab", "");
    std::string expected = settings;
    expected.replace(expected.find("<keybind key=\"A-Tab\">"), 21,
                     "<keybind keyWhileUnlocked=\"A-Tab\">");
    EXPECT_EQ(freed, expected);
    EXPECT_EQ(openboxActions(freed, "A-Tab"), "");
    EXPECT_EQ(bindings(freed).front().first, "freed A-Tab");
    // Freeing what is freed changes nothing.
    EXPECT_EQ(edited(freed, "A-Tab", ""), freed);
    EXPECT_EQ(edited(freed, "A-Tab", "<action name=\"NextWindow\"/>"), settings);
    // The attribute in single quotes, beside another.
    const std::string freedE = edited(settings, "W-e", "");
    EXPECT_NE(freedE.find("<keybind keyWhileUnlocked='W-e' chroot=\"no\">"), std::string::npos);
    EXPECT_EQ(edited(freedE, "W-e", std::string(openboxActions(settings, "W-e"))), settings);
}

TEST(OpenboxKeyboard, AKeyGivenOtherActionsOrNoneBeforeGetsThemWhereItIs) {
    const struct {
        const char* what;
        std::string text;
        std::string key;
        std::string actions;
        std::string expected;
    } cases[] = {
        {"an active binding gets the content", settings, "A-Tab", "<action name=\"Close\"/>",
         [] {
             std::string text = settings;
             const size_t begin = text.find("\n    <action name=\"NextWindow\"/>");
             text.replace(begin, text.find("</keybind>", begin) - begin,
                          "<action name=\"Close\"/>");
             return text;
         }()},
        {"a freed binding that did something else stays; a new one goes at the end",
         edited(settings, "A-Tab", ""), "A-Tab", "<action name=\"Close\"/>",
         [] {
             std::string text = edited(settings, "A-Tab", "");
             text.insert(text.find("</keyboard>"),
                         "  <keybind key=\"A-Tab\"><action name=\"Close\"/></keybind>\n");
             return text;
         }()},
        {"a key no binding has", settings, "W-F9", "<action name=\"Close\"/>",
         [] {
             std::string text = settings;
             text.insert(text.find("</keyboard>"),
                         "  <keybind key=\"W-F9\"><action name=\"Close\"/></keybind>\n");
             return text;
         }()},
        {"freeing a key no binding has", settings, "W-F9", "", settings},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edited(c.text, c.key, c.actions), c.expected) << c.what;
    }
}

TEST(OpenboxKeyboard, ATextOpenboxWouldNotReadHasNoBindingsAndTakesNoWrite) {
    const std::string texts[] = {
        "",
        "<openbox_config><keyboard><keybind key=\"A-Tab\"><action name=\"Close\"/>",
        "<other><keyboard><keybind key=\"A-Tab\"/></keyboard></other>",
        "<openbox_config><mouse/></openbox_config>",
    };
    for (const std::string& text : texts) {
        EXPECT_TRUE(bindings(text).empty()) << text;
        OpenboxEdit edit;
        EXPECT_FALSE(planOpenboxWrite(text, "A-Tab", "<action name=\"Close\"/>", edit)) << text;
    }
}

} // namespace
