/*
 * Checks how GnomeShortcutManager switches GNOME shortcuts off and gives them back. Except for the
 * last test, it runs on a fake settings controller that keeps a store of values and a log of
 * calls, so both the final desktop and the order of reads and writes can be compared. A lock
 * switches off five fixed settings, disableShortcutsOn frees further combinations, and the unlock
 * restores what is still as the lock left it. That state belongs to the process, not to one
 * manager, so a test must let go of its lock before the next begins.
 */
#include "desktop/GnomeShortcutManager.h"

#include "desktop/GnomeShortcutSettingsController.h"
#include "fakes/RecordingGuardian.h"
#include "fakes/RecordingSettingsController.h"
#include "support/HermeticGSettings.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using korva::platform::Linux::GnomeShortcutManager;
using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::KeyChord;
using korva::test::HermeticGSettings;
using korva::test::RecordingGuardian;
using korva::test::RecordingSettingsController;
using korva::test::SettingsCall;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Spelt out here rather than taken from the code, so that a misspelt schema name shows.
const std::string mutter = "org.gnome.mutter";
const std::string wm = "org.gnome.desktop.wm.keybindings";
const std::string shell = "org.gnome.shell.keybindings";
const std::string mutterKeys = "org.gnome.mutter.keybindings";
const std::string waylandKeys = "org.gnome.mutter.wayland.keybindings";
const std::string media = "org.gnome.settings-daemon.plugins.media-keys";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// These three build the log entries a test expects. Parts an operation does not have are empty
// strings, since entries are compared field by field: a list has neither key nor value, a reset
// has no value.
SettingsCall list(const std::string& schema) { return {"list", schema, "", ""}; }
SettingsCall set(const std::string& schema, const std::string& key, const std::string& value) {
    return {"set", schema, key, value};
}
SettingsCall reset(const std::string& schema, const std::string& key) {
    return {"reset", schema, key, ""};
}

// A desktop where each of the five holds something of the user's own, with some of GNOME's
// other shortcuts; the two mutter keybinding schemas are not installed.
Store customisedDesktop() {
    // dynamic-workspaces and volume-step hold values that are no string lists, so a search for
    // combinations has to pass over them. toggle-overview holds '<Shift><Super>a', a near miss for
    // Super+A.
    return {
        {mutter, {{"overlay-key", "'Super_R'"}, {"dynamic-workspaces", "true"}}},
        {wm,
         {{"switch-applications", "['<Super>Tab', '<Alt>Tab']"},
          {"switch-applications-backward", "['<Shift><Super>Tab']"},
          {"switch-windows", "['<Super>w']"},
          {"switch-windows-backward", "['<Shift><Super>w']"},
          {"close", "['<Alt>F4']"},
          {"panel-run-dialog", "['<Alt>F2']"},
          {"show-desktop", "@as []"}}},
        {shell,
         {{"toggle-application-view", "['<Super>a']"},
          {"toggle-message-tray", "['<Super>v', '<Super>m']"},
          {"toggle-overview", "['<Super>s', '<Shift><Super>a']"}}},
        {media, {{"volume-mute", "['XF86AudioMute']"}, {"volume-step", "6"}}},
    };
}

// GNOME 43's defaults of the four lists.
Store stockDefaults() {
    // switch-applications-backward differs here from customisedDesktop, so a reset to the default
    // can be told from a restore of the user's value. The two switch-windows lists are empty by
    // default and therefore still look switched off after a reset.
    return {{wm,
             {{"switch-applications", "['<Super>Tab', '<Alt>Tab']"},
              {"switch-applications-backward", "['<Shift><Super>Tab', '<Shift><Alt>Tab']"},
              {"switch-windows", "@as []"},
              {"switch-windows-backward", "@as []"}}}};
}

// Works on its own copy and returns it. These are the printed forms found in the store after a
// lock, not the arguments of the calls: the lock passes an empty text for overlay-key and "[]" for
// the lists, and the store then holds '' and @as [].
Store switchedOff(Store store) {
    store[mutter]["overlay-key"] = "''";
    for (const char* key : {"switch-applications", "switch-applications-backward", "switch-windows",
                            "switch-windows-backward"}) {
        store[wm][key] = "@as []";
    }
    return store;
}

