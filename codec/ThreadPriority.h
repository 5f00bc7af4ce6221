#pragma once
// The codec's rule for the priority settings of its threads: a priority is
// applied only when it is below 5 (so the defaults 5 and 6 leave a thread at
// the priority it inherited), and applying keeps the thread's scheduling
// policy and changes only its priority.

#include <pthread.h>

namespace codec {

enum class PriorityResult {
    Left,    ///< 5 or more: the thread keeps what it has
    Applied, ///< the system took the new priority
    Refused, ///< the system refused it (ordinary Linux threads refuse 1..4); ignored
};

/// True for the priorities the codec applies.
constexpr bool priorityApplies(int priority) {
    return priority < 5;
}

/// Applies `priority` to `thread` under the rule above. May be called from any thread.
PriorityResult applyThreadPriority(pthread_t thread, int priority);

} // namespace codec
