#include "desktop/kde/KConfigEntry.h"

#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using korva::platform::Linux::KConfigEntry;

namespace {

const std::string stock = "[Desktops]\n"
                          "Number=1\n"
                          "\n"
                          "[ModifierOnlyShortcuts]\n"
                          "Alt=org.kde.krunner\n"
                          "\n"
                          "[ModifierOnlyShortcuts][Nested]\n"
                          "Meta=nested\n";

// What KDE's own tool reads, so that the guardian (which reads with it) and the lock agree;
// none where it prints its default.
std::optional<std::string> kreadconfig(const std::string& path) {
    const std::string command = "kreadconfig5 --file '" + path +
                                "' --group ModifierOnlyShortcuts --key Meta --default ABSENT";
    FILE* pipe = popen(command.c_str(), "r");
    std::string printed;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        printed += buffer;
    }
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
    printed.pop_back(); // its line end
    return printed == "ABSENT" ? std::nullopt : std::optional<std::string>(printed);
}

std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class KConfigEntryTest : public testing::Test {
protected:
    korva::test::TemporaryDirectory folder;
    std::string path = (folder.path() / "kwinrc").string();
    KConfigEntry meta{path, "ModifierOnlyShortcuts", "Meta"};

    void write(const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(KConfigEntryTest, AValueWrittenReadsBackAsKdeReadsItAndEveryOtherLineStays) {
    for (const std::string& value :
         {std::string(), std::string("org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,x"),
          std::string(" blanks at both ends "), std::string("back\\slash\tand tab"),
          std::string("control\x01\x1f\x7f characters")}) {
        write(stock);
        meta.write(value);
        EXPECT_EQ(meta.read(), value);
        EXPECT_EQ(kreadconfig(path), value);
        meta.write(std::nullopt);
        EXPECT_EQ(contents(path), stock) << value;
        EXPECT_EQ(meta.read(), std::nullopt);
    }
}

// Also the folder: a user who never ran a KDE program before has no ~/.config yet.
TEST_F(KConfigEntryTest, AFileOrGroupNotThereIsMadeAndAnEntryNotThereReadsAsNone) {
    const std::string nowhere = (folder.path() / "config" / "none yet" / "kwinrc").string();
    const KConfigEntry unmade{nowhere, "ModifierOnlyShortcuts", "Meta"};
    EXPECT_EQ(unmade.read(), std::nullopt);
    unmade.write("");
    EXPECT_EQ(kreadconfig(nowhere), "");
    EXPECT_EQ(meta.read(), std::nullopt);
    meta.write("");
    EXPECT_EQ(kreadconfig(path), "");
    write("[Desktops]\nNumber=1\n");
    EXPECT_EQ(meta.read(), std::nullopt);
    meta.write("x");
    EXPECT_EQ(contents(path), "[Desktops]\nNumber=1\n\n[ModifierOnlyShortcuts]\nMeta=x\n");
    meta.write(std::nullopt);
    EXPECT_EQ(contents(path), "[Desktops]\nNumber=1\n");
}

// KConfig's writers (KWin's, kwriteconfig5) wait while the lock file is held; a lock whose
// holder is gone is taken over.
TEST_F(KConfigEntryTest, AWriteHoldsKConfigsLockFileAndTakesOverAStaleOne) {
    write(stock);
    std::ofstream(path + ".lock") << "999999999\nkwin_x11\nnowhere\n";
    meta.write("x");
    EXPECT_EQ(kreadconfig(path), "x");
    EXPECT_FALSE(std::ifstream(path + ".lock"));
}

// kwriteconfig5 writes a control character as \xHH; the value goes to it through a file, as
// the shell could not carry every byte.
TEST_F(KConfigEntryTest, KdesOwnWritesReadAsItReadsThem) {
    for (const std::string& value : {std::string(" a\\b\tc "), std::string("a\x01"
                                                                           "b\x1f\x7f")}) {
        write(stock);
        std::ofstream(path + ".value") << value;
        const std::string command = "kwriteconfig5 --file '" + path +
                                    "' --group ModifierOnlyShortcuts --key Meta \"$(cat '" + path +
                                    ".value')\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(meta.read(), value);
    }
}

TEST_F(KConfigEntryTest, UserConfigPathFollowsXdgConfigHome) {
    korva::test::ScopedEnvironmentVariable home("HOME", "/home/user");
    {
        korva::test::ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", "/somewhere");
        EXPECT_EQ(KConfigEntry::userConfigPath("kwinrc"), "/somewhere/kwinrc");
    }
    korva::test::ScopedEnvironmentVariable relative("XDG_CONFIG_HOME", "not/absolute");
    EXPECT_EQ(KConfigEntry::userConfigPath("kwinrc"), "/home/user/.config/kwinrc");
}

} // namespace
