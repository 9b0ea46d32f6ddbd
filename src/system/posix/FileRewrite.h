#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korva::platform::Linux {

// Why a rewrite replaced nothing: the step that failed and its errno.
struct RewriteFailure {
    enum class Step { none, read, copy, owner, mode, replace };
    Step step = Step::none;
    int error = 0;
    // The owner the file has, for a step owner.
    uid_t owner = 0;
    gid_t group = 0;

    explicit operator bool() const noexcept { return step != Step::none; }
};

// A file a desktop owns, rewritten as the desktop's own tools rewrite it: the file a symbolic
// link points at is the one written (a dotfiles repository's), the link stays; the new text
// goes into a copy beside it, which takes the old file's place by a rename, so that a reader
// never meets half of it. The copy is made exclusively (no file or link already there is
// followed) with mode 0600, then given the file's owner, group and mode before its first byte:
// no other user ever reads it unless they may read the file, and a root that rewrites a user's
// file leaves it theirs. A file not there yet is made the user's alone. Where the owner or the
// mode cannot be kept (another user's file, writable to this one) nothing is replaced.
class FileRewrite {
public:
    // Follows the links now; the file itself need not be there. messagePrefix opens every
    // line this throws ("[KConfig]"). Throws std::runtime_error.
    FileRewrite(const std::string& path, std::string messagePrefix);

    // The file written, its links followed.
    const std::string& path() const { return target; }

    // Async-signal-safe, for the watcher: the file becomes the pieces one after another.
    RewriteFailure replace(std::initializer_list<std::string_view> pieces) const noexcept;
    // Throws std::runtime_error with the failure's line.
    void replace(std::string_view text) const;

    // The whole line of a failure: "<prefix> Cannot keep the mode of <file>: <errno's text>".
    std::string describe(const RewriteFailure& failure) const;

private:
    std::string target;
    std::string prefix;
};

} // namespace korva::platform::Linux
