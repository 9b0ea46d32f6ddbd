#pragma once

#include "system/x11/ISystemApi.h"

namespace korva::platform::Linux {

// While it lives, the X error handler prints no line for the connection's errors: for
// requests whose refusals the engine answers itself. Errors are matched to the flag when they
// are read, so the scope holds the Sync that reads them.
class QuietErrors {
public:
    QuietErrors(ISystemApi& systemApi, Display* display) : systemApi(systemApi), display(display) {
        systemApi.SetErrorsQuiet(display, true);
    }
    ~QuietErrors() { systemApi.SetErrorsQuiet(display, false); }

    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    ISystemApi& systemApi;
    Display* display;
};

} // namespace korva::platform::Linux
