#include "desktop/openbox/XmlTags.h"

namespace korva::platform::Linux::xml {

namespace {

// Skips to after the first `close` at or after position; false where there is none.
bool skipPast(std::string_view text, size_t& position, std::string_view close) {
    const size_t found = text.find(close, position);
    if (found == std::string_view::npos) {
        return false;
    }
    position = found + close.size();
    return true;
}

} // namespace

bool nextTag(std::string_view text, size_t& position, Tag& tag) noexcept {
    for (;;) {
        const size_t open = text.find('<', position);
        if (open == std::string_view::npos) {
            return false;
        }
        position = open;
        const std::string_view rest = text.substr(open);
        if (rest.substr(0, 4) == "<!--") {
            if (!skipPast(text, position, "-->")) {
                return false;
            }
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            if (!skipPast(text, position, "]]>")) {
                return false;
            }
            continue;
        }
        if (rest.substr(0, 2) == "<?") {
            if (!skipPast(text, position, "?>")) {
                return false;
            }
            continue;
        }
        if (rest.substr(0, 2) == "<!") {
            if (!skipPast(text, position, ">")) {
                return false;
            }
            continue;
        }
        tag.begin = open;
        tag.kind = rest.substr(0, 2) == "</" ? Tag::Kind::end : Tag::Kind::start;
        size_t cursor = open + (tag.kind == Tag::Kind::end ? 2 : 1);
        const size_t nameBegin = cursor;
        while (cursor < text.size() && !isSpace(text[cursor]) && text[cursor] != '>' &&
               text[cursor] != '/') {
            ++cursor;
        }
        tag.name = text.substr(nameBegin, cursor - nameBegin);
        tag.attributesOffset = cursor;
        // The tag ends at the first '>' outside a quoted value.
        char quote = 0;
        for (; cursor < text.size(); ++cursor) {
            const char c = text[cursor];
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (cursor >= text.size() || tag.name.empty()) {
            return false;
        }
        size_t attributesEnd = cursor;
        if (tag.kind == Tag::Kind::start && text[cursor - 1] == '/') {
            tag.kind = Tag::Kind::empty;
            --attributesEnd;
        }
        tag.attributes = text.substr(tag.attributesOffset, attributesEnd - tag.attributesOffset);
        tag.end = cursor + 1;
        position = tag.end;
        return true;
    }
}

bool skipElement(std::string_view text, size_t& position) noexcept {
    int depth = 1;
    Tag tag;
    for (size_t cursor = position; nextTag(text, cursor, tag);) {
        if (tag.kind == Tag::Kind::start) {
            ++depth;
        } else if (tag.kind == Tag::Kind::end && --depth == 0) {
            position = tag.begin;
            return true;
        }
    }
    return false;
}

} // namespace korva::platform::Linux::xml
