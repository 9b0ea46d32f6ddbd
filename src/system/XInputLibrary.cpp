#include "system/XInputLibrary.h"

#include "system/CompatibleDynamicLoading.h"

#include <utility>

namespace korva::platform::Linux {

// Gives back the reference dlopen took; since load opens with RTLD_NODELETE, the library's code
// stays mapped even then.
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
