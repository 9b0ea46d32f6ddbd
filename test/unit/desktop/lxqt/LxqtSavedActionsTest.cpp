#include "desktop/lxqt/LxqtSavedActions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using korva::platform::Linux::findLxqtSavedAction;
using korva::platform::Linux::LxqtSavedAction;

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
        ASSERT_EQ(findLxqtSavedAction(saved, c.id, buffer.data(), buffer.size(), action), c.found)
            << c.id;
        if (!c.found) {
            continue;
        }
        EXPECT_EQ(action.shortcut, c.shortcut) << c.id;
        EXPECT_EQ(action.enabled, c.enabled) << c.id;
        EXPECT_EQ(saved.substr(action.valueAt, action.valueLength), c.value) << c.id;
    }
}

TEST(LxqtSavedActions, RefusesAShortcutLongerThanItsBuffer) {
    std::vector<char> buffer(5);
    LxqtSavedAction action;
    EXPECT_FALSE(findLxqtSavedAction(saved, "4", buffer.data(), buffer.size(), action));
}

} // namespace
