/*
 * Runs the manager that switches GNOME's shortcuts off and on again against an in-memory settings
 * store, which records its calls and can be told to fail, lose writes or show stale values. The
 * usual path is to lock, free bound combinations, unlock, then compare the whole store with the
 * user's values. A recording guardian stands in for the watcher that restores settings after a
 * death, and restoredByWatcher() works out what it would leave. Managers of one process share a
 * lock, so a manager outliving its test would carry its hold into the next. The last test repeats
 * the cycle on real gsettings.
 */
#include "desktop/gsettings/gnome/GnomeShortcutManager.h"

#include "desktop/DesktopShortcutSwitch.h"
#include "desktop/gsettings/GnomeShortcutSettingsController.h"
#include "desktop/gsettings/PreparedGSettingsRestore.h"
#include "desktop/gsettings/gnome/GnomeShortcutTable.h"
#include "desktop/lock/ShortcutLock.h"
#include "fakes/RecordingGuardian.h"
#include "fakes/RecordingSettingsController.h"
#include "guardian/SettingRestore.h"
#include "guardian/SettingsGuardian.h"
#include "support/HermeticGSettings.h"
#include "system/process/ChildPrograms.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using korva::platform::Linux::GnomeShortcutManager;
using korva::platform::Linux::gnomeShortcutTable;
using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::KeyChord;
using korva::platform::Linux::longestArgument;
using korva::platform::Linux::prepareGSettingsRestore;
using korva::platform::Linux::RestoreScratch;
using korva::platform::Linux::SettingRestore;
using korva::platform::Linux::SettingsGuardian;
using korva::platform::Linux::ShortcutLock;
using korva::platform::Linux::switchOffDesktopShortcuts;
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
const std::string media = "org.gnome.settings-daemon.plugins.media-keys";

using Store = std::map<std::string, RecordingSettingsController::Schema>;

// These three build the calls a test expects, with the fields a call does not use left blank, so
// that whole call sequences can be compared in one assertion.
SettingsCall schemas() { return {"schemas", "", "", ""}; }
SettingsCall list(const std::string& schema) { return {"list", schema, "", ""}; }
// The value is what the manager passes, not what the store then reads: a list is written as "[]"
// and reads back as "@as []", and the overlay key is written as an empty string and reads back as
// ''.
SettingsCall set(const std::string& schema, const std::string& key, const std::string& value) {
    return {"set", schema, key, value};
}

