#include "guardian/WatcherProcess.h"

#include "system/posix/RetryWhenInterrupted.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korva::platform::Linux {

namespace {

// What every watcher is called (its comm, as ps and pgrep show it).
constexpr char watcherProcessName[] = "settings-guard";

std::runtime_error failure(const std::string& what) {
    return std::runtime_error("SettingsGuardian => Cannot start the watcher: " + what + ": " +
                              std::strerror(errno));
}

// Everything below runs in the child of a multi-threaded process, so it makes system calls
// and nothing else: no allocation, no locks, no C++ library.

// Signal handlers and the blocked set are the parent's; the watcher wants neither.
void resetSignals() noexcept {
    sigset_t signals;
    sigfillset(&signals);
    sigprocmask(SIG_SETMASK, &signals, nullptr);
    struct sigaction byDefault;
    std::memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &byDefault, nullptr);
    }
    sigemptyset(&signals);
    sigprocmask(SIG_SETMASK, &signals, nullptr);
}

// The system call itself: the C library's wrapper is newer than the oldest C library this
// module supports. Kernels before 5.9 lack the call: there each descriptor up to the limit is
// closed in turn.
void closeRange(unsigned int first, unsigned int last) noexcept {
    if (syscall(SYS_close_range, first, last, 0) == 0) {
        return;
    }
    rlimit limit;
    unsigned long long end = last;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur <= end) {
        end = limit.rlim_cur - 1;
    }
    for (unsigned long long descriptor = first; descriptor <= end; ++descriptor) {
        close(static_cast<int>(descriptor));
    }
}

// Keeps the pipe's read end, the descriptor kept (when above standard error) and standard
// error; standard input and output become /dev/null.
// Standard error stays the application's only where the programs the watcher starts would
// inherit it: one that is closed, closes on exec, or is the pipe itself (which a process
// without a standard error gets as descriptor 2) becomes /dev/null, so that no program starts
// with a descriptor 0 to 2 missing and has its first file opened in its place. Every other
// descriptor of the parent goes, the write ends of other watchers' pipes included, which would
// otherwise keep those open. Closing them all comes last: the parent waits for that.
int keepOnly(int readEnd, int kept) noexcept {
    const bool errorIsPipe = readEnd == STDERR_FILENO;
    if (readEnd <= STDERR_FILENO) {
        readEnd = fcntl(readEnd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    }
    const int errorFlags = fcntl(STDERR_FILENO, F_GETFD);
    const bool keepError = !errorIsPipe && errorFlags != -1 && (errorFlags & FD_CLOEXEC) == 0;
    const int nothing = open("/dev/null", O_RDWR);
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (standard != STDERR_FILENO || !keepError) {
            dup2(nothing, standard);
        }
    }
    const int low = kept > STDERR_FILENO && kept < readEnd ? kept : readEnd;
    const int high = kept > readEnd ? kept : readEnd;
    unsigned int next = STDERR_FILENO + 1;
    for (const int keep : {low, high}) {
        if (static_cast<unsigned int>(keep) > next) {
            closeRange(next, keep - 1);
        }
        next = static_cast<unsigned int>(keep) + 1;
    }
    closeRange(next, ~0U);
    return readEnd;
}

[[noreturn]] void watch(IPreparedRestore& restore, int readEnd, int kept) noexcept {
    resetSignals();
    // A session of its own: a terminal's Ctrl+C or hang-up for the parent's group passes it by.
    setsid();
    // So that top and ps -e tell it from the application it was forked from.
    prctl(PR_SET_NAME, watcherProcessName);
    chdir("/");
    readEnd = keepOnly(readEnd, kept);
    restore.meetSession();
    char byte;
    while (retryWhenInterrupted([&] { return read(readEnd, &byte, 1); }) > 0) {
    }
    restore.run();
    _exit(0);
}

} // namespace

WatcherProcess::WatcherProcess(IPreparedRestore& restore, int keptDescriptor) {
    int ends[2];
    int readiness[2];
    // Close-on-exec: a program this process starts must not hold the write end open.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw failure("pipe");
    }
    FileDescriptor readEnd(ends[0]);
    pipeWriteEnd = FileDescriptor(ends[1]);
    if (pipe2(readiness, O_CLOEXEC) != 0) {
        throw failure("pipe");
    }
    FileDescriptor readinessReadEnd(readiness[0]);
    FileDescriptor readinessWriteEnd(readiness[1]);
    pid = fork();
    if (pid < 0) {
        throw failure("fork");
    }
    if (pid == 0) {
        watch(restore, readEnd.get(), keptDescriptor);
    }
    // The watcher's copy of the write end closes with all the others it lets go: from then on
    // it is in its own session and holds nothing of this process but its pipe.
    readinessWriteEnd.reset();
    char ignored;
    retryWhenInterrupted([&] { return read(readinessReadEnd.get(), &ignored, 1); });
}

WatcherProcess::~WatcherProcess() {
    pipeWriteEnd.reset();
    reap();
}

void WatcherProcess::dismiss() {
    // The watcher only reads the pipe until it ends, so killing it interrupts nothing.
    if (pid > 0) {
        kill(pid, SIGKILL);
    }
    reap();
    pipeWriteEnd.reset();
}

void WatcherProcess::reap() {
    if (pid <= 0) {
        return;
    }
    retryWhenInterrupted([&] { return waitpid(pid, nullptr, 0); });
    pid = -1;
}

} // namespace korva::platform::Linux
