#pragma once

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace korva::test {

// Runs operation while this process can open no new file descriptor, so that popen cannot
// create its pipe. Whatever operation throws is rethrown only once the limit is back: the
// sanitizers need file descriptors to inspect an exception object.
template <typename Operation> void withoutNewFileDescriptors(Operation operation) {
    rlimit saved;
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0) {
        throw std::runtime_error(std::string("getrlimit: ") + std::strerror(errno));
    }
    const rlimit none = {0, saved.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) {
        throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
    }
    std::exception_ptr thrown;
    try {
        operation();
    } catch (...) {
        thrown = std::current_exception();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

} // namespace korva::test
