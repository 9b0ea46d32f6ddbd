#include "desktop/kde/KConfigEntry.h"

#include "desktop/kde/KConfigFileWrite.h"
#include "desktop/kde/KConfigText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korva::platform::Linux {

namespace {

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The file's lines; none for a file that is not there.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        if (errno == ENOENT) {
            return {};
        }
        throw std::runtime_error(kconfigFailure("read", path));
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool isGroupHeader(const std::string& line) { return trimmed(line).compare(0, 1, "[") == 0; }

// A group whose lines [begin, end) hold no entry goes, with the blank line before it.
void removeIfEmpty(std::vector<std::string>& lines, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        if (!trimmed(lines[i]).empty()) {
            return;
        }
    }
    size_t from = begin - 1;
    if (from > 0 && trimmed(lines[from - 1]).empty()) {
        --from;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// The key of an entry line, without its value; empty for any other line.
std::string keyOf(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || isGroupHeader(line) ||
        trimmed(line).compare(0, 1, "#") == 0) {
        return {};
    }
    return trimmed(line.substr(0, equals));
}

// Where the group's lines are: [begin, end); begin == end == lines.size() for a group not
// there.
std::pair<size_t, size_t> groupLines(const std::vector<std::string>& lines,
                                     const std::string& group) {
    const std::string header = "[" + group + "]";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trimmed(lines[i]) != header) {
            continue;
        }
        size_t end = i + 1;
        while (end < lines.size() && !isGroupHeader(lines[end])) {
            ++end;
        }
        return {i + 1, end};
    }
    return {lines.size(), lines.size()};
}

} // namespace

KConfigEntry::KConfigEntry(std::string path, std::string group, std::string key)
    : filePath(std::move(path)), group(std::move(group)), key(std::move(key)) {}

std::optional<std::string> KConfigEntry::read() const {
    const std::vector<std::string> lines = linesOf(filePath);
    const auto [begin, end] = groupLines(lines, group);
    for (size_t i = begin; i < end; ++i) {
        if (keyOf(lines[i]) == key) {
            return kconfigUnescaped(trimmed(lines[i].substr(lines[i].find('=') + 1)));
        }
    }
    return std::nullopt;
}

void KConfigEntry::write(const std::optional<std::string>& value) const {
    const KConfigFileWrite file(filePath);
    std::vector<std::string> lines = linesOf(file.target());
    auto [begin, end] = groupLines(lines, group);
    const std::string entry = value ? key + "=" + kconfigEscaped(*value) : std::string();
    bool found = false;
    for (size_t i = begin; i < end; ++i) {
        if (keyOf(lines[i]) != key) {
            continue;
        }
        found = true;
        if (value) {
            lines[i] = entry;
            break;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        --end;
        removeIfEmpty(lines, begin, end);
        break;
    }
    if (!found && value) {
        if (begin == lines.size()) {
            if (!lines.empty() && !trimmed(lines.back()).empty()) {
                lines.emplace_back();
            }
            lines.push_back("[" + group + "]");
            begin = end = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), entry);
    }
    std::ostringstream text;
    for (const std::string& line : lines) {
        text << line << '\n';
    }
    file.replace(text.str());
}

std::string KConfigEntry::userConfigPath(const std::string& name) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + "/" + name;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/" + name;
}

} // namespace korva::platform::Linux
