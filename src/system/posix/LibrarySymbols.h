#pragma once

#include "system/posix/CompatibleDynamicLoading.h"

#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

// Why the dynamic loader's last call failed.
inline std::string lastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

// Looks name up in the library handle (and in the libraries it links) as a Function; throws,
// naming what lacks it, where it cannot. what starts the message: "[DBus] libsystemd.so.0".
template <typename Function>
void resolveSymbol(void* handle, Function& function, const char* name, const std::string& what) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(what + " lacks " + name + ": " + lastLoaderError());
    }
    function = reinterpret_cast<Function>(symbol);
}

} // namespace korva::platform::Linux
