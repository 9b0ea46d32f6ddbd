/*
 * Runs the guardian with the gsettings program, ends the process or object that holds it, and
 * reads what the settings have become. GuardingProcess forks a holder that guards its lists and
 * reports through a pipe once the guard stands, so a test can kill it at a known moment; the
 * watcher, a child of the holder, must then restore and end by itself. Other tests guard in the
 * test process and count its children to see whether a watcher lives. A setting has to hold its
 * locked value before the holder ends, as the restore depends on what it reads then.
 */
#include "guardian/SettingsGuardian.h"

#include "desktop/gsettings/PreparedGSettingsRestore.h"

#include "guardian/PrintedStringList.h"

#include "support/HermeticGSettings.h"
#include "support/NamedProcess.h"
#include "support/Processes.h"
#include "system/process/ChildPrograms.h"
#include "system/process/ProcessLauncher.h"
#include "util/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::longestArgument;
using korva::platform::Linux::prepareGSettingsRestore;
using korva::platform::Linux::ProcessLauncher;
using korva::platform::Linux::SettingsGuardian;
using korva::test::childrenOf;
using korva::test::eventually;
using korva::test::hasEnded;
using korva::test::hasNoChild;
using korva::test::HermeticGSettings;
using korva::test::linkTarget;
using korva::test::openDescriptors;
using korva::test::ScopedEnvironmentVariable;
using korva::test::spawn;
using namespace std::chrono_literals;

namespace {

constexpr char mutter[] = "org.gnome.mutter";
constexpr char windowManager[] = "org.gnome.desktop.wm.keybindings";
// Far below the 30 seconds of the sleep that a holder starts, so a watcher that waited for that
// program would miss it.
constexpr auto restoreDeadline = 1s;

// A setting that is no list: it goes back as a whole, and only while it still reads exactly as
// locked.
GuardedSetting text(const std::string& schema, const std::string& key, const std::string& locked,
                    const std::string& restored) {
    GuardedSetting setting;
    setting.schema = schema;
    setting.key = key;
    setting.lockedValue = locked;
    setting.restoredValue = restored;
    return setting;
}

// before is the whole list in its order, taken the entries the lock removed from it. Entries carry
// their quotes, as gsettings prints them.
GuardedSetting listOf(const std::string& schema, const std::string& key,
                      std::vector<std::string> before, std::vector<std::string> taken) {
    GuardedSetting setting;
    setting.schema = schema;
    setting.key = key;
    setting.isList = true;
    setting.entriesBefore = std::move(before);
    setting.entriesTaken = std::move(taken);
    return setting;
}

// The entries of a list as gsettings printed it.
std::vector<std::string> entriesOf(const std::string& printed) {
    // An entry takes at least its two quotes, so a text of n characters has fewer than n entries
    // and this room suffices.
    std::vector<std::string_view> entries(printed.size());
    size_t count = 0;
    EXPECT_TRUE(
        korva::platform::Linux::splitPrintedList(printed, entries.data(), entries.size(), count))
        << printed;
    return std::vector<std::string>(entries.begin(), entries.begin() + count);
}

// Past the shell, so the value reaches gsettings byte for byte.
void setExactly(const std::string& schema, const std::string& key, const std::string& value) {
    int status = 0;
    waitpid(spawn({"gsettings", "set", schema, key, value}), &status, 0);
    // Going on after a failed set would test the guardian against a value the setting does not
    // hold.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("gsettings set " + schema + " " + key + " failed");
    }
}

