/*
 * Runs a job on a detached thread and waits for it up to a limit. Waiter and worker meet in one
 * shared CallState under its mutex: the worker stores its outcome and wakes the waiter, or finds
 * that the waiter has left and takes itself off the overrun count.
 */
#include "audio_io/BoundedCall.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<int> overrunning{0};

/// What the waiting thread and the worker share; the worker keeps it alive
/// after the waiter has given up.
struct CallState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool overran = false;
    std::exception_ptr failure;
};

} // namespace

bool runBounded(std::function<void()> work, std::chrono::milliseconds limit) {
    auto state = std::make_shared<CallState>();
    // Shared rather than moved into the thread, so the job is still here to run when the thread
    // cannot be created.
    auto job = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread worker([state, job] {
            std::exception_ptr failure;
            try {
                (*job)();
            } catch (...) {
                // Handed to the waiter; escaping here would end the process.
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> guard(state->mutex);
            state->failure = failure;
            state->done = true;
            if (state->overran) {
                overrunning.fetch_sub(1);
            }
            state->finished.notify_all();
        });
        worker.detach();
    } catch (const std::system_error&) {
        (*job)();
        return true;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->finished.wait_for(lock, limit, [&] { return state->done; })) {
        if (state->failure) {
            std::rethrow_exception(state->failure);
        }
        return true;
    }
    // Set and counted under the lock the worker needs to finish, so its decrement cannot come
    // before this increment.
    state->overran = true;
    overrunning.fetch_add(1);
    return false;
}

int overrunCallsInProgress() { return overrunning.load(); }