KeyChord chord(unsigned long keysym, bool alt, bool super) {
    KeyChord made;
    made.keysym = keysym;
    made.alt = alt;
    made.super = super;
    return made;
}
// Super+A matches toggle-application-view but must not match '<Shift><Super>a' in toggle-overview.
// Super+M and Super+V sit in the same list, toggle-message-tray, so freeing one has to leave the
// other in place.
const KeyChord superA = chord(XK_a, false, true);
const KeyChord superM = chord(XK_m, false, true);
const KeyChord superV = chord(XK_v, false, true);
const KeyChord altF4 = chord(XK_F4, true, false);
const KeyChord mute = chord(XF86XK_AudioMute, false, false);

// Managers made by one test share the same fake settings, as managers in one process share the
// desktop. A manager still holding the lock when it is destroyed restores the settings, so a test
// may end without an explicit unlock as long as no failure is armed at that point.
class GnomeShortcutManagerTest : public testing::Test {
protected:
    GnomeShortcutManagerTest() {
        settings->values = customisedDesktop();
        settings->defaults = stockDefaults();
    }

    // Each call makes a separate manager on the shared settings. Without an argument the guardian
    // is null, which the manager has to accept.
    std::unique_ptr<GnomeShortcutManager>
    manager(std::shared_ptr<RecordingGuardian> guardian = {}) {
        return std::make_unique<GnomeShortcutManager>(settings, std::move(guardian));
    }

    // Switched off, with the calls that took forgotten.
    std::unique_ptr<GnomeShortcutManager> locked(std::vector<KeyChord> chords = {}) {
        // The five go off first, then the combinations are freed. Clearing the log last means that
        // a test sees just the calls its own steps cause, while the values in the store stay
        // switched off.
        auto made = manager();
        made->disableKeyboardShortcuts();
        made->disableShortcutsOn(chords);
        settings->calls.clear();
        return made;
    }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();
};

TEST_F(GnomeShortcutManagerTest, AManagerThatNeverLockedReadsAndWritesNothing) {
    {
        // The inner scope destroys the manager before the log is checked, so the check also covers
        // the destructor: without a lock of its own it must not restore anything.
        auto idle = manager();
        idle->readKeyboardShortcuts();
        idle->enableKeyboardShortcuts();
    }
    EXPECT_THAT(settings->calls, IsEmpty());
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, LockReadsTheFiveWhenItSwitchesThemOffInTableOrder) {
    // Construction must not touch the settings. Each schema is read once, before the first write
    // to it, so the four window manager lists need a single read between them.
    auto made = manager();
    EXPECT_THAT(settings->calls, IsEmpty());
    made->disableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     list(mutter),
                                     set(mutter, "overlay-key", ""),
                                     list(wm),
                                     set(wm, "switch-applications", "[]"),
                                     set(wm, "switch-applications-backward", "[]"),
                                     set(wm, "switch-windows", "[]"),
                                     set(wm, "switch-windows-backward", "[]"),
                                 }));
    made->enableKeyboardShortcuts();
}

TEST_F(GnomeShortcutManagerTest, UnlockWritesBackWhatTheLockRead) {
    auto made = manager();
    // The value changes between construction and lock. If the manager read the settings in its
    // constructor, the unlock would write back 'Super_R' and lose the user's 'Hyper_L'.
    settings->values[mutter]["overlay-key"] = "'Hyper_L'"; // the user's, after construction
    made->disableKeyboardShortcuts();
    settings->calls.clear();
    made->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls,
                ElementsAreArray({
                    list(mutter),
                    set(mutter, "overlay-key", "'Hyper_L'"),
                    list(wm),
                    set(wm, "switch-applications", "['<Super>Tab', '<Alt>Tab']"),
                    set(wm, "switch-applications-backward", "['<Shift><Super>Tab']"),
                    set(wm, "switch-windows", "['<Super>w']"),
                    set(wm, "switch-windows-backward", "['<Shift><Super>w']"),
                }));
    Store expected = customisedDesktop();
    expected[mutter]["overlay-key"] = "'Hyper_L'";
    EXPECT_EQ(settings->values, expected);
    // The first unlock forgot what it had restored, so a second one finds nothing to do and does
    // not even read.
    settings->calls.clear();
    made->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, IsEmpty()) << "nothing is off any more";
}