// A forked process in a process group of its own that hands each list to one guardian in
// turn, starts a long sleep (a program the application started) and waits to be killed.
class GuardingProcess {
public:
    // Runs prepare in the process before it guards.
    explicit GuardingProcess(
        const std::vector<std::vector<GuardedSetting>>& lists,
        const std::function<void()>& prepare = [] {}) {
        // The child writes the pid of its sleep here once all lists are guarded, so the read below
        // returns when the guard stands or the child has failed. Close-on-exec keeps the sleep
        // from holding the write end open.
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The child leads a group of its own, so a signal to -pid spares the test process.
            // This comes before the report through the pipe, so the group exists when the
            // constructor returns.
            setpgid(0, 0);
            // Ctrl+\ would leave a core file behind.
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            try {
                // Comes before guard, so that the watcher starts from a process already changed,
                // for example one without standard error.
                prepare();
                // Stays in scope while the process pauses. A killed process runs no destructor and
                // never dismisses, which leaves the restore to the watcher alone.
                SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
                for (const auto& list : lists) {
                    guardian.guard(list);
                }
                const pid_t program = spawn({"sleep", "30"});
                if (write(ready[1], &program, sizeof program) != sizeof program) {
                    _exit(1);
                }
                for (;;) {
                    pause();
                }
            } catch (...) {
                // Ends the forked copy here, without exit handlers, so it never runs on into the
                // rest of the tests. The pipe closes without a pid and the parent's read comes up
                // short.
                _exit(1);
            }
        }
        // The parent must give up its own write end first: while that is open, a child that died
        // early would leave the read waiting forever.
        close(ready[1]);
        const bool started = read(ready[0], &program, sizeof program) == sizeof program;
        close(ready[0]);
        if (!started) {
            // No destructor runs for a constructor that throws, so the child is killed and reaped
            // here.
            stop();
            throw std::runtime_error("the guarding process did not start");
        }
        // Apart from the sleep, the holder's children are watchers. They are listed once, after
        // the last guard, so a watcher that guard has replaced and reaped does not appear.
        for (pid_t child : childrenOf(pid)) {
            if (child != program) {
                watchers.push_back(child);
            }
        }
    }
    ~GuardingProcess() {
        // Does nothing when waitForDeathBy has already reaped the holder. The sleep is the
        // holder's child, not this process's, so it can be killed here but not waited for.
        stop();
        kill(program, SIGKILL);
    }

    // A copy would kill and reap the same processes a second time.
    GuardingProcess(const GuardingProcess&) = delete;
    GuardingProcess& operator=(const GuardingProcess&) = delete;

    // To the holder alone, or to its whole process group.
    void signal(int signal, bool toGroup) { kill(toGroup ? -pid : pid, signal); }

    // Waits for the end of the process, which must come from signal.
    void waitForDeathBy(int signal) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Marks the holder as reaped, so the destructor does not kill a pid the system may have
        // given away again. Do not call signal after this: kill with pid 0 reaches the test's own
        // process group.
        pid = 0;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
    }

    std::vector<pid_t> watchers;

private:
    void stop() {
        // 0 stands for a holder already reaped and -1 for a failed fork. kill would take the first
        // for its own group and the second for every process it may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }

    pid_t pid = 0;
    pid_t program = 0;
};

class SettingsGuardianTest : public HermeticGSettings {
protected:
    struct Expectation {
        std::string schema;
        std::string key;
        // The text as gsettings prints it, quotes included.
        std::string value;
    };

    // Whether every setting reads as expected within the deadline.
    bool readsEventually(const std::vector<Expectation>& expected,
                         std::chrono::steady_clock::duration deadline) {
        // Each attempt reads the settings anew and gives up at the first that differs, so success
        // means that one pass found them all as expected.
        return eventually(
            [&] {
                for (const Expectation& setting : expected) {
                    if (gsettingsGet(setting.schema, setting.key) != setting.value) {
                        return false;
                    }
                }
                return true;
            },
            deadline);
    }

    // Reads once without waiting, so it belongs after the end of the watcher. It goes on after a
    // mismatch and reports each one.
    void expectReads(const std::vector<Expectation>& expected) {
        for (const Expectation& setting : expected) {
            EXPECT_EQ(gsettingsGet(setting.schema, setting.key), setting.value)
                << setting.schema << " " << setting.key;
        }
    }
};

