// The hand-over of a channel's job to a chain thread's helper, and the
// handing-out thread taking back a job the helper has not begun.
#include "dsp/HelperJobs.h"
#include "platform/LastActivity.h"
#include "platform/Thread.h"
#include "support/ScheduledThread.h"
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace {

using chain::HelperJobs;

/// Polls `ready` every millisecond for up to five seconds.
template <typename Ready>
void until(Ready&& ready) {
    for (int i = 0; i < 5000 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/// A helper slot marked running, whose take-back runner records its calls.
/// Code 99 stands for a job that must stay on the helper.
class HelperJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        chain::HelperSlot& s = jobs.slot[1];
        s.helperIndex = 1;
        s.threadIndex = 3;
        s.running = true;
        jobs.takeBack = {[](std::int32_t code) { return code != 99; }, &HelperJobsTest::run, this};
    }
    static void run(void* context, int thread, int channel, std::int32_t code) {
        auto& self = *static_cast<HelperJobsTest*>(context);
        if (self.throwing)
            throw std::runtime_error("job failed");
        self.ranThread = thread;
        self.ranChannel = channel;
        self.ranCode = code;
        self.ranOn = std::this_thread::get_id();
        self.runs.fetch_add(1);
    }
    /// What the chain's helper does after its job semaphore: claim, run, answer.
    void serveOne(std::chrono::milliseconds before = std::chrono::milliseconds(0)) {
        chain::HelperSlot& s = jobs.slot[1];
        ASSERT_TRUE(s.jobReady.waitFor(std::chrono::seconds(5)));
        if (!jobs.claimJob())
            return;
        std::this_thread::sleep_for(before);
        helperRuns.fetch_add(1);
        jobs.answer();
    }

    HelperJobs jobs;
    bool throwing = false;
    int ranThread = -1;
    int ranChannel = -1;
    std::int32_t ranCode = -1;
    std::thread::id ranOn;
    std::atomic<int> runs{0};
    std::atomic<int> helperRuns{0};
};

TEST_F(HelperJobsTest, AJobTheHelperHasNotBegunRunsOnTheWaitingThreadOnce) {
    ASSERT_TRUE(jobs.handOut(23));
    EXPECT_TRUE(jobs.wouldTakeBack());
    EXPECT_TRUE(jobs.awaitDone());
    EXPECT_FALSE(jobs.wouldTakeBack());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranThread, 3);
    EXPECT_EQ(ranChannel, 1);
    EXPECT_EQ(ranCode, 23);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The helper wakes to the signal, finds nothing to take and answers nothing.
    EXPECT_EQ(jobs.slot[1].jobReady.count(), 1);
    EXPECT_FALSE(jobs.claimJob());
    EXPECT_EQ(jobs.slot[1].jobDone.count(), 0);
}

// A hand-out carries the handing thread's priority to the helper only when
// it is 1 to 4; the helper keeps its own otherwise.
TEST_F(HelperJobsTest, AHandOutCarriesOnlyPrioritiesOneToFour) {
    const struct {
        int policy, priority, carried;
    } cases[] = {{SCHED_OTHER, 0, 0}, {SCHED_FIFO, 2, 2}, {SCHED_FIFO, 6, 0}};
    for (const auto& c : cases) {
        jobs.slot[1].priority = -1;
        const bool ran = testsupport::runScheduled(c.policy, c.priority, [&] {
            ASSERT_TRUE(jobs.handOut(23));
            EXPECT_TRUE(jobs.awaitDone()); // taken back: nobody serves it here
        });
        if (!ran)
            GTEST_SKIP() << "the system refuses real-time scheduling here";
        EXPECT_EQ(jobs.slot[1].priority.load(), c.carried) << c.policy << " " << c.priority;
        ASSERT_TRUE(jobs.slot[1].jobReady.waitFor(std::chrono::seconds(1)));
    }
}

