#pragma once

#include <string>

namespace korva::platform::Linux {

// The keysym an X keysym name stands for ("a", "Tab", "XF86AudioMute"), or 0 for a name X does
// not know. Needs no display: the names are libX11's own table.
unsigned long keysymFromName(const std::string& name);
// The name of a keysym ("a", "Tab", "F1"), or "" for one X has no name for.
std::string nameOfKeysym(unsigned long keysym);

} // namespace korva::platform::Linux
