#include "desktop/gsettings/cinnamon/PreparedCinnamonRestore.h"

#include "support/HermeticGSettings.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::PreparedCinnamonRestore;
using korva::test::ScopedEnvironmentVariable;

namespace {

std::string appletFile(const std::string& note, const std::string& overlayKey) {
    return "{\n"
           "    \"note\": {\"type\": \"entry\", \"value\": \"" +
           note +
           "\"},\n"
           "    \"overlay-key\": {\"type\": \"keybinding\", \"value\": " +
           overlayKey + "}\n}\n";
}

// The menu's key comes back in its instance's file whatever else the file holds: here a
// note of 1 MiB in another of the applet's settings, and every byte of it stays.
TEST(PreparedCinnamonRestoreTest, GivesTheMenuKeyBackInAFileOfAnySize) {
    const korva::test::TemporaryDirectory home;
    const ScopedEnvironmentVariable homeFolder("HOME", home.path().string());
    const ScopedEnvironmentVariable configFolder("XDG_CONFIG_HOME",
                                                 (home.path() / "config").string());
    // No Cinnamon to tell: its gdbus call fails at once.
    const ScopedEnvironmentVariable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    const auto folder = home.path() / "config" / "cinnamon" / "spices" / "menu@cinnamon.org";
    std::filesystem::create_directories(folder);
    const std::string note(1 << 20, 'n');
    std::ofstream(folder / "0.json") << appletFile(note, "\"::\"");

    GuardedSetting setting;
    setting.schema = "menu@cinnamon.org overlay-key";
    setting.key = "0";
    setting.lockedValue = "\"::\"";
    setting.restoredValue = "\"Super_L::Super_R\"";
    PreparedCinnamonRestore restore({setting});
    restore.run();

    std::ifstream file(folder / "0.json");
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), appletFile(note, "\"Super_L::Super_R\""));
}

} // namespace
