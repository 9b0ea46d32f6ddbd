#include "desktop/kde/KConfigFileWrite.h"

#include "desktop/kde/KConfigText.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace korva::platform::Linux {

namespace {

// The folder and those above it that are not there yet.
void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty() || folder == folder.root_path() || std::filesystem::exists(folder)) {
        return;
    }
    makeFolders(folder.parent_path());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(kconfigFailure("make", folder.string()));
    }
}

} // namespace

KConfigFileWrite::KConfigFileWrite(const std::string& path) : file(path, "[KConfig]") {
    // As KConfig does: a user who never ran a KDE program has no ~/.config yet. New folders
    // are the user's alone, as the XDG base directories are.
    makeFolders(std::filesystem::path(file.path()).parent_path());
    lock.emplace(file.path() + ".lock");
}

KConfigFileWrite::~KConfigFileWrite() = default;

void KConfigFileWrite::replace(const std::string& text) const { file.replace(text); }

} // namespace korva::platform::Linux