TEST_F(SettingsGuardianTest, RestoresByItsRuleWhenTheHolderDiesWithoutDismissing) {
    // What each setting holds when the holder dies, what the guardian was told, and what the
    // setting must read afterwards.
    const struct {
        // Set before the guard and read after the restore. It names the same key as guarded except
        // in the row for the key that does not exist, which checks close instead.
        Expectation current;
        GuardedSetting guarded;
        std::string afterwards;
    } rules[] = {
        // Still as the lock left it: written back.
        {{mutter, "overlay-key", "''"},
         text(mutter, "overlay-key", "''", "'Super_R'"),
         "'Super_R'"},
        {{windowManager, "switch-applications", "@as []"},
         listOf(windowManager, "switch-applications", {"'<Super>Tab'", "'<Alt>Tab'"},
                {"'<Super>Tab'", "'<Alt>Tab'"}),
         "['<Super>Tab', '<Alt>Tab']"},
        // A key that cannot be read is skipped; the ones after it are still restored.
        {{windowManager, "close", "['<Alt>F4']"},
         text(mutter, "korva-no-such-key", "''", "'x'"),
         "['<Alt>F4']"},
        // Changed meanwhile by someone else: a setting that is no list stays as it is, also
        // when the change merely begins with the locked value; a list gets back only what it
        // lacks, where it stood.
        {{mutter, "locate-pointer-key", "'Control_R'"},
         text(mutter, "locate-pointer-key", "'Control", "'Control_L'"),
         "'Control_R'"},
        {{windowManager, "switch-windows", "['<Alt>F9']"},
         listOf(windowManager, "switch-windows", {"'<Alt>Tab'"}, {"'<Alt>Tab'"}),
         "['<Alt>F9', '<Alt>Tab']"},
        {{windowManager, "switch-windows-backward", "['<Alt>F11', '<Shift><Alt>Tab']"},
         listOf(windowManager, "switch-windows-backward", {"'<Shift><Alt>Tab'"},
                {"'<Shift><Alt>Tab'"}),
         "['<Alt>F11', '<Shift><Alt>Tab']"},
        {{windowManager, "cycle-windows", "['<Alt>F12']"},
         listOf(windowManager, "cycle-windows", {"'<Alt>Escape'", "'<Alt>F12'", "'<Alt>F1'"},
                {"'<Alt>Escape'", "'<Alt>F1'"}),
         "['<Alt>Escape', '<Alt>F12', '<Alt>F1']"},
    };
    // All rows go to one guardian as a single list, so the key that cannot be read stands before
    // others that must still come back. For cycle-windows, only F12 is left of Escape, F12, F1:
    // Escape returns before it and F1 after it.
    std::vector<GuardedSetting> guarded;
    std::vector<Expectation> afterwards;
    for (const auto& rule : rules) {
        guarded.push_back(rule.guarded);
        afterwards.push_back({rule.current.schema, rule.current.key, rule.afterwards});
    }

    // SIGKILL leaves no handler a chance; the others reach the whole process group, as a
    // terminal's Ctrl+C, Ctrl+\ or hang-up does.
    const struct {
        const char* how;
        int signal;
        bool toGroup;
    } deaths[] = {
        {"SIGKILL", SIGKILL, false},
        {"Ctrl+C", SIGINT, true},
        {"Ctrl+\\", SIGQUIT, true},
        {"hang-up", SIGHUP, true},
    };
    for (const auto& death : deaths) {
        SCOPED_TRACE(death.how);
        // Each round needs the locked values set afresh, since the round before has restored them.
        for (const auto& rule : rules) {
            setExactly(rule.current.schema, rule.current.key, rule.current.value);
        }
        GuardingProcess holder({guarded});
        ASSERT_EQ(holder.watchers.size(), 1u);
        // The sleep the holder started still runs: it must not keep the watcher waiting.
        const auto killed = std::chrono::steady_clock::now();
        holder.signal(death.signal, death.toGroup);
        holder.waitForDeathBy(death.signal);
        // The watcher is a child of the holder, so this process cannot wait for it and polls
        // instead. Once it has ended, the values must be in place, and a single read is enough.
        EXPECT_TRUE(eventually([&] { return hasEnded(holder.watchers.front()); }, restoreDeadline))
            << "the watcher ends once it has restored";
        const auto took = std::chrono::steady_clock::now() - killed;
        EXPECT_LT(took, restoreDeadline);
        expectReads(afterwards);
    }
}