TEST_F(GnomeShortcutManagerTest, ARestoreLeavesAloneWhatWasChangedMeanwhile) {
    // The unlock compares the current value with the one the lock wrote, and a difference counts
    // as the user's change. In the last case freeing Super+M left toggle-message-tray at
    // ['<Super>v'], so an empty list found there is not the lock's own value and stays, although
    // an empty list elsewhere is what the lock writes.
    const struct {
        std::string schema;
        std::string key;
        std::string changedTo;
    } cases[] = {
        {mutter, "overlay-key", "'Super_L'"},
        {wm, "switch-windows", "['<Alt>Tab']"},
        {shell, "toggle-application-view", "['<Super>F9']"},
        {shell, "toggle-message-tray", "@as []"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The store is put back before locking, because the lock takes whatever it finds there as
        // the user's values. After the previous case it still holds that case's change.
        settings->values = customisedDesktop();
        auto made = locked({superA, superM});
        settings->values[c.schema][c.key] = c.changedTo;
        made->enableKeyboardShortcuts();
        Store expected = customisedDesktop();
        expected[c.schema][c.key] = c.changedTo;
        EXPECT_EQ(settings->values, expected);
    }
}

TEST_F(GnomeShortcutManagerTest, ListsFoundSwitchedOffAtLockGetTheirDefaultsTheOverlayKeyAsRead) {
    // An empty list found at lock time may be left over from an earlier lock, so it is no use as a
    // value to restore, and the unlock resets the list instead. An empty overlay-key is taken as
    // read and written back.
    settings->values = switchedOff(customisedDesktop());
    auto made = manager();
    made->disableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, ElementsAre(list(mutter), list(wm))) << "nothing to switch off";
    settings->calls.clear();
    made->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     list(mutter),
                                     set(mutter, "overlay-key", "''"),
                                     list(wm),
                                     reset(wm, "switch-applications"),
                                     reset(wm, "switch-applications-backward"),
                                     reset(wm, "switch-windows"),
                                     reset(wm, "switch-windows-backward"),
                                 }));
    Store expected = customisedDesktop();
    expected[mutter]["overlay-key"] = "''";
    const Store defaults = stockDefaults();
    // The defaults replace the four lists. switch-applications-backward, for example, ends with
    // two entries, '<Shift><Super>Tab' and '<Shift><Alt>Tab', where the customised desktop had
    // one.
    for (const auto& [key, value] : defaults.at(wm)) {
        expected[wm][key] = value;
    }
    EXPECT_EQ(settings->values, expected);
}

// Another application's lock switched them off and knows the user's values: this one leaves
// them to it, also when it ends first.
TEST_F(GnomeShortcutManagerTest, SettingsFoundOffUnderAnotherApplicationsLockAreLeftToIt) {
    Store expected = customisedDesktop();
    expected[wm]["switch-windows"] = "@as []"; // only this one is off
    settings->values = expected;
    auto guardian = std::make_shared<RecordingGuardian>();
    // With this flag the guardian reports another lock, and that changes how a list found off is
    // treated: in the test above switch-windows would be reset to its default, here it is neither
    // guarded nor reset. The other four settings were still on, so this manager switches them off
    // and restores them itself.
    guardian->anotherLock = true;
    auto made = manager(guardian);
    made->disableKeyboardShortcuts();
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));
    for (const auto& setting : guardian->guarded) {
        EXPECT_NE(setting.key, "switch-windows") << "guarded what another lock will restore";
    }
    settings->calls.clear();
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, expected);
    EXPECT_THAT(settings->calls, testing::Not(testing::Contains(reset(wm, "switch-windows"))));
}

