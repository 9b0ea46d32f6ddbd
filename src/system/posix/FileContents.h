#pragma once

#include <cstddef>
#include <string_view>

namespace korva::platform::Linux {

// The whole text of a file, whatever its size, in memory taken from the kernel (mmap), as
// malloc is not safe in the watcher after its fork. Reading allocates nothing else.
class FileContents {
public:
    FileContents() = default;
    ~FileContents();
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    // Async-signal-safe. False, with errno set, where the file cannot be read or the memory
    // cannot be had; the text is then empty.
    bool read(const char* path) noexcept;

    std::string_view text() const noexcept { return {static_cast<const char*>(memory), length}; }

private:
    bool reserve(size_t size) noexcept;

    void* memory = nullptr;
    size_t capacity = 0;
    size_t length = 0;
};

} // namespace korva::platform::Linux
