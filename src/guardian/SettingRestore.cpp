#include "guardian/SettingRestore.h"

#include "guardian/PrintedStringList.h"

#include <algorithm>

namespace korva::platform::Linux {

namespace {

// A list of n entries is at least "[" plus n times "''" and ", ".
constexpr size_t shortestEntry = 4;

} // namespace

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
      taken(setting.entriesTaken.begin(), setting.entriesTaken.end()) {}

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