TEST_F(GnomeShortcutManagerTest, AllManagersOfAProcessShareOneLock) {
    auto first = manager();
    auto second = manager();
    first->disableKeyboardShortcuts();
    settings->calls.clear();

    // The log was cleared just before, so the empty log below covers three steps: the second lock
    // finds the settings off already, the idle manager's destructor releases nothing, and the
    // first unlock only gives up its own hold.
    second->disableKeyboardShortcuts();
    manager().reset(); // one that never locked, collected meanwhile
    first->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, IsEmpty()) << "the second still holds the lock";
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));

    second.reset(); // its destruction lets go of the last hold
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, ManagersOnOtherThreadsShareTheLockToo) {
    auto onMain = manager();
    std::unique_ptr<GnomeShortcutManager> onWorker;
    // Each thread is joined before the next step, so this is not about concurrent calls. It shows
    // that the holds are not kept per thread: the worker's manager locks on one thread and unlocks
    // on another, and the main thread's hold still keeps the settings off.
    std::thread([&] {
        onWorker = manager();
        onWorker->disableKeyboardShortcuts();
    }).join();
    onMain->disableKeyboardShortcuts();
    std::thread([&] { onWorker->enableKeyboardShortcuts(); }).join();
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));
    onMain->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, FreesEveryGnomeShortcutOnABoundCombinationAndOnlyThat) {
    auto made = locked();
    // A list loses just the matching entry: toggle-message-tray goes from ['<Super>v', '<Super>m']
    // to ['<Super>v'], while close has a single entry and becomes @as []. The two mutter
    // keybinding schemas are asked for even though they are not installed, and yield nothing to
    // change.
    made->disableShortcutsOn({superA, superM, altF4, mute});
    // Schemas in their order, keys in name order; the five and lists without a match untouched.
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     list(wm),
                                     set(wm, "close", "@as []"),
                                     list(shell),
                                     set(shell, "toggle-application-view", "@as []"),
                                     set(shell, "toggle-message-tray", "['<Super>v']"),
                                     list(mutterKeys),
                                     list(waylandKeys),
                                     list(media),
                                     set(media, "volume-mute", "@as []"),
                                 }));
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, ABindingWhileLockedFreesItsCombinationAndUnlockGivesAllBack) {
    // toggle-message-tray is changed twice: freeing Super+V leaves ['<Super>m'], freeing Super+M
    // then leaves an empty list. The second call does not name Super+V again, yet it stays free.
    // The unlock must return to the list read before the first change, not to the one in between.
    auto made = locked({superV});
    EXPECT_EQ(settings->values[shell]["toggle-message-tray"], "['<Super>m']");
    made->disableShortcutsOn({superM});
    EXPECT_EQ(settings->values[shell]["toggle-message-tray"], "@as []");
    made->disableShortcutsOn({});
    settings->calls.clear();
    made->disableShortcutsOn({});
    EXPECT_THAT(settings->calls, IsEmpty()) << "no combination, nothing to read";
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, TheGuardianHoldsWhatIsOffUntilTheProcessRestoredItAll) {
    const auto guardian = std::make_shared<RecordingGuardian>();
    auto first = manager(guardian);
    first->disableKeyboardShortcuts();
    // A copy, because the guardian's list changes with the next guard call. It follows the table
    // order, so index 0 is overlay-key and index 3 is switch-windows.
    const std::vector<GuardedSetting> five = guardian->guarded;
    ASSERT_EQ(five.size(), 5u);
    const GuardedSetting overlay = five[0];
    EXPECT_EQ(overlay.schema + " " + overlay.key + " " + overlay.lockedValue + " " +
                  overlay.restoredValue,
              mutter + " overlay-key '' 'Super_R'");
    EXPECT_FALSE(overlay.resetToDefault);
    EXPECT_EQ(five[3].key + " " + five[3].lockedValue + " " + five[3].restoredValue,
              "switch-windows @as [] ['<Super>w']");

    first->disableShortcutsOn({superA});
    // The guardian is handed the complete list again, not just the addition: the five come first
    // and the freed shortcut follows at index 5.
    ASSERT_EQ(guardian->guarded.size(), 6u);
    const GuardedSetting freed = guardian->guarded[5];
    EXPECT_EQ(freed.schema + " " + freed.key + " " + freed.lockedValue + " " + freed.restoredValue,
              shell + " toggle-application-view @as [] ['<Super>a']");

    const auto otherGuardian = std::make_shared<RecordingGuardian>();
    auto second = manager(otherGuardian);
    second->disableKeyboardShortcuts();
    EXPECT_THAT(otherGuardian->calls, IsEmpty()) << "nothing new was switched off";
    // This frees a seventh setting: the five, toggle-application-view and now toggle-message-tray.
    // Both guardians receive the whole list, including what the other manager switched off,
    // because the lock is shared.
    second->disableShortcutsOn({superV});
    EXPECT_EQ(otherGuardian->guarded.size(), 7u);
    EXPECT_EQ(guardian->guarded.size(), 7u);
    // The second manager's guardian is dismissed as soon as that manager lets go, though the
    // settings are still off. The first guardian keeps its list until the last hold ends and the
    // values are back.
    second->enableKeyboardShortcuts();
    EXPECT_THAT(otherGuardian->calls, ElementsAre("guard", "dismiss"));
    EXPECT_THAT(guardian->calls, ElementsAre("guard", "guard", "guard"));

    first->enableKeyboardShortcuts();
    EXPECT_THAT(guardian->calls, ElementsAre("guard", "guard", "guard", "dismiss"));
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, AFailurePrintsItsLineThrowsItAndStopsThere) {
    using Operation = std::function<void(GnomeShortcutManager&)>;
    const Operation lock = [](GnomeShortcutManager& m) { m.disableKeyboardShortcuts(); };
    const Operation free = [](GnomeShortcutManager& m) { m.disableShortcutsOn({superA}); };
    const Operation unlock = [](GnomeShortcutManager& m) { m.enableKeyboardShortcuts(); };
    const struct {
        bool lockedBefore;
        bool foundOff; // the five were off already when the lock read them
        Operation operation;
        // Written as the operation and the key, or the operation and the schema for a list, which
        // has no key. The check after the call rebuilds the same text from the last log entry.
        std::string failingCall;
        // Expected twice, as the exception's text and as the line on standard output, where a
        // newline follows it.
        std::string message;
    } cases[] = {
        {false, false, lock, "list " + mutter,
         "[IOManager] Failed to read Gnome keyboard shortcuts. Error: gsettings is gone"},
        {false, false, lock, "set overlay-key",
         "[IOManager] Failed to disable keyboard shortcut: org.gnome.mutter overlay-key . "
         "Error:gsettings is gone"},
        {false, false, lock, "set switch-applications",
         "[IOManager] Failed to disable keyboard shortcut: org.gnome.desktop.wm.keybindings "
         "switch-applications . Error:gsettings is gone"},
        {true, false, free, "list " + shell,
         "[IOManager] Failed to read Gnome keyboard shortcuts. Error: gsettings is gone"},
        {true, false, free, "set toggle-application-view",
         "[IOManager] Failed to disable keyboard shortcut: org.gnome.shell.keybindings "
         "toggle-application-view . Error:gsettings is gone"},
        {true, false, unlock, "set overlay-key",
         "[IOManager] Failed to set keyboard shortcut: org.gnome.mutter overlay-key 'Super_R' . "
         "Error: gsettings is gone"},
        {true, false, unlock, "set switch-windows-backward",
         "[IOManager] Failed to set keyboard shortcut: org.gnome.desktop.wm.keybindings "
         "switch-windows-backward ['<Shift><Super>w'] . Error: gsettings is gone"},
        {true, true, unlock, "reset switch-windows",
         "[IOManager] Failed to reset keyboard shortcut: org.gnome.desktop.wm.keybindings "
         "switch-windows . Error: gsettings is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Has to come before locked(), since the lock decides from these values whether the unlock
        // will write a value back or reset the key. The reset case depends on finding the lists
        // off.
        settings->values = c.foundOff ? switchedOff(customisedDesktop()) : customisedDesktop();
        auto made = c.lockedBefore ? locked() : manager();
        settings->failingCall = c.failingCall;
        // The log is not cleared between cases. The count proves that the operation itself added a
        // call, so the last entry cannot be one left from an earlier step.
        const size_t callsBefore = settings->calls.size();
        testing::internal::CaptureStdout();
        try {
            c.operation(*made);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message + "\n");
        ASSERT_GT(settings->calls.size(), callsBefore);
        const SettingsCall& last = settings->calls.back();
        EXPECT_EQ(last.operation + " " + (last.key.empty() ? last.schema : last.key), c.failingCall)
            << "nothing runs after the failing call";
        // The failure is disarmed first, so that this unlock can finish what the failing operation
        // left switched off. Otherwise the lock, which the process shares, would reach into the
        // next case.
        settings->failingCall.clear();
        made->enableKeyboardShortcuts();
    }
}

TEST_F(GnomeShortcutManagerTest, WhatAFailedLockSwitchedOffComesBackAtTheNextRestore) {
    auto made = manager();
    // overlay-key comes before switch-applications in the table, so it is already off when the
    // lock fails. The failed call does not undo that itself, but the manager remembers it and its
    // destructor restores it.
    settings->failingCall = "set switch-applications";
    testing::internal::CaptureStdout();
    EXPECT_THROW(made->disableKeyboardShortcuts(), std::runtime_error);
    // The text is dropped here, but the call is needed: it ends the capture, and GoogleTest allows
    // just one capture of standard output at a time.
    testing::internal::GetCapturedStdout();
    settings->failingCall.clear();
    Store halfway = customisedDesktop();
    halfway[mutter]["overlay-key"] = "''";
    EXPECT_EQ(settings->values, halfway);
    made.reset();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, AFailedUnlockKeepsTheLockSoTheNextOneRestoresTheRest) {
    const auto guardian = std::make_shared<RecordingGuardian>();
    auto made = manager(guardian);
    made->disableKeyboardShortcuts();
    // The unlock goes in table order, so overlay-key and the two switch-applications lists are
    // back before it fails. The two switch-windows lists remain, and they are what the guardian
    // still holds.
    settings->failingCall = "set switch-windows";
    testing::internal::CaptureStdout();
    EXPECT_THROW(made->enableKeyboardShortcuts(), std::runtime_error);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings->values[mutter]["overlay-key"], "'Super_R'");
    ASSERT_EQ(guardian->guarded.size(), 2u) << "it still guards what is left";
    EXPECT_EQ(guardian->guarded[0].key, "switch-windows");
    settings->failingCall.clear();
    settings->calls.clear();
    // The retry does not repeat finished work: it reads just the window manager schema and writes
    // two keys, leaving out mutter. The guardian is dismissed once nothing is left.
    made->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls,
                ElementsAreArray({list(wm), set(wm, "switch-windows", "['<Super>w']"),
                                  set(wm, "switch-windows-backward", "['<Shift><Super>w']")}));
    EXPECT_EQ(settings->values, customisedDesktop());
    EXPECT_EQ(guardian->calls.back(), "dismiss");
}