TEST_F(HelperJobsTest, AJobTheHelperHasTakenOrMustRunIsWaitedFor) {
    // Taken by the helper before the wait: the waiting thread does not run it too.
    std::thread helper([&] { serveOne(std::chrono::milliseconds(20)); });
    ASSERT_TRUE(jobs.handOut(23));
    for (int i = 0; i < 5000 && jobs.slot[1].claim.load() != HelperJobs::kJobTaken; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(jobs.wouldTakeBack());
    EXPECT_TRUE(jobs.awaitDone());
    helper.join();
    EXPECT_EQ(helperRuns.load(), 1);
    EXPECT_EQ(runs.load(), 0);

    // A kind the take-back does not allow waits for the helper however late it starts.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        serveOne();
    });
    ASSERT_TRUE(jobs.handOut(99));
    EXPECT_FALSE(jobs.wouldTakeBack());
    EXPECT_TRUE(jobs.awaitDone());
    late.join();
    EXPECT_EQ(helperRuns.load(), 2);
    EXPECT_EQ(runs.load(), 0);

    // Without a runner every job is waited for.
    jobs.takeBack = {};
    std::thread plain([&] { serveOne(); });
    ASSERT_TRUE(jobs.handOut(23));
    EXPECT_FALSE(jobs.wouldTakeBack());
    EXPECT_TRUE(jobs.awaitDone());
    plain.join();
    EXPECT_EQ(helperRuns.load(), 3);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(HelperJobsTest, EveryJobRunsExactlyOnceWhenHelperAndWaiterRace) {
    // A helper that wakes at random moments against a thread that comes to
    // wait at random moments: each job runs once, on one side or the other,
    // and every answer the helper gives is the one the wait takes. The helper
    // sleeps on its semaphore at once, or looks for each job for a random
    // while first (hand-outs then race the end of its look), or is woken
    // ahead of each hand-out and looks for the job then (the wake races the
    // helper's end of its previous job, the hand-out its look); the wait
    // sleeps at once or first looks for the answer for a while.
    enum Helper { kSleeps, kLooks, kWokenAhead };
    for (const Helper kind : {kSleeps, kLooks, kWokenAhead})
    for (const auto spin : {std::chrono::microseconds(0), std::chrono::microseconds(30)}) {
        const bool looks = kind != kSleeps;
        SCOPED_TRACE(kind == kLooks       ? "a helper that looks first"
                     : kind == kWokenAhead ? "a helper woken ahead"
                                           : "a sleeping helper");
        SCOPED_TRACE(spin.count());
        runs = 0;
        helperRuns = 0;
        const std::uint32_t handOutsBefore = jobs.slot[1].handOuts.load();
        const std::uint32_t takeBacksBefore = jobs.slot[1].takeBacks.load();
        // More jobs with the look: a hand-out at its very end is rare.
        const int kJobs = looks ? 5000 : 2000;
        std::atomic<bool> stop{false};
        std::atomic<int> missedSignals{0};
        std::thread helper([&] {
            std::mt19937 rng(7);
            chain::HelperSlot& s = jobs.slot[1];
            while (!stop) {
                const std::chrono::microseconds look =
                    kind == kLooks
                        ? std::chrono::microseconds(std::uniform_int_distribution<int>(1, 40)(rng))
                        : jobs.takeWakeAhead();
                if (!jobs.waitForJob(look, std::chrono::milliseconds(50))) {
                    // Jobs follow each other closely: a sleep that ran out with
                    // a job waiting missed its signal.
                    if (s.claim.load() == HelperJobs::kJobWaiting)
                        missedSignals.fetch_add(1);
                    continue;
                }
                std::this_thread::sleep_for(
                    std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40)(rng)));
                if (!jobs.claimJob())
                    continue;
                helperRuns.fetch_add(1);
                jobs.answer();
            }
        });
        std::mt19937 rng(11);
        for (int j = 0; j < kJobs; ++j) {
            if (kind == kWokenAhead) {
                ASSERT_TRUE(jobs.wakeAhead(
                    std::chrono::microseconds(std::uniform_int_distribution<int>(1, 40)(rng))));
            }
            if (looks) {
                // Hand-outs spread over the helper's look and its end (a sleep
                // would mostly come after it).
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(
                                       std::uniform_int_distribution<int>(0, 45)(rng));
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            // A looking helper also gets jobs that must stay on it: a hand-out
            // that neither signals nor is seen would time out in the wait.
            ASSERT_TRUE(jobs.handOut(looks && j % 2 ? 99 : 23));
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40)(rng)));
            ASSERT_TRUE(jobs.awaitDone(spin)) << j;
            ASSERT_EQ(runs.load() + helperRuns.load(), j + 1) << j;
        }
        stop = true;
        helper.join();
        EXPECT_EQ(jobs.slot[1].jobDone.count(), 0); // no answer left over for a later wait
        EXPECT_FALSE(jobs.slot[1].failed.load());
        EXPECT_EQ(missedSignals.load(), 0);
        // The slot's tallies: every hand-out, and as taken back exactly the
        // jobs the waiting thread ran.
        EXPECT_EQ(jobs.slot[1].handOuts.load() - handOutsBefore, std::uint32_t(kJobs));
        EXPECT_EQ(jobs.slot[1].takeBacks.load() - takeBacksBefore, std::uint32_t(runs.load()));
        jobs.slot[1].jobReady.reset(0); // signals of jobs taken back
        jobs.slot[1].lookAhead = 0;
    }
}

