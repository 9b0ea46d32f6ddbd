/*
 * Works on lists of strings in their printed form, such as ['a', 'b'], in arrays and buffers the
 * caller provides. A text is split into entries that still carry their quotes, the taken entries
 * are put back among them, and the result is printed again. Entries are views, so the texts they
 * were cut from must outlive them.
 */
#include "guardian/PrintedStringList.h"

#include <cstring>

namespace korva::platform::Linux {

namespace {

size_t skipBlanks(std::string_view text, size_t position) noexcept {
    while (position < text.size() && text[position] == ' ') {
        ++position;
    }
    return position;
}

// The end of the quoted string that starts at position, past its closing quote; 0 if none.
size_t endOfQuoted(std::string_view text, size_t position) noexcept {
    const char quote = text[position++];
    while (position < text.size()) {
        if (text[position] == '\\') {
            // Steps over the escaped character, so an escaped quote does not end the string. A
            // backslash at the very end takes position past the text, which ends the loop with 0.
            position += 2;
        } else if (text[position++] == quote) {
            return position;
        }
    }
    return 0;
}

bool contains(const std::string_view* entries, size_t count, std::string_view entry) noexcept {
    for (size_t i = 0; i < count; ++i) {
        if (entries[i] == entry) {
            return true;
        }
    }
    return false;
}

// Where in entries the one before[index] goes back.
size_t placeOf(const std::string_view* entries, size_t count, const std::string_view* before,
               size_t beforeCount, size_t index) noexcept {
    // The nearest later neighbour still present decides, and the entry goes right before it;
    // failing that, right after the nearest earlier one, or else at the end. With a, b, c before
    // and a, c now, b finds c at 1 and goes there.
    for (size_t next = index + 1; next < beforeCount; ++next) {
        for (size_t i = 0; i < count; ++i) {
            if (entries[i] == before[next]) {
                return i;
            }
        }
    }
    for (size_t previous = index; previous-- > 0;) {
        for (size_t i = 0; i < count; ++i) {
            if (entries[i] == before[previous]) {
                return i + 1;
            }
        }
    }
    return count;
}

} // namespace

bool splitPrintedList(std::string_view text, std::string_view* entries, size_t capacity,
                      size_t& count) noexcept {
    count = 0;
    constexpr std::string_view typed = "@as ";
    // The printed form of an empty list carries its type in front, as in @as [].
    size_t position = text.substr(0, typed.size()) == typed ? typed.size() : 0;
    if (position >= text.size() || text[position++] != '[') {
        return false;
    }
    position = skipBlanks(text, position);
    if (position < text.size() && text[position] == ']') {
        return position + 1 == text.size();
    }
    for (;;) {
        // A quote is required here after each comma too, so a trailing comma fails, as does one
        // entry more than capacity. On failure count may already be above 0.
        if (position >= text.size() || (text[position] != '\'' && text[position] != '"') ||
            count == capacity) {
            return false;
        }
        const size_t end = endOfQuoted(text, position);
        if (end == 0) {
            return false;
        }
        entries[count++] = text.substr(position, end - position);
        position = skipBlanks(text, end);
        if (position >= text.size()) {
            return false;
        }
        const char separator = text[position++];
        if (separator == ']') {
            return position == text.size();
        }
        if (separator != ',') {
            return false;
        }
        position = skipBlanks(text, position);
    }
}

// The array behind entries needs room for count + takenCount, as nothing here checks it. An entry
// put back counts as present for those after it: with a, b, c, d before and a, d now, b goes to 1,
// then c finds d at 2 and the old order is whole again. An entry taken twice goes back once.
size_t putBack(std::string_view* entries, size_t count, const std::string_view* before,
               size_t beforeCount, const std::string_view* taken, size_t takenCount) noexcept {
    for (size_t t = 0; t < takenCount; ++t) {
        if (contains(entries, count, taken[t])) {
            continue;
        }
        // beforeCount stands for an entry the old list did not hold, which goes to the end.
        size_t index = beforeCount;
        for (size_t b = 0; b < beforeCount; ++b) {
            if (before[b] == taken[t]) {
                index = b;
                break;
            }
        }
        const size_t place =
            index == beforeCount ? count : placeOf(entries, count, before, beforeCount, index);
        // Moves from the end down, so that no entry is overwritten before it has been copied.
        for (size_t i = count; i > place; --i) {
            entries[i] = entries[i - 1];
        }
        entries[place] = taken[t];
        ++count;
    }
    return count;
}

bool BoundedText::append(std::string_view piece) noexcept {
    // A piece goes in whole or not at all.
    if (length + piece.size() > capacity) {
        return false;
    }
    std::memcpy(out + length, piece.data(), piece.size());
    length += piece.size();
    return true;
}

// Returns the length written, without a closing NUL, or 0 when it does not fit. The two cannot be
// confused, since even an empty list takes 2 characters; after a 0, out may hold the start of the
// list.
size_t printList(const std::string_view* entries, size_t count, char* out,
                 size_t capacity) noexcept {
    BoundedText text{out, capacity};
    bool fits = text.append("[");
    for (size_t i = 0; fits && i < count; ++i) {
        fits = (i == 0 || text.append(", ")) && text.append(entries[i]);
    }
    fits = fits && text.append("]");
    return fits ? text.length : 0;
}

} // namespace korva::platform::Linux
