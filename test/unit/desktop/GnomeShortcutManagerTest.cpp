#include "desktop/GnomeShortcutManager.h"

#include "fakes/RecordingSettingsController.h"
#include "support/HermeticGSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::GnomeShortcutManager;
using korva::test::HermeticGSettings;
using korva::test::RecordingSettingsController;
using korva::test::SettingsCall;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt schema name shows.
const std::string mutter = "org.gnome.mutter";
const std::string wm = "org.gnome.desktop.wm.keybindings";

SettingsCall get(const std::string& schema, const std::string& key) {
    return {"get", schema, key, ""};
}

SettingsCall set(const std::string& schema, const std::string& key, const std::string& value) {
    return {"set", schema, key, value};
}

// Values as a GNOME desktop holds them, each one different.
std::map<std::string, std::string> customisedDesktop() {
    return {
        {"overlay-key", "'Super_R'"},
        {"switch-applications", "['<Super>Tab', '<Alt>Tab']"},
        {"switch-applications-backward", "['<Shift><Super>Tab']"},
        {"switch-windows", "['<Super>w']"},
        {"switch-windows-backward", "['<Shift><Super>w']"},
    };
}

class GnomeShortcutManagerTest : public testing::Test {
protected:
    GnomeShortcutManagerTest() { settings->values = customisedDesktop(); }

    // Built, and its reading forgotten, so that each test sees only its own calls.
    std::unique_ptr<GnomeShortcutManager> constructed() {
        auto manager = std::make_unique<GnomeShortcutManager>(settings);
        settings->calls.clear();
        return manager;
    }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();
};

TEST_F(GnomeShortcutManagerTest, ConstructionReadsTheFiveSettingsOverlayKeyFirst) {
    GnomeShortcutManager manager(settings);
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     get(mutter, "overlay-key"),
                                     get(wm, "switch-applications"),
                                     get(wm, "switch-applications-backward"),
                                     get(wm, "switch-windows"),
                                     get(wm, "switch-windows-backward"),
                                 }));
}

TEST_F(GnomeShortcutManagerTest, DisableSwitchesTheFiveSettingsOffWithoutReading) {
    auto manager = constructed();
    manager->disableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     set(mutter, "overlay-key", ""),
                                     set(wm, "switch-applications", "[]"),
                                     set(wm, "switch-applications-backward", "[]"),
                                     set(wm, "switch-windows", "[]"),
                                     set(wm, "switch-windows-backward", "[]"),
                                 }));
}

TEST_F(GnomeShortcutManagerTest, EnableWritesBackTheTextsReadAtConstruction) {
    auto manager = constructed();
    manager->disableKeyboardShortcuts();
    settings->values["switch-windows"] = "['<Alt>F6']"; // the user's change after construction
    settings->calls.clear();
    manager->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls,
                ElementsAreArray({
                    set(mutter, "overlay-key", "'Super_R'"),
                    set(wm, "switch-applications", "['<Super>Tab', '<Alt>Tab']"),
                    set(wm, "switch-applications-backward", "['<Shift><Super>Tab']"),
                    set(wm, "switch-windows", "['<Super>w']"),
                    set(wm, "switch-windows-backward", "['<Shift><Super>w']"),
                }));
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, WindowManagerKeysReadAsAnEmptyListGetTheirDefaultsBack) {
    for (auto& entry : settings->values) {
        entry.second = "@as []";
    }
    auto manager = constructed();
    manager->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls,
                ElementsAreArray({
                    set(mutter, "overlay-key", "@as []"),
                    set(wm, "switch-applications", "['<Super>Tab']"),
                    set(wm, "switch-applications-backward", "['<Shift><Super>Tab']"),
                    set(wm, "switch-windows", "['<Alt>Tab']"),
                    set(wm, "switch-windows-backward", "['<Shift><Alt>Tab']"),
                }));
}

