#include "system/process/ChildPrograms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korva::platform::Linux::argumentVector;
using korva::platform::Linux::findOnPath;
using korva::platform::Linux::OutputLines;

namespace {

// The lines handed out of what printf prints, through a buffer of 8 bytes, and whether it
// succeeded.
std::pair<std::vector<std::string>, bool> linesOf(const std::string& printed) {
    std::vector<std::string> arguments = {"printf", "%s", printed};
    std::vector<char*> argv = argumentVector(arguments);
    std::vector<char> buffer(8);
    OutputLines lines(findOnPath("printf").c_str(), argv.data(), buffer);
    std::vector<std::string> handed;
    while (const auto line = lines.next()) {
        handed.emplace_back(*line);
    }
    return {handed, lines.succeeded()};
}

TEST(OutputLinesTest, HandsOutEveryLineThatFitsAndPassesOverLongerOnesWhole) {
    const struct {
        const char* printed;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nbb\n", {"a", "bb"}},
        {"\n\nc\n", {"", "", "c"}},
        // The line and its line end fill the buffer; one more character does not fit.
        {"1234567\n12345678\nd\n", {"1234567", "d"}},
        {"a\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nb\n", {"a", "b"}},
        // A last line without its line end, and one too long for the buffer.
        {"a\nb", {"a", "b"}},
        {"a\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", {"a"}},
        {"", {}},
    };
    for (const auto& [printed, expected] : cases) {
        const auto [lines, succeeded] = linesOf(printed);
        EXPECT_EQ(lines, expected) << printed;
        EXPECT_TRUE(succeeded) << printed;
    }
}

TEST(OutputLinesTest, AProgramThatFailsDidNotSucceed) {
    std::vector<std::string> arguments = {"false"};
    std::vector<char*> argv = argumentVector(arguments);
    std::vector<char> buffer(8);
    OutputLines failing(findOnPath("false").c_str(), argv.data(), buffer);
    EXPECT_EQ(failing.next(), std::nullopt);
    EXPECT_FALSE(failing.succeeded());
}

} // namespace
