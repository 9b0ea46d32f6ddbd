#include "system/process/ProcessLauncher.h"

#include "support/ResourceLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

using korva::platform::Linux::ProcessLauncher;
using korva::test::withoutNewFileDescriptors;

namespace {

std::string printedLine(size_t length) { return std::string(length, 'x') + "\n"; }

std::string printLineCommand(size_t length) { return "printf '%s\\n' " + std::string(length, 'x'); }

TEST(ProcessLauncher, ReturnsEveryByteTheCommandWroteToStandardOutput) {
    const struct {
        std::string command;
        std::string output;
    } cases[] = {
        {"true", ""},
        {"printf 'line\\n'", "line\n"},
        {"printf 'no final newline'", "no final newline"},
        {"printf 'a\\nb\\n\\n'", "a\nb\n\n"},
        // One read takes at most 128 bytes: lines around and far beyond that come back whole.
        {printLineCommand(126), printedLine(126)},
        {printLineCommand(127), printedLine(127)},
        {printLineCommand(128), printedLine(128)},
        {printLineCommand(1000), printedLine(1000)},
        {printLineCommand(200) + "; " + printLineCommand(3), printedLine(200) + printedLine(3)},
        {"echo $((6 * 7))", "42\n"},
        {"echo kept; exit 3", "kept\n"},
        {"echo only-this; echo stderr-is-not-captured >&2", "only-this\n"},
        {"korva-no-such-command 2>/dev/null", ""},
        // A NUL is a byte like any other.
        {"printf 'ab\\0cd\\nef'", std::string("ab\0cd\nef", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessLauncher::executeCommand(c.command), c.output) << c.command;
    }
}

TEST(ProcessLauncher, CollectsLongOutputInOrder) {
    std::string expected;
    for (int i = 1; i <= 20000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(ProcessLauncher::executeCommand("seq 1 20000"), expected);
}

size_t openFileDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

TEST(ProcessLauncher, ClosesThePipeAndWaitsForTheShell) {
    const size_t before = openFileDescriptors();
    ProcessLauncher::executeCommand("echo done");
    EXPECT_EQ(openFileDescriptors(), before);
    // A shell nobody waited for would still be a child of this process.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessLauncher, ThrowsWhenNoPipeCanBeOpened) {
    EXPECT_THAT(
        [] {
            withoutNewFileDescriptors([] { ProcessLauncher::executeCommand("echo unreachable"); });
        },
        testing::ThrowsMessage<std::runtime_error>(
            testing::StrEq("ProcessLauncher => Failed to execute command. Could not open pipe!")));
}

// The checked run returns the output of a command that succeeds, and says how one failed.
TEST(ProcessLauncher, ACheckedRunThrowsOnAnExitStatusOrASignal) {
    EXPECT_EQ(ProcessLauncher::executeCheckedCommand("echo fine"), "fine\n");
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {"exit 3", "ProcessLauncher => Exit status 3: exit 3"},
        {"no-such-program-korva 2>/dev/null",
         "ProcessLauncher => Exit status 127: no-such-program-korva 2>/dev/null"},
        {"kill -TERM $$", "ProcessLauncher => Ended by signal 15: kill -TERM $$"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT([&] { ProcessLauncher::executeCheckedCommand(c.command); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c.message)));
    }
}

} // namespace
