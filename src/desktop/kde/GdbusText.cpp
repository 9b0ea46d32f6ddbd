#include "desktop/kde/GdbusText.h"

#include "guardian/PrintedStringList.h"

#include <algorithm>

namespace korva::platform::Linux {

bool printedKeys(std::string_view printed, char* out, size_t capacity, size_t& length) noexcept {
    const size_t open = printed.find('[');
    const size_t close = printed.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    BoundedText text{out, capacity};
    bool first = true;
    bool fits = text.append("[");
    for (size_t position = open + 1; fits && position < close;) {
        while (position < close && (printed[position] == ' ' || printed[position] == ',')) {
            ++position;
        }
        size_t end = position;
        while (end < close && printed[end] >= '0' && printed[end] <= '9') {
            ++end;
        }
        if (end == position) {
            if (position < close) {
                return false;
            }
            break;
        }
        const std::string_view number = printed.substr(position, end - position);
        if (number != "0") {
            fits = text.append(first ? "'" : ", '") && text.append(number) && text.append("'");
            first = false;
        }
        position = end;
    }
    fits = fits && text.append("]");
    length = text.length;
    return fits;
}

bool quotedAt(std::string_view text, size_t at, std::string_view& string, size_t& end) noexcept {
    if (at >= text.size() || text[at] != '\'') {
        return false;
    }
    const size_t close = text.find('\'', at + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    string = text.substr(at + 1, close - at - 1);
    end = close + 1;
    return string.find('\\') == std::string_view::npos;
}

bool quoteInto(std::vector<char>& buffer, std::string_view prefix, std::string_view name) noexcept {
    if (prefix.size() + name.size() + 3 > buffer.size()) {
        return false;
    }
    char* out = buffer.data();
    *out++ = '\'';
    out = std::copy(prefix.begin(), prefix.end(), out);
    out = std::copy(name.begin(), name.end(), out);
    *out++ = '\'';
    *out = '\0';
    return true;
}

} // namespace korva::platform::Linux
