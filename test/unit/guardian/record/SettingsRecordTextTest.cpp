#include "guardian/record/SettingsRecordText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::parseSettingsRecord;
using korva::platform::Linux::printSettingsRecord;
using korva::platform::Linux::SettingsRecordContent;

namespace {

// Values as the stores print them, with what a line-based format would trip on: line ends,
// blanks, a field's own name, quotes, an empty value.
SettingsRecordContent sample() {
    GuardedSetting list;
    list.schema = "org.gnome.desktop.wm.keybindings";
    list.key = "switch-windows";
    list.isList = true;
    list.entriesBefore = {"'<Alt>Tab'", "'<Super>Tab'", "'checksum 0'"};
    list.entriesTaken = {"'<Alt>Tab'"};
    GuardedSetting text;
    text.schema = "kglobalaccel";
    text.key = "kwin Walk Through Windows";
    text.lockedValue = "";
    text.restoredValue = "'Alt+Tab'";
    text.savedBefore = "Walk Through Windows=Alt+Tab\tAlt+Tab,Alt+Tab,Walk\nnext line";
    text.savedLocked = "Walk Through Windows=none,Alt+Tab,Walk";
    text.file = "/home/user/.config/kglobalshortcutsrc";
    text.atDefault = true;
    text.description = "QTerminal, it's";
    return {"kde", {list, text}};
}

TEST(SettingsRecordText, GivesBackEveryFieldAsPrinted) {
    const SettingsRecordContent parsed = parseSettingsRecord(printSettingsRecord(sample()));
    const SettingsRecordContent expected = sample();
    EXPECT_EQ(parsed.family, expected.family);
    ASSERT_EQ(parsed.settings.size(), expected.settings.size());
    for (size_t i = 0; i < parsed.settings.size(); ++i) {
        const GuardedSetting& a = parsed.settings[i];
        const GuardedSetting& b = expected.settings[i];
        EXPECT_EQ(a.schema, b.schema);
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.isList, b.isList);
        EXPECT_EQ(a.entriesBefore, b.entriesBefore);
        EXPECT_EQ(a.entriesTaken, b.entriesTaken);
        EXPECT_EQ(a.lockedValue, b.lockedValue);
        EXPECT_EQ(a.restoredValue, b.restoredValue);
        EXPECT_EQ(a.savedBefore, b.savedBefore);
        EXPECT_EQ(a.savedLocked, b.savedLocked);
        EXPECT_EQ(a.file, b.file);
        EXPECT_EQ(a.atDefault, b.atDefault);
        EXPECT_EQ(a.description, b.description);
    }
}

// As the versions before printed it: the first setting with the file that one version added,
// the second without; neither says whether a setting was at its default, so each goes back by
// a write, as they gave it back.
TEST(SettingsRecordText, ReadsTheRecordsOfEarlierVersions) {
    const SettingsRecordContent parsed = parseSettingsRecord(
        "native-io-manager settings record 1\nfamily 9:gsettings\nschema 16:org.gnome.mutter\n"
        "key 11:overlay-key\nlist 1:0\nlocked 2:''\nrestored 9:'Super_L'\nsaved-before 0:\n"
        "saved-locked 0:\nfile 0:\nschema 32:org.gnome.desktop.wm.keybindings\n"
        "key 14:switch-windows\nlist 1:1\nbefore 10:'<Alt>Tab'\ntaken 10:'<Alt>Tab'\nlocked 0:\n"
        "restored 0:\nsaved-before 0:\nsaved-locked 0:\nchecksum df6019809d19c0d6\n");
    EXPECT_EQ(parsed.family, "gsettings");
    ASSERT_EQ(parsed.settings.size(), 2u);
    EXPECT_EQ(parsed.settings[0].key, "overlay-key");
    EXPECT_EQ(parsed.settings[0].restoredValue, "'Super_L'");
    EXPECT_EQ(parsed.settings[1].key, "switch-windows");
    EXPECT_EQ(parsed.settings[1].entriesTaken, std::vector<std::string>{"'<Alt>Tab'"});
    for (const GuardedSetting& setting : parsed.settings) {
        EXPECT_FALSE(setting.atDefault) << setting.key;
        EXPECT_EQ(setting.file, "") << setting.key;
        EXPECT_EQ(setting.description, "") << setting.key;
    }
}

// Whatever happened to the file, no part of it is taken for a record.
TEST(SettingsRecordText, RefusesAnythingButAWholeRecord) {
    const std::string whole = printSettingsRecord(sample());
    std::string flipped = whole;
    flipped[whole.size() / 2] ^= 1;
    std::string longer = whole;
    longer.insert(whole.find("key "), "schema 3:abc\n");
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "does not begin as one of this module's"},
        {"another file", "[Desktop Entry]\nName=x\n", "does not begin as one of this module's"},
        {"its first half", whole.substr(0, whole.size() / 2), "checksum"},
        {"all but its last byte", whole.substr(0, whole.size() - 1), "cut short"},
        {"one bit changed", flipped, "does not match its checksum"},
        {"a field added", longer, "does not match its checksum"},
        {"without its settings", printSettingsRecord({"gsettings", {}}),
         "names no family or no setting"},
    };
    for (const Case& c : cases) {
        try {
            parseSettingsRecord(c.text);
            ADD_FAILURE() << c.what << " was taken for a record";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.what << ": " << error.what();
        }
    }
}

} // namespace