// A desktop where the switching lists and the overlay key hold something of the user's own,
// with some of GNOME's other shortcuts; the two mutter keybinding schemas are not installed.
Store customisedDesktop() {
    // Values are spelt as gsettings prints them. The mix is deliberate material for the tests:
    // cycle-panels is a switching list that is already empty, toggle-message-tray holds two
    // accelerators that can be freed separately, toggle-overview has a shifted variant of Super+A,
    // and volume-step is a number among shortcuts.
    return {
        {mutter, {{"overlay-key", "'Super_R'"}, {"dynamic-workspaces", "true"}}},
        {wm,
         {{"cycle-windows", "['<Alt>Escape']"},
          {"cycle-panels", "@as []"},
          {"switch-applications", "['<Super>Tab', '<Alt>Tab']"},
          {"switch-applications-backward", "['<Shift><Super>Tab']"},
          {"switch-panels", "['<Control><Alt>Tab']"},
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

// The switching lists that hold something in customisedDesktop(). cycle-panels is missing because
// it is empty there and so looks the same before and after a lock.
const char* const switchingKeys[] = {
    "cycle-windows", "switch-applications", "switch-applications-backward",
    "switch-panels", "switch-windows",      "switch-windows-backward"};

// Works on its own copy, so the caller's store stays as it was. This is the state after a lock
// alone, before any combination has been bound.
Store switchedOff(Store store) {
    store[mutter]["overlay-key"] = "''";
    for (const char* key : switchingKeys) {
        store[wm][key] = "@as []";
    }
    return store;
}

// Sets just the two modifiers these tests need; the others keep the defaults of KeyChord.
KeyChord chord(unsigned long keysym, bool alt, bool super) {
    KeyChord made;
    made.keysym = keysym;
    made.alt = alt;
    made.super = super;
    return made;
}
const KeyChord superA = chord(XK_a, false, true);
const KeyChord superM = chord(XK_m, false, true);
const KeyChord superV = chord(XK_v, false, true);
const KeyChord altF4 = chord(XK_F4, true, false);
const KeyChord mute = chord(XF86XK_AudioMute, false, false);

// What a watcher holding guarded would make of store: the rule it runs, on every setting.
Store restoredByWatcher(Store store, const std::vector<GuardedSetting>& guarded) {
    // Settings are applied one after another to the same copy, so a later one sees what an earlier
    // one gave back, even within the same list.
    for (const GuardedSetting& setting : guarded) {
        // at() rather than [] makes a guarded setting that the store does not have throw, instead
        // of quietly adding an empty entry.
        std::string& current = store.at(setting.schema).at(setting.key);
        RestoreScratch scratch;
        // The scratch space has to be fitted to this setting and to the length of the current
        // value before the rule runs, since valueFor() works in it.
        scratch.fit({setting}, current.size());
        // No value means the rule leaves the setting alone, for instance when the user has
        // meanwhile changed the overlay key.
        if (const auto value = SettingRestore(setting).valueFor(current, scratch)) {
            // The rule spells an empty list "[]" while the store reads "@as []"; without this step
            // an equal value would compare as different.
            current = std::string(*value) == "[]" ? "@as []" : std::string(*value);
        }
    }
    return store;
}

// Runs an action that must throw a runtime_error and returns its message, after checking that the
// first line printed is that same message. Both the throwing and the normal path fetch the
// captured output, because googletest allows one capture of stdout at a time. An exception of
// another type escapes with the capture still running, so such a test has to do its own capturing.
std::string captured(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (const std::runtime_error& error) {
        const std::string printed = testing::internal::GetCapturedStdout();
        // If nothing ends the line, find() gives npos and the whole output is compared.
        EXPECT_EQ(printed.substr(0, printed.find('\n')), error.what())
            << "the line is printed before it is thrown";
        return error.what();
    }
    testing::internal::GetCapturedStdout();
    // This failure does not stop the test; the empty text returned then fails the caller's
    // comparison as well.
    ADD_FAILURE() << "nothing was thrown";
    return "";
}

// googletest builds a new fixture for each test, so every test begins with a fresh store holding
// the customised desktop. The managers a test makes through manager() all work on this one store,
// as several windows of an application would on the user's settings.
class GnomeShortcutManagerTest : public testing::Test {
protected:
    GnomeShortcutManagerTest() { settings->values = customisedDesktop(); }

    std::unique_ptr<GnomeShortcutManager>
    manager(std::shared_ptr<RecordingGuardian> guardian = {}) {
        // Without an argument the guardian is a null pointer, so the tests that do not look at
        // guarding also cover a manager that has none.
        return std::make_unique<GnomeShortcutManager>(settings, std::move(guardian));
    }

    // Switched off, with the calls that took forgotten.
    std::unique_ptr<GnomeShortcutManager> locked(std::vector<KeyChord> chords = {},
                                                 std::shared_ptr<RecordingGuardian> guardian = {}) {
        auto made = manager(std::move(guardian));
        made->disableKeyboardShortcuts();
        // With no chords this makes no calls, so locked() alone gives the state after a plain
        // lock.
        made->disableShortcutsOn(chords);
        settings->calls.clear();
        return made;
    }

    std::shared_ptr<RecordingSettingsController> settings =
        std::make_shared<RecordingSettingsController>();

private:
    // Where the settings store's lock file goes.
    korva::test::TemporaryDirectory runtime;
    // Has to be declared after the folder, since members are initialised in order of declaration
    // and this one reads the folder's path. Destruction runs the other way round, so the variable
    // goes before the folder does.
    korva::test::ScopedEnvironmentVariable runtimeFolder{"XDG_RUNTIME_DIR",
                                                         runtime.path().string()};
};

// A value the guardian could not give back (longer than a program's argument can be) fails
// the lock before anything is written, with a line that names the setting.
TEST_F(GnomeShortcutManagerTest, AValueTooLongToGiveBackFailsTheLockBeforeAnyWrite) {
    // The two quotes put this entry two characters over longestArgument, so the value is too long
    // whatever else the list holds.
    const std::string longest = "'" + std::string(longestArgument, 'x') + "'";
    settings->values[wm]["switch-windows"] = "['<Super>w', " + longest + "]";
    const Store before = settings->values;
    // Takes the real guardian with its gsettings restore, not the recording one, because the
    // refusal under test is the real one's own.
    auto made = std::make_unique<GnomeShortcutManager>(
        settings, std::make_shared<SettingsGuardian>(&prepareGSettingsRestore, "gsettings"));
    const std::string failure = captured([&] { made->disableKeyboardShortcuts(); });
    EXPECT_THAT(failure, testing::HasSubstr("SettingsGuardian => Cannot guard " + wm +
                                            " switch-windows: its value of "));
    // Reading is allowed, as the value has to be read before its length can be known; it is a
    // write that would leave something off with nobody to restore it.
    for (const SettingsCall& call : settings->calls) {
        EXPECT_NE(call.operation, "set") << call;
    }
    EXPECT_EQ(settings->values, before);
}

TEST_F(GnomeShortcutManagerTest, AManagerThatNeverLockedReadsAndWritesNothing) {
    {
        // The inner scope ends the manager before the checks, so its destructor is covered too: it
        // must not release a lock it never took.
        auto idle = manager();
        idle->readKeyboardShortcuts();
        idle->enableKeyboardShortcuts();
    }
    EXPECT_THAT(settings->calls, IsEmpty());
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, LockSwitchesOffTheOverlayKeyAndAllSwitchingAndCyclingThenChecks) {
    auto made = manager();
    // Three phases show in the calls below: the installed schemas and current values are read, the
    // seven settings that hold something are written, and each schema written to is read once more
    // to see that the writes were kept. The check comes after all writes, not after each.
    made->disableKeyboardShortcuts();
    // In the table's order; a list found empty has nothing to lose: no write.
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     schemas(),
                                     list(mutter),
                                     list(wm),
                                     set(mutter, "overlay-key", ""),
                                     set(wm, "switch-applications", "[]"),
                                     set(wm, "switch-applications-backward", "[]"),
                                     set(wm, "switch-panels", "[]"),
                                     set(wm, "switch-windows", "[]"),
                                     set(wm, "switch-windows-backward", "[]"),
                                     set(wm, "cycle-windows", "[]"),
                                     list(mutter),
                                     list(wm),
                                 }));
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
    settings->calls.clear();
    made->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, IsEmpty()) << "nothing is off any more";
}

