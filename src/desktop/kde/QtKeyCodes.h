#pragma once

#include "keys/KeyChord.h"

#include <optional>

namespace korva::platform::Linux {

// The combination as KDE's kglobalaccel holds keys: Qt's key code (Qt::Key, upper-case for
// letters) or'ed with Qt's modifier bits. None for a key that has no Qt code here.
std::optional<int> qtKeyOf(const KeyChord& chord);

} // namespace korva::platform::Linux
