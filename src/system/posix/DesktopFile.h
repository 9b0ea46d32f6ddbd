#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// A file a desktop owns, read and rewritten the way the desktop's own tools write it: through
// symbolic links (the file a link points at is the one written, the link stays), keeping the
// file's owner and mode, and whole at once for a reader: the new text goes into a file of its
// own in the same folder, which then takes the old one's place. Where the owner cannot be
// kept that way (another user's file), the file is rewritten in place instead.
class DesktopFile {
public:
    // Finds the file path names now. Throws std::runtime_error where there is none.
    explicit DesktopFile(const std::string& path);

    // The file the path names, all links followed.
    const std::string& path() const { return target; }

    // Both async-signal-safe, for the watcher, and false where a step fails; a failed write
    // leaves the file as it was, but for one in place that failed halfway.
    bool read(std::vector<char>& buffer, size_t& length) const noexcept;
    bool write(const char* text, size_t length) const noexcept;

private:
    std::string target;
    std::string temporary;
};

} // namespace korva::platform::Linux
