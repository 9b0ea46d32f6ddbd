#include "desktop/lock/LockMessages.h"

#include "util/Diagnostics.h"

#include <sstream>
#include <stdexcept>

namespace korva::platform::Linux {

void reportAndThrow(const std::string& message) {
    writeDiagnosticLine(message);
    throw std::runtime_error(message);
}

std::string readFailure(const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to read Gnome keyboard shortcuts. Error: " << what;
    return message.str();
}

std::string disableFailure(const GuardedSetting& setting, const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to disable keyboard shortcut: " << setting.schema << " "
            << setting.key << " . Error:" << what;
    return message.str();
}

std::string enableFailure(const GuardedSetting& setting, const std::string& value,
                          const char* what) {
    std::ostringstream message;
    message << "[IOManager] Failed to set keyboard shortcut: " << setting.schema << " "
            << setting.key << " " << value << " . Error: " << what;
    return message.str();
}

std::string notKept(const std::string& read) {
    return "the store did not keep the write: it reads " + (read.empty() ? "nothing" : read);
}

} // namespace korva::platform::Linux
