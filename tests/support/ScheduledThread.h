#pragma once
// Runs a piece of a test on a thread of its own under a given scheduling
// policy and priority (SCHED_FIFO and SCHED_RR need root or CAP_SYS_NICE and
// a real-time budget; callers skip where the system refuses). The body does
// little and ends at once, so a real-time policy holds no processor for long.
// Header-only.

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <thread>

namespace testsupport {

/// Runs `body` on a new thread that first takes `policy` at `priority`;
/// false (and the body not run) when the system refuses them.
inline bool runScheduled(int policy, int priority, const std::function<void()>& body) {
    bool taken = false;
    std::thread t([&] {
        sched_param param{};
        param.sched_priority = priority;
        taken = pthread_setschedparam(pthread_self(), policy, &param) == 0;
        if (taken)
            body();
    });
    t.join();
    return taken;
}

/// The calling thread's policy and priority.
struct Schedule {
    int policy = -1;
    int priority = -1;
};
inline Schedule currentSchedule() {
    Schedule s;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    s.priority = param.sched_priority;
    return s;
}

} // namespace testsupport