TEST_F(SettingsGuardianTest, RestoresOddValuesByteForByte) {
    // Set as written here, past any shell; the guardian must give back what gsettings printed.
    const struct {
        const char* schema;
        const char* key;
        const char* locked;
        const char* value;
    } oddValues[] = {
        {mutter, "overlay-key", "''", R"('it\'s "quoted"')"},
        {mutter, "overlay-key", "''", "'$(touch pwned) ${HOME} `touch pwned` ; | & > pwned'"},
        {mutter, "overlay-key", "''", R"('back\\slash \\\' \n \\n')"},
        {mutter, "overlay-key", "''", "'raw\nnew\nlines\n'"},
        {mutter, "overlay-key", "''", "\"double ' quoted\""},
        {windowManager, "switch-windows", "@as []",
         R"(['$(touch pwned)', '`touch pwned`', 'a\'b', "c\"d", '\\', 'e
f', 'g, h', '[i]'])"},
    };
    for (const auto& odd : oddValues) {
        SCOPED_TRACE(odd.value);
        setExactly(odd.schema, odd.key, odd.value);
        // gsettings may print a value with other quotes or escapes than it was given. What it
        // prints is therefore what gets guarded and compared, and it has to be read before the
        // locked value overwrites it.
        const std::string printed = gsettingsGet(odd.schema, odd.key);
        setExactly(odd.schema, odd.key, odd.locked);
        const bool isList = std::string(odd.locked) == "@as []";
        // The lock emptied the list, so the entries taken are all the entries there were.
        const GuardedSetting guarded =
            isList ? listOf(odd.schema, odd.key, entriesOf(printed), entriesOf(printed))
                   : text(odd.schema, odd.key, odd.locked, printed);
        GuardingProcess holder({{guarded}});
        holder.signal(SIGKILL, false);
        holder.waitForDeathBy(SIGKILL);
        EXPECT_TRUE(readsEventually({{odd.schema, odd.key, printed}}, restoreDeadline));
        // The watcher works in the root directory, so a touch that some shell ran out of the value
        // would leave its file there.
        EXPECT_FALSE(std::filesystem::exists("/pwned"));
        EXPECT_FALSE(std::filesystem::exists(configHome.path() / "pwned"));
    }
}

// The guardian reads only what it gives back: an unrelated key of the guarded schema that
// holds 100,000 characters (its listing well over 64 KiB) stops no restore, and a guarded
// value as long as a program's argument can be comes back byte for byte.
TEST_F(SettingsGuardianTest, NoLengthOfAnUnrelatedKeyStopsARestore) {
    const std::string unrelated = "['" + std::string(100'000, 'x') + "']";
    // With its two quotes this is exactly longestArgument characters, at the limit but not past
    // it.
    const std::string longest = "'" + std::string(longestArgument - 2, 'y') + "'";
    setExactly(windowManager, "close", unrelated);
    setExactly(windowManager, "switch-windows", "@as []");
    setExactly(mutter, "overlay-key", "''");
    GuardingProcess holder(
        {{listOf(windowManager, "switch-windows", {"'<Alt>Tab'"}, {"'<Alt>Tab'"}),
          text(mutter, "overlay-key", "''", longest)}});
    holder.signal(SIGKILL, false);
    holder.waitForDeathBy(SIGKILL);
    EXPECT_TRUE(
        readsEventually({{windowManager, "switch-windows", "['<Alt>Tab']"}}, restoreDeadline));
    EXPECT_TRUE(readsEventually({{mutter, "overlay-key", longest}}, restoreDeadline));
    // The key was never guarded, so its long value must stand unchanged.
    EXPECT_EQ(gsettingsGet(windowManager, "close"), unrelated);
}

// A value that no restore could give back (longer than a program's argument can be) is
// refused when the guardian is asked to guard it, before the lock writes anything; the line
// names the setting.
TEST_F(SettingsGuardianTest, AValueTooLongToGiveBackIsRefusedWhenGuarded) {
    // The quotes make it two characters longer than the limit.
    const std::string tooLong = "'" + std::string(longestArgument, 'z') + "'";
    // Each half fits alone, but the list goes back as one argument. With a limit of 131071, a half
    // has 65535 letters and two quotes, 65537 in all, and two of them make 131074 before brackets
    // and commas.
    const std::string half = "'" + std::string(longestArgument / 2, 'z') + "'";
    const struct {
        const char* what;
        GuardedSetting setting;
    } refused[] = {
        {"a value", text(mutter, "overlay-key", "''", tooLong)},
        {"a list, as read before the lock",
         listOf(windowManager, "switch-windows", {half, half, "'<Alt>Tab'"}, {"'<Alt>Tab'"})},
    };
    for (const auto& [what, setting] : refused) {
        SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
        try {
            // The first setting could be guarded, the second not: one such setting refuses the
            // whole list, and the message must name that one.
            guardian.guard({text(mutter, "locate-pointer-key", "''", "'Control_L'"), setting});
            ADD_FAILURE() << what << " was guarded";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(),
                        testing::StartsWith("SettingsGuardian => Cannot guard " + setting.schema +
                                            " " + setting.key + ": its value of "))
                << what;
            EXPECT_THAT(error.what(), testing::HasSubstr("bytes is longer than the guardian can "
                                                         "give back (131071)"))
                << what;
        }
    }
}

