#include "system/posix/FileContents.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using korva::platform::Linux::FileContents;

namespace {

// Each read gives the whole file as it is then, bigger or smaller than the one before.
TEST(FileContentsTest, ReadsTheWholeFileWhateverItsSize) {
    const korva::test::TemporaryDirectory folder;
    const std::string path = (folder.path() / "0.json").string();
    FileContents contents;
    for (const size_t size : {size_t{0}, size_t{5}, size_t{4096}, size_t{3} << 20, size_t{7}}) {
        const std::string text(size, 'x');
        std::ofstream(path, std::ios::trunc) << text;
        ASSERT_TRUE(contents.read(path.c_str())) << size;
        EXPECT_EQ(contents.text(), text) << size;
    }
    EXPECT_FALSE(contents.read((folder.path() / "missing.json").c_str()));
    EXPECT_TRUE(contents.text().empty());
}

} // namespace