// The guardian holds, before each write, what gives the user's values back from the store as
// it is then: a process that dies before any call of a lock, a locked bind or an unlock
// leaves nothing the watcher cannot restore.
TEST_F(GnomeShortcutManagerTest, AtEveryWriteTheGuardianAlreadyHoldsWhatRestoresIt) {
    const auto guardian = std::make_shared<RecordingGuardian>();
    size_t checked = 0;
    // The hook looks at the store just before a call takes effect, which is where a death would
    // leave it. Applying the guarded settings to that state must give the user's values, so a
    // guardian told too late, after the write, fails here.
    settings->beforeCall = [&](const SettingsCall&) {
        ++checked;
        EXPECT_EQ(restoredByWatcher(settings->values, guardian->guarded), customisedDesktop())
            << "before call " << checked;
    };
    auto made = manager(guardian);
    made->disableKeyboardShortcuts();
    // Two binds follow the lock so that toggle-message-tray is taken in two steps, Super+V and
    // then Super+M, and what the guardian holds for it has to grow in between.
    made->disableShortcutsOn({superA, superV});
    made->disableShortcutsOn({superM});
    made->enableKeyboardShortcuts();
    // Shows that the hook really ran. The lock alone makes twelve calls, so passing twenty means
    // the later steps were checked as well.
    EXPECT_GT(checked, 20u);
    EXPECT_EQ(settings->values, customisedDesktop());
    EXPECT_EQ(guardian->calls.back(), "dismiss");
}

