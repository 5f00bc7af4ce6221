// ThreadSanitizer builds only: makes the timed locks visible to the sanitizer.
//
// libstdc++ implements try_lock_for / try_lock_until of std::timed_mutex and
// std::recursive_timed_mutex with pthread_mutex_clocklock(CLOCK_MONOTONIC).
// The ThreadSanitizer runtime of g++ 12 intercepts pthread_mutex_timedlock but
// not pthread_mutex_clocklock, so a lock taken with a time-out goes unseen: the
// matching unlock is reported as "unlock of an unlocked mutex" and everything
// the lock orders between threads is reported as a data race. This definition
// takes the place of the C library's and waits through the intercepted
// pthread_mutex_timedlock, with the monotonic deadline moved onto the
// real-time clock.

#if defined(__SANITIZE_THREAD__)

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

constexpr long kNanosPerSecond = 1000000000L;

timespec toRealtimeDeadline(clockid_t clock, const timespec& deadline) {
    timespec clockNow{};
    timespec realNow{};
    clock_gettime(clock, &clockNow);
    clock_gettime(CLOCK_REALTIME, &realNow);
    long long remaining = (static_cast<long long>(deadline.tv_sec) - clockNow.tv_sec) *
                              kNanosPerSecond +
                          (deadline.tv_nsec - clockNow.tv_nsec);
    if (remaining < 0) {
        remaining = 0;
    }
    const long long target =
        static_cast<long long>(realNow.tv_sec) * kNanosPerSecond + realNow.tv_nsec + remaining;
    timespec result{};
    result.tv_sec = static_cast<time_t>(target / kNanosPerSecond);
    result.tv_nsec = static_cast<long>(target % kNanosPerSecond);
    return result;
}

} // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const timespec* deadline) {
    if (deadline->tv_nsec < 0 || deadline->tv_nsec >= kNanosPerSecond) {
        return EINVAL;
    }
    if (clock == CLOCK_REALTIME) {
        return pthread_mutex_timedlock(mutex, deadline);
    }
    if (clock != CLOCK_MONOTONIC) {
        return EINVAL;
    }
    const timespec realDeadline = toRealtimeDeadline(clock, *deadline);
    return pthread_mutex_timedlock(mutex, &realDeadline);
}

#endif
