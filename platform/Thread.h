#pragma once
// Operating-system threads with a stack size, a name and a requested priority.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

/// The recursive mutex used wherever a lock may be taken again by its holder.
using RecursiveMutex = std::recursive_mutex;

/// A joinable thread. The body runs once; the object must be joined (or
/// destroyed, which joins) by the thread that started it.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts `body` on a new thread named `name` (cut to 15 characters for the
    /// system), with at least `stackSize` bytes of stack (0: the default) and
    /// the requested scheduling priority (0: leave as is). Ordinary Linux
    /// threads refuse priorities other than 0; that refusal is ignored.
    /// Returns false when the thread could not be created.
    bool start(const std::string& name, std::function<void()> body, std::size_t stackSize = 0,
               int priority = 0);

    /// Waits for the body to end. Safe to call when not started.
    void join();

    bool joinable() const { return started_; }

    /// Lets the body run on without anyone waiting for it. Safe to call when
    /// not started.
    void detach();

    /// The system's handle of the thread (0 before it starts).
    unsigned long handle() const { return handle_; }

    /// Requests `priority` for the calling thread, keeping its scheduling
    /// policy; false when refused.
    static bool setCurrentPriority(int priority);
    /// Priority of the calling thread as the system reports it.
    static int currentPriority();
    /// The priority the calling thread hands on to the thread `to` that it
    /// gives work to: its own when that is 1 to 4, else 0, which leaves the
    /// other at its own priority. When its own cannot be read, "Prio copy
    /// from thread %lu to %lu failed with code %d" goes to standard error,
    /// once per process, and the result is 0.
    static int priorityToHandOn(unsigned long to);
    /// The receiving side: takes `handedOn` (see priorityToHandOn; 0 leaves
    /// the thread as it is) unless it runs at it already, keeping its policy.
    /// `own` holds the priority the thread runs at and is kept up to date.
    static void takeHandedOnPriority(int handedOn, int& own);
    /// Number of processors online.
    static int processorCount();
    /// The system's id of the calling thread (its Linux thread id), for
    /// onOneProcessorWith.
    static int currentSystemId();
    /// True when the calling thread and the thread of system id `systemId`
    /// may, between them, run on one processor only (both held to the same
    /// one): the two never run at the same time. False when either thread's
    /// processors cannot be read (`systemId` 0 or a thread that has ended).
    static bool onOneProcessorWith(int systemId);

private:
    static void* entry(void* arg);

    unsigned long handle_ = 0;
    bool started_ = false;
};

} // namespace platform
