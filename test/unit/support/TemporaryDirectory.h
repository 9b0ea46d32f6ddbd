/*
 * Ties a folder on disk to the lifetime of an object: construction creates it under a unique name
 * or throws, destruction deletes it.
 */
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korva::test {

// A fresh folder under the system's temporary folder, removed with all it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp overwrites the six X in this buffer, which afterwards holds the real path.
        std::string pattern = (std::filesystem::temp_directory_path() / "korva-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("Cannot create a temporary folder: " +
                                     std::string(std::strerror(errno)));
        }
        folder = pattern;
    }
    ~TemporaryDirectory() {
        // With an error code, a failed removal is dropped rather than thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

} // namespace korva::test
