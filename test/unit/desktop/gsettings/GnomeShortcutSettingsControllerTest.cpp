#include "desktop/gsettings/GnomeShortcutSettingsController.h"

#include "desktop/gsettings/gnome/GnomeShortcutTable.h"
#include "support/HermeticGSettings.h"
#include "support/ResourceLimits.h"
#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

using korva::StringUtils;
using korva::platform::Linux::GnomeShortcutSettingsController;
using korva::platform::Linux::gsettingsGetCommand;
using korva::platform::Linux::gsettingsListCommand;
using korva::platform::Linux::gsettingsSetCommand;
using korva::platform::Linux::mutterSchema;
using korva::platform::Linux::parseSettingsListing;
using korva::platform::Linux::ProcessLauncher;
using korva::platform::Linux::quoteForShell;
using korva::platform::Linux::windowManagerKeybindingsSchema;
using korva::test::HermeticGSettings;
using korva::test::withoutNewFileDescriptors;

namespace {

using Listing = std::map<std::string, std::string>;

TEST(GsettingsCommands, ReadAndListInsertSchemaAndKeyVerbatim) {
    EXPECT_EQ(gsettingsGetCommand("org.gnome.desktop.wm.keybindings", "switch-windows"),
              "gsettings get org.gnome.desktop.wm.keybindings switch-windows");
    EXPECT_EQ(gsettingsListCommand("org.gnome.mutter"),
              "gsettings list-recursively org.gnome.mutter");
}

TEST(GsettingsCommands, WriteQuotesTheValueAsOneShellWord) {
    const struct {
        std::string value;
        std::string command;
    } cases[] = {
        {"Super_L", "gsettings set org.gnome.mutter overlay-key 'Super_L'"},
        {"", "gsettings set org.gnome.mutter overlay-key ''"},
        {"[]", "gsettings set org.gnome.mutter overlay-key '[]'"},
        {"['<Shift><Alt>Tab']",
         R"(gsettings set org.gnome.mutter overlay-key '['\''<Shift><Alt>Tab'\'']')"},
        {"''", R"(gsettings set org.gnome.mutter overlay-key ''\'''\''')"},
        {R"("$HOME" `id` \)", R"(gsettings set org.gnome.mutter overlay-key '"$HOME" `id` \')"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gsettingsSetCommand("org.gnome.mutter", "overlay-key", c.value), c.command);
    }
}

std::string everyByteButNul() {
    std::string bytes;
    for (int byte = 1; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// printf repeats its format once per argument, so the brackets also count the words.
TEST(QuoteForShell, TheShellTurnsTheQuotedTextBackIntoOneArgumentHoldingEveryByte) {
    const std::string values[] = {
        "",
        "'",
        "''",
        "['<Shift><Alt>Tab']",
        R"(say "hi")",
        "$HOME ${HOME} $(id -u) `id -u`",
        R"(back\slash \' \\)",
        "  blanks\tand\ttabs  ",
        "line\nbreak",
        "*; echo injected; #",
        "'; echo injected; '",
        everyByteButNul(),
    };
    for (const std::string& value : values) {
        EXPECT_EQ(ProcessLauncher::executeCommand("printf '[%s]' " + quoteForShell(value)),
                  "[" + value + "]")
            << value;
    }
}

TEST(SettingsListing, GivesTheValueAfterTheSecondBlankOfEachLine) {
    const struct {
        std::string listing;
        Listing bindings;
    } cases[] = {
        {"", {}},
        {"s key value\n", {{"key", "value"}}},
        {"s key value", {{"key", "value"}}},
        {"s a 1\ns b 2\n", {{"a", "1"}, {"b", "2"}}},
        {"s k ['<Alt>Tab', '<Super>Tab']\n", {{"k", "['<Alt>Tab', '<Super>Tab']"}}},
        {"s k a  b \n", {{"k", "a  b "}}},
        {"s k first\ns k second\n", {{"k", "second"}}},
        {"s k\n", {{"k", ""}}},
        {"s k \n", {{"k", ""}}},
        {"lonely\ns k v\nalone\n", {{"k", "v"}}},
        {"\n\ns k v\n\n", {{"k", "v"}}},
        {"s k v\r\n", {{"k", "v\r"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSettingsListing(c.listing), c.bindings) << c.listing;
    }
}

using GnomeShortcutSettingsControllerTest = HermeticGSettings;

TEST_F(GnomeShortcutSettingsControllerTest, ReadsTheValueTextWithoutSurroundingWhitespace) {
    GnomeShortcutSettingsController controller;
    runGsettings("set org.gnome.mutter overlay-key ' Super_R '");
    EXPECT_EQ(controller.getKeyboardShortcutBinding(mutterSchema, "overlay-key"), "' Super_R '");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-windows '[]'");
    EXPECT_EQ(
        controller.getKeyboardShortcutBinding(windowManagerKeybindingsSchema, "switch-windows"),
        "@as []");
}

// gsettings says why on standard error; the exit status tells the caller.
TEST_F(GnomeShortcutSettingsControllerTest, ARunThatFailsThrowsWithItsStatusAndCommand) {
    GnomeShortcutSettingsController controller;
    const struct {
        std::function<void()> operation;
        std::string message;
    } cases[] = {
        {[&] { controller.getKeyboardShortcutBinding(mutterSchema, "korva-no-such-key"); },
         "ProcessLauncher => Exit status 1: gsettings get org.gnome.mutter korva-no-such-key"},
        {[&] { controller.getKeyboardShortcutBindings("org.korva.none"); },
         "ProcessLauncher => Exit status 1: gsettings list-recursively org.korva.none"},
        {[&] {
             controller.setKeyboardShortcutBinding(windowManagerKeybindingsSchema, "switch-windows",
                                                   "[1]", -1);
         },
         "ProcessLauncher => Exit status 1: gsettings set org.gnome.desktop.wm.keybindings "
         "switch-windows '[1]'"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(c.operation,
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c.message)));
    }
}

// What gsettings prints is what it accepts: text read back and written again stays the same.
// Text that is no value of the key's type is taken as a string by gsettings, so it reads back
// in quotes.
TEST_F(GnomeShortcutSettingsControllerTest, WritesEveryByteOfTheValueToGsettings) {
    const struct {
        std::string written;
        std::string readBack;
    } cases[] = {
        {"'Super_R'", "'Super_R'"},
        {R"("it's")", R"("it's")"},
        {R"('say "hi"')", R"('say "hi"')"},
        {R"("it's \"both\"")", R"("it's \"both\"")"},
        {"'$HOME `id` $(id)'", "'$HOME `id` $(id)'"},
        {R"('back\\slash')", R"('back\\slash')"},
        {"'  blanks  inside  '", "'  blanks  inside  '"},
        {R"(a'b"$`\ x)", R"("a'b\"$`\\ x")"},
        {"", "''"},
    };
    GnomeShortcutSettingsController controller;
    for (const auto& c : cases) {
        controller.setKeyboardShortcutBinding(mutterSchema, "overlay-key", c.written, -1);
        EXPECT_EQ(gsettingsGet(mutterSchema, "overlay-key"), c.readBack) << c.written;
        controller.setKeyboardShortcutBinding(mutterSchema, "overlay-key", c.readBack, -1);
        EXPECT_EQ(gsettingsGet(mutterSchema, "overlay-key"), c.readBack) << c.readBack;
    }
}

TEST_F(GnomeShortcutSettingsControllerTest, ListsTheInstalledSchemas) {
    const std::vector<std::string> names = GnomeShortcutSettingsController().schemas();
    EXPECT_THAT(names, testing::IsSupersetOf({std::string(mutterSchema),
                                              std::string(windowManagerKeybindingsSchema)}));
    EXPECT_THAT(names, testing::Not(testing::Contains(testing::IsEmpty())));
}

TEST_F(GnomeShortcutSettingsControllerTest, WritesAValueTheShellCannotExecute) {
    const std::filesystem::path marker = configHome.path() / "injected";
    const std::string attempts[] = {
        "$(touch " + marker.string() + ")",
        "`touch " + marker.string() + "`",
        "'; touch " + marker.string() + "; '",
        "x' && touch " + marker.string() + " && echo '",
    };
    GnomeShortcutSettingsController controller;
    for (const std::string& value : attempts) {
        controller.setKeyboardShortcutBinding(mutterSchema, "overlay-key", value, -1);
        EXPECT_FALSE(std::filesystem::exists(marker)) << value;
        EXPECT_THAT(gsettingsGet(mutterSchema, "overlay-key"), testing::HasSubstr("touch"));
    }
}

std::vector<std::string> keysOf(const std::string& schema) {
    return StringUtils::split(
        StringUtils::trim(ProcessLauncher::executeCommand("gsettings list-keys " + schema)), "\n");
}

// A listing takes in the keys of the schema's child schemas too, the way the tool prints them.
TEST_F(GnomeShortcutSettingsControllerTest, ListsEveryKeyOfASchemaWithItsValue) {
    runGsettings("set org.gnome.mutter overlay-key 'two  blanks '");
    runGsettings(
        "set org.gnome.desktop.wm.keybindings switch-windows \"['<Alt>Tab', '<Super>w']\"");
    const struct {
        std::string listed;
        std::vector<std::string> schemasOfTheKeys;
    } cases[] = {
        {mutterSchema, {mutterSchema, "org.gnome.mutter.keybindings"}},
        {windowManagerKeybindingsSchema, {windowManagerKeybindingsSchema}},
    };
    GnomeShortcutSettingsController controller;
    for (const auto& c : cases) {
        const Listing listing = controller.getKeyboardShortcutBindings(c.listed);
        size_t keyCount = 0;
        for (const std::string& schema : c.schemasOfTheKeys) {
            for (const std::string& key : keysOf(schema)) {
                ++keyCount;
                ASSERT_EQ(listing.count(key), 1u) << schema << " " << key;
                EXPECT_EQ(listing.at(key), gsettingsGet(schema, key)) << schema << " " << key;
            }
        }
        EXPECT_EQ(listing.size(), keyCount) << c.listed;
    }
    EXPECT_EQ(controller.getKeyboardShortcutBindings(mutterSchema).at("overlay-key"),
              "'two  blanks '");
    EXPECT_EQ(
        controller.getKeyboardShortcutBindings(windowManagerKeybindingsSchema).at("switch-windows"),
        "['<Alt>Tab', '<Super>w']");
}

// Each operation runs once with file descriptors at hand first: it works then, and under
// UndefinedBehaviorSanitizer that first run has every type checked, for the vptr check opens a
// pipe when it meets a type for the first time.
TEST_F(GnomeShortcutSettingsControllerTest, PassesTheLauncherFailureOnUnchanged) {
    GnomeShortcutSettingsController controller;
    const std::function<void()> operations[] = {
        [&] { controller.getKeyboardShortcutBinding(mutterSchema, "overlay-key"); },
        [&] { controller.getKeyboardShortcutBindings(mutterSchema); },
        [&] { controller.schemas(); },
        [&] {
            controller.setKeyboardShortcutBinding(mutterSchema, "overlay-key", "'Super_R'", -1);
        },
    };
    for (const auto& operation : operations) {
        ASSERT_NO_THROW(operation());
        EXPECT_THAT([&] { withoutNewFileDescriptors(operation); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                        "ProcessLauncher => Failed to execute command. Could not open pipe!")));
    }
}

} // namespace
