#pragma once

#include "guardian/ISettingsGuardian.h"

#include <string>

namespace korva::platform::Linux {

// The texts the lock prints and throws when the settings store fails it.

[[noreturn]] void reportAndThrow(const std::string& message);

std::string readFailure(const char* what);
std::string disableFailure(const GuardedSetting& setting, const char* what);
std::string enableFailure(const GuardedSetting& setting, const std::string& value,
                          const char* what);
// What a check after a write found instead of the value written.
std::string notKept(const std::string& read);

} // namespace korva::platform::Linux
