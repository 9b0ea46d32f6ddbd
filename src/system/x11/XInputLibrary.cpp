#include "system/x11/XInputLibrary.h"

#include "system/posix/LibrarySymbols.h"

#include <utility>

namespace korva::platform::Linux {

void XInputLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

std::optional<XInputLibrary> XInputLibrary::load() {
    // Never unloaded: libXi leaves hooks of its own in every display it has seen.
    void* opened = openLibrary("libXi.so.6", RTLD_NODELETE);
    if (opened == nullptr) {
        return std::nullopt;
    }
    std::shared_ptr<void> handle(opened, Closer());
    Functions functions{};
    if (!findSymbol(handle.get(), functions.queryVersion, "XIQueryVersion") ||
        !findSymbol(handle.get(), functions.selectEvents, "XISelectEvents") ||
        !findSymbol(handle.get(), functions.grabKeycode, "XIGrabKeycode") ||
        !findSymbol(handle.get(), functions.ungrabKeycode, "XIUngrabKeycode")) {
        return std::nullopt;
    }
    return XInputLibrary(std::move(handle), functions);
}

XInputLibrary::XInputLibrary(std::shared_ptr<void> handle, const Functions& functions)
    : handle(std::move(handle)), functions(functions) {}

Status XInputLibrary::queryVersion(Display* display, int* major, int* minor) const {
    return functions.queryVersion(display, major, minor);
}

int XInputLibrary::selectEvents(Display* display, Window window, XIEventMask* masks,
                                int count) const {
    return functions.selectEvents(display, window, masks, count);
}

int XInputLibrary::grabKeycode(Display* display, int deviceId, int keycode, Window window,
                               int grabMode, int pairedDeviceMode, int ownerEvents,
                               XIEventMask* mask, int modifierCount,
                               XIGrabModifiers* modifiers) const {
    return functions.grabKeycode(display, deviceId, keycode, window, grabMode, pairedDeviceMode,
                                 ownerEvents, mask, modifierCount, modifiers);
}

Status XInputLibrary::ungrabKeycode(Display* display, int deviceId, int keycode, Window window,
                                    int modifierCount, XIGrabModifiers* modifiers) const {
    return functions.ungrabKeycode(display, deviceId, keycode, window, modifierCount, modifiers);
}

} // namespace korva::platform::Linux