TEST_F(HelperJobsTest, AHelperWokenAheadLooksForItsJobAndTakesItWithoutASignal) {
    // The helper as the chain runs it: each wait looks for as long as a wake
    // ahead asked, or sleeps at once.
    chain::HelperSlot& s = jobs.slot[1];
    struct Case {
        const char* name;
        std::chrono::microseconds look;
        bool handOut;  ///< a job follows the wake
        bool takeBack; ///< the handing-out thread runs it before the helper looks
    };
    for (const Case& c :
         {Case{"job handed out during the look", std::chrono::seconds(5), true, false},
          Case{"no job follows the wake", std::chrono::milliseconds(200), false, false},
          Case{"job taken back before the helper woke", std::chrono::seconds(5), true, true}}) {
        SCOPED_TRACE(c.name);
        s.claim = HelperJobs::kNoJob;
        s.jobReady.reset(0);
        runs = 0;
        std::atomic<int> waits{0}, claimed{0};
        std::atomic<bool> stop{false}, gate{!c.takeBack};
        std::thread helper([&] {
            while (!stop) {
                const auto look = jobs.takeWakeAhead();
                waits.fetch_add(1);
                if (!jobs.waitForJob(look, std::chrono::milliseconds(20)))
                    continue;
                until([&] { return gate.load(); });
                if (jobs.claimJob()) {
                    claimed.fetch_add(1);
                    jobs.answer();
                }
            }
        });
        until([&] { return waits.load() >= 1; });
        ASSERT_TRUE(jobs.wakeAhead(c.look));
        if (c.takeBack) {
            // Woken, the helper is held before it can take anything: the job
            // is handed out and run here, and the helper's look is called off.
            until([&] { return s.jobReady.count() == 0; });
            ASSERT_TRUE(jobs.handOut(23));
            EXPECT_TRUE(jobs.awaitDone());
            EXPECT_EQ(runs.load(), 1);
            EXPECT_EQ(s.lookAhead.load(), 0);
            gate = true;
        } else {
            until([&] { return s.looking.load(); });
            EXPECT_TRUE(s.looking.load()); // woken by the wake, not by a job
            if (c.handOut) {
                ASSERT_TRUE(jobs.handOut(99)); // one that stays on the helper
                EXPECT_TRUE(jobs.awaitDone());
                EXPECT_EQ(claimed.load(), 1);
                EXPECT_EQ(runs.load(), 0);
            } else {
                // The look ends and the helper sleeps again.
                until([&] { return !s.looking.load(); });
            }
        }
        // Whatever happened, the helper ends up asleep with nothing to look
        // for: no look of its own, no signal left for a job served already.
        const int before = waits.load();
        until([&] { return waits.load() > before + 1; });
        EXPECT_FALSE(s.looking.load());
        EXPECT_EQ(s.lookAhead.load(), 0);
        EXPECT_EQ(s.jobReady.count(), 0);
        stop = true;
        helper.join();
        EXPECT_EQ(claimed.load(), c.handOut && !c.takeBack ? 1 : 0);
        EXPECT_EQ(s.jobDone.count(), 0);
    }
    // A helper that is not running is not woken.
    s.running = false;
    EXPECT_FALSE(jobs.wakeAhead(std::chrono::milliseconds(1)));
    EXPECT_EQ(s.jobReady.count(), 0);
    EXPECT_EQ(s.lookAhead.load(), 0);
}

