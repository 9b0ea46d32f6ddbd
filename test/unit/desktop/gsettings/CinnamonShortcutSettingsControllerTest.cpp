/*
 * Checks which instances of Cinnamon's menu applet the settings controller treats as holders of
 * the menu's keybinding. Applet settings are JSON files below the configuration folder, while the
 * list of running applets comes from gsettings, so the controller has to join the two. The fixture
 * points the environment at a temporary folder for the files and supplies the list through a fake
 * gsettings controller.
 */
#include "desktop/gsettings/CinnamonShortcutSettingsController.h"

#include "fakes/RecordingSettingsController.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::CinnamonShortcutSettingsController;
using korva::test::RecordingSettingsController;

namespace {

// Passed where other settings have a schema name: the applet's name and the setting within its
// file, separated by a space.
const std::string menu = "menu@cinnamon.org overlay-key";

// The keybinding goes into the file unchanged, so the caller passes it as JSON, with its quotes.
std::string appletFile(const std::string& keybinding) {
    return "{\n    \"overlay-key\": {\n        \"type\": \"keybinding\",\n        \"value\": " +
           keybinding + "\n    }\n}\n";
}

// The environment variable name set to value for the test's life.
class ScopedVariable {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // name is kept as a pointer, so it must outlive this object, as a string literal does.
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed rather than set to an empty text, which
    // programs can tell apart.
    ~ScopedVariable() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // A copy would put the old value back a second time, possibly over a newer one.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

class CinnamonShortcutSettingsControllerTest : public testing::Test {
protected:
    CinnamonShortcutSettingsControllerTest() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/cinnamon-applets-XXXXXX";
        folder = mkdtemp(name);
        // Both variables are set before a test creates its controller, so the real user's
        // configuration is not used.
        config.emplace("XDG_CONFIG_HOME", (folder / "config").string());
        home.emplace("HOME", (folder / "home").string());
        spices = folder / "config" / "cinnamon" / "spices" / "menu@cinnamon.org";
        std::filesystem::create_directories(spices);
    }
    ~CinnamonShortcutSettingsControllerTest() override { std::filesystem::remove_all(folder); }

    void writeFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }

    std::filesystem::path folder;
    std::filesystem::path spices;
    std::optional<ScopedVariable> config;
    std::optional<ScopedVariable> home;
    std::shared_ptr<RecordingSettingsController> gsettings =
        std::make_shared<RecordingSettingsController>();
};

// Cinnamon keeps the file of a menu it no longer runs, and cannot be told about it: only the
// instances its enabled-applets names are the menu's keybindings, a stale file (with one
// that does not even hold the setting) left alone.
TEST_F(CinnamonShortcutSettingsControllerTest, OnlyTheMenusCinnamonRunsAreItsKeybindings) {
    // The three files are identical, so nothing but the instance number in the name and the
    // enabled list can separate them. Number 99 is enabled too, but for the separator applet:
    // matching the number alone would wrongly count the menu's stale 99.json.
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
    // Writing to the stale instance has to fail, although its file exists and holds the setting.
    EXPECT_THROW(controller.setKeyboardShortcutBinding(menu, "99", "\"::\"", -1),
                 std::runtime_error);
    const std::vector<std::string> schemas = controller.schemas();
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), menu), schemas.end());

    // The same controller is asked again after the list changed, so it must read the list anew.
    // With no menu running, the name disappears from the schemas while its files are still there.
    gsettings->values["org.cinnamon"]["enabled-applets"] =
        "['panel1:left:1:separator@cinnamon.org:99']";
    const std::vector<std::string> none = controller.schemas();
    EXPECT_EQ(std::find(none.begin(), none.end(), menu), none.end());
}

} // namespace
