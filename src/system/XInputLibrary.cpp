#include "system/XInputLibrary.h"

#include <dlfcn.h>

#include <utility>

// glibc 2.34 moved dlopen from libdl into libc under a new symbol version; the old one is still
// there, and binding to it keeps the module loadable by the older glibc it promises.
#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlclose,dlclose@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver dlopen,dlopen@GLIBC_2.17");
__asm__(".symver dlsym,dlsym@GLIBC_2.17");
__asm__(".symver dlclose,dlclose@GLIBC_2.17");
#endif

namespace korva::platform::Linux {

void XInputLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

std::optional<XInputLibrary> XInputLibrary::load() {
    // Never unloaded: libXi leaves hooks of its own in every display it has seen.
    void* opened = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (opened == nullptr) {
        return std::nullopt;
    }
    std::shared_ptr<void> handle(opened, Closer());
    auto queryVersion = reinterpret_cast<QueryVersion>(dlsym(handle.get(), "XIQueryVersion"));
    auto selectEvents = reinterpret_cast<SelectEvents>(dlsym(handle.get(), "XISelectEvents"));
    if (queryVersion == nullptr || selectEvents == nullptr) {
        return std::nullopt;
    }
    return XInputLibrary(std::move(handle), queryVersion, selectEvents);
}

XInputLibrary::XInputLibrary(std::shared_ptr<void> handle, QueryVersion queryVersion,
                             SelectEvents selectEvents)
    : handle(std::move(handle)), queryVersionFunction(queryVersion),
      selectEventsFunction(selectEvents) {}

Status XInputLibrary::queryVersion(Display* display, int* major, int* minor) const {
    return queryVersionFunction(display, major, minor);
}

int XInputLibrary::selectEvents(Display* display, Window window, XIEventMask* masks,
                                int count) const {
    return selectEventsFunction(display, window, masks, count);
}

} // namespace korva::platform::Linux
