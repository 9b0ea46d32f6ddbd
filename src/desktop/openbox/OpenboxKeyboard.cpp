#include "desktop/openbox/OpenboxKeyboard.h"

#include "desktop/openbox/XmlTags.h"

#include <cstring>

namespace korva::platform::Linux {

namespace {

using xml::isSpace;
using xml::nextTag;
using xml::skipElement;
using xml::Tag;
using xml::whiteSpace;

constexpr std::string_view keyAttribute = "key";

size_t skipSpace(std::string_view text, size_t position) {
    while (position < text.size() && isSpace(text[position])) {
        ++position;
    }
    return position;
}

// The first of the tag's attributes called key or freedKeyAttribute.
bool findKeyAttribute(const Tag& tag, OpenboxKeybind& keybind) {
    const std::string_view attributes = tag.attributes;
    size_t cursor = 0;
    for (;;) {
        cursor = skipSpace(attributes, cursor);
        const size_t nameBegin = cursor;
        while (cursor < attributes.size() && !isSpace(attributes[cursor]) &&
               attributes[cursor] != '=') {
            ++cursor;
        }
        const std::string_view name = attributes.substr(nameBegin, cursor - nameBegin);
        cursor = skipSpace(attributes, cursor);
        if (name.empty() || cursor >= attributes.size() || attributes[cursor] != '=') {
            return false;
        }
        ++cursor;
        cursor = skipSpace(attributes, cursor);
        if (cursor >= attributes.size() ||
            (attributes[cursor] != '"' && attributes[cursor] != '\'')) {
            return false;
        }
        const size_t close = attributes.find(attributes[cursor], cursor + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        if (name == keyAttribute || name == freedKeyAttribute) {
            keybind.key = attributes.substr(cursor + 1, close - cursor - 1);
            keybind.attributeNameOffset = tag.attributesOffset + nameBegin;
            keybind.attributeNameLength = name.size();
            keybind.freed = name == freedKeyAttribute;
            return true;
        }
        cursor = close + 1;
    }
}

std::string_view trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(whiteSpace);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(whiteSpace) + 1 - begin);
}

} // namespace

OpenboxKeybinds::OpenboxKeybinds(std::string_view text) noexcept : text(text) {
    // <keyboard> right inside the root element, openbox_config.
    int depth = 0;
    Tag tag;
    for (size_t cursor = 0; nextTag(text, cursor, tag);) {
        if (tag.kind == Tag::Kind::end) {
            --depth;
            continue;
        }
        if (tag.kind == Tag::Kind::empty) {
            continue;
        }
        if (depth == 0 && tag.name != "openbox_config") {
            return;
        }
        if (depth == 1 && tag.name == "keyboard") {
            position = cursor;
            if (skipElement(text, cursor)) {
                keyboardEnd = cursor;
            }
            return;
        }
        ++depth;
    }
}

bool OpenboxKeybinds::next(OpenboxKeybind& keybind) noexcept {
    if (!found()) {
        return false;
    }
    Tag tag;
    while (position < keyboardEnd && nextTag(text, position, tag) && tag.begin < keyboardEnd) {
        if (tag.kind == Tag::Kind::end) {
            return false;
        }
        const bool isKeybind = tag.name == "keybind";
        size_t contentEnd = position;
        if (tag.kind == Tag::Kind::start && !skipElement(text, contentEnd)) {
            keyboardEnd = std::string_view::npos;
            return false;
        }
        const size_t contentBegin = position;
        // Past the end tag.
        position = tag.kind == Tag::Kind::start ? text.find('>', contentEnd) + 1 : position;
        if (!isKeybind || !findKeyAttribute(tag, keybind)) {
            continue;
        }
        keybind.contentOffset = contentBegin;
        keybind.contentLength = contentEnd - contentBegin;
        keybind.actions = trimmed(text.substr(contentBegin, contentEnd - contentBegin));
        return true;
    }
    return false;
}

size_t OpenboxEdit::editedSize(std::string_view text) const noexcept {
    size_t size = text.size() - length;
    for (const std::string_view piece : pieces) {
        size += piece.size();
    }
    return size;
}

void OpenboxEdit::apply(std::string_view text, char* out) const noexcept {
    std::memcpy(out, text.data(), offset);
    out += offset;
    // The pieces not given are empty views, whose data is null.
    for (const std::string_view piece : pieces) {
        if (!piece.empty()) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    }
    std::memcpy(out, text.data() + offset + length, text.size() - offset - length);
}

std::string_view openboxActions(std::string_view text, std::string_view key) noexcept {
    OpenboxKeybinds keybinds(text);
    for (OpenboxKeybind keybind; keybinds.next(keybind);) {
        if (!keybind.freed && keybind.key == key) {
            return keybind.actions;
        }
    }
    return {};
}

bool planOpenboxWrite(std::string_view text, std::string_view key, std::string_view actions,
                      OpenboxEdit& edit) noexcept {
    OpenboxKeybinds keybinds(text);
    OpenboxKeybind freed;
    bool freedFound = false;
    for (OpenboxKeybind keybind; keybinds.next(keybind);) {
        if (keybind.key != key) {
            continue;
        }
        if (!keybind.freed) {
            if (actions.empty()) {
                edit = {
                    keybind.attributeNameOffset, keybind.attributeNameLength, {freedKeyAttribute}};
                return true;
            }
            if (keybind.actions == actions) {
                return false;
            }
            edit = {keybind.contentOffset, keybind.contentLength, {actions}};
            return true;
        }
        if (!freedFound && keybind.actions == actions) {
            freed = keybind;
            freedFound = true;
        }
    }
    if (actions.empty() || !keybinds.found()) {
        return false;
    }
    if (freedFound) {
        edit = {freed.attributeNameOffset, freed.attributeNameLength, {keyAttribute}};
        return true;
    }
    // Indented as the stock file's bindings are, the end tag on a line of its own.
    edit = {
        keybinds.endOfKeyboard(), 0, {"  <keybind key=\"", key, "\">", actions, "</keybind>\n"}};
    return true;
}

} // namespace korva::platform::Linux
