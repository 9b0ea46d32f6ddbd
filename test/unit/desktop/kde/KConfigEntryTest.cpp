#include "desktop/kde/KConfigEntry.h"

#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Another user, for the files of one user that another rewrites.
constexpr uid_t nobody = 65534;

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

// kwriteconfig5 is the reference: each fixture is written by it and by KConfigEntry, and
// both leave the same kind of file (a link stays a link to its target, the target keeps its
// owner, group and mode). A new file is the user's alone.
TEST_F(KConfigEntryTest, WritesLeaveTheFileAsKwriteconfigLeavesIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's file needs root";
    }
    struct Fixture {
        const char* what;
        bool linked;
        mode_t mode;
        uid_t owner;
    };
    const Fixture fixtures[] = {
        {"a link into a dotfiles folder", true, 0644, 0},
        {"a file of mode 0600", false, 0600, 0},
        {"the file of another user, rewritten by root", false, 0640, nobody},
        {"a file that is not there yet", false, 0, 0},
    };
    struct Left {
        bool link;
        std::string text;
        mode_t mode;
        uid_t owner;
        gid_t group;
    };
    const auto leave = [&](const Fixture& fixture, const std::filesystem::path& place,
                           bool kwriteconfig) {
        std::filesystem::create_directories(place / "dotfiles");
        const std::filesystem::path file = place / "kwinrc";
        const std::filesystem::path target = fixture.linked ? place / "dotfiles" / "kwinrc" : file;
        if (fixture.mode != 0) {
            std::ofstream(target) << stock;
            chmod(target.c_str(), fixture.mode);
            EXPECT_EQ(chown(target.c_str(), fixture.owner, fixture.owner), 0);
        }
        if (fixture.linked) {
            std::filesystem::create_symlink("dotfiles/kwinrc", file);
        }
        if (kwriteconfig) {
            const std::string command = "kwriteconfig5 --file '" + file.string() +
                                        "' --group ModifierOnlyShortcuts --key Meta x";
            EXPECT_EQ(std::system(command.c_str()), 0);
        } else {
            KConfigEntry(file.string(), "ModifierOnlyShortcuts", "Meta").write("x");
        }
        struct stat written {};
        EXPECT_EQ(stat(target.c_str(), &written), 0);
        return Left{std::filesystem::is_symlink(file),
                    KConfigEntry(file, "ModifierOnlyShortcuts", "Meta").read().value_or(""),
                    written.st_mode & 07777, written.st_uid, written.st_gid};
    };
    for (const Fixture& fixture : fixtures) {
        const Left reference = leave(fixture, folder.path() / "reference" / fixture.what, true);
        const Left ours = leave(fixture, folder.path() / "ours" / fixture.what, false);
        EXPECT_EQ(reference.text, "x") << fixture.what;
        EXPECT_EQ(ours.text, "x") << fixture.what;
        EXPECT_EQ(ours.link, fixture.linked) << fixture.what;
        EXPECT_EQ(ours.link, reference.link) << fixture.what;
        EXPECT_EQ(ours.mode, fixture.mode != 0 ? fixture.mode : 0600) << fixture.what;
        EXPECT_EQ(ours.mode, reference.mode) << fixture.what;
        EXPECT_EQ(ours.owner, fixture.owner) << fixture.what;
        EXPECT_EQ(ours.owner, reference.owner) << fixture.what;
        EXPECT_EQ(ours.group, reference.group) << fixture.what;
        EXPECT_FALSE(
            std::filesystem::exists(folder.path() / "ours" / fixture.what / "kwinrc.lock"));
    }
}

// The copy that replaces a 0600 file is never readable by another user, not even for a
// moment: one reads every file it finds beside it while this process rewrites the file 200 times.
TEST_F(KConfigEntryTest, AnotherUserNeverReadsTheCopyOfAPrivateFile) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    chmod(folder.path().c_str(), 0755);
    write(stock);
    chmod(path.c_str(), 0600);
    int reads[2];
    ASSERT_EQ(pipe(reads), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(reads[0]);
        if (setgid(nobody) != 0 || setuid(nobody) != 0) {
            _exit(126);
        }
        unsigned char readCount = 0;
        for (;;) {
            DIR* listing = opendir(folder.path().c_str());
            while (const dirent* entry = listing ? readdir(listing) : nullptr) {
                // KConfig's lock file holds no settings, and is readable as QLockFile makes it.
                if (std::strcmp(entry->d_name, "kwinrc.lock") == 0) {
                    continue;
                }
                const int copy = open((folder.path() / entry->d_name).c_str(), O_RDONLY);
                char byte;
                if (copy >= 0 && ::read(copy, &byte, 1) == 1 && readCount < 255) {
                    ++readCount;
                    // Each read is told at once: the reader is killed at the end.
                    (void)!::write(reads[1], &readCount, 1);
                }
                if (copy >= 0) {
                    close(copy);
                }
            }
            if (listing) {
                closedir(listing);
            }
        }
    }
    close(reads[1]);
    for (int rewrite = 0; rewrite < 200; ++rewrite) {
        meta.write(std::to_string(rewrite));
    }
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    unsigned char told = 0;
    fcntl(reads[0], F_SETFL, O_NONBLOCK);
    unsigned char last = 0;
    while (::read(reads[0], &told, 1) == 1) {
        last = told;
    }
    close(reads[0]);
    EXPECT_EQ(last, 0) << "another user read a copy of the file";
    struct stat written {};
    ASSERT_EQ(stat(path.c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
}

// Where the owner cannot be kept (another user's file that this one may write), nothing is
// replaced and the line says why.
TEST_F(KConfigEntryTest, ARewriteThatCannotKeepTheOwnerRefuses) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    chmod(folder.path().c_str(), 0777);
    write(stock);
    chmod(path.c_str(), 0666);
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(result[0]);
        if (setgid(nobody) != 0 || setuid(nobody) != 0) {
            _exit(126);
        }
        std::string message;
        try {
            meta.write("x");
        } catch (const std::exception& error) {
            message = error.what();
        }
        (void)!::write(result[1], message.data(), message.size());
        _exit(0);
    }
    close(result[1]);
    std::string message;
    char buffer[512];
    for (ssize_t count; (count = ::read(result[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, static_cast<size_t>(count));
    }
    close(result[0]);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(message,
              "[KConfig] Cannot keep the owner (0:0) of " + path + ": Operation not permitted");
    EXPECT_EQ(contents(path), stock);
    struct stat kept {};
    ASSERT_EQ(stat(path.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_uid, 0u);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "kwinrc");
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