TEST_F(GnomeShortcutManagerTest, AnExceptionOfAnotherTypePassesUnchangedAndUnreported) {
    auto made = manager();
    settings->failingCall = "set switch-windows";
    // An int is no std::exception, so there is no error text to build a line from. It has to reach
    // the caller as it is, with nothing printed.
    settings->failure = [] { throw 42; };
    testing::internal::CaptureStdout();
    EXPECT_THROW(made->disableKeyboardShortcuts(), int);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), IsEmpty());
    // Disarmed before the manager is destroyed, because its destructor still has to write back the
    // settings switched off ahead of switch-windows.
    settings->failingCall.clear();
}

using GnomeShortcutManagerOnGsettingsTest = HermeticGSettings;

TEST_F(GnomeShortcutManagerOnGsettingsTest, SwitchesGnomeShortcutsOffAndRestoresThem) {
    const std::string stockApplications = gsettingsGet(wm, "switch-applications");
    // The default must not be empty, or the final check could not tell a reset switch-applications
    // from one that was left off.
    ASSERT_NE(stockApplications, "@as []");
    runGsettings("set org.gnome.mutter overlay-key 'Super_R'");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-applications '[]'");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-windows \"['<Super>w']\"");
    runGsettings("set org.gnome.shell.keybindings toggle-message-tray "
                 "\"['<Super>v', '<Super>m']\"");
    // toggle-application-view is not set above, so its expected value after the unlock,
    // ['<Super>a'], is the installed schema's own default.
    const auto current = [] {
        return std::vector<std::string>{
            gsettingsGet(mutter, "overlay-key"),
            gsettingsGet(wm, "switch-applications"),
            gsettingsGet(wm, "switch-windows"),
            gsettingsGet(shell, "toggle-application-view"),
            gsettingsGet(shell, "toggle-message-tray"),
        };
    };

    GnomeShortcutManager manager(
        std::make_shared<korva::platform::Linux::GnomeShortcutSettingsController>(), nullptr);
    manager.disableKeyboardShortcuts();
    manager.disableShortcutsOn({superA, superM});
    EXPECT_EQ(current(),
              (std::vector<std::string>{"''", "@as []", "@as []", "@as []", "['<Super>v']"}));
    manager.enableKeyboardShortcuts();
    // switch-applications was found off: it gets the schema's default.
    EXPECT_EQ(current(), (std::vector<std::string>{"'Super_R'", stockApplications, "['<Super>w']",
                                                   "['<Super>a']", "['<Super>v', '<Super>m']"}));
}

} // namespace
