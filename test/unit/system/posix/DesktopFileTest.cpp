#include "system/posix/DesktopFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::DesktopFile;

namespace {

std::string textOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class DesktopFileTest : public testing::Test {
protected:
    DesktopFileTest() {
        char name[] = "/tmp/desktop-file-XXXXXX";
        folder = mkdtemp(name);
    }
    ~DesktopFileTest() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

// A user who keeps the file elsewhere and links it in keeps the link; the file keeps its mode.
TEST_F(DesktopFileTest, WritesTheFileALinkPointsAtKeepingTheLinkAndTheMode) {
    std::filesystem::create_directory(folder / "dotfiles");
    const auto target = folder / "dotfiles" / "0.json";
    std::ofstream(target) << "old";
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, folder / "0.json");

    const DesktopFile file((folder / "0.json").string());
    const std::string text = "new text";
    ASSERT_TRUE(file.write(text.data(), text.size()));

    EXPECT_TRUE(std::filesystem::is_symlink(folder / "0.json"));
    EXPECT_EQ(textOf(target), "new text");
    struct stat written {};
    ASSERT_EQ(stat(target.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0640u);
    std::vector<char> buffer(64);
    size_t length = 0;
    ASSERT_TRUE(file.read(buffer, length));
    EXPECT_EQ(std::string(buffer.data(), length), "new text");
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "dotfiles"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(DesktopFileTest, ReadsNoMoreThanTheRoomMadeForIt) {
    std::ofstream(folder / "big.json") << std::string(100, 'x');
    std::vector<char> buffer(99);
    size_t length = 0;
    EXPECT_FALSE(DesktopFile((folder / "big.json").string()).read(buffer, length));
    EXPECT_THROW(DesktopFile((folder / "missing.json").string()), std::runtime_error);
}

} // namespace
