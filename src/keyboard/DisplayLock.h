#pragma once

#include "system/x11/ISystemApi.h"

#include <memory>

namespace korva::platform::Linux {

// Holds Xlib's lock of one connection for one group of calls.
class DisplayLock {
public:
    DisplayLock(Display* display, std::shared_ptr<ISystemApi> systemApi);
    ~DisplayLock();

    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    Display* display;
    std::shared_ptr<ISystemApi> systemApi;
};

} // namespace korva::platform::Linux
