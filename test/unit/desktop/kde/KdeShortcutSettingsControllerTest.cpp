/*
 * Checks the two texts that describeSaved() puts into a record: the action's saved entry before
 * the lock, and that entry without the taken keys. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, where save() writes the file. The flag tells a first take, which reads the
 * earlier text from the file, from a later one, which keeps what the record already has.
 */
#include "desktop/kde/KdeShortcutSettingsController.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::KdeShortcutSettingsController;

namespace {

// kglobalaccel's file in a private $XDG_CONFIG_HOME, with an application's action of two keys
// as kglobalaccel5 saves it (the tab escaped).
class KdeShortcutSettingsControllerTest : public testing::Test {
protected:
    KdeShortcutSettingsControllerTest() {
        const char* was = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv(), which may invalidate the pointer. None means the variable was
        // unset, so that the destructor unsets it again instead of leaving it empty.
        before = was ? std::optional<std::string>(was) : std::nullopt;
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        record.schema = "org.kde.notes";
        record.key = "Show notes";
        record.isList = true;
        record.entriesBefore = {"'268435524'", "'285212752'"};
        record.entriesTaken = {"'268435524'"};
    }
    ~KdeShortcutSettingsControllerTest() override {
        if (before) {
            setenv("XDG_CONFIG_HOME", before->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    void save(const std::string& keys) {
        std::ofstream(folder.path() / "kglobalshortcutsrc")
            << "[org.kde.notes]\n_k_friendly_name=Notes\nShow notes=" << keys
            << ",none,Show notes\n";
    }

    korva::test::TemporaryDirectory folder;
    std::optional<std::string> before;
    GuardedSetting record;
    // Constructed before the constructor's body sets XDG_CONFIG_HOME, so the path has to be worked
    // out at the call, not when the controller is made.
    KdeShortcutSettingsController settings;
};

} // namespace

// A second take of the same lock meets the file as the first one left it: the text before the
// lock is the one read first.
TEST_F(KdeShortcutSettingsControllerTest,
       ReadsTheSavedTextOnTheFirstTakeAndWorksOutWhatEachLeaves) {
    save("Meta+D\\tMeta+Shift+P");
    settings.describeSaved(record, true);
    EXPECT_EQ(record.savedBefore, "Meta+D\tMeta+Shift+P,none,Show notes");
    EXPECT_EQ(record.savedLocked, "Meta+Shift+P,none,Show notes");

    // The file now has one key while entriesBefore still has two, so their positions no longer
    // correspond. The new savedLocked has to come from savedBefore; with both keys taken, "none"
    // stands in their place.
    save("Meta+Shift+P");
    record.entriesTaken.push_back("'285212752'");
    settings.describeSaved(record, false);
    EXPECT_EQ(record.savedBefore, "Meta+D\tMeta+Shift+P,none,Show notes");
    EXPECT_EQ(record.savedLocked, "none,none,Show notes");
}

TEST_F(KdeShortcutSettingsControllerTest, AnActionNotSavedYetOrKwinsMetaEntryHasNoSavedTexts) {
    settings.describeSaved(record, true);
    EXPECT_EQ(record.savedBefore, "");
    EXPECT_EQ(record.savedLocked, "");

    // The file is there now, so its absence no longer accounts for the empty texts.
    save("Meta+D");
    GuardedSetting meta;
    meta.schema = "kwinrc [ModifierOnlyShortcuts]";
    meta.key = "Meta";
    settings.describeSaved(meta, true);
    EXPECT_EQ(meta.savedBefore, "");
    EXPECT_EQ(meta.savedLocked, "");
}
