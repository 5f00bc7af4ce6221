/*
 * Keeps an instance count and a connection state without opening a device. Attaching enables the
 * connection, and detaching lowers the count, moves the state on and then polls until it reads
 * disabled.
 */
#include "app/NoSoundCards.h"

#include <thread>

bool NoSoundCards::attachInstance(SCInstance*, Model*) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    instances_.fetch_add(1);
    state_.store(kConnectionEnabled);
    return true;
}

bool NoSoundCards::detachInstance(std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (instances_.load() > 0) {
            instances_.fetch_sub(1);
        }
        // Nothing is left to disable, so a repeated detach succeeds at once.
        const int state = state_.load();
        if (state == kConnectionNone || state == kConnectionDisabled) {
            return true;
        }
        // No devices to close: a live overseer disables the connection at once.
        state_.store(overseerDead.load()
                         ? (state == kConnectionEnabled ? kConnectionDisableAcknowledged
                                                        : kConnectionDisableRequested)
                         : kConnectionDisabled);
    }
    // This function's own hold on the lock has ended here, so other threads can use the connection
    // during the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (state_.load() != kConnectionDisabled) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
