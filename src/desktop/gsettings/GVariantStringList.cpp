/*
 * Converts between a vector of strings and the text form of a GVariant string list. Parsing moves
 * a Reader once through the text, from the opening bracket over quoted strings and commas to the
 * closing one, and gives nothing at the first byte that does not fit, never a partial list.
 * Printing escapes just what the Reader needs to find the end of each string, so printed text
 * parses back to the same strings.
 */
#include "desktop/gsettings/GVariantStringList.h"

namespace korva::platform::Linux {

namespace {

// How gsettings prints a key that holds an empty list of strings.
constexpr char emptyStringListText[] = "@as []";

// The escapes GLib prints in a string.
constexpr struct {
    char escaped;
    char byte;
} escapes[] = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'a', '\a'},
               {'b', '\b'}, {'f', '\f'}, {'v', '\v'}};

// A cursor over the text, which it holds by reference: the text must outlive it. After a failed
// quoted() the cursor may stand inside the string, so the caller has to give up.
class Reader {
public:
    explicit Reader(const std::string& text) : text(text) {}

    void skipBlanks() {
        while (position < text.size() && text[position] == ' ') {
            ++position;
        }
    }
    // Moves on only when the byte matches, so a caller can try one byte and then another at the
    // same place.
    bool take(char expected) {
        if (position < text.size() && text[position] == expected) {
            ++position;
            return true;
        }
        return false;
    }
    bool atEnd() const { return position == text.size(); }

    std::optional<std::string> quoted() {
        if (position >= text.size() || (text[position] != '\'' && text[position] != '"')) {
            return std::nullopt;
        }
        // GLib prints a string that holds a single quote in double quotes. Only the quote that
        // opened the string closes it; the other kind is plain content, as in "it's".
        const char quote = text[position++];
        std::string value;
        while (position < text.size() && text[position] != quote) {
            char byte = text[position++];
            if (byte == '\\') {
                if (position >= text.size()) {
                    return std::nullopt;
                }
                // The escaped byte is consumed here, so an escaped quote does not end the loop.
                const std::optional<char> unescaped = unescape(text[position++]);
                if (!unescaped) {
                    return std::nullopt;
                }
                byte = *unescaped;
            }
            value += byte;
        }
        if (!take(quote)) {
            return std::nullopt;
        }
        return value;
    }

private:
    static std::optional<char> unescape(char escaped) {
        if (escaped == '\\' || escaped == '\'' || escaped == '"') {
            return escaped;
        }
        for (const auto& escape : escapes) {
            if (escape.escaped == escaped) {
                return escape.byte;
            }
        }
        return std::nullopt;
    }

    const std::string& text;
    size_t position = 0;
};

} // namespace

std::optional<std::vector<std::string>> parseStringList(const std::string& text) {
    // The type prefix would fail the test for the opening bracket, so this form is compared as a
    // whole.
    if (text == emptyStringListText) {
        return std::vector<std::string>{};
    }
    Reader reader(text);
    if (!reader.take('[')) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    reader.skipBlanks();
    // A bare "[]" is an empty list too. Past this test a string must follow each comma, so
    // "['a',]" is refused.
    if (!reader.take(']')) {
        do {
            reader.skipBlanks();
            std::optional<std::string> value = reader.quoted();
            if (!value) {
                return std::nullopt;
            }
            strings.push_back(std::move(*value));
            reader.skipBlanks();
        } while (reader.take(','));
        if (!reader.take(']')) {
            return std::nullopt;
        }
    }
    if (!reader.atEnd()) {
        return std::nullopt;
    }
    return strings;
}

std::string printStringList(const std::vector<std::string>& strings) {
    std::string text = "[";
    for (size_t i = 0; i < strings.size(); ++i) {
        text += i == 0 ? "'" : ", '";
        for (const char c : strings[i]) {
            // Other bytes, line breaks included, go out as they are, and quoted() takes them back
            // unchanged.
            if (c == '\'' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        text += "'";
    }
    return text + "]";
}

} // namespace korva::platform::Linux