TEST_F(SettingsGuardianTest, DismissEndsTheWatcherAtOnceWithoutWriting) {
    setExactly(mutter, "overlay-key", "''");
    {
        SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
        guardian.guard({text(mutter, "overlay-key", "''", "'Super_R'")});
        // The guardian lives in the test process here, so its watcher is a direct child and can be
        // counted.
        ASSERT_EQ(childrenOf(getpid()).size(), 1u);
        guardian.dismiss();
        EXPECT_TRUE(hasNoChild()) << "the watcher is gone and reaped when dismiss returns";
        // With no watcher left, dismissing again must do no harm.
        guardian.dismiss();
    }
    // Read after the destructor has run too, which must not restore once the guardian was
    // dismissed.
    EXPECT_EQ(gsettingsGet(mutter, "overlay-key"), "''");
}

TEST_F(SettingsGuardianTest, AGuardianDestroyedWithoutDismissingRestoresBeforeItIsGone) {
    setExactly(mutter, "overlay-key", "''");
    {
        SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
        guardian.guard({text(mutter, "overlay-key", "''", "'Super_R'")});
    }
    // Checked without polling: the destructor may return only when the watcher has restored and
    // has been reaped.
    EXPECT_TRUE(hasNoChild());
    EXPECT_EQ(gsettingsGet(mutter, "overlay-key"), "'Super_R'");
}

TEST_F(SettingsGuardianTest, GuardReplacesWhatWasGuardedBefore) {
    setExactly(mutter, "overlay-key", "''");
    setExactly(windowManager, "switch-windows", "@as []");
    // Both settings hold their locked values when the holder dies, but only the list guarded last
    // may come back.
    GuardingProcess holder({
        {text(mutter, "overlay-key", "''", "'Super_R'")},
        {listOf(windowManager, "switch-windows", {"'<Alt>Tab'"}, {"'<Alt>Tab'"})},
    });
    EXPECT_EQ(holder.watchers.size(), 1u) << "the first watcher has ended";
    holder.signal(SIGKILL, false);
    holder.waitForDeathBy(SIGKILL);
    EXPECT_TRUE(
        readsEventually({{windowManager, "switch-windows", "['<Alt>Tab']"}}, restoreDeadline));
    // Waiting for the end of the watcher comes before the last read; otherwise a wrong restore of
    // overlay-key could still follow it unseen.
    EXPECT_TRUE(eventually([&] { return hasEnded(holder.watchers.front()); }, restoreDeadline));
    EXPECT_EQ(gsettingsGet(mutter, "overlay-key"), "''") << "no longer guarded";
}

