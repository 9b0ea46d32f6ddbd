/*
 * Turns printed GSettings strings into key combinations: an entry or a value is unquoted by the
 * string list parser, then read by the GTK accelerator parser. Text that fails either step gives
 * no combination and so matches no chord.
 */
#include "desktop/gsettings/GSettingsAccelerators.h"

#include "desktop/gsettings/GVariantStringList.h"
#include "desktop/gsettings/GtkAccelerator.h"
#include "keys/KeyChords.h"

#include <algorithm>

namespace korva::platform::Linux {

const GSettingsAccelerators gsettingsAcceleratorLists(true);
const GSettingsAccelerators gsettingsAccelerators(false);

namespace {

// The accelerator of a string as the store prints it ("'<Alt>Tab'").
std::optional<KeyChord> chordOfPrinted(const std::string& printed) {
    // The brackets make the single string a list of one, so that the list parser undoes its quotes
    // and escapes: "'<Alt>Tab'" becomes "['<Alt>Tab']" and yields <Alt>Tab. A value that is itself
    // a list gives nothing here.
    const auto strings = parseStringList("[" + printed + "]");
    if (!strings || strings->size() != 1) {
        return std::nullopt;
    }
    return parseGtkAccelerator(strings->front());
}

} // namespace

bool GSettingsAccelerators::isUsableKey(const std::string& key) const {
    // std::all_of holds for an empty range, so the empty key needs a test of its own.
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool GSettingsAccelerators::entryIsOn(const std::string& entry, const KeyChord& chord) const {
    const std::optional<KeyChord> held = chordOfPrinted(entry);
    return held && sameChord(*held, chord);
}

std::optional<KeyChord> GSettingsAccelerators::chordOfEntry(const std::string& entry) const {
    return chordOfPrinted(entry);
}

std::optional<KeyChord> GSettingsAccelerators::chordOf(const std::string& /*key*/,
                                                       const std::string& value) const {
    return chordOfPrinted(value);
}

} // namespace korva::platform::Linux
