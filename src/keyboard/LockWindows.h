#pragma once

#include <deque>

namespace korva::platform::Linux {

// The spans of request serials during which the grabs were in force: from the first request
// of a lock to the first request after its unlock's ungrabs. A key event carries the serial of
// the last request the server had handled, so it was taken by the grabs when that serial lies
// in one of them. The event thread reads events later than they happen, so an unlock and a
// new lock can both come before it reads what the old grabs took: each span is kept until no
// event can fall into it any more.
class LockWindows {
public:
    void open(unsigned long firstSerial);
    void close(unsigned long endSerial);
    bool contain(unsigned long serial) const;
    // Whether an event still to be read can fall into one.
    bool pending() const { return !windows.empty(); }
    // Every event up to serial has been read: closed spans that end before it are done.
    void forgetBefore(unsigned long serial);

private:
    struct Window {
        unsigned long first;
        unsigned long end;
        bool open;
    };
    std::deque<Window> windows;
};

} // namespace korva::platform::Linux
