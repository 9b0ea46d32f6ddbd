#pragma once

#include "guardian/ISettingsGuardian.h"

#include <string>
#include <string_view>
#include <vector>

namespace korva::platform::Linux {

// What a lock will give back, as a file outlasting the process keeps it: the restore family
// that gives it back (which store, which tool) and the guarded settings. Every field is
// counted in bytes, so any value fits; a checksum at the end tells a whole record from one
// cut short or changed on disk.
struct SettingsRecordContent {
    std::string family;
    std::vector<GuardedSetting> settings;
};

std::string printSettingsRecord(const SettingsRecordContent& content);

// Throws std::runtime_error, saying what is wrong, for text that is no whole record.
SettingsRecordContent parseSettingsRecord(std::string_view text);

} // namespace korva::platform::Linux
