#pragma once

#include <cstddef>
#include <string_view>

namespace korva::platform::Linux {

// A list of strings in the text gsettings prints ("['<Super>v', '<Super>m']", "@as []"),
// taken as its entries in their printed form, quotes and escapes included. Entries are
// compared as printed: what a lock took and what it finds later both come from gsettings'
// own printing. No function here allocates, so the watcher, a fork of a multi-threaded
// process, runs them too.

// Splits text into its entries. False when text is no list of strings or holds more than
// capacity entries.
bool splitPrintedList(std::string_view text, std::string_view* entries, size_t capacity,
                      size_t& count) noexcept;

// Puts each of taken that entries lacks back among them: before the first entry that
// followed it in before, else after the last that preceded it there, else at the end.
// entries has room for count + takenCount; returns the new count.
size_t putBack(std::string_view* entries, size_t count, const std::string_view* before,
               size_t beforeCount, const std::string_view* taken, size_t takenCount) noexcept;

// Text put together in a buffer of a fixed size.
struct BoundedText {
    char* out;
    size_t capacity;
    size_t length = 0;

    // Adds piece; false, adding nothing, when it does not fit.
    bool append(std::string_view piece) noexcept;
};

// The list text of entries, as gsettings accepts it, into out; 0 when it does not fit.
size_t printList(const std::string_view* entries, size_t count, char* out,
                 size_t capacity) noexcept;

} // namespace korva::platform::Linux
