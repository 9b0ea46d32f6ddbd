#include "system/x11/KeysymNames.h"

#include <X11/Xlib.h>

namespace korva::platform::Linux {

unsigned long keysymFromName(const std::string& name) {
    const KeySym keysym = XStringToKeysym(name.c_str());
    return keysym == NoSymbol ? 0 : keysym;
}

std::string nameOfKeysym(unsigned long keysym) {
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : "";
}

} // namespace korva::platform::Linux
