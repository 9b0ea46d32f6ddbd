/*
 * Turns a settings record into text and back. Printing writes the heading, the family, the fields
 * of one setting after another, and last a checksum line over all the text before it. Parsing
 * checks the heading, then the checksum, and reads fields only from a body that matched. Both
 * directions name the same tags in the same order, so a field added to one needs its place in the
 * other, optional where older records lack it. Text that does not fit ends in a std::runtime_error
 * thrown by refuse.
 */
#include "guardian/record/SettingsRecordText.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

// Compared byte for byte before anything else is read: with a changed heading, the parser refuses
// the records already on disk.
constexpr std::string_view heading = "native-io-manager settings record 1\n";
constexpr std::string_view checksumTag = "checksum ";
// No record of a lock comes near this: GNOME's longest schema prints some 5 kB.
constexpr size_t longestField = 1 << 20;

// FNV-1a: enough to tell a record cut short or changed by accident, which is all it is for.
std::string checksumOf(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and
        // change the upper bits of the hash.
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    // Sixteen hexadecimal digits, padded with zeros, and the terminating null.
    char printed[17];
    std::snprintf(printed, sizeof printed, "%016llx", static_cast<unsigned long long>(hash));
    return printed;
}

// The key "abc" becomes "key 3:abc" and a newline. As the reader goes by the count, a value may
// itself hold newlines, colons or text that looks like a field.
void field(std::string& out, std::string_view tag, std::string_view value) {
    out.append(tag).append(" ").append(std::to_string(value.size())).append(":");
    out.append(value).append("\n");
}

[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error("the record " + what);
}

// Reads the fields from front to back, cutting each one off the view once it is taken. The text
// must outlive this object; the values it hands out are copies.
class Fields {
public:
    explicit Fields(std::string_view text) : rest(text) {}

    bool atEnd() const { return rest.empty(); }
    // Looks without consuming, for optional and repeated fields. The space must match too, so a
    // tag is not found in a longer one that begins with it.
    bool next(std::string_view tag) const {
        return rest.substr(0, tag.size()) == tag && rest.size() > tag.size() &&
               rest[tag.size()] == ' ';
    }

    std::string take(std::string_view tag) {
        if (!next(tag)) {
            refuse("lacks its field '" + std::string(tag) + "'");
        }
        rest.remove_prefix(tag.size() + 1);
        size_t length = 0;
        size_t digits = 0;
        // Stops once length passes longestField, so a long run of digits cannot overflow it.
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' &&
               length <= longestField) {
            length = length * 10 + static_cast<size_t>(rest[digits] - '0');
            ++digits;
        }
        // With "3:abc" and a newline left, digits is 1 and length is 3: six bytes are needed, and
        // the one at index 5 must be the newline. The sizes are compared before that index is
        // read.
        if (digits == 0 || length > longestField || digits >= rest.size() || rest[digits] != ':' ||
            rest.size() < digits + 1 + length + 1 || rest[digits + 1 + length] != '\n') {
            refuse("has a broken field '" + std::string(tag) + "'");
        }
        std::string value(rest.substr(digits + 1, length));
        rest.remove_prefix(digits + 1 + length + 1);
        return value;
    }

private:
    std::string_view rest;
};

} // namespace

std::string printSettingsRecord(const SettingsRecordContent& content) {
    std::string out(heading);
    field(out, "family", content.family);
    for (const GuardedSetting& setting : content.settings) {
        field(out, "schema", setting.schema);
        field(out, "key", setting.key);
        field(out, "list", setting.isList ? "1" : "0");
        // The number of entries is not written: the list ends where the next tag is another one,
        // and an empty list leaves no line.
        for (const std::string& entry : setting.entriesBefore) {
            field(out, "before", entry);
        }
        for (const std::string& entry : setting.entriesTaken) {
            field(out, "taken", entry);
        }
        field(out, "locked", setting.lockedValue);
        field(out, "restored", setting.restoredValue);
        field(out, "saved-before", setting.savedBefore);
        field(out, "saved-locked", setting.savedLocked);
        field(out, "file", setting.file);
        field(out, "at-default", setting.atDefault ? "1" : "0");
        if (!setting.description.empty()) {
            field(out, "description", setting.description);
        }
    }
    const std::string checksum = checksumOf(out);
    out.append(checksumTag).append(checksum).append("\n");
    return out;
}

SettingsRecordContent parseSettingsRecord(std::string_view text) {
    if (text.substr(0, heading.size()) != heading) {
        refuse("does not begin as one of this module's");
    }
    // The last occurrence, since a setting's value may contain the same word.
    const size_t checksumAt = text.rfind(checksumTag);
    if (checksumAt == std::string_view::npos || text[checksumAt - 1] != '\n' ||
        text.back() != '\n') {
        refuse("is cut short: it has no checksum");
    }
    const std::string_view body = text.substr(0, checksumAt);
    // The final 1 leaves out the closing newline, which was checked above.
    const std::string_view checksum = text.substr(
        checksumAt + checksumTag.size(), text.size() - checksumAt - checksumTag.size() - 1);
    if (checksum != checksumOf(body)) {
        refuse("does not match its checksum");
    }
    Fields fields(body.substr(heading.size()));
    SettingsRecordContent content;
    content.family = fields.take("family");
    while (!fields.atEnd()) {
        GuardedSetting setting;
        setting.schema = fields.take("schema");
        setting.key = fields.take("key");
        const std::string list = fields.take("list");
        if (list != "0" && list != "1") {
            refuse("has a broken field 'list'");
        }
        setting.isList = list == "1";
        while (fields.next("before")) {
            setting.entriesBefore.push_back(fields.take("before"));
        }
        while (fields.next("taken")) {
            setting.entriesTaken.push_back(fields.take("taken"));
        }
        setting.lockedValue = fields.take("locked");
        setting.restoredValue = fields.take("restored");
        setting.savedBefore = fields.take("saved-before");
        setting.savedLocked = fields.take("saved-locked");
        // Absent from the records of a version that kept no file.
        if (fields.next("file")) {
            setting.file = fields.take("file");
        }
        // Absent from the records of a version that wrote every setting back: so does this one.
        if (fields.next("at-default")) {
            const std::string atDefault = fields.take("at-default");
            if (atDefault != "0" && atDefault != "1") {
                refuse("has a broken field 'at-default'");
            }
            setting.atDefault = atDefault == "1";
        }
        // Absent from the records of a version that named an action by its id alone, and for
        // every store whose keys stay.
        if (fields.next("description")) {
            setting.description = fields.take("description");
        }
        content.settings.push_back(std::move(setting));
    }
    // A matching checksum does not rule this out: printSettingsRecord writes an empty family or an
    // empty list as it is.
    if (content.family.empty() || content.settings.empty()) {
        refuse("names no family or no setting");
    }
    return content;
}

} // namespace korva::platform::Linux
