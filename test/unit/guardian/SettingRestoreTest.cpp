/*
 * Checks, without starting a process or touching a settings store, how the text a setting holds
 * after the lock becomes the text to write back. The helpers split and restored turn the calls
 * under test into optionals, where no value means either that the text is no list or that nothing
 * is to be written. The tests go from cutting up a printed list, over putting entries back and
 * restoring plain values, to the choice between a reset and a write.
 */
#include "guardian/SettingRestore.h"

#include "guardian/PrintedStringList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using korva::platform::Linux::GuardedSetting;
using korva::platform::Linux::RestoreScratch;
using korva::platform::Linux::SettingRestore;
using korva::platform::Linux::splitPrintedList;
using Entries = std::vector<std::string>;

namespace {

// The views point into text, so the entries are copied into strings of their own before they are
// returned. A list with more entries than capacity counts as not split.
std::optional<Entries> split(const std::string& text, size_t capacity = 16) {
    std::vector<std::string_view> views(capacity);
    size_t count = 0;
    if (!splitPrintedList(text, views.data(), views.size(), count)) {
        return std::nullopt;
    }
    return Entries(views.begin(), views.begin() + count);
}

// Entries keep their quotes and escapes, and a comma or bracket inside quotes splits nothing: 'e,
// f]' stays one entry. In the refused ['a\'] the backslash escapes the second quote, so the string
// never ends.
TEST(PrintedStringList, SplitsAListIntoItsEntriesAsPrinted) {
    const struct {
        std::string text;
        std::optional<Entries> entries;
    } cases[] = {
        {"@as []", Entries{}},
        {"[]", Entries{}},
        {"['<Super>a']", Entries{"'<Super>a'"}},
        {"['<Super>v', '<Super>m']", Entries{"'<Super>v'", "'<Super>m'"}},
        {R"(['a\'b', "c'd", 'e, f]', '\\'])",
         Entries{R"('a\'b')", R"("c'd")", "'e, f]'", R"('\\')"}},
        {"'Super_L'", std::nullopt},
        {"['a'", std::nullopt},
        {"['a'] x", std::nullopt},
        {"['a' 'b']", std::nullopt},
        {"['a\\']", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text), c.entries) << c.text;
    }
    EXPECT_EQ(split("['a', 'b', 'c']", 2), std::nullopt) << "more entries than room";
}

GuardedSetting list(Entries before, Entries taken) {
    GuardedSetting setting;
    setting.isList = true;
    setting.entriesBefore = std::move(before);
    setting.entriesTaken = std::move(taken);
    return setting;
}

// The scratch is fitted to the setting and to the length of the current text before valueFor may
// use it. The result is copied, since scratch ends with this function.
std::optional<std::string> restored(const GuardedSetting& setting, const std::string& current) {
    RestoreScratch scratch;
    scratch.fit({setting}, current.size());
    const auto value = SettingRestore(setting).valueFor(current, scratch);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

TEST(SettingRestore, AListGetsBackWhatItLacksWhereItStood) {
    const Entries vm = {"'<Super>v'", "'<Super>m'"};
    // In the row that turns x, c, a into x, b, c, a, both neighbours of b are present but have
    // changed places; the one that followed it decides. A list with the same entries in another
    // order lacks nothing.
    const struct {
        GuardedSetting setting;
        std::string current;
        std::optional<std::string> written;
    } cases[] = {
        {list(vm, vm), "@as []", "['<Super>v', '<Super>m']"},
        {list(vm, {"'<Super>v'"}), "['<Super>m']", "['<Super>v', '<Super>m']"},
        {list(vm, {"'<Super>m'"}), "['<Super>v']", "['<Super>v', '<Super>m']"},
        // Back before what followed it, else after what preceded it, else at the end.
        {list({"'a'", "'b'", "'c'"}, {"'b'"}), "['x', 'c', 'a']", "['x', 'b', 'c', 'a']"},
        {list({"'a'", "'b'", "'c'"}, {"'b'"}), "['a', 'x']", "['a', 'b', 'x']"},
        {list({"'a'", "'b'"}, {"'a'"}), "['x']", "['x', 'a']"},
        // Nothing missing, or no list: no write.
        {list(vm, vm), "['<Super>m', '<Super>v']", std::nullopt},
        {list(vm, vm), "'text'", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restored(c.setting, c.current), c.written) << c.current;
    }
}

TEST(SettingRestore, AnotherSettingComesBackOnlyWhileItHoldsWhatTheLockWrote) {
    GuardedSetting setting;
    setting.lockedValue = "''";
    setting.restoredValue = "'Super_R'";
    EXPECT_EQ(restored(setting, "''"), "'Super_R'");
    EXPECT_EQ(restored(setting, "'Super_L'"), std::nullopt);
    // Three quotes begin with the locked value of two, so a comparison of the beginning alone
    // would wrongly restore here.
    EXPECT_EQ(restored(setting, "'''"), std::nullopt);
}

// A setting at its default before the lock is reset only while it holds just what the lock
// left; any change of the user's meanwhile goes back by a write, or stays, as for any setting.
TEST(SettingRestore, ASettingAtItsDefaultIsResetOnlyWhileItHoldsWhatTheLockLeft) {
    GuardedSetting text;
    text.lockedValue = "''";
    text.restoredValue = "'Super_L'";
    text.atDefault = true;
    GuardedSetting userSet = text;
    userSet.atDefault = false;
    // Of a, b and c the lock took b and c, so it left just ['a']. The empty list lacks a as well,
    // and ['a', 'c'] has c back: both differ from that, so neither is reset.
    GuardedSetting taken = list({"'a'", "'b'", "'c'"}, {"'b'", "'c'"});
    taken.atDefault = true;
    const struct {
        const GuardedSetting& setting;
        std::string current;
        bool resets;
    } cases[] = {
        {text, "''", true},           {text, "'Hyper_L'", false}, {userSet, "''", false},
        {taken, "['a']", true},       {taken, "@as []", false},   {taken, "['a', 'c']", false},
        {taken, "['a', 'x']", false}, {taken, "'text'", false},
    };
    for (const auto& c : cases) {
        RestoreScratch scratch;
        scratch.fit({c.setting}, c.current.size());
        EXPECT_EQ(SettingRestore(c.setting).resetsFrom(c.current, scratch), c.resets)
            << c.current << (c.setting.atDefault ? " at default" : " the user's");
    }
}

TEST(SettingRestore, ScratchTooSmallForTheListWritesNothing) {
    const GuardedSetting setting = list({"'a'"}, {"'a'"});
    RestoreScratch scratch;
    // Room for a current text of 4 characters, while the text below has five entries. The answer
    // must be no value at all, not a list cut short.
    scratch.fit({setting}, 4);
    EXPECT_EQ(SettingRestore(setting).valueFor("['b', 'c', 'd', 'e', 'f']", scratch), std::nullopt);
}

} // namespace