TEST_F(GnomeShortcutManagerTest,
       AListGetsBackTheEntriesTakenAnythingElseOnlyWhileItHoldsTheLocksValue) {
    // A taken accelerator is merged into whatever the list holds now. With '<Super>Tab' and
    // '<Alt>Tab' taken and the user setting ['<Alt>Tab'], '<Super>Tab' returns in front and
    // '<Alt>Tab' is not doubled. Entries of the user's own stay first: '<Super>F9' and '<Super>v'
    // are followed by the '<Super>m' still missing. The overlay key is a single string with
    // nothing to merge, so the user's 'Super_L' stands.
    const struct {
        std::string schema;
        std::string key;
        std::string changedTo; // while locked, by the user or another program
        std::string afterwards;
    } cases[] = {
        {mutter, "overlay-key", "'Super_L'", "'Super_L'"},
        {wm, "switch-windows", "['<Alt>Tab']", "['<Alt>Tab', '<Super>w']"},
        {wm, "switch-applications", "['<Alt>Tab']", "['<Super>Tab', '<Alt>Tab']"},
        {shell, "toggle-message-tray", "['<Super>m']", "['<Super>v', '<Super>m']"},
        {shell, "toggle-message-tray", "['<Super>F9', '<Super>v']",
         "['<Super>F9', '<Super>v', '<Super>m']"},
        {shell, "toggle-application-view", "['<Super>F9']", "['<Super>F9', '<Super>a']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.changedTo);
        // The fixture's store is shared by all cases, so it is put back to the start for each one.
        settings->values = customisedDesktop();
        // Binding both Super+M and Super+V empties toggle-message-tray, which lets the cases add
        // either entry back.
        auto made = locked({superA, superM, superV});
        settings->values[c.schema][c.key] = c.changedTo;
        made->enableKeyboardShortcuts();
        // Starting from the full desktop and changing one key also checks that no other setting is
        // disturbed by the user's change.
        Store expected = customisedDesktop();
        expected[c.schema][c.key] = c.afterwards;
        EXPECT_EQ(settings->values, expected);
    }
}

TEST_F(GnomeShortcutManagerTest, SettingsFoundOffAtLockAreLeftAsFound) {
    Store found = switchedOff(customisedDesktop());
    found[wm]["switch-windows"] = "['<Super>w']"; // the only one still on
    settings->values = found;
    const auto guardian = std::make_shared<RecordingGuardian>();
    auto made = manager(guardian);
    made->disableKeyboardShortcuts();
    // Stops the test here if the count is wrong, because the next line reads the first element. A
    // setting that was off already must not be guarded, or the unlock would have something to give
    // back that the user never had.
    ASSERT_EQ(guardian->guarded.size(), 1u);
    EXPECT_EQ(guardian->guarded[0].key, "switch-windows");
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, found);
}