// A helper that looks for its next job takes a job handed out meanwhile with
// no signal; once its look has ended it sleeps and the hand-out wakes it; a
// stop ends the look.
TEST_F(HelperJobsTest, ALookingHelperTakesItsJobWithoutASignalAndSleepsAfterItsLook) {
    chain::HelperSlot& s = jobs.slot[1];
    struct Case {
        const char* name;
        std::chrono::microseconds look;
        bool handOutAfterLook;
        bool stop;
    };
    for (const Case& c : {Case{"handed out during the look", std::chrono::seconds(5), false, false},
                          Case{"handed out after the look", std::chrono::milliseconds(2), true,
                               false},
                          Case{"stopped during the look", std::chrono::seconds(5), false, true}}) {
        SCOPED_TRACE(c.name);
        s.stopping = false;
        s.claim = HelperJobs::kNoJob;
        std::atomic<bool> began{false}, woken{false}, claimed{false};
        std::thread helper([&] {
            began = true;
            woken = jobs.waitForJob(c.look, std::chrono::seconds(5));
            claimed = jobs.claimJob();
        });
        if (c.handOutAfterLook) {
            until([&] { return began.load(); });
            // Its look has ended and the helper sleeps by now.
            std::this_thread::sleep_for(c.look + std::chrono::milliseconds(50));
        } else {
            until([&] { return s.looking.load(); });
            EXPECT_TRUE(s.looking.load());
        }
        if (c.stop)
            s.stopping = true;
        else
            EXPECT_TRUE(jobs.handOut(23));
        helper.join();
        EXPECT_TRUE(woken.load());
        EXPECT_EQ(claimed.load(), !c.stop);
        EXPECT_FALSE(s.looking.load());
        // Signalled only after the look; the sleeping helper took that signal.
        EXPECT_EQ(s.jobReady.count(), 0);
    }
}

TEST_F(HelperJobsTest, ARequestToLookForTheNextJobSignalsOnlyAnIdleHelperThatIsNotLooking) {
    // Asked while its job is still out, the helper is not signalled: it takes
    // the request once it has answered and comes to wait. An idle helper is
    // woken to look, unless it looks already. No request counts as a wake
    // ahead.
    chain::HelperSlot& s = jobs.slot[1];
    constexpr std::chrono::microseconds kLook{300};
    struct Case {
        const char* name;
        std::int32_t claim;
        bool looking;
        int signals;
    };
    for (const Case& c : {Case{"idle, its job answered", HelperJobs::kJobAnswered, false, 1},
                          Case{"idle, its job taken back", HelperJobs::kJobTakenBack, false, 1},
                          Case{"idle and looking", HelperJobs::kJobAnswered, true, 0},
                          Case{"its job not begun", HelperJobs::kJobWaiting, false, 0},
                          Case{"its job running", HelperJobs::kJobTaken, false, 0}}) {
        SCOPED_TRACE(c.name);
        s.claim = c.claim;
        s.looking = c.looking;
        s.lookAhead = 0;
        s.jobReady.reset(0);
        ASSERT_TRUE(jobs.lookForNext(kLook));
        EXPECT_EQ(s.jobReady.count(), c.signals);
        EXPECT_EQ(s.wakesAhead.load(), 0u);
        if (c.claim == HelperJobs::kJobTaken) {
            jobs.answer();
        }
        EXPECT_EQ(jobs.takeWakeAhead(), kLook);
    }
    s.looking = false;
    s.running = false;
    EXPECT_FALSE(jobs.lookForNext(kLook));
    EXPECT_EQ(s.lookAhead.load(), 0);
}

TEST_F(HelperJobsTest, AnAnswerMarksOnlyTheJobTheHelperTook) {
    // The helper answers after its signal: by then the waiter may have handed
    // out the next job, which must stay waiting for the helper.
    ASSERT_TRUE(jobs.handOut(23));
    ASSERT_TRUE(jobs.claimJob());
    jobs.answer();
    EXPECT_EQ(jobs.slot[1].claim.load(), HelperJobs::kJobAnswered);
    EXPECT_TRUE(jobs.awaitDone(std::chrono::microseconds(100)));
    ASSERT_TRUE(jobs.handOut(24));
    jobs.answer(); // a late mark of the job before
    EXPECT_EQ(jobs.slot[1].claim.load(), HelperJobs::kJobWaiting);
    EXPECT_TRUE(jobs.claimJob());
}

