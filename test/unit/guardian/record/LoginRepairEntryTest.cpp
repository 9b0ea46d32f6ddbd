#include "guardian/record/LoginRepairEntry.h"

#include <gtest/gtest.h>

#include <string>

using korva::platform::Linux::loginRepairEntryText;

namespace {

std::string execLine(const std::string& text) {
    const size_t at = text.find("\nExec=");
    return text.substr(at + 6, text.find('\n', at + 1) - at - 6);
}

// Paths as installers make them: blanks, quotes, a dollar, a backslash, a percent sign. Each
// reaches the program as it was, by desktop entry quoting.
TEST(LoginRepairEntry, QuotesEachArgumentAsDesktopEntriesAsk) {
    const std::string text = loginRepairEntryText("/opt/My App/bin/my app",
                                                  "/home/a \"b\" $c\\d%e/native-io-manager.node");
    EXPECT_EQ(execLine(text),
              "env ELECTRON_RUN_AS_NODE=1 \"/opt/My App/bin/my app\" -e "
              "\"require(process.argv[1]).repairSettings()\" "
              "\"/home/a \\\\\"b\\\\\" \\\\$c\\\\\\\\d%%e/native-io-manager.node\"");
    EXPECT_NE(text.find("\nTryExec=/opt/My App/bin/my app\n"), std::string::npos);
    EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
}

} // namespace
