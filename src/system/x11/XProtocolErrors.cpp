#include "system/x11/XProtocolErrors.h"

#include "util/Diagnostics.h"

#include <array>
#include <map>
#include <mutex>

namespace korva::platform::Linux {

namespace {

// The core protocol's errors, 1 (BadRequest) to 17 (BadImplementation), in Xlib's words.
constexpr std::array<const char*, 18> coreErrorTexts = {
    "unknown error code 0",
    "BadRequest (invalid request code or no such operation)",
    "BadValue (integer parameter out of range for operation)",
    "BadWindow (invalid Window parameter)",
    "BadPixmap (invalid Pixmap parameter)",
    "BadAtom (invalid Atom parameter)",
    "BadCursor (invalid Cursor parameter)",
    "BadFont (invalid Font parameter)",
    "BadMatch (invalid parameter attributes)",
    "BadDrawable (invalid Pixmap or Window parameter)",
    "BadAccess (attempt to access private resource denied)",
    "BadAlloc (insufficient resources for operation)",
    "BadColor (invalid Colormap parameter)",
    "BadGC (invalid GC parameter)",
    "BadIDChoice (invalid resource ID chosen for this connection)",
    "BadName (named color or font does not exist)",
    "BadLength (poly request too large or internal Xlib length error)",
    "BadImplementation (server does not implement operation)",
};

struct KeptErrors {
    std::vector<XRequestError> errors;
    bool quiet = false;
};

// One for the process, as the handler is.
class ErrorLog {
public:
    void keep(Display* display) {
        std::lock_guard<std::mutex> guard(mutex);
        connections[display];
    }
    void forget(Display* display) {
        std::lock_guard<std::mutex> guard(mutex);
        connections.erase(display);
    }
    std::vector<XRequestError> take(Display* display) {
        std::lock_guard<std::mutex> guard(mutex);
        auto connection = connections.find(display);
        if (connection == connections.end()) {
            return {};
        }
        std::vector<XRequestError> taken;
        taken.swap(connection->second.errors);
        return taken;
    }
    void setQuiet(Display* display, bool quiet) {
        std::lock_guard<std::mutex> guard(mutex);
        auto connection = connections.find(display);
        if (connection != connections.end()) {
            connection->second.quiet = quiet;
        }
    }
    // Whether the error is to be printed.
    bool record(Display* display, const XRequestError& error) {
        std::lock_guard<std::mutex> guard(mutex);
        auto connection = connections.find(display);
        if (connection == connections.end()) {
            return true;
        }
        connection->second.errors.push_back(error);
        return !connection->second.quiet;
    }

private:
    std::mutex mutex;
    std::map<Display*, KeptErrors> connections;
};

// Never destroyed: a close that outlived its wait (BoundedClose.h) may still meet an error
// while the process's static objects are torn down at its exit.
ErrorLog& errorLog() {
    static ErrorLog& log = *new ErrorLog;
    return log;
}

} // namespace

std::string xErrorText(unsigned char errorCode) {
    if (errorCode < coreErrorTexts.size()) {
        return coreErrorTexts[errorCode];
    }
    return std::to_string(errorCode);
}

int handleXProtocolError(Display* display, XErrorEvent* event) {
    if (errorLog().record(display, {event->serial, event->error_code})) {
        writeDiagnosticLine(std::string("SystemApi => XErrorHandler caught error on display '") +
                            XDisplayString(display) + "', error: " + xErrorText(event->error_code));
    }
    return 0;
}

void keepXErrorsOf(Display* display) { errorLog().keep(display); }

void forgetXErrorsOf(Display* display) { errorLog().forget(display); }

std::vector<XRequestError> takeXErrorsOf(Display* display) { return errorLog().take(display); }

void setXErrorsQuiet(Display* display, bool quiet) { errorLog().setQuiet(display, quiet); }

} // namespace korva::platform::Linux