TEST_F(GnomeShortcutManagerTest, OnlyTheExactEmptyListTextFallsBackToTheDefault) {
    const struct {
        std::string key;
        std::string read;
        std::string restored;
    } cases[] = {
        {"switch-windows", "@as []", "['<Alt>Tab']"},
        {"switch-windows", "[]", "[]"},
        {"switch-windows", "@as [] ", "@as [] "},
        {"switch-windows", "", ""},
        {"switch-windows", "['<Alt>Tab', '<Super>Tab']", "['<Alt>Tab', '<Super>Tab']"},
        // The overlay key comes back as it was read, also when it was already switched off.
        {"overlay-key", "''", "''"},
        {"overlay-key", "", ""},
        {"overlay-key", "@as []", "@as []"},
    };
    for (const auto& c : cases) {
        settings->values = customisedDesktop();
        settings->values[c.key] = c.read;
        auto manager = constructed();
        manager->enableKeyboardShortcuts();
        EXPECT_EQ(settings->values.at(c.key), c.restored) << c.key << " read as " << c.read;
    }
}

TEST_F(GnomeShortcutManagerTest, EveryCallRunsAllItsWritesWhateverCameBefore) {
    auto manager = constructed();
    manager->enableKeyboardShortcuts();
    manager->disableKeyboardShortcuts();
    manager->disableKeyboardShortcuts();
    manager->enableKeyboardShortcuts();
    manager->enableKeyboardShortcuts();
    ASSERT_EQ(settings->calls.size(), 25u);
    for (size_t i = 0; i < settings->calls.size(); ++i) {
        const bool disabling = i / 5 == 1 || i / 5 == 2;
        const SettingsCall& call = settings->calls[i];
        EXPECT_EQ(call.operation, "set") << i;
        EXPECT_EQ(call.value == "" || call.value == "[]", disabling) << call;
    }
}

TEST_F(GnomeShortcutManagerTest, ReadingAgainReplacesTheSavedTexts) {
    auto manager = constructed();
    settings->values["overlay-key"] = "'Super_L'";
    settings->values["switch-windows"] = "@as []";
    manager->readKeyboardShortcuts();
    manager->disableKeyboardShortcuts();
    manager->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values.at("overlay-key"), "'Super_L'");
    EXPECT_EQ(settings->values.at("switch-windows"), "['<Alt>Tab']");
    EXPECT_EQ(settings->values.at("switch-applications"), "['<Super>Tab', '<Alt>Tab']");
}

