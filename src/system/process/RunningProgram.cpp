#include "system/process/RunningProgram.h"

#include "system/posix/CompatibleDynamicLoading.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace korva::platform::Linux {

std::string runningProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return {};
    }
    const std::string program(path, static_cast<size_t>(length));
    // An upgrade that replaced the file: the link names what is no longer there.
    if (program.size() > 10 && program.compare(program.size() - 10, 10, " (deleted)") == 0) {
        return {};
    }
    return program;
}

std::string loadedFileHolding(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/') {
        return {};
    }
    return info.dli_fname;
}

} // namespace korva::platform::Linux
