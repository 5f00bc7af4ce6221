// Scratch pool claim order, exhaustion, misuse and the exceptions log.
#include "dsp/Assertion.h"
#include "dsp/ScratchPool.h"
#include "platform/LastActivity.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// Claims and releases the buffers of a scratch pool and checks which index comes back, and what is
// reported when a call cannot be met. The fixture creates a pool inside a temporary working
// directory, resets it before the test body and turns returned pointers back into indices, so that
// claim order can be compared as plain numbers. Failures are checked in the exceptions log in that
// directory, the shared error count and the last error text. The remaining tests exercise the
// reporting and text functions without a pool.
struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

class ScratchPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        pool.reset(ScratchPool::create());
        ASSERT_NE(pool, nullptr);
        reset_ss(pool.get());
    }
    // Only the exact start of a buffer matches; a pointer into the middle of one gives -1.
    int indexOf(const float* p) const {
        for (int i = 0; i < ScratchPool::kBufferCount; ++i)
            if (pool->buffer(i) == p) return i;
        return -1;
    }
    std::string log() const { return testsupport::readFile(dir.path() / kExceptionsLogName); }

    // The order matters: cwd is built from dir's path, and destruction runs in reverse, so the
    // pool goes first and the directory last.
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
};

TEST_F(ScratchPoolTest, FreshBuffersAreAlignedAndHoldMinusOne) {
    for (int i = 0; i < ScratchPool::kBufferCount; ++i) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pool->buffer(i)) % 64, 0u);
        for (int k = 0; k < ScratchPool::kBufferFloats; k += 97) ASSERT_EQ(pool->buffer(i)[k], -1.0f);
    }
}

TEST_F(ScratchPoolTest, ClaimsInIndexOrderThenReusesReleasedLastInFirstOut) {
    float* a = claim_ss(pool.get());
    float* b = claim_ss(pool.get());
    float* c = claim_ss(pool.get());
    EXPECT_EQ(indexOf(a), 0);
    EXPECT_EQ(indexOf(b), 1);
    EXPECT_EQ(indexOf(c), 2);
    // With 1 released before 0, index 0 is on top of the stack and is claimed first, then 1. The
    // stack is then empty and the next claim takes 3, the first index not handed out so far.
    release_ss(pool.get(), b);
    release_ss(pool.get(), a);
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 0);
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 1);
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 3);
    // Buffers 0 to 3 are claimed at this point; the reset takes them back without a release, so
    // claiming starts at 0 again.
    reset_ss(pool.get());
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(ScratchPoolTest, ExhaustedPoolReportsOnceAndReturnsNull) {
    for (int i = 0; i < ScratchPool::kBufferCount; ++i) ASSERT_NE(claim_ss(pool.get()), nullptr);
    // The count is shared with other tests in the process, so only its increase can be checked.
    const auto before = errorCount.load();
    EXPECT_EQ(claim_ss(pool.get()), nullptr);
    EXPECT_EQ(errorCount.load(), before + 1);
    EXPECT_EQ(log(), "Korvan Lumivox: ASSERT failed: claim_ss: result != NULL\n");
    EXPECT_EQ(lastErrorText(), "claim_ss: result != NULL");
    for (int i = 0; i < ScratchPool::kBufferCount; ++i) EXPECT_EQ(pool->ss_inuse[i], 1);
    EXPECT_EQ(claim_ss(nullptr), nullptr);
}

TEST_F(ScratchPoolTest, MisuseIsReportedAndChangesNothing) {
    float* b3 = nullptr;
    for (int i = 0; i < 4; ++i) b3 = claim_ss(pool.get());
    release_ss(pool.get(), b3 + 1);  // 4 bytes into buffer 3
    EXPECT_EQ(pool->ss_inuse[3], 1);
    EXPECT_EQ(pool->ss_last_freed_index, -1);

    float foreign[4];
    release_ss(pool.get(), foreign);

    float* b2 = pool->buffer(2);
    release_ss(pool.get(), b2);
    release_ss(pool.get(), b2);  // double release: must not stack index 2 twice
    EXPECT_EQ(pool->ss_last_freed_index, 0);
    // Index 2 comes off the stack once. Buffers 0, 1 and 3 are still claimed, so the next claim is
    // the fresh 4; a second stacked entry would have handed out 2 to two owners.
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 2);
    EXPECT_EQ(indexOf(claim_ss(pool.get())), 4);

    EXPECT_EQ(log(), "Korvan Lumivox: ASSERT failed: release_ss: index >= 0 && ss[index] == s\n"
                     "Korvan Lumivox: ASSERT failed: release_ss: index >= 0 && ss[index] == s\n"
                     "Korvan Lumivox: ASSERT failed: release_ss: ss_inuse[index]\n");
}

TEST(AssertionTest, AppendsLinesCutsLongTextAndCountsEvenWithoutLog) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    const auto before = errorCount.load();
    reportAssertion("first");
    const std::string longText(1500, 'x');
    reportAssertion(longText.c_str());
    EXPECT_EQ(testsupport::readFile(dir.path() / kExceptionsLogName),
              "Korvan Lumivox: ASSERT failed: first\nKorvan Lumivox: ASSERT failed: " + longText + "\n");
    // The log line keeps all 1500 characters, while the text held in memory stops at 1023.
    EXPECT_EQ(lastErrorText(), std::string(1023, 'x'));
    EXPECT_EQ(errorCount.load(), before + 2);

    // A deleted log is created again by the next report.
    std::filesystem::remove(dir.path() / kExceptionsLogName);
    reportAssertion("again");
    EXPECT_EQ(testsupport::readFile(dir.path() / kExceptionsLogName),
              "Korvan Lumivox: ASSERT failed: again\n");

    // A log that cannot be opened (a folder in its place) still counts and
    // shows the failure, so it is never silent.
    std::filesystem::remove(dir.path() / kExceptionsLogName);
    std::filesystem::create_directory(dir.path() / kExceptionsLogName);
    reportAssertion("unlogged");
    EXPECT_EQ(lastErrorText(), "unlogged");
    EXPECT_EQ(errorCount.load(), before + 4);
}

TEST(LastActivityTest, TextIsCutAt1023AndEmptyClears) {
    setLastErrorText(std::string(1023, 'a').c_str());
    EXPECT_EQ(lastErrorText(), std::string(1023, 'a'));
    setLastErrorText(std::string(2000, 'b').c_str());
    EXPECT_EQ(lastErrorText(), std::string(1023, 'b'));
    setLastErrorText("");
    EXPECT_EQ(lastErrorText(), "");
}

} // namespace
