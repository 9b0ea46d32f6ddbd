/*
 * Runs the KDE shortcut manager against an in-memory table of settings and compares the whole
 * table, as text, during and after a lock. The fixture fills the table with stock values, locked()
 * gives a manager that has locked with the given bound chords, and enableKeyboardShortcuts()
 * unlocks it. Comparing whole tables also shows a change to an action that had to be left alone.
 * The records handed to the guardian are checked against the same changes.
 */
#include "desktop/kde/KdeShortcutManager.h"

#include "support/LockedManagerFixture.h"

#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::KdeShortcutManager;
using korva::platform::Linux::KeyChord;
using korva::test::RecordingSettingsController;
using testing::UnorderedElementsAreArray;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt name shows.
const std::string kwin = "kwin";
const std::string kwinrc = "kwinrc [ModifierOnlyShortcuts]";
// The leading "=" marks an entry that is there: "=" alone is an entry with an empty value, while
// "" is no entry at all.
const std::string launcher =
    "=org.kde.plasmashell,/PlasmaShell,org.kde.PlasmaShell,activateLauncherMenu";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// Some of KDE's stock shortcuts as kglobalaccel holds them (Qt key codes), an application's
// on Meta+D beside one of its own, and KWin's Meta entry as found: not there (stock) or the
// user's.
Store stockDesktop(const std::string& meta = "") {
    return {
        {kwin,
         {{"Walk Through Windows", "['150994945']"},
          {"Walk Through Windows (Reverse)", "['184549378']"},
          {"Walk Through Windows of Current Application", "['134217824']"},
          {"Walk Through Windows Alternative", "[]"},
          {"Show Desktop", "['268435524']"},
          {"Window Operations Menu", "['150994994']"},
          {"Switch to Desktop 1", "['83886128']"}}},
        {"org.kde.notes", {{"Show notes", "['268435524', '285212752']"}}},
        {kwinrc, {{"Meta", meta}}},
    };
}

// The last flag is Super, KDE's Meta, and the one before it is Alt. Meta+D is 0x10000000 + 0x44 =
// 268435524, which both Show Desktop and Show notes hold. Alt+F3 is 0x08000000 + 0x01000032 =
// 150994994, the key of Window Operations Menu.
const KeyChord metaD{XK_d, false, false, false, true};
const KeyChord altF3{XK_F3, false, false, true, false};

class KdeShortcutManagerTest : public korva::test::LockedManagerFixture<KdeShortcutManager> {
protected:
    KdeShortcutManagerTest() {
        settings->values = stockDesktop();
        settings->keepsTextAsWritten = true;
    }
};

TEST_F(KdeShortcutManagerTest,
       LockFreesWindowSwitchingMetaAloneAndEveryKeyOfABoundCombinationAndUnlockGivesThemBack) {
    // Both starting points read "=" while locked, so unlocking has to remember which of them it
    // found.
    for (const std::string& meta : {std::string(), launcher}) {
        settings->values = stockDesktop(meta);
        auto made = locked({metaD, altF3});
        Store expected = stockDesktop(meta);
        // The first three are freed without being bound; the last two go because of metaD and
        // altF3. Switch to Desktop 1 is neither and keeps its key.
        for (const char* action : {"Walk Through Windows", "Walk Through Windows (Reverse)",
                                   "Walk Through Windows of Current Application", "Show Desktop",
                                   "Window Operations Menu"}) {
            expected[kwin][action] = "[]";
        }
        expected["org.kde.notes"]["Show notes"] = "['285212752']";
        expected[kwinrc]["Meta"] = "=";
        EXPECT_EQ(settings->values, expected) << meta;
        // Walk Through Windows Alternative had an empty list to begin with, so the lock takes
        // nothing from it and no record for it may appear here.
        std::vector<std::string> guarded;
        for (const GuardedSetting& setting : guardian->guarded) {
            guarded.push_back(setting.schema + "/" + setting.key);
        }
        EXPECT_THAT(
            guarded,
            UnorderedElementsAreArray(std::vector<std::string>{
                kwin + "/Walk Through Windows", kwin + "/Walk Through Windows (Reverse)",
                kwin + "/Walk Through Windows of Current Application", kwin + "/Show Desktop",
                kwin + "/Window Operations Menu", "org.kde.notes/Show notes", kwinrc + "/Meta"}))
            << meta;
        made->enableKeyboardShortcuts();
        EXPECT_EQ(settings->values, stockDesktop(meta)) << meta;
    }
}

// Meta already off is the user's choice; a key set while locked stays the user's.
TEST_F(KdeShortcutManagerTest, WhatTheUserSetBeforeOrWhileLockedStays) {
    settings->values[kwinrc]["Meta"] = "=";
    auto made = locked({metaD});
    EXPECT_EQ(settings->values[kwinrc]["Meta"], "=");
    // These edits replace the empty lists the lock left, so putting the old text back would lose
    // them: the taken key is appended after the user's. Show notes, unchanged since the lock, gets
    // its list back in the old order, 268435524 first.
    settings->values[kwin]["Walk Through Windows"] = "['150994950']";
    settings->values[kwin]["Show Desktop"] = "['268435525']";
    made->enableKeyboardShortcuts();
    Store expected = stockDesktop("=");
    expected[kwin]["Walk Through Windows"] = "['150994950', '150994945']";
    expected[kwin]["Show Desktop"] = "['268435525', '268435524']";
    EXPECT_EQ(settings->values, expected);
}

} // namespace
