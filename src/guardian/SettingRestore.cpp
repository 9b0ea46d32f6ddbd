#include "guardian/SettingRestore.h"

#include "guardian/PrintedStringList.h"

#include "system/process/ChildPrograms.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

// A list of n entries is at least "[" plus n times "''" and ", ".
constexpr size_t shortestEntry = 4;

// The length of entries printed as a list: "[", the entries apart by ", ", "]".
size_t printedLength(const std::vector<std::string>& entries) {
    size_t length = 2;
    for (const std::string& entry : entries) {
        length += entry.size() + 2;
    }
    return entries.empty() ? length : length - 2;
}

} // namespace

void requireRestorable(const std::vector<GuardedSetting>& settings, size_t readable) {
    for (const GuardedSetting& setting : settings) {
        const size_t before =
            setting.isList ? printedLength(setting.entriesBefore) : setting.restoredValue.size();
        const size_t left = setting.isList ? before : setting.lockedValue.size();
        const size_t longest = std::max(before, setting.savedBefore.size());
        if (longest <= longestArgument && left <= readable) {
            continue;
        }
        throw std::runtime_error("SettingsGuardian => Cannot guard " + setting.schema + " " +
                                 setting.key + ": its value of " +
                                 std::to_string(std::max(longest, left)) +
                                 " bytes is longer than the guardian can give back (" +
                                 std::to_string(std::min(longestArgument, readable)) + ")");
    }
}

void RestoreScratch::fit(const std::vector<GuardedSetting>& settings, size_t longestValue) {
    size_t longestTaken = 0;
    size_t mostTaken = 0;
    for (const GuardedSetting& setting : settings) {
        size_t length = 0;
        for (const std::string& entry : setting.entriesTaken) {
            length += entry.size() + 2;
        }
        longestTaken = std::max(longestTaken, length);
        mostTaken = std::max(mostTaken, setting.entriesTaken.size());
    }
    entries.resize(std::max(entries.size(), longestValue / shortestEntry + 1 + mostTaken));
    text.resize(std::max(text.size(), longestValue + longestTaken + 2));
}

SettingRestore::SettingRestore(const GuardedSetting& setting)
    : setting(&setting), before(setting.entriesBefore.begin(), setting.entriesBefore.end()),
      taken(setting.entriesTaken.begin(), setting.entriesTaken.end()) {
    std::copy_if(before.begin(), before.end(), std::back_inserter(left),
                 [&](std::string_view entry) {
                     return std::find(taken.begin(), taken.end(), entry) == taken.end();
                 });
}

bool SettingRestore::resetsFrom(std::string_view current, RestoreScratch& scratch) const noexcept {
    if (!setting->atDefault) {
        return false;
    }
    if (!setting->isList) {
        return current == setting->lockedValue;
    }
    size_t count = 0;
    return splitPrintedList(current, scratch.entries.data(), scratch.entries.size(), count) &&
           count == left.size() && std::equal(left.begin(), left.end(), scratch.entries.data());
}

std::optional<std::string_view> SettingRestore::valueFor(std::string_view current,
                                                         RestoreScratch& scratch) const noexcept {
    if (!setting->isList) {
        if (current != setting->lockedValue) {
            return std::nullopt;
        }
        return std::string_view(setting->restoredValue);
    }
    const size_t room = scratch.entries.size();
    if (room < taken.size()) {
        return std::nullopt;
    }
    size_t count = 0;
    if (!splitPrintedList(current, scratch.entries.data(), room - taken.size(), count)) {
        return std::nullopt;
    }
    const size_t restored = putBack(scratch.entries.data(), count, before.data(), before.size(),
                                    taken.data(), taken.size());
    if (restored == count) {
        return std::nullopt;
    }
    const size_t length =
        printList(scratch.entries.data(), restored, scratch.text.data(), scratch.text.size());
    if (length == 0) {
        return std::nullopt;
    }
    return std::string_view(scratch.text.data(), length);
}

} // namespace korva::platform::Linux
