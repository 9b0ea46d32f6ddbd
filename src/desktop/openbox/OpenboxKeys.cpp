#include "desktop/openbox/OpenboxKeys.h"

#include "desktop/openbox/OpenboxKey.h"

namespace korva::platform::Linux {

const OpenboxKeys openboxKeys;

std::optional<KeyChord> OpenboxKeys::chordOf(const std::string& key,
                                             const std::string& /*value*/) const {
    return parseOpenboxKey(key);
}

} // namespace korva::platform::Linux
