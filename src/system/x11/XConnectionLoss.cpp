#include "system/x11/XConnectionLoss.h"

#include "system/x11/BoundedClose.h"
#include "util/Diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace korva::platform::Linux {

int handleXConnectionLoss(Display* display) {
    const int error = errno; // before anything else can change it
    static std::atomic_flag claimed = ATOMIC_FLAG_INIT;
    // A close that outlived its wait (the server was stopped) and then lost the server: the
    // thread closing it is all that is left of the connection, and it stays where it is.
    if (closingADisplay() || claimed.test_and_set()) {
        for (;;) {
            pause();
        }
    }
    writeDiagnosticLine(std::string("SystemApi => XIOErrorHandler caught error on display '") +
                        XDisplayString(display) + "', fatal IO error: " + std::strerror(error));
    // No exit handlers: they would run while other threads still use the connections and
    // static data they tear down. The settings guardian restores the desktop.
    _exit(1);
}

} // namespace korva::platform::Linux
