#include "platform/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace platform {

Semaphore::Semaphore(int initialCount) {
    sem_init(&sem_, 0, static_cast<unsigned>(initialCount > 0 ? initialCount : 0));
}

Semaphore::~Semaphore() {
    sem_destroy(&sem_);
}

void Semaphore::signal() {
    sem_post(&sem_);
}

bool Semaphore::waitFor(std::chrono::milliseconds timeout) {
    // The steady clock is CLOCK_MONOTONIC: the deadline is taken on it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long ms = timeout.count() > 0 ? timeout.count() : 0;
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false; // ETIMEDOUT
        }
    }
}

bool Semaphore::tryWait() {
    for (;;) {
        if (sem_trywait(&sem_) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false; // EAGAIN: the count is 0
        }
    }
}

void Semaphore::wait() {
    while (sem_wait(&sem_) != 0 && errno == EINTR) {
    }
}

void Semaphore::reset(int count) {
    while (tryWait()) {
    }
    for (int i = 0; i < count; ++i) {
        sem_post(&sem_);
    }
}

int Semaphore::count() const {
    int value = 0;
    sem_getvalue(&sem_, &value);
    return value > 0 ? value : 0;
}

} // namespace platform
