/*
 * Reads a shortcut's keys out of its property name, and tells which names can be used.
 */
#include "desktop/xfce/XfconfAcceleratorKeys.h"

#include "desktop/gsettings/GtkAccelerator.h"

namespace korva::platform::Linux {

const XfconfAcceleratorKeys xfconfAcceleratorKeys;

bool XfconfAcceleratorKeys::isUsableKey(const std::string& key) const {
    // With a slash, the name joined to its folder would point below it.
    return !key.empty() && key.find('/') == std::string::npos;
}

std::optional<KeyChord> XfconfAcceleratorKeys::chordOf(const std::string& key,
                                                       const std::string& /*value*/) const {
    return parseGtkAccelerator(key);
}

} // namespace korva::platform::Linux
