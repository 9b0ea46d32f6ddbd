#include "system/gio/InProcessGSettings.h"

#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "desktop/gsettings/gnome/GnomeShortcutTable.h"
#include "support/HermeticGSettings.h"
#include "support/ResourceLimits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

using korva::platform::Linux::InProcessGSettings;
using korva::platform::Linux::mutterSchema;
using korva::platform::Linux::parseSettingsListing;
using korva::platform::Linux::windowManagerKeybindingsSchema;
using korva::test::HermeticGSettings;
using korva::test::ScopedEnvironmentVariable;
using korva::test::withoutNewFileDescriptors;

// GSettings chooses its backend once per process, on first use; ctest runs every test in a
// process of its own, so each meets the backend its environment names.
namespace {

// The key file backend's files through GIO's own local implementation, not through GVfs's
// daemon, which it would otherwise start on the bus.
class InProcessGSettingsTest : public HermeticGSettings {
    ScopedEnvironmentVariable localFiles{"GIO_USE_VFS", "local"};
};

// The lock compares what it reads with what the tool printed before (the watcher reads with
// the tool): both must print every value alike.
TEST_F(InProcessGSettingsTest, ReadsEveryKeyAsTheToolPrintsIt) {
    runGsettings("set org.gnome.mutter overlay-key \"it's\"");
    runGsettings(
        "set org.gnome.desktop.wm.keybindings switch-windows \"['<Alt>Tab', '<Super>w']\"");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-panels '[]'");
    const InProcessGSettings store;
    for (const char* schema : {windowManagerKeybindingsSchema, "org.gnome.mutter.keybindings"}) {
        EXPECT_EQ(store.listing(schema),
                  parseSettingsListing(runGsettings(std::string("list-recursively ") + schema)))
            << schema;
    }
    EXPECT_EQ(store.value(mutterSchema, "overlay-key"), R"("it's")");
    EXPECT_EQ(store.listing(windowManagerKeybindingsSchema).at("switch-panels"), "@as []");
    EXPECT_THAT(store.schemas(),
                testing::IsSupersetOf(
                    {std::string(mutterSchema), std::string(windowManagerKeybindingsSchema)}));
}

// Another process (the tool) reads what a write kept once a read has waited for it: it went to
// the store, not to this process's memory.
TEST_F(InProcessGSettingsTest, WritesWhatAnotherProcessReadsBack) {
    const struct {
        const char* schema;
        const char* key;
        std::string written;
        std::string read;
    } cases[] = {
        {mutterSchema, "overlay-key", "''", "''"},
        // Text that is no value of a string key's type, and begins with no quote, is the
        // string itself, as the tool takes it.
        {mutterSchema, "overlay-key", "Super_R", "'Super_R'"},
        {mutterSchema, "overlay-key", "", "''"},
        {mutterSchema, "overlay-key", "a'b", R"("a'b")"},
        {mutterSchema, "overlay-key", R"("it's \"both\"")", R"("it's \"both\"")"},
        {windowManagerKeybindingsSchema, "switch-windows", "[]", "@as []"},
        {windowManagerKeybindingsSchema, "switch-windows", "@as []", "@as []"},
        {windowManagerKeybindingsSchema, "cycle-windows", "['<Alt>Escape', '<Super>F7']",
         "['<Alt>Escape', '<Super>F7']"},
    };
    const InProcessGSettings store;
    for (const auto& c : cases) {
        store.write(c.schema, c.key, c.written);
        // The read waits for the write, which another process then sees.
        EXPECT_EQ(store.value(c.schema, c.key), c.read) << c.written;
        EXPECT_EQ(gsettingsGet(c.schema, c.key), c.read) << c.written;
    }
}

// GSettings itself would abort the process for an unknown schema or key.
TEST_F(InProcessGSettingsTest, ThrowsForWhatTheStoreHasNotOrCannotTake) {
    const InProcessGSettings store;
    const struct {
        std::function<void()> operation;
        std::string message;
    } cases[] = {
        {[&] { store.listing("org.korva.none"); }, "GSettings => No such schema: org.korva.none"},
        {[&] { store.value(mutterSchema, "korva-no-such-key"); },
         "GSettings => No such key: korva-no-such-key"},
        {[&] { store.write("org.korva.none", "k", "''"); },
         "GSettings => No such schema: org.korva.none"},
        {[&] { store.write(mutterSchema, "korva-no-such-key", "''"); },
         "GSettings => No such key: korva-no-such-key"},
        {[&] { store.write(windowManagerKeybindingsSchema, "switch-windows", "[1]"); },
         "GSettings => Cannot parse [1] for org.gnome.desktop.wm.keybindings switch-windows: "},
        {[&] { store.write(mutterSchema, "overlay-key", "'Super_R"); },
         "GSettings => Cannot parse 'Super_R for org.gnome.mutter overlay-key: "},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(c.operation,
                    testing::ThrowsMessage<std::runtime_error>(testing::StartsWith(c.message)));
    }
    EXPECT_EQ(gsettingsGet(windowManagerKeybindingsSchema, "switch-windows"),
              store.value(windowManagerKeybindingsSchema, "switch-windows"));
}

// Where GLib cannot open a file it aborts the process, or reads the defaults for the user's
// values. Each operation runs once with descriptors at hand first, so that GSettings is set up.
TEST_F(InProcessGSettingsTest, RefusesEveryCallWithoutFileDescriptorsToSpare) {
    const InProcessGSettings store;
    const std::function<void()> operations[] = {
        [&] { store.schemas(); },
        [&] { store.listing(mutterSchema); },
        [&] { store.value(mutterSchema, "overlay-key"); },
        [&] { store.write(mutterSchema, "overlay-key", "'Super_R'"); },
    };
    for (const auto& operation : operations) {
        ASSERT_NO_THROW(operation());
        EXPECT_THAT([&] { withoutNewFileDescriptors(operation); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StartsWith(
                        "GSettings => No file descriptor left for GSettings: ")));
    }
}

// Values kept in this process's memory would read back here and be lost to every other.
TEST(InProcessGSettingsWithoutStore, EveryCallFailsWhereGSettingsKeepsValuesInMemory) {
    const ScopedEnvironmentVariable backend("GSETTINGS_BACKEND", "memory");
    const InProcessGSettings store;
    const std::string message = "GSettings => No settings store: GSettings uses "
                                "GMemorySettingsBackend";
    const std::function<void()> operations[] = {
        [&] { store.schemas(); },
        [&] { store.listing(mutterSchema); },
        [&] { store.value(mutterSchema, "overlay-key"); },
        [&] { store.write(mutterSchema, "overlay-key", "''"); },
    };
    for (const auto& operation : operations) {
        EXPECT_THAT(operation,
                    testing::ThrowsMessage<std::runtime_error>(testing::StartsWith(message)));
    }
}

// A relocatable schema's settings at a path, named as the tool names them (a desktop's custom
// shortcuts); without a path, or with one GSettings would abort on, the name is refused.
TEST_F(InProcessGSettingsTest, ReadsAndWritesARelocatableSchemaAtThePathItsNameGives) {
    const std::string custom =
        "org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/desktop/keybindings/"
        "custom-keybindings/custom0/";
    runGsettings("set " + custom + " binding \"['<Super>j']\"");
    const InProcessGSettings store;
    EXPECT_EQ(store.listing(custom),
              parseSettingsListing(runGsettings("list-recursively " + custom)));
    store.write(custom, "binding", "[]");
    EXPECT_EQ(store.value(custom, "binding"), "@as []");
    EXPECT_EQ(runGsettings("get " + custom + " binding"), "@as []\n");
    EXPECT_THAT(
        store.relocatableSchemas(),
        testing::Contains(std::string("org.cinnamon.desktop.keybindings.custom-keybinding")));
    for (const std::string& refused :
         {std::string("org.cinnamon.desktop.keybindings.custom-keybinding"),
          std::string("org.cinnamon.desktop.keybindings.custom-keybinding:custom0/"),
          std::string("org.cinnamon.desktop.keybindings.custom-keybinding:/a//b/"),
          std::string("org.cinnamon.desktop.keybindings:/org/elsewhere/")}) {
        EXPECT_THROW(store.listing(refused), std::runtime_error) << refused;
    }
}

// Held together, a lock's writes reach the store at its next read, as one change of each
// schema; a write the store cannot take still fails at once.
TEST_F(InProcessGSettingsTest, WritesHeldTogetherReachTheStoreAtTheNextRead) {
    const std::string get = "get org.gnome.desktop.wm.keybindings ";
    const std::string windowsBefore = runGsettings(get + "switch-windows");
    const InProcessGSettings store(true);
    store.write(windowManagerKeybindingsSchema, "switch-windows", "['<Super>w']");
    store.write(windowManagerKeybindingsSchema, "switch-panels", "['<Super>p']");
    EXPECT_THROW(store.write(windowManagerKeybindingsSchema, "switch-windows", "'not a list'"),
                 std::runtime_error);
    EXPECT_EQ(runGsettings(get + "switch-windows"), windowsBefore);
    EXPECT_EQ(store.value(windowManagerKeybindingsSchema, "switch-windows"), "['<Super>w']");
    EXPECT_EQ(runGsettings(get + "switch-windows"), "['<Super>w']\n");
    EXPECT_EQ(runGsettings(get + "switch-panels"), "['<Super>p']\n");
}

} // namespace
