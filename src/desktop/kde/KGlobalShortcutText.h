#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korva::platform::Linux {

// kglobalaccel's own file (kglobalshortcutsrc) holds each action as "keys,default keys,friendly
// name": its keys by KDE's names, tab-separated, in the order of its list, or "none" for no
// key. Measured with kglobalaccel5 5.103: [Meta+E, Alt+Tab, Meta+X] with Alt+Tab taken saves as
// "Meta+E\tMeta+X,..."; all taken as "none,...".
inline constexpr char globalShortcutsFile[] = "kglobalshortcutsrc";

// The text kglobalaccel saves for an action that read as savedBefore with the list entries
// before, once the entries taken are gone. None where savedBefore names another number of keys
// than the list has: the file was not in step with the list, so nobody can tell.
std::optional<std::string> savedWithout(const std::string& savedBefore,
                                        const std::vector<std::string>& before,
                                        const std::vector<std::string>& taken);

} // namespace korva::platform::Linux
