#pragma once

#include "guardian/SettingsGuardian.h"

#include <cstddef>

namespace korva::platform::Linux {

// A restore that a record may name, by the name the record gives it.
struct RestoreFamily {
    const char* name;
    SettingsGuardian::Prepare prepare;
};

// Gives back, by the same rules as the watcher, the settings of every record in the user's
// folder whose owner and watcher are both gone (nobody holds its lock), and removes each one
// that came back in full, and the login entry once no record is left. A record that is no
// whole record, or names no family of families, is set aside (renamed to *.refused) and said
// in a line, and nothing is written from it. Says what it gave back in a line. Never throws.
void repairLeftSettings(const RestoreFamily* familiesBegin, const RestoreFamily* familiesEnd);

} // namespace korva::platform::Linux
