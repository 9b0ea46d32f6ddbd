#pragma once

#include <string>
#include <vector>

namespace korva {

// Byte-string helpers for taking apart what command-line tools print.
class StringUtils {
public:
    StringUtils() = delete;

    // Drops leading and trailing bytes for which isspace holds.
    static std::string trim(const std::string& text);
    // Every piece between delimiters, empty ones included. An empty delimiter yields the whole
    // text as one piece.
    static std::vector<std::string> split(const std::string& text, const std::string& delimiter);
    // The elements from startPosition on with delimiter between neighbours; throws when
    // startPosition lies outside 0 to elements.size().
    static std::string join(std::vector<std::string> elements, const std::string& delimiter,
                            int startPosition);
};

} // namespace korva
