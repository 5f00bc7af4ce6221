#pragma once
// The tests that keep real time with a real peer (a JACK server, the
// processor on it, a display server) share the machine with builds and other
// tests. Run where the test may raise its own priority (as root, or with
// CAP_SYS_NICE), such a test takes a larger share of the processors than the
// batch work beside it: the peers it starts afterwards, and the threads it
// makes, inherit the niceness, so a loaded machine delays the batch work
// rather than the audio. Elsewhere it runs as before.
// Header-only so that the benchmarks can use it too.

#include <sys/resource.h>

#include <cerrno>

namespace testsupport {

/// The niceness the real-time tests run at where they may.
constexpr int kRealTimeNiceness = -10;

/// Raises the calling thread's priority to kRealTimeNiceness, once per
/// process and only where permitted; whether it runs at that niceness now.
/// Call it from the thread that starts the peers, before it starts them
/// (on Linux the niceness belongs to the thread, and is inherited by the
/// threads and processes it makes afterwards).
inline bool preferRealTime() {
    static const bool raised = [] {
        errno = 0;
        const int now = getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && now <= kRealTimeNiceness)
            return true;
        return setpriority(PRIO_PROCESS, 0, kRealTimeNiceness) == 0;
    }();
    return raised;
}

} // namespace testsupport