TEST_F(GnomeShortcutManagerTest, AllManagersOfAProcessShareOneLock) {
    auto first = manager();
    auto second = manager();
    first->disableKeyboardShortcuts();
    settings->calls.clear();

    // The second manager still reads the settings to see whether anything is on, but since it
    // writes nothing there is no reading back afterwards.
    second->disableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, ElementsAre(schemas(), list(mutter), list(wm)))
        << "nothing left to switch off";
    manager().reset(); // one that never locked, collected meanwhile
    settings->calls.clear();
    first->enableKeyboardShortcuts();
    EXPECT_THAT(settings->calls, IsEmpty()) << "the second still holds the lock";
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));

    // No unlock is called for this manager. Its destructor has to drop the hold, or the user's
    // shortcuts would stay off for as long as the process runs.
    second.reset(); // its destruction lets go of the last hold
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, ManagersOnOtherThreadsShareTheLockToo) {
    auto onMain = manager();
    std::unique_ptr<GnomeShortcutManager> onWorker;
    // The thread is joined at once, so nothing runs in parallel here. What is tested is that the
    // hold belongs to the manager and the lock to the process: a lock kept per thread would lose
    // sight of the worker's hold once that thread has ended.
    std::thread([&] {
        onWorker = manager();
        onWorker->disableKeyboardShortcuts();
    }).join();
    onMain->disableKeyboardShortcuts();
    std::thread([&] { onWorker->enableKeyboardShortcuts(); }).join();
    // The worker's manager has let go, but the one on the main thread took its own hold and keeps
    // everything off.
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));
    onMain->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest, FreesEveryGnomeShortcutOnABoundCombinationAndOnlyThat) {
    auto made = locked();
    // Modifiers have to match exactly: Super+A frees toggle-application-view but not the
    // '<Shift><Super>a' in toggle-overview. Super+M is cut out of a list of two, which is why that
    // list is written as ['<Super>v'] and not emptied. The number in volume-step is passed over.
    made->disableShortcutsOn({superA, superM, altF4, mute});
    // Schemas in their order, keys in name order; lists without a match untouched; the
    // schemas not installed not read.
    EXPECT_THAT(settings->calls, ElementsAreArray({
                                     schemas(),
                                     list(wm),
                                     list(shell),
                                     list(media),
                                     set(wm, "close", "[]"),
                                     set(shell, "toggle-application-view", "[]"),
                                     set(shell, "toggle-message-tray", "['<Super>v']"),
                                     set(media, "volume-mute", "[]"),
                                     list(wm),
                                     list(shell),
                                     list(media),
                                 }));
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

TEST_F(GnomeShortcutManagerTest,
       ABindingWhileLockedFreesItsCombinationAndUnlockGivesAllBackInOrder) {
    // The list ['<Super>v', '<Super>m'] loses its first entry here and its second at the next
    // bind. The unlock must rebuild the original order from both steps, not the order in which the
    // entries were given back.
    auto made = locked({superV});
    EXPECT_EQ(settings->values[shell]["toggle-message-tray"], "['<Super>m']");
    made->disableShortcutsOn({superM});
    EXPECT_EQ(settings->values[shell]["toggle-message-tray"], "@as []");
    settings->calls.clear();
    made->disableShortcutsOn({});
    EXPECT_THAT(settings->calls, IsEmpty()) << "no combination, nothing to read";
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

// Locks of separate processes, each with its own lock and guardian, on one store, with
// accelerators of the same list freed by several: every order of ending, each by an unlock or
// by a death that leaves the restore to its watcher.
TEST_F(GnomeShortcutManagerTest, LocksOfSeveralApplicationsEndWithTheUsersValuesInAnyOrder) {
    // Uses ShortcutLock directly, since managers in one process would share a single lock and
    // could not play separate applications.
    struct Application {
        std::unique_ptr<ShortcutLock> lock;
        std::shared_ptr<RecordingGuardian> guardian;
    };
    // The first group has two applications take different entries of toggle-message-tray. In the
    // second, the third application binds Super+V when the first has already freed it, so it finds
    // nothing left to take for that combination.
    const std::vector<std::vector<std::vector<KeyChord>>> groups = {
        {{superV}, {superM}},
        {{superV, superA}, {superM}, {superV}},
    };
    for (const auto& bound : groups) {
        // Starts as 0, 1, 2, the sorted order, which next_permutation needs in order to go through
        // every order before it returns false.
        std::vector<size_t> order(bound.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        do {
            // Each bit says how one step ends: set for a death, clear for an unlock. With three
            // applications, 5 (binary 101) means that the first and third to end die and the
            // second unlocks. That makes 2 orders times 4 patterns for the first group and 6 times
            // 8 for the second, 56 runs in all.
            for (unsigned deaths = 0; deaths < (1u << order.size()); ++deaths) {
                SCOPED_TRACE(testing::PrintToString(order) + " deaths " + std::to_string(deaths));
                settings->values = customisedDesktop();
                std::vector<Application> applications;
                for (const std::vector<KeyChord>& chords : bound) {
                    Application app{std::make_unique<ShortcutLock>(gnomeShortcutTable),
                                    std::make_shared<RecordingGuardian>()};
                    // The applications lock one after the other on the same store, so the later
                    // ones find the switching lists already empty. The lock's own address serves
                    // as the holder, and release() below must be given the same pointer.
                    app.lock->switchOff(app.lock.get(), *settings, app.guardian);
                    app.lock->switchOffShortcutsOn(app.lock.get(), chords, *settings, app.guardian);
                    // Moving the application moves the pointer and not the lock itself, so the
                    // address passed above stays the right one.
                    applications.push_back(std::move(app));
                }
                for (size_t step = 0; step < order.size(); ++step) {
                    Application& app = applications[order[step]];
                    if (deaths & (1u << step)) {
                        // A dead application never calls release(); its part of the restore comes
                        // from what its guardian held, applied to the store as the others have
                        // left it.
                        settings->values =
                            restoredByWatcher(settings->values, app.guardian->guarded);
                    } else {
                        app.lock->release(app.lock.get(), *settings);
                    }
                }
                EXPECT_EQ(settings->values, customisedDesktop());
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A lock or a locked bind that fails gives back what it took before it throws; an unlock that
// fails keeps the rest, and its guardian, for the next.
TEST_F(GnomeShortcutManagerTest, AFailureIsPrintedAndThrownAndLeavesNothingOffUnguarded) {
    using Operation = std::function<void(GnomeShortcutManager&)>;
    const Operation lock = [](GnomeShortcutManager& m) { m.disableKeyboardShortcuts(); };
    const Operation bind = [](GnomeShortcutManager& m) { m.disableShortcutsOn({superA, superM}); };
    const Operation unlock = [](GnomeShortcutManager& m) { m.enableKeyboardShortcuts(); };
    // The three ways to fail: one named call throws, the guardian refuses to guard, or writes
    // appear to succeed but the store does not keep them.
    enum Fault { failingCall, guardRefused, writesLost };
    const std::string gone = "gsettings is gone";
    const std::string readFailure = "[IOManager] Failed to read Gnome keyboard shortcuts. Error: ";
    const std::string disableFailure = "[IOManager] Failed to disable keyboard shortcut: ";
    const std::string enableFailure = "[IOManager] Failed to set keyboard shortcut: ";
    // A failing list call is named with its schema, a failing write with its key alone. The
    // messages are compared in full, spacing included, and carry the value a lost write reads
    // back: 'Super_R' when a lock's write is lost, '' when an unlock's is.
    const struct {
        bool lockedBefore;
        Operation operation;
        Fault fault;
        std::string failingCall;
        std::string message;
    } cases[] = {
        {false, lock, failingCall, "schemas", readFailure + gone},
        {false, lock, failingCall, "list " + wm, readFailure + gone},
        {false, lock, guardRefused, "",
         disableFailure + mutter + " overlay-key . Error:no watcher"},
        {false, lock, failingCall, "set switch-applications",
         disableFailure + wm + " switch-applications . Error:" + gone},
        {false, lock, writesLost, "",
         disableFailure + mutter +
             " overlay-key . Error:the store did not keep the write: it reads 'Super_R'"},
        {true, bind, failingCall, "list " + shell, readFailure + gone},
        {true, bind, guardRefused, "",
         disableFailure + shell + " toggle-application-view . Error:no watcher"},
        {true, bind, failingCall, "set toggle-message-tray",
         disableFailure + shell + " toggle-message-tray . Error:" + gone},
        {true, unlock, failingCall, "set overlay-key",
         enableFailure + mutter + " overlay-key 'Super_R' . Error: " + gone},
        {true, unlock, failingCall, "set switch-windows-backward",
         enableFailure + wm + " switch-windows-backward ['<Shift><Super>w'] . Error: " + gone},
        {true, unlock, writesLost, "",
         enableFailure + mutter +
             " overlay-key 'Super_R' . Error: the store did not keep the write: it reads ''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        settings->values = customisedDesktop();
        const auto guardian = std::make_shared<RecordingGuardian>();
        auto made = c.lockedBefore ? locked({}, guardian) : manager(guardian);
        // Taken after the lock for the bind and unlock cases, so a failed bind is expected to fall
        // back to the locked state and not to the user's values.
        const Store before = settings->values;
        settings->failingCall = c.failingCall;
        guardian->refuses = c.fault == guardRefused;
        settings->keepsWrites = c.fault != writesLost;
        EXPECT_EQ(captured([&] { c.operation(*made); }), c.message);
        // The faults are lifted before the checks so that the unlock at the end of the case can
        // succeed.
        settings->failingCall.clear();
        guardian->refuses = false;
        settings->keepsWrites = true;
        // rfind() with position 0 tests for a prefix, which separates unlock failures from lock
        // and bind failures. A lock that fails at switch-applications has already written the
        // overlay key, so equality here shows that this write was taken back.
        if (c.message.rfind(enableFailure, 0) != 0) {
            EXPECT_EQ(settings->values, before) << "what it took is back";
        } else {
            EXPECT_NE(settings->values, customisedDesktop());
            EXPECT_EQ(restoredByWatcher(settings->values, guardian->guarded), customisedDesktop())
                << "the guardian still holds what is left";
        }
        // After a failed unlock this finishes the rest; after a failed bind it ends the lock that
        // was still held; after a failed lock there is nothing left to give back.
        made->enableKeyboardShortcuts();
        EXPECT_EQ(settings->values, customisedDesktop());
    }
}

// A view of the store that lags behind its writes (dconf's client missing its service's
// marks) reads as a write not kept, though the write landed. The operation fails as before,
// but what it wrote and its give-back could not see back stays recorded and guarded, its
// guardian never dismissed, through the manager's unlock and its end: the guardian gives it
// back at the process's end. Once the view has caught up, the next unlock gives it back.
TEST_F(GnomeShortcutManagerTest, WritesThatReadAsNotKeptStayGuardedUntilSeenGivenBack) {
    const struct {
        std::string name;
        std::vector<std::string> lagging;
        std::string failing;
    } cases[] = {
        // The lock's first write fails.
        {"every schema lagging", {mutter, wm, shell}, mutter + " overlay-key"},
        // The bind fails, and the unlock that follows gives back what the lock wrote but
        // cannot see the bind's write given back.
        {"the freed shortcut's schema lagging", {shell}, shell + " toggle-message-tray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->values = customisedDesktop();
        for (const std::string& schema : c.lagging) {
            // Reads of this schema keep showing this snapshot while the writes still land in
            // values, so each write looks as if it had not been kept.
            settings->seenAsWas[schema] = settings->values.at(schema);
        }
        const auto guardian = std::make_shared<RecordingGuardian>();
        auto made = manager(guardian);
        EXPECT_THAT(
            captured([&] { switchOffDesktopShortcuts(*made, {superM}, [] {}); }),
            testing::StartsWith("[IOManager] Failed to disable keyboard shortcut: " + c.failing +
                                " . Error:the store did not keep the write: it reads "));
        const auto stillGuarded = [&](const char* when) {
            EXPECT_NE(settings->values, customisedDesktop()) << when << ": the writes landed";
            // The next line reads the last call, which needs a list that is not empty. A fatal
            // failure inside this lambda leaves the lambda and not the test.
            ASSERT_FALSE(guardian->calls.empty());
            // The last call being "guard" shows that no dismissal came after it, so the watcher
            // would still act when the process ends.
            EXPECT_EQ(guardian->calls.back(), "guard") << when;
            EXPECT_EQ(restoredByWatcher(settings->values, guardian->guarded), customisedDesktop())
                << when << ": the guardian gives it all back";
        };
        stillGuarded("after the failure");
        // With the view still stale, neither the unlock nor the destruction can confirm the
        // give-back, so the record must outlive the manager that made it.
        made->enableKeyboardShortcuts();
        made.reset();
        stillGuarded("after the manager's unlock and end");

        settings->seenAsWas.clear();
        // A different manager with a guardian of its own picks up what the first one left, since
        // the record belongs to the shared lock. Its unlock also has to dismiss the first
        // guardian, which is checked below.
        const auto next = std::make_shared<RecordingGuardian>();
        auto other = manager(next);
        other->disableKeyboardShortcuts();
        other->enableKeyboardShortcuts();
        EXPECT_EQ(settings->values, customisedDesktop());
        EXPECT_EQ(guardian->calls.back(), "dismiss") << "everything is back";
        EXPECT_EQ(next->calls.back(), "dismiss");
    }
}

// What stays guarded after a lock whose writes read as not kept is taken anew by the next
// lock: those writes may just as well have been lost.
TEST_F(GnomeShortcutManagerTest, ALockAfterWritesLostSwitchesThemOffAgain) {
    const auto guardian = std::make_shared<RecordingGuardian>();
    auto made = manager(guardian);
    // The store stays as the user had it, yet the lock cannot tell a lost write from one it merely
    // cannot see. It therefore keeps its record, and the next lock must not take that record as
    // proof that the settings are off.
    settings->keepsWrites = false;
    EXPECT_THAT(captured([&] { made->disableKeyboardShortcuts(); }),
                testing::HasSubstr("the store did not keep the write"));
    settings->keepsWrites = true;
    made->disableKeyboardShortcuts();
    EXPECT_EQ(settings->values, switchedOff(customisedDesktop()));
    EXPECT_EQ(restoredByWatcher(settings->values, guardian->guarded), customisedDesktop());
    // One unlock is enough although the lock was called twice: the failed call left no hold of its
    // own behind.
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
    EXPECT_EQ(guardian->calls.back(), "dismiss");
}

TEST_F(GnomeShortcutManagerTest, AnExceptionOfAnotherTypePassesUnchangedAndUnreported) {
    auto made = manager();
    settings->failingCall = "set switch-windows";
    // An int has no message and is no runtime_error, so there is nothing to report and the manager
    // has to let it through as it is. captured() would not catch it either, hence the separate
    // capture here.
    settings->failure = [] { throw 42; };
    testing::internal::CaptureStdout();
    EXPECT_THROW(made->disableKeyboardShortcuts(), int);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), IsEmpty());
    settings->failingCall.clear();
    // Four settings come before switch-windows in the table's order, so writes had been made when
    // the exception passed. After an unlock with the fault lifted, none of them may still be off.
    made->enableKeyboardShortcuts();
    EXPECT_EQ(settings->values, customisedDesktop());
}

using GnomeShortcutManagerOnGsettingsTest = HermeticGSettings;

TEST_F(GnomeShortcutManagerOnGsettingsTest, SwitchesGnomeShortcutsOffAndRestoresThem) {
    runGsettings("set org.gnome.mutter overlay-key 'Super_R'");
    // Empty before the lock, so it must be empty again afterwards instead of going back to the
    // schema's default.
    runGsettings("set org.gnome.desktop.wm.keybindings switch-applications '[]'");
    runGsettings("set org.gnome.desktop.wm.keybindings switch-windows \"['<Super>w']\"");
    runGsettings("set org.gnome.shell.keybindings toggle-message-tray "
                 "\"['<Super>v', '<Super>m']\"");
    // Also reads keys that the test has not set, whose values come from the schemas' defaults and
    // so depend on what is installed.
    const auto current = [] {
        return std::vector<std::string>{
            gsettingsGet(mutter, "overlay-key"),
            gsettingsGet(wm, "switch-applications"),
            gsettingsGet(wm, "switch-windows"),
            gsettingsGet(wm, "cycle-windows"),
            gsettingsGet(wm, "switch-panels"),
            gsettingsGet(shell, "toggle-application-view"),
            gsettingsGet(shell, "toggle-message-tray"),
        };
    };
    // Read back from gsettings after the setup, not spelt out, so the final comparison does not
    // depend on those defaults or on how values are printed.
    const std::vector<std::string> before = current();

    GnomeShortcutManager manager(
        std::make_shared<korva::platform::Linux::GnomeShortcutSettingsController>(), nullptr);
    manager.disableKeyboardShortcuts();
    manager.disableShortcutsOn({superA, superM});
    // Super+V stays because it was not among the bound combinations; Super+M is gone from the same
    // list.
    EXPECT_EQ(current(), (std::vector<std::string>{"''", "@as []", "@as []", "@as []", "@as []",
                                                   "@as []", "['<Super>v']"}));
    manager.enableKeyboardShortcuts();
    EXPECT_EQ(current(), before);
}

} // namespace
