#pragma once

#include "guardian/ISettingsGuardian.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// Room to work out one restored value in. Sized before use; the work itself allocates
// nothing.
struct RestoreScratch {
    std::vector<std::string_view> entries;
    std::vector<char> text;

    // Enough for any setting of settings that reads as at most longestValue bytes.
    void fit(const std::vector<GuardedSetting>& settings, size_t longestValue);
};

// Throws std::runtime_error, naming the first setting a restore could not give back: one whose
// value before the lock (a list's as read then, a saved text) is longer than a program's
// argument can be, or whose value as the lock left it is longer than readable, the most a
// restore reads of one setting. Checked before the lock writes anything.
void requireRestorable(const std::vector<GuardedSetting>& settings, size_t readable);

// The rule by which a guarded setting comes back, from what it reads now. Holds views into
// the GuardedSetting it was made from, which must outlive it and stay where it is.
class SettingRestore {
public:
    explicit SettingRestore(const GuardedSetting& setting);

    // The value to write, or nothing when the setting needs no write: a list that lacks
    // none of the entries taken, or another setting that no longer holds what the lock
    // wrote. Nothing as well when current is no list (where a list was taken) or does not fit
    // scratch. The value may live in scratch until its next use.
    std::optional<std::string_view> valueFor(std::string_view current,
                                             RestoreScratch& scratch) const noexcept;
    // Whether the setting, reading current, goes back by a reset to the store's default rather
    // than by valueFor's write: it was at its default before the lock, and still holds just
    // what the lock left (a list: the entries before but those taken, in their order).
    bool resetsFrom(std::string_view current, RestoreScratch& scratch) const noexcept;

private:
    const GuardedSetting* setting;
    std::vector<std::string_view> before;
    std::vector<std::string_view> taken;
    // A list's entries before but those taken: what the lock left.
    std::vector<std::string_view> left;
};

} // namespace korva::platform::Linux