TEST_F(SettingsGuardianTest, AnEmptyListEndsTheWatcher) {
    setExactly(mutter, "overlay-key", "''");
    SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
    guardian.guard({text(mutter, "overlay-key", "''", "'Super_R'")});
    // Works as a dismissal: the watcher goes and the setting keeps its locked value, though the
    // guardian itself lives on.
    guardian.guard({});
    EXPECT_TRUE(hasNoChild());
    EXPECT_EQ(gsettingsGet(mutter, "overlay-key"), "''");
}

TEST_F(SettingsGuardianTest, TheWatcherRunsInASessionOfItsOwnAndHoldsOnlyItsPipeAndRecord) {
    SettingsGuardian first(&prepareGSettingsRestore, "gsettings");
    first.guard({text(mutter, "overlay-key", "''", "'Super_R'")});
    // Taken between the two guards, so that the difference below is just what the second guardian
    // opened in this process.
    const std::set<int> before = openDescriptors(getpid());
    // The second watcher is forked while this process holds the first one's write end.
    SettingsGuardian second(&prepareGSettingsRestore, "gsettings");
    second.guard({listOf(windowManager, "switch-windows", {"'<Alt>Tab'"}, {"'<Alt>Tab'"})});

    std::set<int> added;
    for (int descriptor : openDescriptors(getpid())) {
        if (before.count(descriptor) == 0) {
            added.insert(descriptor);
        }
    }
    ASSERT_EQ(added.size(), 2u) << "this process keeps the write end of the pipe and the record";
    for (const int descriptor : added) {
        EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "no program it starts inherits it";
    }

    const std::vector<pid_t> watchers = childrenOf(getpid());
    ASSERT_EQ(watchers.size(), 2u);
    // A pipe's reader sees its end only when all write ends are closed. If the second watcher kept
    // the first one's write end, the first could miss the death of this process, so both are held
    // to the same short list of descriptors.
    for (pid_t watcher : watchers) {
        SCOPED_TRACE(watcher);
        EXPECT_EQ(korva::test::processName(watcher), "settings-guard");
        // A session leader's session id is its own pid. Apart from the holder's terminal and
        // group, it is not reached by the Ctrl+C or hang-up that ends the holder.
        EXPECT_EQ(getsid(watcher), watcher);
        EXPECT_NE(getpgid(watcher), getpgid(0));
        std::set<int> descriptors = openDescriptors(watcher);
        // The three standard descriptors must be open; they are taken out so that only the
        // watcher's own two are left to count.
        for (int standard : {0, 1, 2}) {
            EXPECT_EQ(descriptors.erase(standard), 1u) << standard;
        }
        ASSERT_EQ(descriptors.size(), 2u) << "nothing but the pipe's read end and the record";
        std::vector<std::string> targets;
        for (const int descriptor : descriptors) {
            targets.push_back(linkTarget(watcher, descriptor));
        }
        EXPECT_THAT(targets, testing::UnorderedElementsAre(testing::StartsWith("pipe:"),
                                                           testing::EndsWith(".record")));
        EXPECT_EQ(linkTarget(watcher, 0), "/dev/null");
        EXPECT_EQ(linkTarget(watcher, 1), "/dev/null");
        EXPECT_EQ(linkTarget(watcher, 2), linkTarget(getpid(), 2));
        // With the root as its working directory, the watcher keeps no other mounted file system
        // busy.
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(watcher) + "/cwd"), "/");
    }
    first.dismiss();
    second.dismiss();
    EXPECT_TRUE(hasNoChild());
}

