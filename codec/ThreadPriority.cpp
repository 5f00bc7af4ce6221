/*
 * Changes a thread's priority in a read-modify-write of its scheduling parameters, reporting
 * refusal as a result.
 */
#include "codec/ThreadPriority.h"

#include <sched.h>

namespace codec {

PriorityResult applyThreadPriority(pthread_t thread, int priority) {
    if (!priorityApplies(priority))
        return PriorityResult::Left;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(thread, &policy, &param) != 0)
        return PriorityResult::Refused;
    // The set call takes policy and priority together, so the policy just read is passed back
    // unchanged.
    param.sched_priority = priority;
    return pthread_setschedparam(thread, policy, &param) == 0 ? PriorityResult::Applied
                                                              : PriorityResult::Refused;
}

} // namespace codec
