/*
 * Spans are added and closed at the back and dropped from the front, so callers must pass serials
 * in rising order.
 */
#include "keyboard/LockWindows.h"

#include <algorithm>

namespace korva::platform::Linux {

void LockWindows::open(unsigned long firstSerial) { windows.push_back({firstSerial, 0, true}); }

void LockWindows::close(unsigned long endSerial) {
    if (!windows.empty() && windows.back().open) {
        windows.back().end = endSerial;
        windows.back().open = false;
    }
}

bool LockWindows::contain(unsigned long serial) const {
    return std::any_of(windows.begin(), windows.end(), [serial](const Window& window) {
        return serial >= window.first && (window.open || serial < window.end);
    });
}

void LockWindows::forgetBefore(unsigned long serial) {
    // The end is exclusive: a span from 10 to 15 goes once serial 15 is reached, while an open one
    // stops the loop.
    while (!windows.empty() && !windows.front().open && windows.front().end <= serial) {
        windows.pop_front();
    }
}

} // namespace korva::platform::Linux
