#include "desktop/kde/KGlobalShortcutText.h"

#include <algorithm>

namespace korva::platform::Linux {

namespace {

constexpr char noKey[] = "none";

// Where the keys end: at the first comma that is no escaped one ("\," in a name of a key).
size_t keysEnd(const std::string& saved) {
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\\') {
            ++i;
        } else if (saved[i] == ',') {
            return i;
        }
    }
    return saved.size();
}

std::vector<std::string> keysOf(const std::string& keys) {
    std::vector<std::string> names;
    if (keys == noKey) {
        return names;
    }
    for (size_t begin = 0;;) {
        const size_t end = keys.find('\t', begin);
        names.push_back(keys.substr(begin, end - begin));
        if (end == std::string::npos) {
            return names;
        }
        begin = end + 1;
    }
}

} // namespace

std::optional<std::string> savedWithout(const std::string& savedBefore,
                                        const std::vector<std::string>& before,
                                        const std::vector<std::string>& taken) {
    const size_t end = keysEnd(savedBefore);
    const std::vector<std::string> names = keysOf(savedBefore.substr(0, end));
    if (names.size() != before.size()) {
        return std::nullopt;
    }
    std::string kept;
    for (size_t i = 0; i < names.size(); ++i) {
        if (std::find(taken.begin(), taken.end(), before[i]) == taken.end()) {
            kept += (kept.empty() ? "" : "\t") + names[i];
        }
    }
    return (kept.empty() ? std::string(noKey) : kept) + savedBefore.substr(end);
}

} // namespace korva::platform::Linux
