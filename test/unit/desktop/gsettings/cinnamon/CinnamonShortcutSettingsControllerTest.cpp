#include "desktop/gsettings/cinnamon/CinnamonShortcutSettingsController.h"

#include "desktop/gsettings/cinnamon/PreparedCinnamonRestore.h"

#include "fakes/RecordingSettingsController.h"
#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::CinnamonShortcutSettingsController;
using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::PreparedCinnamonRestore;
using korva::test::RecordingSettingsController;
using korva::test::ScopedEnvironmentVariable;
using korva::test::TemporaryDirectory;

namespace {

const std::string menu = "menu@cinnamon.org overlay-key";
const char* const UUID = "menu@cinnamon.org";

std::string appletFile(const std::string& keybinding) {
    return "{\n    \"overlay-key\": {\n        \"type\": \"keybinding\",\n        \"value\": " +
           keybinding + "\n    }\n}\n";
}

class CinnamonShortcutSettingsControllerTest : public testing::Test {
protected:
    CinnamonShortcutSettingsControllerTest() { std::filesystem::create_directories(spices); }

    void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }

    TemporaryDirectory folder;
    ScopedEnvironmentVariable config{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
    ScopedEnvironmentVariable home{"HOME", (folder.path() / "home").string()};
    std::filesystem::path spices = folder.path() / "config" / "cinnamon" / "spices" / UUID;
    std::shared_ptr<RecordingSettingsController> gsettings =
        std::make_shared<RecordingSettingsController>();
};

// Cinnamon keeps the file of a menu it no longer runs, and cannot be told about it: only the
// instances its enabled-applets names are the menu's keybindings, a stale file left alone.
TEST_F(CinnamonShortcutSettingsControllerTest, OnlyTheMenusCinnamonRunsAreItsKeybindings) {
    writeFile(spices / "0.json", appletFile("\"Super_L::Super_R\""));
    writeFile(spices / "12.json", appletFile("\"Super_L::Super_R\""));
    writeFile(spices / "99.json", appletFile("\"Super_L::Super_R\""));
    gsettings->values = {
        {"org.cinnamon",
         {{"enabled-applets", "['panel1:left:0:menu@cinnamon.org:0', "
                              "'panel1:left:1:separator@cinnamon.org:99', "
                              "'panel2:right:3:menu@cinnamon.org:12']"}}},
    };
    CinnamonShortcutSettingsController controller(gsettings);
    EXPECT_EQ(controller.getKeyboardShortcutBindings(menu),
              (std::map<std::string, std::string>{{"0", "\"Super_L::Super_R\""},
                                                  {"12", "\"Super_L::Super_R\""}}));
    EXPECT_THROW(controller.setKeyboardShortcutBinding(menu, "99", "\"::\"", -1),
                 std::runtime_error);
    const std::vector<std::string> schemas = controller.schemas();
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), menu), schemas.end());

    gsettings->values["org.cinnamon"]["enabled-applets"] =
        "['panel1:left:1:separator@cinnamon.org:99']";
    const std::vector<std::string> none = controller.schemas();
    EXPECT_EQ(std::find(none.begin(), none.end(), menu), none.end());
}

// The locks, unlocks and guardians of every application take turns at the settings under the
// store's lock: the watcher gives the menu's file back, and tells Cinnamon, holding it too.
// The gdbus here notes whether another process could take that lock while it runs.
TEST_F(CinnamonShortcutSettingsControllerTest, TheWatcherGivesTheMenuBackHoldingTheStoresLock) {
    writeFile(spices / "0.json", appletFile("\"::\""));
    const std::filesystem::path bin = folder.path() / "bin";
    const std::filesystem::path noted = folder.path() / "noted";
    std::filesystem::create_directories(bin);
    // A runtime folder as the session makes it, the user's alone: the store's lock
    // lives there only then.
    std::filesystem::create_directories(folder.path() / "run");
    std::filesystem::permissions(folder.path() / "run", std::filesystem::perms::owner_all);
    writeFile(bin / "gdbus",
              "#!/bin/sh\nif flock -n \"$XDG_RUNTIME_DIR/native-io-manager-settings.lock\" "
              "true; then echo free; else echo held; fi >> " +
                  noted.string() + "\n");
    std::filesystem::permissions(bin / "gdbus", std::filesystem::perms::owner_all);
    const ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", (folder.path() / "run").string());
    const ScopedEnvironmentVariable path("PATH", bin.string() + ":" + std::getenv("PATH"));
    const ScopedEnvironmentVariable backend("GSETTINGS_BACKEND", "memory");
    GuardedSetting setting;
    setting.schema = menu;
    setting.key = "0";
    setting.lockedValue = "\"::\"";
    setting.restoredValue = "\"Super_L::Super_R\"";
    PreparedCinnamonRestore restore({setting});
    restore.run();
    std::ifstream file(spices / "0.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
              appletFile("\"Super_L::Super_R\""));
    std::ifstream notes(noted);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), std::istreambuf_iterator<char>()),
              "held\n");
}

} // namespace
