#include "desktop/gsettings/cinnamon/CinnamonAppletSetting.h"

#include "desktop/gsettings/GtkAccelerator.h"

#include <string>

namespace korva::platform::Linux {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Reads a JSON document token by token, as far as finding a member needs.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : text(text) {}

    void skipBlanks() noexcept {
        while (position < text.size() && isBlank(text[position])) {
            ++position;
        }
    }
    bool take(char expected) noexcept {
        skipBlanks();
        if (position < text.size() && text[position] == expected) {
            ++position;
            return true;
        }
        return false;
    }
    // A string literal from here, quotes included.
    std::optional<TextSpan> string() noexcept {
        skipBlanks();
        if (position >= text.size() || text[position] != '"') {
            return std::nullopt;
        }
        const size_t begin = position++;
        while (position < text.size() && text[position] != '"') {
            position += text[position] == '\\' ? 2 : 1;
        }
        if (position >= text.size()) {
            return std::nullopt;
        }
        ++position;
        return TextSpan{begin, position - begin};
    }
    // Passes over any value: a string, or everything up to the comma or brace that ends it.
    bool skipValue() noexcept {
        skipBlanks();
        if (position < text.size() && text[position] == '"') {
            return string().has_value();
        }
        int depth = 0;
        while (position < text.size()) {
            const char c = text[position];
            if (c == '"') {
                if (!string()) {
                    return false;
                }
                continue;
            }
            if (depth == 0 && (c == ',' || c == '}' || c == ']')) {
                return true;
            }
            depth += (c == '{' || c == '[') ? 1 : (c == '}' || c == ']') ? -1 : 0;
            ++position;
        }
        return false;
    }
    // In an object whose brace was taken: moves to the value of member name. False where the
    // object has none.
    bool member(std::string_view name) noexcept {
        if (take('}')) {
            return false;
        }
        for (;;) {
            const std::optional<TextSpan> key = string();
            if (!key || !take(':')) {
                return false;
            }
            if (text.substr(key->offset + 1, key->length - 2) == name) {
                return true;
            }
            if (!skipValue() || !take(',')) {
                return false;
            }
        }
    }

private:
    std::string_view text;
    size_t position = 0;
};

} // namespace

std::optional<TextSpan> appletSettingValue(std::string_view text, std::string_view key) noexcept {
    JsonScanner scanner(text);
    if (!scanner.take('{') || !scanner.member(key) || !scanner.take('{') ||
        !scanner.member("value")) {
        return std::nullopt;
    }
    return scanner.string();
}

std::vector<KeyChord> appletKeybindingChords(std::string_view literal) {
    std::vector<KeyChord> chords;
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
        return chords;
    }
    const std::string_view bindings = literal.substr(1, literal.size() - 2);
    for (size_t begin = 0; begin <= bindings.size();) {
        size_t end = bindings.find("::", begin);
        if (end == std::string_view::npos) {
            end = bindings.size();
        }
        if (const auto chord =
                parseGtkAccelerator(std::string(bindings.substr(begin, end - begin)))) {
            chords.push_back(*chord);
        }
        begin = end + 2;
    }
    return chords;
}

bool CinnamonAppletKeybindings::isUsableKey(const std::string& key) const {
    return !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<KeyChord> CinnamonAppletKeybindings::chordsOf(const std::string& /*key*/,
                                                          const std::string& value) const {
    return appletKeybindingChords(value);
}

const CinnamonAppletKeybindings cinnamonAppletKeybindings;

} // namespace korva::platform::Linux
