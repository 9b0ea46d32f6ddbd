#include "desktop/kde/QtKeyLists.h"

#include "desktop/gsettings/GVariantStringList.h"
#include "desktop/kde/QtKeyCodes.h"

namespace korva::platform::Linux {

const QtKeyLists qtKeyLists;

bool QtKeyLists::entryIsOn(const std::string& entry, const KeyChord& chord) const {
    const auto strings = parseStringList("[" + entry + "]");
    if (!strings || strings->size() != 1) {
        return false;
    }
    const std::optional<int> qtKey = qtKeyOf(chord);
    return qtKey && std::to_string(*qtKey) == strings->front();
}

} // namespace korva::platform::Linux
