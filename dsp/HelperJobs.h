#pragma once
// The helper thread of a chain thread and the job hand-over to it.
//
// Blocks that split their work by channel (multiband band work, the highs
// enhancer's parts, the declipper, the clippers) process channel 0 on the
// calling chain thread and hand channel 1 to that thread's helper: they write
// a job code into helper slot 1, signal it, do their own half and wait for
// the helper's answer. The helper runs the job named by the code (the chain
// maps codes to blocks) and answers. A failing job ends the helper; the
// block's wait still returns, and the chain starts a new helper before the
// thread's next block of two channels.
//
// A helper that has not begun its job when the handing-out thread comes to
// wait for it has not been given a processor yet (on a loaded machine that
// takes milliseconds now and then, longer than the job): where the chain
// allows it for the job, the waiting thread takes the job back and runs it
// itself, as a block does when it has no helper, instead of waiting for the
// helper to start. A claim word decides who runs it, exactly once.
//
// Waking a sleeping helper costs the handing-out thread a system call and
// the helper tens of microseconds before it runs (more on a virtual machine,
// where the wake crosses to the host). A helper that serves jobs in quick
// succession can look for the next one for a while before it sleeps
// (waitForJob): a job handed out while it looks starts at once, and the
// hand-out signals nothing.
//
// A chain thread that knows a hand-out is near (its block has entered the
// section that hands the job out) can wake its helper ahead of it
// (wakeAhead): the helper then looks for the job for a while instead of
// sleeping, so its wake-up, or on a loaded machine its wait for a processor,
// passes while the handing-out thread is still on its way to the hand-out.
//
// A block that hands out a second job soon after the helper answers its
// first (the multiband's band gains and sums, after the work that needs both
// channels) asks the helper to look for it (lookForNext) rather than sleep
// between the two.

#include "dsp/FailureRing.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace chain {

/// One helper slot (index 1 of a chain thread; index 0 is the chain thread
/// itself and carries no thread). Written by the chain thread that owns it
/// before each hand-over and read by its helper after the job semaphore.
struct HelperSlot {
    int helperIndex = 0;
    int threadIndex = 0;
    platform::Thread thread;
    std::atomic<std::int32_t> jobCode{0};
    /// The priority the handing-out thread hands on (1 to 4; 0: none), which
    /// the helper takes (platform::Thread::priorityToHandOn).
    std::atomic<int> priority{0};
    platform::Semaphore jobReady{0};
    platform::Semaphore jobDone{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> restart{false};
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    /// The helper thread's system id (platform::Thread::currentSystemId),
    /// written by the helper as it starts; 0 while none is known.
    std::atomic<int> systemId{0};
    /// Set while the helper looks for its next job (HelperJobs::waitForJob):
    /// a job handed out meanwhile needs no signal.
    std::atomic<bool> looking{false};
    /// The look a wake ahead of a hand-out asked for, in microseconds (0:
    /// none); the helper takes it when it comes to wait (takeWakeAhead).
    std::atomic<std::int32_t> lookAhead{0};
    /// Failures of this slot's jobs (HelperJobs::recordJobFailure): recorded
    /// by the helper before it ends, or by the chain thread for a job it took
    /// back while the helper was idle; never by both at once.
    FailureRing failures;
    /// Who runs the job handed out last (HelperJobs::Claim).
    std::atomic<std::int32_t> claim{0};
    /// Diagnostics, written by the handing-out thread alone: jobs handed out,
    /// and those of them it took back (ran itself, the helper not having
    /// begun them).
    std::atomic<std::uint32_t> handOuts{0};
    std::atomic<std::uint32_t> takeBacks{0};
    /// Wakes ahead of a hand-out (HelperJobs::wakeAhead).
    std::atomic<std::uint32_t> wakesAhead{0};
};

/// The pair of helper slots of one chain thread, as blocks receive it.
class HelperJobs {
public:
    /// Longest wait for the helper's answer. A helper that does not answer in
    /// time is treated as failed: the wait is counted and the block goes on
    /// without the helper's half for this block.
    static constexpr std::chrono::milliseconds kDoneTimeout{2000};

    /// Hands job `code` to helper slot 1: stores the code and the calling
    /// thread's priority and signals the helper, unless the helper is looking
    /// for the job (waitForJob). Returns false (nothing handed out) when the
    /// helper is not running or hand-outs are off; the caller then has no
    /// helper half to wait for. Chain thread only.
    bool handOut(std::int32_t code);
    /// Helper thread: waits for the next job. With `look` above zero it first
    /// looks for a job for that long, spinning, then sleeps on the job
    /// semaphore for up to `timeout`. True when a job may be there to claim
    /// (claimJob decides: a signal can belong to a job taken while the helper
    /// looked) or the slot is stopping; false when the time ran out.
    bool waitForJob(std::chrono::microseconds look, std::chrono::milliseconds timeout);
    /// Chain thread, some time before its next hand-out: asks the helper to
    /// look for its next job for up to `look` and wakes it unless it is
    /// looking already. False (nothing asked) when the helper is not
    /// running or `look` is not positive. The jobs and their results are the
    /// same with or without the wake; a wake that no job follows costs the
    /// helper one look.
    bool wakeAhead(std::chrono::microseconds look);
    /// Chain thread, when its next job follows shortly after the answer to
    /// the last one: asks the helper to look for it for up to `look` once it
    /// comes to wait. A helper that is idle and not looking is woken to look;
    /// one that has the last job still to begin or to end is not signalled
    /// (it reads the request after that job). Not counted among the wakes
    /// ahead. False when nothing was asked.
    bool lookForNext(std::chrono::microseconds look);
    /// Helper thread, before it waits for a job: the look a wake ahead asked
    /// for (zero when none did since the last call), the request cleared.
    std::chrono::microseconds takeWakeAhead();
    /// Waits for the answer to the last hand-over unless the helper has failed.
    /// False when it failed or did not answer in time. A job the helper has
    /// not begun, of a kind `takeBack` allows, is run here instead (false when
    /// it throws: its channel is then left as a failed helper leaves it).
    /// With `spin` the thread first looks for the answer for up to that long,
    /// and for no more than platform::kHandOffPauses pause turns, before it
    /// sleeps: a job that ends about when the caller's own half does is then
    /// taken without a thread's wake-up, and a longer one costs no processor
    /// while it is waited for. Chain thread only.
    bool awaitDone(std::chrono::microseconds spin = std::chrono::microseconds(0));
    /// Helper thread, after the job it claimed has run: answers it.
    void answer();
    /// Helper thread, after its job semaphore: takes the job handed out last.
    /// False when there is none to take (the handing-out thread took it back,
    /// or the signal belonged to a job served already): nothing is run and
    /// nothing answered.
    bool claimJob();
    /// True when the job handed out last has not been begun and awaitDone
    /// would run it on the calling thread: a thread about to wait need not
    /// look for the helper's end first. Chain thread only.
    bool wouldTakeBack() const;