TEST_F(GnomeShortcutManagerTest, AFailurePrintsItsLineThrowsItAndStopsAtThatRecord) {
    using Operation = std::function<void(GnomeShortcutManager&)>;
    const Operation construct = [this](GnomeShortcutManager&) {
        GnomeShortcutManager another(settings);
    };
    const Operation disable = [](GnomeShortcutManager& manager) {
        manager.disableKeyboardShortcuts();
    };
    const Operation enable = [](GnomeShortcutManager& manager) {
        manager.enableKeyboardShortcuts();
    };
    const Operation readAgain = [](GnomeShortcutManager& manager) {
        manager.readKeyboardShortcuts();
    };
    const struct {
        Operation operation;
        std::string failingCall;
        std::string message;
        std::vector<SettingsCall> calls; // the failing one last: nothing runs after it
    } cases[] = {
        {construct,
         "get switch-windows",
         "[IOManager] Failed to read Gnome keyboard shortcuts. Error: gsettings is gone",
         {get(mutter, "overlay-key"), get(wm, "switch-applications"),
          get(wm, "switch-applications-backward"), get(wm, "switch-windows")}},
        {readAgain,
         "get switch-applications",
         "[IOManager] Failed to read Gnome keyboard shortcuts. Error: gsettings is gone",
         {get(mutter, "overlay-key"), get(wm, "switch-applications")}},
        {disable,
         "set overlay-key",
         "[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . "
         "Error:gsettings is gone",
         {set(mutter, "overlay-key", "")}},
        {disable,
         "set switch-applications",
         "[IOManager] Failed to disable keyboard shortcut: org.gnome.desktop.wm.keybindings "
         "switch-applications . Error:gsettings is gone",
         {set(mutter, "overlay-key", ""), set(wm, "switch-applications", "[]")}},
        {enable,
         "set overlay-key",
         "[IOManager] Failed to set keyboard shortcut: org.gnome.mutter overlay-key 'Super_R' . "
         "Error: gsettings is gone",
         {set(mutter, "overlay-key", "'Super_R'")}},
        {enable,
         "set switch-windows-backward",
         "[IOManager] Failed to set keyboard shortcut: org.gnome.desktop.wm.keybindings "
         "switch-windows-backward ['<Shift><Super>w'] . Error: gsettings is gone",
         {set(mutter, "overlay-key", "'Super_R'"),
          set(wm, "switch-applications", "['<Super>Tab', '<Alt>Tab']"),
          set(wm, "switch-applications-backward", "['<Shift><Super>Tab']"),
          set(wm, "switch-windows", "['<Super>w']"),
          set(wm, "switch-windows-backward", "['<Shift><Super>w']")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        settings->values = customisedDesktop();
        auto manager = constructed();
        settings->failingCall = c.failingCall;
        testing::internal::CaptureStdout();
        try {
            c.operation(*manager);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message + "\n");
        EXPECT_THAT(settings->calls, ElementsAreArray(c.calls));
        settings->failingCall.clear();
    }
}

TEST_F(GnomeShortcutManagerTest, AFailedDisableLeavesTheEarlierSettingsSwitchedOff) {
    auto manager = constructed();
    settings->failingCall = "set switch-applications";
    testing::internal::CaptureStdout();
    EXPECT_THROW(manager->disableKeyboardShortcuts(), std::runtime_error);
    testing::internal::GetCapturedStdout();
    std::map<std::string, std::string> expected = customisedDesktop();
    expected["overlay-key"] = "";
    EXPECT_EQ(settings->values, expected);
}

TEST_F(GnomeShortcutManagerTest, AFailedRereadKeepsTheTextsAlreadyStored) {
    auto manager = constructed();
    settings->values["overlay-key"] = "'Super_L'";
    settings->values["switch-applications"] = "['<Alt>Tab']";
    settings->failingCall = "get switch-applications";
    testing::internal::CaptureStdout();
    EXPECT_THROW(manager->readKeyboardShortcuts(), std::runtime_error);
    testing::internal::GetCapturedStdout();
    settings->failingCall.clear();
    manager->enableKeyboardShortcuts();
    std::map<std::string, std::string> expected = customisedDesktop();
    expected["overlay-key"] = "'Super_L'";
    EXPECT_EQ(settings->values, expected);
}

TEST_F(GnomeShortcutManagerTest, AnExceptionOfAnotherTypePassesUnchangedAndUnreported) {
    auto manager = constructed();
    settings->failingCall = "set switch-windows";
    settings->failure = [] { throw 42; };
    testing::internal::CaptureStdout();
    EXPECT_THROW(manager->disableKeyboardShortcuts(), int);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), IsEmpty());
}

using GnomeShortcutManagerOnGsettingsTest = HermeticGSettings;

TEST_F(GnomeShortcutManagerOnGsettingsTest, SwitchesGnomeShortcutsOffAndRestoresThem) {
    runGsettings("set org.gnome.mutter overlay-key 'Super_R'");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-applications "
                 "\"['<Super>Tab', '<Alt>Tab']\"");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-applications-backward '[]'");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-windows \"['<Super>w']\"");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-windows-backward '[]'");
    const auto current = [] {
        std::map<std::string, std::string> values = {
            {"overlay-key", gsettingsGet(mutter, "overlay-key")}};
        for (const char* key : {"switch-applications", "switch-applications-backward",
                                "switch-windows", "switch-windows-backward"}) {
            values[key] = gsettingsGet(wm, key);
        }
        return values;
    };

    GnomeShortcutManager manager;
    manager.disableKeyboardShortcuts();
    EXPECT_EQ(current(), (std::map<std::string, std::string>{
                             {"overlay-key", "''"},
                             {"switch-applications", "@as []"},
                             {"switch-applications-backward", "@as []"},
                             {"switch-windows", "@as []"},
                             {"switch-windows-backward", "@as []"},
                         }));
    manager.enableKeyboardShortcuts();
    EXPECT_EQ(current(), (std::map<std::string, std::string>{
                             {"overlay-key", "'Super_R'"},
                             {"switch-applications", "['<Super>Tab', '<Alt>Tab']"},
                             {"switch-applications-backward", "['<Shift><Super>Tab']"},
                             {"switch-windows", "['<Super>w']"},
                             {"switch-windows-backward", "['<Shift><Alt>Tab']"},
                         }));
}

} // namespace
