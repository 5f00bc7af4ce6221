// The priority a thread hands on to the thread it gives work to, and how the
// receiving thread takes it.
#include "platform/Thread.h"

#include "support/ScheduledThread.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

using testsupport::runScheduled;

// Only priorities 1 to 4 are handed on; an ordinary thread (priority 0) and
// one at 5 or above leave the receiver at its own.
TEST(ThreadPriority, OnlyPrioritiesOneToFourAreHandedOn) {
    const struct {
        int policy, priority, handedOn;
    } cases[] = {{SCHED_OTHER, 0, 0}, {SCHED_FIFO, 1, 1}, {SCHED_FIFO, 4, 4},
                 {SCHED_RR, 3, 3},    {SCHED_FIFO, 5, 0}, {SCHED_FIFO, 40, 0}};
    for (const auto& c : cases) {
        int got = -1;
        if (!runScheduled(c.policy, c.priority,
                          [&] { got = platform::Thread::priorityToHandOn(0); }))
            GTEST_SKIP() << "the system refuses real-time scheduling here";
        EXPECT_EQ(got, c.handedOn) << c.policy << " " << c.priority;
    }
}

// The receiver keeps its own policy and changes only its priority; a 0
// (nothing handed on) leaves it as it is.
TEST(ThreadPriority, TheReceiverKeepsItsPolicy) {
    testsupport::Schedule after, untouched;
    int own = -1;
    const bool ran = runScheduled(SCHED_RR, 10, [&] {
        own = platform::Thread::currentPriority();
        platform::Thread::takeHandedOnPriority(3, own);
        after = testsupport::currentSchedule();
        platform::Thread::takeHandedOnPriority(0, own);
        untouched = testsupport::currentSchedule();
    });
    if (!ran)
        GTEST_SKIP() << "the system refuses real-time scheduling here";
    EXPECT_EQ(after.policy, SCHED_RR);
    EXPECT_EQ(after.priority, 3);
    EXPECT_EQ(own, 3);
    EXPECT_EQ(untouched.policy, SCHED_RR);
    EXPECT_EQ(untouched.priority, 3);
}

} // namespace
