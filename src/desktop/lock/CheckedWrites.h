#pragma once

#include "desktop/IDesktopShortcutSettingsController.h"
#include "guardian/ISettingsGuardian.h"
#include "guardian/SettingsStoreLock.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korva::platform::Linux {

// A setting written and the value it should now read as.
using Written = std::vector<std::pair<const GuardedSetting*, std::string>>;
// The message of a write not kept: the setting, the value written and what it reads.
using NotKeptMessage =
    std::function<std::string(const GuardedSetting&, const std::string&, const std::string&)>;

// Reads every schema written to again, and prints and throws failure's message for the first
// setting of written that does not hold the value written.
void checkKept(IDesktopShortcutSettingsController& settings, const Written& written,
               const NotKeptMessage& failure);

// Writes what each record asks for, then reads every schema written again to see that the
// store kept it. Each schema is read once before its first setting. A schema that cannot be
// read or written (KDE's kglobalaccel gone, while KWin's file is there) does not keep the
// others from coming back: each failure is printed, and the first is thrown at the end.
// Returns the records it left as they were, read as no longer holding what the lock wrote.
std::vector<const GuardedSetting*> restoreSettings(const std::vector<GuardedSetting>& records,
                                                   IDesktopShortcutSettingsController& settings,
                                                   const SettingsStoreLock& store);

} // namespace korva::platform::Linux
