#include "system/posix/FileContents.h"

#include "system/posix/FileDescriptor.h"
#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::platform::Linux {

FileContents::~FileContents() {
    if (memory != nullptr) {
        munmap(memory, capacity);
    }
}

bool FileContents::reserve(size_t size) noexcept {
    if (size <= capacity) {
        return true;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t wanted = (size + page - 1) / page * page;
    void* grown = memory == nullptr ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : mremap(memory, capacity, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        return false;
    }
    memory = grown;
    capacity = wanted;
    return true;
}

bool FileContents::read(const char* path) noexcept {
    length = 0;
    const FileDescriptor file(
        retryWhenInterrupted([&] { return open(path, O_RDONLY | O_CLOEXEC); }));
    // statx rather than fstat: the binary keeps to symbols of older C libraries (glibc 2.32).
    struct statx status {};
    if (!file.isOpen() || statx(file.get(), "", AT_EMPTY_PATH, STATX_SIZE, &status) != 0) {
        return false;
    }
    // A byte more than the file holds, to meet its end; more again should it grow meanwhile.
    for (size_t room = static_cast<size_t>(status.stx_size) + 1;; room = capacity * 2) {
        if (!reserve(room)) {
            length = 0;
            return false;
        }
        char* bytes = static_cast<char*>(memory);
        while (length < capacity) {
            const ssize_t got = retryWhenInterrupted(
                [&] { return ::read(file.get(), bytes + length, capacity - length); });
            if (got < 0) {
                length = 0;
                return false;
            }
            if (got == 0) {
                return true;
            }
            length += static_cast<size_t>(got);
        }
    }
}

} // namespace korva::platform::Linux