TEST_F(HelperJobsTest, FailedJobsCountOncePerBlockWithinTheSlotsFloodLimit) {
    // A block whose channel fails on its own thread ends there and is counted
    // once; a job taken back that throws leaves the block going, so every
    // further failing job of that block must not be counted again.
    throwing = true;
    chain::FailureRing& ring = jobs.slot[1].failures;
    ring.fill(HelperJobs::failureClock());
    auto errors = errorCount.load();
    for (int block = 0; block < 3; ++block) {
        jobs.beginBlock();
        for (int job = 0; job < 3; ++job) {
            ASSERT_TRUE(jobs.handOut(23));
            EXPECT_FALSE(jobs.awaitDone());
        }
        EXPECT_EQ(errorCount.load(), errors + 1) << block;
        errors = errorCount.load();
    }
    EXPECT_EQ(ring.count(), 3u);

    // The helper's own failures and the taken-back ones share the slot's
    // ring: once ten fall within its quiet span, a failing block is no
    // longer counted (but still reported).
    for (int i = 0; i < chain::FailureRing::kEntries; ++i)
        ring.record(HelperJobs::failureClock());
    setLastErrorText("");
    jobs.beginBlock();
    ASSERT_TRUE(jobs.handOut(23));
    EXPECT_FALSE(jobs.awaitDone());
    EXPECT_EQ(errorCount.load(), errors);
    EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
}

TEST_F(HelperJobsTest, ABlockIsCountedOnceWhicheverOfItsFailuresComesFirst) {
    using namespace std::chrono_literals;
    chain::HelperSlot& s = jobs.slot[1];
    s.failures.fill(HelperJobs::failureClock());
    const auto errors = errorCount.load();
    // A taken-back job fails and the block goes on: its own failure later
    // finds the block counted.
    throwing = true;
    jobs.beginBlock();
    ASSERT_TRUE(jobs.handOut(23));
    EXPECT_FALSE(jobs.awaitDone());
    EXPECT_FALSE(jobs.claimBlockFailure());
    EXPECT_EQ(errorCount.load(), errors + 1);

    // The block fails on its own thread first (its count claimed) and leaves
    // a job the helper has taken; the helper's job then fails while the next
    // block settles it: that failure is the failed block's, not counted
    // again, and the next block starts with nothing counted.
    jobs.beginBlock();
    EXPECT_TRUE(jobs.claimBlockFailure());
    ASSERT_TRUE(jobs.handOut(99));
    std::thread helper([&] {
        EXPECT_TRUE(s.jobReady.waitFor(5s));
        EXPECT_TRUE(jobs.claimJob());
        std::this_thread::sleep_for(30ms);
        jobs.recordJobFailure(); // as the chain's helper does when its job throws
        s.failed.store(true);
        s.jobDone.signal();
    });
    while (s.claim.load() != HelperJobs::kJobTaken)
        std::this_thread::yield();
    jobs.beginBlock();
    helper.join();
    EXPECT_EQ(errorCount.load(), errors + 1);
    EXPECT_TRUE(jobs.claimBlockFailure());
    EXPECT_FALSE(jobs.claimBlockFailure());
}

TEST_F(HelperJobsTest, ATakenBackJobThatThrowsFailsItsHalfAndLeavesTheHelperInService) {
    const auto errorsBefore = errorCount.load();
    throwing = true;
    ASSERT_TRUE(jobs.handOut(23));
    EXPECT_FALSE(jobs.awaitDone());
    EXPECT_EQ(errorCount.load(), errorsBefore + 1);
    EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
    EXPECT_FALSE(jobs.slot[1].failed.load());
    throwing = false;
    EXPECT_FALSE(jobs.claimJob()); // the failed job is not left for the helper
    ASSERT_TRUE(jobs.handOut(24));
    EXPECT_TRUE(jobs.awaitDone());
    EXPECT_EQ(ranCode, 24);
}

