#include "desktop/kde/KGlobalShortcutText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using korva::platform::Linux::savedWithout;

TEST(KGlobalShortcutText, SavesTheKeysLeftInTheListsOrderOrNoneAndKeepsTheRest) {
    const std::vector<std::string> three = {"'268435525'", "'150994945'", "'268435544'"};
    const struct {
        const char* saved;
        std::vector<std::string> before;
        std::vector<std::string> taken;
        std::optional<std::string> left;
    } cases[] = {
        // As kglobalaccel5 saved KWin's window switching.
        {"Alt+Tab,Alt+Tab,Walk Through Windows",
         {"'150994945'"},
         {"'150994945'"},
         "none,Alt+Tab,Walk Through Windows"},
        {"Meta+E\tAlt+Tab\tMeta+X,Alt+Tab,Walk Through Windows",
         three,
         {"'150994945'"},
         "Meta+E\tMeta+X,Alt+Tab,Walk Through Windows"},
        {"Meta+E\tAlt+Tab\tMeta+X,Alt+Tab,Walk Through Windows",
         three,
         {"'268435544'", "'268435525'"},
         "Alt+Tab,Alt+Tab,Walk Through Windows"},
        // A comma in a key's name is escaped; one in the friendly name is no key's.
        {"Meta+\\,\tMeta+E,none,Spread, all",
         {"'268435500'", "'268435525'"},
         {"'268435525'"},
         "Meta+\\,,none,Spread, all"},
        // The file not in step with the list: kglobalaccel saves some time after a change.
        {"Alt+Tab,Alt+Tab,Walk Through Windows", three, {"'150994945'"}, std::nullopt},
        {"none,Alt+Tab,Walk Through Windows", {"'150994945'"}, {"'150994945'"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(savedWithout(c.saved, c.before, c.taken), c.left) << c.saved;
    }
}
