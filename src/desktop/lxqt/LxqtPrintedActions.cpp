#include "desktop/lxqt/LxqtPrintedActions.h"

namespace korva::platform::Linux {

namespace {

// A string in GVariant's text, in single quotes (double where it holds one), its escapes
// undone; past its end quote after.
bool readQuoted(std::string_view printed, size_t& position, char* out, size_t capacity,
                size_t& length) {
    if (position >= printed.size() || (printed[position] != '\'' && printed[position] != '"')) {
        return false;
    }
    const char quote = printed[position];
    length = 0;
    for (++position; position < printed.size(); ++position) {
        char c = printed[position];
        if (c == quote) {
            ++position;
            return true;
        }
        if (c == '\\' && position + 1 < printed.size()) {
            c = printed[++position];
        }
        if (out != nullptr) {
            if (length >= capacity) {
                return false;
            }
            out[length] = c;
        }
        ++length;
    }
    return false;
}

bool skip(std::string_view printed, size_t& position, std::string_view text) {
    if (printed.substr(position, text.size()) != text) {
        return false;
    }
    position += text.size();
    return true;
}

// "'Control+Alt+T', 'QTerminal', true, 'command', 'qterminal'": the strings into buffer.
bool readFields(std::string_view printed, size_t& position, std::vector<char>& buffer,
                LxqtPrintedAction& action) {
    size_t shortcutLength = 0;
    size_t descriptionLength = 0;
    size_t ignored = 0;
    if (!readQuoted(printed, position, buffer.data(), buffer.size(), shortcutLength) ||
        !skip(printed, position, ", ") ||
        !readQuoted(printed, position, buffer.data() + shortcutLength,
                    buffer.size() - shortcutLength, descriptionLength) ||
        !skip(printed, position, ", ")) {
        return false;
    }
    action.enabled = skip(printed, position, "true");
    if (!action.enabled && !skip(printed, position, "false")) {
        return false;
    }
    action.found = true;
    action.shortcut = std::string_view(buffer.data(), shortcutLength);
    action.description = std::string_view(buffer.data() + shortcutLength, descriptionLength);
    return skip(printed, position, ", ") && readQuoted(printed, position, nullptr, 0, ignored) &&
           skip(printed, position, ", ") && readQuoted(printed, position, nullptr, 0, ignored);
}

} // namespace

bool readLxqtAction(std::string_view printed, std::vector<char>& buffer,
                    LxqtPrintedAction& action) noexcept {
    size_t position = 0;
    action = LxqtPrintedAction{};
    if (skip(printed, position, "(false,")) {
        return true;
    }
    if (!skip(printed, position, "(true, ") || !readFields(printed, position, buffer, action)) {
        action = LxqtPrintedAction{};
        return false;
    }
    return true;
}

bool findLxqtActionOf(std::string_view printed, std::string_view shortcut,
                      std::string_view description, std::vector<char>& buffer,
                      LxqtPrintedAction& action, std::string_view& id) noexcept {
    size_t position = 0;
    size_t matches = 0;
    action = LxqtPrintedAction{};
    if (skip(printed, position, "(@a{t(ssbss)} {},)")) {
        return false;
    }
    if (!skip(printed, position, "({")) {
        return false;
    }
    skip(printed, position, "uint64 ");
    for (;;) {
        const size_t digits = position;
        while (position < printed.size() && printed[position] >= '0' && printed[position] <= '9') {
            ++position;
        }
        const std::string_view number = printed.substr(digits, position - digits);
        LxqtPrintedAction read;
        if (number.empty() || !skip(printed, position, ": (") ||
            !readFields(printed, position, buffer, read) || !skip(printed, position, ")")) {
            return false;
        }
        if (read.shortcut == shortcut && read.description == description) {
            ++matches;
            id = number;
            action.found = true;
            action.enabled = read.enabled;
        }
        if (skip(printed, position, "},)")) {
            break;
        }
        if (!skip(printed, position, ", ")) {
            return false;
        }
    }
    if (matches != 1) {
        action = LxqtPrintedAction{};
        return false;
    }
    // The buffer holds the last action's strings by now: the one found has those asked for.
    action.shortcut = shortcut;
    action.description = description;
    return true;
}

} // namespace korva::platform::Linux