TEST_F(HelperJobsTest, AJobLeftBehindByAFailedBlockIsSettledBeforeTheNextBlock) {
    using namespace std::chrono_literals;
    chain::HelperSlot& s = jobs.slot[1];
    // Taken by the helper: the block that handed it out ends (an exception
    // in its own half) without waiting. The next block begins only once the
    // helper has left that job, and its own wait returns at its own job's
    // answer, not at the one left in the semaphore.
    {
        std::atomic<bool> firstDone{false}, secondDone{false};
        ASSERT_TRUE(jobs.handOut(99));
        std::thread helper([&] {
            for (std::atomic<bool>* done : {&firstDone, &secondDone}) {
                EXPECT_TRUE(s.jobReady.waitFor(5s));
                EXPECT_TRUE(jobs.claimJob());
                std::this_thread::sleep_for(40ms);
                done->store(true);
                jobs.answer();
            }
        });
        while (s.claim.load() != HelperJobs::kJobTaken)
            std::this_thread::yield();
        jobs.beginBlock();
        EXPECT_TRUE(firstDone.load());
        ASSERT_TRUE(jobs.handOut(99));
        EXPECT_TRUE(jobs.awaitDone());
        EXPECT_TRUE(secondDone.load());
        helper.join();
        EXPECT_EQ(s.jobDone.count(), 0);
    }
    // Not begun: withdrawn, it never runs; the next block's job does.
    ASSERT_TRUE(jobs.handOut(23));
    jobs.beginBlock();
    EXPECT_FALSE(jobs.claimJob());
    EXPECT_EQ(runs.load(), 0);
    ASSERT_TRUE(jobs.handOut(24));
    EXPECT_TRUE(jobs.awaitDone());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranCode, 24);
    EXPECT_FALSE(s.failed.load());
}

// While the chain thread and its helper may run on one and the same processor
// only, the helper can never work beside the thread that waits for it: from
// the next block on nothing is handed out or woken, and the blocks run both
// halves themselves. Any other sharing of processors hands out as before.
TEST_F(HelperJobsTest, AHelperHeldToTheChainThreadsOneProcessorIsHandedNothing) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = -1, second = -1;
    for (int i = 0; i < CPU_SETSIZE && second < 0; ++i)
        if (CPU_ISSET(i, &all))
            (first < 0 ? first : second) = i;
    if (second < 0)
        GTEST_SKIP() << "needs two processors";
    chain::HelperSlot& s = jobs.slot[1];
    std::atomic<bool> end{false};
    std::thread helper([&] {
        s.systemId = platform::Thread::currentSystemId();
        while (!end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // However the test ends, this thread gets its processors back and the
    // helper ends.
    struct Restore {
        const cpu_set_t& all;
        std::atomic<bool>& end;
        std::thread& helper;
        ~Restore() {
            sched_setaffinity(0, sizeof all, &all);
            end = true;
            helper.join();
        }
    } restore{all, end, helper};
    until([&] { return s.systemId.load() != 0; });
    const int helperId = s.systemId.load();
    ASSERT_GT(helperId, 0);
    const auto only = [](int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        return set;
    };
    struct Case {
        const char* name;
        cpu_set_t chain, helper;
        bool shares;
    };
    for (const Case& c : {Case{"both on one processor", only(first), only(first), true},
                          Case{"each on a processor of its own", only(first), only(second), false},
                          Case{"the chain thread alone held to one", only(first), all, false},
                          Case{"neither held", all, all, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sched_setaffinity(0, sizeof c.chain, &c.chain), 0);
        ASSERT_EQ(sched_setaffinity(helperId, sizeof c.helper, &c.helper), 0);
        EXPECT_EQ(platform::Thread::onOneProcessorWith(helperId), c.shares);
        jobs.beginBlock();
        EXPECT_EQ(jobs.sharesOneProcessor(), c.shares);
        runs = 0;
        const int signals = s.jobReady.count();
        EXPECT_EQ(jobs.wakeAhead(std::chrono::microseconds(100)), !c.shares);
        EXPECT_EQ(jobs.lookForNext(std::chrono::microseconds(100)), !c.shares);
        if (c.shares) {
            EXPECT_FALSE(jobs.handOut(23));
            EXPECT_EQ(s.jobReady.count(), signals); // the helper was not woken
            EXPECT_EQ(s.lookAhead.load(), 0);
        } else {
            ASSERT_TRUE(jobs.handOut(23));
            EXPECT_TRUE(jobs.awaitDone()); // not begun: run here
            EXPECT_EQ(runs.load(), 1);
        }
        s.jobReady.reset(0);
        s.lookAhead = 0;
    }
    // An id that names no thread (an ended helper's, or none yet) holds nothing.
    EXPECT_FALSE(platform::Thread::onOneProcessorWith(0));
    s.systemId = 0;
    jobs.beginBlock();
    EXPECT_FALSE(jobs.sharesOneProcessor());
}

} // namespace
