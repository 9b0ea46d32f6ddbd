#include "system/posix/FileRewrite.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using korva::platform::Linux::FileRewrite;

namespace {

std::string textOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Another user, for the files of one user that another rewrites.
constexpr uid_t nobody = 65534;

// Each file as a desktop's own tool leaves it: a link stays a link and its target gets the
// text, the file keeps its owner, group and mode, a new file is the user's alone, and nothing
// is left beside it.
TEST(FileRewriteTest, LeavesEachFileAsTheDesktopsOwnToolLeavesIt) {
    struct Case {
        const char* what;
        bool linked;
        // 0 for a file not there yet.
        mode_t mode;
        uid_t owner;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link into a dotfiles folder", true, 0640, geteuid(), false},
        {"a file of mode 0600", false, 0600, geteuid(), false},
        {"a file another may read and write", false, 0666, geteuid(), false},
        {"the file of another user, rewritten by root", false, 0640, nobody, true},
        {"a file that is not there yet", false, 0, geteuid(), false},
    };
    for (const Case& fixture : cases) {
        if (fixture.needsRoot && geteuid() != 0) {
            continue;
        }
        const korva::test::TemporaryDirectory folder;
        std::filesystem::create_directory(folder.path() / "dotfiles");
        const auto file = folder.path() / "0.json";
        const auto target = fixture.linked ? folder.path() / "dotfiles" / "0.json" : file;
        const gid_t group = fixture.owner == nobody ? nobody : getegid();
        if (fixture.mode != 0) {
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(target.c_str(), fixture.mode), 0);
            ASSERT_EQ(chown(target.c_str(), fixture.owner, group), 0);
        }
        if (fixture.linked) {
            std::filesystem::create_symlink("dotfiles/0.json", file);
        }

        const FileRewrite rewrite(file.string(), "[Test]");
        EXPECT_EQ(rewrite.path(), target.string()) << fixture.what;
        EXPECT_FALSE(rewrite.replace({"new ", "", "text"})) << fixture.what;

        EXPECT_EQ(std::filesystem::is_symlink(file), fixture.linked) << fixture.what;
        EXPECT_EQ(textOf(target), "new text") << fixture.what;
        struct stat written {};
        ASSERT_EQ(stat(target.c_str(), &written), 0) << fixture.what;
        EXPECT_EQ(written.st_mode & 07777, fixture.mode != 0 ? fixture.mode : 0600) << fixture.what;
        EXPECT_EQ(written.st_uid, fixture.owner) << fixture.what;
        EXPECT_EQ(written.st_gid, group) << fixture.what;
        const auto filesIn = [](const std::filesystem::path& place) {
            return std::distance(std::filesystem::directory_iterator(place),
                                 std::filesystem::directory_iterator());
        };
        EXPECT_EQ(filesIn(folder.path()), 2) << fixture.what;
        EXPECT_EQ(filesIn(folder.path() / "dotfiles"), fixture.linked ? 1 : 0) << fixture.what;
    }
}

// A copy left by a process that died keeps its name, even as a link: the next rewrite takes
// another name and follows no link there.
TEST(FileRewriteTest, TakesAnotherNameWhereACopyIsInTheWay) {
    const korva::test::TemporaryDirectory folder;
    const auto file = folder.path() / "kwinrc";
    std::ofstream(file) << "old";
    const FileRewrite rewrite(file.string(), "[Test]");
    std::ostringstream taken;
    taken << file.string() << ".native-io-manager." << std::hex;
    taken.width(8);
    taken.fill('0');
    taken << getpid() << "-00000000";
    const std::filesystem::path inTheWay = taken.str();
    std::filesystem::create_symlink(folder.path() / "elsewhere", inTheWay);

    rewrite.replace(std::string_view("new"));
    EXPECT_EQ(textOf(file), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(inTheWay));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere"));
}

// A folder the copy cannot go in: the line names the step, the file and errno's text.
TEST(FileRewriteTest, AFailureIsOneWholeLine) {
    const korva::test::TemporaryDirectory folder;
    const auto file = folder.path() / "gone" / "0.json";
    const FileRewrite rewrite(file.string(), "[Test]");
    try {
        rewrite.replace(std::string_view("new"));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[Test] Cannot write a copy of " + file.string() + ": No such file or directory");
    }
}

TEST(FileRewriteTest, LinksInALoopAreRefusedWithALine) {
    const korva::test::TemporaryDirectory folder;
    const auto file = folder.path() / "kwinrc";
    std::filesystem::create_symlink(file, file);
    try {
        FileRewrite(file.string(), "[Test]");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "[Test] Cannot follow " + file.string() + ": Too many levels of symbolic links");
    }
}

} // namespace
