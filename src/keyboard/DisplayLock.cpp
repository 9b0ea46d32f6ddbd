/*
 * Locks the display on construction and unlocks it on destruction, so an exception in between
 * unlocks it too.
 */
#include "keyboard/DisplayLock.h"

#include <utility>

namespace korva::platform::Linux {

DisplayLock::DisplayLock(Display* display, std::shared_ptr<ISystemApi> systemApi)
    : display(display), systemApi(std::move(systemApi)) {
    // The parameter of the same name has been moved from, so the member is used.
    this->systemApi->LockDisplay(display);
}

DisplayLock::~DisplayLock() { systemApi->UnlockDisplay(display); }

} // namespace korva::platform::Linux
