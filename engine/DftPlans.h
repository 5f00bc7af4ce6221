#pragma once
// Real DFT set-ups for the rate conversions whose lengths are not powers of
// two, made on a planning thread of their own: making one plans with FFTW
// and allocates, which no chain thread may do when a rate change brings a
// new length.
//
// The framework asks for the lengths of each geometry as it latches it
// (request), so the set-ups are normally made before the first block of the
// new geometry reaches a converter. A converter takes the set-up of its
// length with acquire, which hands out a made set-up or nothing (the block's
// conversion is then skipped, as for a set-up that could not be made) and
// asks for the length when no one has; it gives the set-up back with release
// before it moves to another length. A fixed number of entries is kept: when
// a new length finds none free, the planning thread frees the set-up held by
// nobody that was used longest ago, and the length is taken at a later call.
//
// request, acquire, release and failed take no lock and allocate nothing;
// waking the planning thread signals a semaphore (a short internal lock, as
// the framework's own hand-offs take).

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {
class RealDft;
}

class DftPlans {
public:
    /// Set-ups kept at once: each geometry needs at most three lengths.
    static constexpr int kEntries = 16;
    /// Makes the set-up of a length (null, or one that is not valid, when it
    /// cannot be made). Runs on the planning thread.
    using Maker = platform::RealDft* (*)(int length);

    /// Starts the planning thread (allocates: not for audio threads). A
    /// `maker` other than the default stands in for making the set-ups.
    explicit DftPlans(Maker maker = nullptr);
    /// Stops the planning thread and frees every set-up; nothing may hold one.
    ~DftPlans();
    DftPlans(const DftPlans&) = delete;
    DftPlans& operator=(const DftPlans&) = delete;

    /// Asks for the set-up of `length` (above 0) unless it was asked for
    /// already. Any thread.
    void request(int length);
    /// The set-up of `length`, held for the caller until it calls release;
    /// null while it is being made, when it could not be made (see failed)
    /// or when no entry was free (asked for, so a later call may get it).
    /// Any thread.
    const platform::RealDft* acquire(int length);
    /// Gives back a set-up that acquire handed out. Any thread.
    void release(const platform::RealDft* dft);
    /// True when the set-up of `length` was tried and could not be made (it
    /// is not tried again while its entry is kept). Any thread.
    bool failed(int length) const;
    /// Waits until every length asked for so far has been tried, at most
    /// `timeout`; false on time-out. Not for audio threads.
    bool settle(std::chrono::milliseconds timeout) const;

private:
    enum State : int { kFree, kWanted, kMade, kFailed };
    /// One length. `length` is claimed by a compare-and-swap from 0; `dft`
    /// is written by the planning thread before `state` becomes kMade;
    /// `holders` counts the callers holding the set-up and is kDying while
    /// the planning thread frees the entry.
    struct Entry {
        std::atomic<int> length{0};
        std::atomic<int> state{kFree};
        std::atomic<int> holders{0};
        std::atomic<std::uint32_t> lastUse{0};
        std::atomic<platform::RealDft*> dft{nullptr};
    };
    static constexpr int kDying = -1;

    /// The entry of `length`, claiming a free one when there is none (null
    /// when every entry is taken: the planning thread is asked for room).
    Entry* entryFor(int length);
    void plannerMain();
    void makeWanted();
    /// Frees the unheld set-up used longest ago, unless `length` has an
    /// entry by now or a free one is there.
    void freeOldestUnheld(int length);

    Maker maker_;
    Entry entries_[kEntries];
    std::atomic<std::uint32_t> useClock_{0};
    std::atomic<int> roomWanted_{0}; ///< the latest length that found no free entry
    std::atomic<bool> stop_{false};
    platform::Semaphore wake_;
    platform::Thread planner_;
};
