#pragma once

#include <cstddef>
#include <string_view>

namespace korva::platform::Linux {

// The key bindings of an Openbox settings file (rc.xml, or the file LXQt's session gives
// Openbox): the <keybind> elements right inside <keyboard>, each one's key (its attribute
// `key`, a chain's keys inside it are part of what it does) and what it does (its content).
// A binding the lock has freed keeps its place and everything in it: only its attribute's
// name changes, to one Openbox does not read, so that Openbox passes the binding over and
// every other byte of the file stays as it was. Allocates nothing: the settings' watcher
// reads and edits the file with it after a fork.

// The name of a freed binding's key attribute.
inline constexpr std::string_view freedKeyAttribute = "keyWhileUnlocked";

struct OpenboxKeybind {
    // The attribute's value as written, and where the attribute's name is in the text.
    std::string_view key;
    size_t attributeNameOffset = 0;
    size_t attributeNameLength = 0;
    // The content without the white space around it; where it is in the text.
    std::string_view actions;
    size_t contentOffset = 0;
    size_t contentLength = 0;
    bool freed = false;
};

// The bindings of a file's text, in their order.
class OpenboxKeybinds {
public:
    explicit OpenboxKeybinds(std::string_view text) noexcept;

    // The next binding; false after the last, or where the text is no settings file Openbox
    // reads (then found() is false).
    bool next(OpenboxKeybind& keybind) noexcept;
    // Whether the text has a <keyboard> element, and where its end tag begins.
    bool found() const noexcept { return keyboardEnd != std::string_view::npos; }
    size_t endOfKeyboard() const noexcept { return keyboardEnd; }

private:
    std::string_view text;
    size_t position = 0;
    size_t keyboardEnd = std::string_view::npos;
};

// A change of a file's text: the bytes at [offset, offset + length) replaced by the pieces.
struct OpenboxEdit {
    size_t offset = 0;
    size_t length = 0;
    std::string_view pieces[5];

    size_t editedSize(std::string_view text) const noexcept;
    // Writes the edited text to out, which holds at least editedSize() bytes.
    void apply(std::string_view text, char* out) const noexcept;
};

// What the key's first active binding does; empty where no active binding has that key.
std::string_view openboxActions(std::string_view text, std::string_view key) noexcept;

// The edit that makes key do actions, or with no actions frees the key's active binding:
// an active binding gets actions as its content; else a freed binding of the key that does
// just that is made active again where it is; else a new binding goes at the end of
// <keyboard>. False when the text needs no edit, or has no <keyboard>.
bool planOpenboxWrite(std::string_view text, std::string_view key, std::string_view actions,
                      OpenboxEdit& edit) noexcept;

} // namespace korva::platform::Linux
