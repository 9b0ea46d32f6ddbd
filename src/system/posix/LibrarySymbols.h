#pragma once

#include "system/posix/CompatibleDynamicLoading.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

// The one way this module loads a library at run time (libsystemd, GIO, libXi): the module
// links only what the X11 path needs, and works where the others are absent.

// Why the dynamic loader's last call failed.
inline std::string lastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

// Opens the library now, its symbols kept to itself, with any further dlopen flags; null where
// it cannot, and lastLoaderError() then says why.
inline void* openLibrary(const char* name, int flags = 0) noexcept {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL | flags);
}

// Looks name up in the library handle (and in the libraries it links) as a Function; false,
// leaving function as it is, where there is none.
template <typename Function>
bool findSymbol(void* handle, Function& function, const char* name) noexcept {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

// A library's functions looked up by their names after a common prefix ("sd_bus_"), each
// lookup throwing, naming what lacks it, where it fails.
class LibrarySymbols {
public:
    // what starts the messages: "[DBus] libsystemd.so.0".
    LibrarySymbols(void* handle, const char* prefix, std::string what)
        : handle(handle), prefix(prefix), what(std::move(what)) {}

    template <typename Function> void operator()(Function& function, const char* name) const {
        const std::string symbol = prefix + name;
        if (!findSymbol(handle, function, symbol.c_str())) {
            throw std::runtime_error(what + " lacks " + symbol + ": " + lastLoaderError());
        }
    }

private:
    void* handle;
    std::string prefix;
    std::string what;
};

} // namespace korva::platform::Linux
