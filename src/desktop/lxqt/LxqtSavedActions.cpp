#include "desktop/lxqt/LxqtSavedActions.h"

namespace korva::platform::Linux {

namespace {

constexpr std::string_view enabledKey = "Enabled=";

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

} // namespace

bool findLxqtSavedAction(std::string_view text, std::string_view id, char* buffer, size_t capacity,
                         LxqtSavedAction& found) noexcept {
    bool inSection = false;
    for (size_t at = 0; at < text.size();) {
        const std::string_view line = lineAt(text, at);
        if (!line.empty() && line.front() == '[') {
            if (inSection) {
                return false;
            }
            const size_t dot = line.rfind('.');
            if (line.back() == ']' && dot != std::string_view::npos &&
                line.substr(dot + 1, line.size() - dot - 2) == id) {
                size_t length = 0;
                if (!decode(line.substr(1, dot - 1), buffer, capacity, length)) {
                    return false;
                }
                found.shortcut = std::string_view(buffer, length);
                inSection = true;
            }
        } else if (inSection && line.substr(0, enabledKey.size()) == enabledKey) {
            const std::string_view value = line.substr(enabledKey.size());
            if (value != "true" && value != "false") {
                return false;
            }
            found.enabled = value == "true";
            found.valueAt = at + enabledKey.size();
            found.valueLength = value.size();
            return true;
        }
        at += line.size() + 1;
    }
    return false;
}

} // namespace korva::platform::Linux
