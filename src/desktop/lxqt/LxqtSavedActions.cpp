#include "desktop/lxqt/LxqtSavedActions.h"

namespace korva::platform::Linux {

namespace {

constexpr std::string_view enabledKey = "Enabled=";
constexpr std::string_view commentKey = "Comment=";

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// QSettings' encoding of a section's name: "%2B" for '+'.
bool decode(std::string_view name, char* buffer, size_t capacity, size_t& length) noexcept {
    length = 0;
    for (size_t at = 0; at < name.size(); ++at) {
        char c = name[at];
        if (c == '%' && at + 2 < name.size() && hexDigit(name[at + 1]) >= 0 &&
            hexDigit(name[at + 2]) >= 0) {
            c = static_cast<char>(hexDigit(name[at + 1]) * 16 + hexDigit(name[at + 2]));
            at += 2;
        }
        if (length >= capacity) {
            return false;
        }
        buffer[length++] = c;
    }
    return true;
}

// The line that starts at `at`, without its line end.
std::string_view lineAt(std::string_view text, size_t at) noexcept {
    const size_t end = text.find('\n', at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// One section of the file: its name as written, between its brackets, and its entries.
struct Section {
    std::string_view name;
    LxqtSavedAction action;
    bool hasEnabled = false;
    bool broken = false;
};

// Calls visit(section) for each section in text, in order, until visit returns false.
template <typename Visit> void eachSection(std::string_view text, Visit visit) noexcept {
    Section section;
    bool inSection = false;
    for (size_t at = 0; at <= text.size();) {
        const std::string_view line = at < text.size() ? lineAt(text, at) : std::string_view();
        const bool heading = !line.empty() && line.front() == '[' && line.back() == ']';
        if (at == text.size() || heading) {
            if (inSection && !visit(section)) {
                return;
            }
            if (at == text.size()) {
                return;
            }
            section = Section{};
            section.name = line.substr(1, line.size() - 2);
            inSection = true;
        } else if (inSection && line.substr(0, enabledKey.size()) == enabledKey &&
                   !section.hasEnabled) {
            const std::string_view value = line.substr(enabledKey.size());
            section.hasEnabled = true;
            section.broken = value != "true" && value != "false";
            section.action.enabled = value == "true";
            section.action.valueAt = at + enabledKey.size();
            section.action.valueLength = value.size();
        } else if (inSection && line.substr(0, commentKey.size()) == commentKey) {
            section.action.comment = line.substr(commentKey.size());
        }
        at += line.size() + 1;
    }
}

// The shortcut of a section's name "<shortcut>.<id>", decoded into buffer; false where it
// is not so named or does not fit.
bool shortcutOf(const Section& section, char* buffer, size_t capacity,
                std::string_view& shortcut) noexcept {
    const size_t dot = section.name.rfind('.');
    size_t length = 0;
    if (dot == std::string_view::npos ||
        !decode(section.name.substr(0, dot), buffer, capacity, length)) {
        return false;
    }
    shortcut = std::string_view(buffer, length);
    return true;
}

// One UTF-16 unit or pair as UTF-8, into out (room for 4): its length.
size_t utf8(unsigned long code, char* out) noexcept {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// "\x2600": the hex digits after the x, as QSettings reads them.
unsigned long hexEscape(std::string_view saved, size_t& at) noexcept {
    unsigned long code = 0;
    while (at < saved.size() && hexDigit(saved[at]) >= 0 && code <= 0xFFFF) {
        code = code * 16 + static_cast<unsigned long>(hexDigit(saved[at++]));
    }
    return code;
}

} // namespace

bool lxqtSavedCommentIs(std::string_view saved, std::string_view description) noexcept {
    bool quoted = false;
    size_t matched = 0;
    for (size_t at = 0; at < saved.size();) {
        char c = saved[at++];
        char bytes[4];
        size_t length = 1;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted) {
            // A list, not one string.
            return false;
        }
        if (c == '\\' && at < saved.size()) {
            c = saved[at++];
            if (c == 'x') {
                unsigned long code = hexEscape(saved, at);
                if (code >= 0xD800 && code < 0xDC00 && saved.substr(at, 2) == "\\x") {
                    size_t low = at + 2;
                    const unsigned long second = hexEscape(saved, low);
                    if (second >= 0xDC00 && second < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (second - 0xDC00);
                        at = low;
                    }
                }
                length = utf8(code, bytes);
            } else {
                bytes[0] = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            }
        } else {
            bytes[0] = c;
        }
        if (description.substr(matched, length) != std::string_view(bytes, length)) {
            return false;
        }
        matched += length;
    }
    return !quoted && matched == description.size();
}

bool findLxqtSavedAction(std::string_view text, std::string_view id, char* buffer, size_t capacity,
                         LxqtSavedAction& found) noexcept {
    bool done = false;
    eachSection(text, [&](const Section& section) {
        const size_t dot = section.name.rfind('.');
        if (dot == std::string_view::npos || section.name.substr(dot + 1) != id) {
            return true;
        }
        std::string_view shortcut;
        done = section.hasEnabled && !section.broken &&
               shortcutOf(section, buffer, capacity, shortcut);
        if (done) {
            found = section.action;
            found.shortcut = shortcut;
        }
        return false;
    });
    return done;
}

bool findLxqtSavedActionOf(std::string_view text, std::string_view shortcut,
                           std::string_view description, char* buffer, size_t capacity,
                           LxqtSavedAction& found) noexcept {
    size_t matches = 0;
    bool fits = true;
    LxqtSavedAction match;
    eachSection(text, [&](const Section& section) {
        std::string_view name;
        if (section.name.find('.') == std::string_view::npos) {
            return true;
        }
        if (!shortcutOf(section, buffer, capacity, name)) {
            fits = false;
            return false;
        }
        if (name == shortcut && lxqtSavedCommentIs(section.action.comment, description)) {
            if (!section.hasEnabled || section.broken) {
                fits = false;
                return false;
            }
            match = section.action;
            ++matches;
        }
        return matches < 2;
    });
    if (!fits || matches != 1) {
        return false;
    }
    found = match;
    // The buffer holds the last section's name by now: the one found has the shortcut asked for.
    found.shortcut = shortcut;
    return true;
}

} // namespace korva::platform::Linux