    /// Chain thread, at the start of each block: the block has no failed job
    /// yet, and no job of an earlier block is still out. It also looks at
    /// the processors the chain thread and its helper may run on: while the
    /// two are held to one and the same processor (a process pinned to one
    /// core) the helper can only ever run in turn with the thread that waits
    /// for it, so its hand-over, its wake-up and its looks are cost without
    /// gain. For that block handOut, wakeAhead and lookForNext refuse, and
    /// the blocks run both halves on the chain thread as they do without a
    /// helper (sharesOneProcessor). A block that ended
    /// in an exception between a hand-out and its wait leaves its job behind:
    /// one the helper has not begun is withdrawn (it never runs), one it has
    /// taken is waited for and its answer taken, so the helper never works on
    /// the buffers of the block that follows and the next wait is not ended
    /// by that answer.
    void beginBlock();
    /// True when the last beginBlock found the chain thread and its helper
    /// held to one and the same processor. Chain thread only.
    bool sharesOneProcessor() const { return sharesOneProcessor_; }
    /// Takes the helper's answer to the job handed out last if it is there,
    /// without waiting (a thread that looks for the answer itself rather
    /// than in awaitDone). Chain thread only.
    bool tryTakeAnswer();
    /// A job of this slot failed (on the helper, or taken back): writes the
    /// chain thread's name into the last-activity text and counts the failure
    /// once per block, as a block that failed on its own thread is counted
    /// once; and, like a thread that keeps failing, no more once the slot's
    /// ten most recent counted failures lie within the ring's quiet span.
    /// The helper, or the chain thread for a job it took back.
    void recordJobFailure();
    /// The block's first failure to be counted claims the count: true for the
    /// first call since beginBlock, false after it (a failed job's count, or
    /// the chain thread's own failure once a job of the block was counted).
    bool claimBlockFailure();
    /// The clock the slot's failure ring counts in (process clock ticks).
    static std::uint64_t failureClock();

    /// States of HelperSlot::claim.
    enum Claim : std::int32_t {
        kNoJob = 0,
        kJobWaiting = 1,   ///< handed out, not begun
        kJobTaken = 2,     ///< the helper runs it
        kJobTakenBack = 3, ///< the handing-out thread ran it
        kJobAnswered = 4,  ///< the helper ran it and answered
    };

    /// What lets awaitDone run a job itself (unset: it always waits). `allowed`
    /// says which job codes give the same result on either thread: those whose
    /// block would run that channel itself without a helper, never a job that
    /// answers the blocks' own requests while it runs. `run` runs job `code`
    /// of chain thread `thread` for `channel` (the slot's indices) on the
    /// calling thread. Set before any job is handed out.
    struct TakeBack {
        bool (*allowed)(std::int32_t code) = nullptr;
        void (*run)(void* context, int thread, int channel, std::int32_t code) = nullptr;
        void* context = nullptr;
    };
    TakeBack takeBack;
    /// Set where handing a half over costs more than the half's work (the
    /// low-latency chain's short frames): handOut refuses every job and the
    /// caller runs both halves itself. Set before any job is handed out.
    bool handOutsOff = false;

    HelperSlot slot[2];

    /// Test hook: how long, in microseconds, every helper waits before it
    /// takes a job (claimJob, and each job of the clipper's relay), as a
    /// helper on a loaded machine waits for a processor. 0 (no wait) outside
    /// tests; read relaxed.
    static std::atomic<std::int32_t> helperDelayForTests;
    /// Helper thread: waits as helperDelayForTests asks, if at all.
    static void delayHelperForTests();

private:
    /// Waits for the helper's answer (up to kDoneTimeout; a helper that does
    /// not answer is marked failed and counted). False when it failed.
    bool awaitAnswer();
    /// beginBlock's settling of a job an earlier block left behind.
    void settleJobLeftBehind();

    std::atomic<bool> blockFailureCounted_{false};
    /// A job was handed out and its answer not yet waited for (chain thread).
    bool jobOut_ = false;
    /// The chain thread and its helper were held to one processor at the
    /// block's start (chain thread).
    bool sharesOneProcessor_ = false;
};

static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace chain
