#pragma once

#include <cstddef>
#include <string_view>

namespace korva::platform::Linux::xml {

// The little of XML that Openbox's settings file needs read, over a text, allocating nothing
// (the settings' watcher reads with it after a fork): element tags in order, past comments,
// character data, processing instructions and declarations.

inline constexpr std::string_view whiteSpace = " \t\r\n";

inline bool isSpace(char c) { return whiteSpace.find(c) != std::string_view::npos; }

struct Tag {
    enum class Kind { start, end, empty };
    Kind kind = Kind::start;
    std::string_view name;
    // The text between the name and the tag's end: the attributes.
    std::string_view attributes;
    size_t attributesOffset = 0;
    size_t begin = 0;
    size_t end = 0;
};

// The next start, end or empty element tag at or after position, position then past it;
// false at the end or in a broken text.
bool nextTag(std::string_view text, size_t& position, Tag& tag) noexcept;

// Finds the end tag that closes the element whose start tag ended before position: position
// is then at its beginning. False in a broken text.
bool skipElement(std::string_view text, size_t& position) noexcept;

} // namespace korva::platform::Linux::xml