// Without gsettings; with no descriptor or process left it is the same path, with another
// reason.
TEST_F(SettingsGuardianTest, AGuardThatCannotStartThrowsAndTheFormerWatcherGuardsOn) {
    setExactly(mutter, "overlay-key", "''");
    setExactly(windowManager, "switch-windows", "@as []");
    const auto refused = testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
        "SettingsGuardian => Cannot guard the settings: gsettings is not on the PATH"));
    {
        SettingsGuardian guardian(&prepareGSettingsRestore, "gsettings");
        {
            // The only directory on the PATH holds no gsettings. The former PATH returns at the
            // end of the block, so the next guard can start.
            const ScopedEnvironmentVariable path("PATH", configHome.path().string());
            EXPECT_THAT([&] { guardian.guard({text(mutter, "overlay-key", "''", "'Super_R'")}); },
                        refused);
            // A first guard that fails must leave no half-started watcher behind.
            EXPECT_TRUE(hasNoChild());
        }
        guardian.guard({text(mutter, "overlay-key", "''", "'Super_R'")});
        {
            const ScopedEnvironmentVariable path("PATH", configHome.path().string());
            EXPECT_THAT(
                [&] {
                    guardian.guard(
                        {listOf(windowManager, "switch-windows", {"'<Alt>Tab'"}, {"'<Alt>Tab'"})});
                },
                refused);
        }
        // This one child is the former watcher: the failed guard must neither end it nor add
        // another.
        EXPECT_EQ(childrenOf(getpid()).size(), 1u);
    }
    // The guardian was destroyed without dismissing, so the watcher restored the setting it still
    // guarded. The list was never accepted and stays empty.
    EXPECT_EQ(gsettingsGet(mutter, "overlay-key"), "'Super_R'") << "the former watcher restored";
    EXPECT_EQ(gsettingsGet(windowManager, "switch-windows"), "@as []");
}

// A program started with one of descriptors 0 to 2 missing takes the first file it opens for
// it. Whatever the application's standard error, the watcher's programs find all three open.
TEST_F(SettingsGuardianTest, TheWatchersProgramsStartWithStandardDescriptorsOpen) {
    const std::filesystem::path log = configHome.path() / "missing-descriptors";
    // A script put in front of gsettings. It writes the number of each missing descriptor to the
    // log, then runs the program itself by its full path. That path is looked up before the PATH
    // changes, or the script would find and start itself without end.
    const std::filesystem::path wrapper = configHome.path() / "gsettings";
    {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\nfor fd in 0 1 2; do [ -e /proc/self/fd/$fd ] || echo $fd >> " << log
               << "; done\nexec "
               << korva::StringUtils::trim(ProcessLauncher::executeCommand("command -v gsettings"));
        script << " \"$@\"\n";
    }
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const std::string path = configHome.path().string() + ":" + std::getenv("PATH");
    const ScopedEnvironmentVariable onPath("PATH", path);
    const struct {
        const char* error;
        // Runs in the forked holder before it guards, so the test process keeps its own standard
        // error.
        std::function<void()> make;
    } errors[] = {
        {"closed", [] { close(STDERR_FILENO); }},
        {"closed on exec", [] { fcntl(STDERR_FILENO, F_SETFD, FD_CLOEXEC); }},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.error);
        setExactly(mutter, "overlay-key", "''");
        GuardingProcess holder({{text(mutter, "overlay-key", "''", "'Super_R'")}}, error.make);
        holder.signal(SIGKILL, false);
        holder.waitForDeathBy(SIGKILL);
        EXPECT_TRUE(readsEventually({{mutter, "overlay-key", "'Super_R'"}}, restoreDeadline));
        // The script creates the log only when it finds a descriptor missing, so no file means
        // that all three were open.
        EXPECT_FALSE(std::filesystem::exists(log)) << "missing: " << (std::ifstream(log).rdbuf());
        // Removed so that one case's findings do not count against the next; a file that is not
        // there is no error.
        std::filesystem::remove(log);
    }
}

} // namespace
