/*
 * Checks the lookup of LXQt's saved shortcuts in INI text held in memory. A section's name is the
 * percent-encoded shortcut, a dot and the id, and its Comment and Enabled lines describe the
 * action. One lookup goes by id, the other by shortcut and description for when the ids have
 * changed; both give the decoded shortcut, and the offset and length at which the Enabled value
 * stands in the text. The comparison of a saved Comment with a plain description is also tested by
 * itself.
 */
#include "desktop/lxqt/LxqtSavedActions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using korva::platform::Linux::findLxqtSavedAction;
using korva::platform::Linux::findLxqtSavedActionOf;
using korva::platform::Linux::LxqtSavedAction;
using korva::platform::Linux::lxqtSavedCommentIs;

namespace {

// As lxqt-globalkeysd 1.2 saves it: its ids are the running daemon's, not the stock file's.
constexpr std::string_view saved = "[General]\n"
                                   "MultipleActionsBehaviour=first\n"
                                   "\n"
                                   "[Control%2BAlt%2BE.1]\n"
                                   "Comment=Pcmanfm\n"
                                   "Enabled=false\n"
                                   "Exec=pcmanfm-qt\n"
                                   "\n"
                                   "[Control%2BAlt%2BT.4]\n"
                                   "Comment=QTerminal\n"
                                   "Enabled=true\n"
                                   "Exec=qterminal\n"
                                   "\n"
                                   "[Super_L.12]\n"
                                   "Comment=menu\n"
                                   "Exec=lxqt-panel\n"
                                   "\n"
                                   "[Control%2BAlt%2BL.2]\n"
                                   "Enabled=maybe\n";

// Id 4 matches [Control%2BAlt%2BT.4]: the id follows the last dot, and each %2B before it becomes
// +, which gives Control+Alt+T. An id that is not there, a section without Enabled and an Enabled
// that is neither true nor false give the same false, so a caller cannot tell them apart.
TEST(LxqtSavedActions, FindsAnActionBySectionIdWithItsDecodedShortcutAndItsEnabledValue) {
    const struct {
        const char* id;
        bool found;
        const char* shortcut;
        bool enabled;
        const char* value;
    } cases[] = {
        {"1", true, "Control+Alt+E", false, "false"},
        {"4", true, "Control+Alt+T", true, "true"},
        // The next section's Enabled is not this one's.
        {"12", false, "", false, ""},
        // Neither true nor false: not a value the lock left.
        {"2", false, "", false, ""},
        {"3", false, "", false, ""},
        // An id is the whole part after the last dot.
        {"", false, "", false, ""},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(64);
        LxqtSavedAction action;
        // A mismatch ends the test here, as the fields compared below have no meaning after a
        // lookup that failed.
        ASSERT_EQ(findLxqtSavedAction(saved, c.id, buffer.data(), buffer.size(), action), c.found)
            << c.id;
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(action.shortcut, c.shortcut) << c.id;
        EXPECT_EQ(action.enabled, c.enabled) << c.id;
        // valueAt counts from the start of the whole text, not of the section, so this has to give
        // exactly the word after "Enabled=".
        EXPECT_EQ(saved.substr(action.valueAt, action.valueLength), c.value) << c.id;
    }
}

TEST(LxqtSavedActions, RefusesAShortcutLongerThanItsBuffer) {
    // Control+Alt+T needs 13 bytes once decoded. The lookup fails rather than give a shortened
    // name, which could pass for another shortcut.
    std::vector<char> buffer(5);
    LxqtSavedAction action;
    EXPECT_FALSE(findLxqtSavedAction(saved, "4", buffer.data(), buffer.size(), action));
}

// As the daemon saves what it renumbered at its start: the id of an earlier session names
// another action, and the one taken is found by its shortcut and its Comment.
TEST(LxqtSavedActions, FindsAnActionByItsShortcutAndDescriptionWhereExactlyOneHasBoth) {
    // Control+Alt+T has id 3 here and 4 in the text above. The Comments stand as the file encodes
    // them: the doubled backslashes are C++ escapes, so the text itself holds \x2600, and the
    // quoted Comment holds \" around its inner word.
    constexpr std::string_view renumbered = "[General]\n"
                                            "MultipleActionsBehaviour=first\n"
                                            "\n"
                                            "[Control%2BAlt%2BT.3]\n"
                                            "Comment=QTerminal\n"
                                            "Enabled=false\n"
                                            "\n"
                                            "[Print.4]\n"
                                            "Comment=\"it's, a \\\"shot\\\"\"\n"
                                            "Enabled=false\n"
                                            "\n"
                                            "[Shift%2BControl%2BF6.6]\n"
                                            "Comment=\\x2600 \\x2193\n"
                                            "Enabled=true\n"
                                            "\n"
                                            "[XF86Display.8]\n"
                                            "Comment=twice\n"
                                            "Enabled=false\n"
                                            "\n"
                                            "[XF86Display.9]\n"
                                            "Comment=twice\n"
                                            "Enabled=false\n";
    const struct {
        const char* shortcut;
        const char* description;
        bool found;
        const char* value;
    } cases[] = {
        {"Control+Alt+T", "QTerminal", true, "false"},
        {"Print", "it's, a \"shot\"", true, "false"},
        {"Shift+Control+F6", "\xe2\x98\x80 \xe2\x86\x93", true, "true"},
        {"Print", "QTerminal", false, ""},
        {"Control+Alt+T", "QTerminal2", false, ""},
        // Two alike: neither is known to be the one.
        {"XF86Display", "twice", false, ""},
    };
    // Both parts must match within one section: Print and QTerminal are each present, but in
    // different ones. QTerminal2 shows that a Comment which is merely the beginning of the
    // description is no match.
    for (const auto& c : cases) {
        std::vector<char> buffer(64);
        LxqtSavedAction action;
        ASSERT_EQ(findLxqtSavedActionOf(renumbered, c.shortcut, c.description, buffer.data(),
                                        buffer.size(), action),
                  c.found)
            << c.shortcut << " " << c.description;
        if (c.found) {
            EXPECT_EQ(action.shortcut, c.shortcut);
            EXPECT_EQ(renumbered.substr(action.valueAt, action.valueLength), c.value) << c.shortcut;
        }
    }
}

// The saved form is compared by its decoded value, and both sides must end together: QTerm and
// QTerminal differ whichever of them is the saved one. \x2600 is one character, the bytes e2 98 80
// in UTF-8. The halves d83d and de00 make 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, four bytes in
// UTF-8; converting each half by itself would give a different string.
TEST(LxqtSavedActions, ReadsACommentAsQSettingsWritesAString) {
    const struct {
        const char* saved;
        const char* description;
        bool is;
    } cases[] = {
        {"QTerminal", "QTerminal", true},
        {"QTerminal", "QTerm", false},
        {"QTerm", "QTerminal", false},
        {"\\x2600 \\x2193", "\xe2\x98\x80 \xe2\x86\x93", true},
        // A pair of UTF-16 halves: one character.
        {"\\xd83d\\xde00", "\xf0\x9f\x98\x80", true},
        {"\"a, b\"", "a, b", true},
        // Unquoted, a comma makes a list.
        {"a, b", "a, b", false},
        {"tab\\there", "tab\there", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lxqtSavedCommentIs(c.saved, c.description), c.is) << c.saved;
    }
}

} // namespace
