#include "desktop/kde/KConfigText.h"

#include <cerrno>
#include <cstring>

namespace korva::platform::Linux {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

} // namespace

std::string kconfigUnescaped(const std::string& text) {
    std::string value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        if (text[i + 1] == 'x' && i + 3 < text.size() && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0) {
            value += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        const char next = text[++i];
        switch (next) {
        case '\\':
            value += '\\';
            break;
        case 's':
            value += ' ';
            break;
        case 't':
            value += '\t';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        default:
            value += '\\';
            value += next;
        }
    }
    return value;
}

std::string kconfigEscaped(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == ' ' && (i == 0 || i + 1 == value.size())) {
            text += "\\s";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            constexpr char digits[] = "0123456789abcdef";
            text += "\\x";
            text += digits[static_cast<unsigned char>(c) >> 4];
            text += digits[c & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}

std::string kconfigFailure(const std::string& what, const std::string& path) {
    return "[KConfig] Cannot " + what + " " + path + ": " + std::strerror(errno);
}

} // namespace korva::platform::Linux
