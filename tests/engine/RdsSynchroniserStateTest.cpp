// The RDS synchroniser's tracking state: the running sums at the first call
// and after a change of the window, the free-running clock without a lock,
// and the data scaling of a silent input.
#include "engine/RdsSynchroniser.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Records : RdsSyncSink {
    void appendSyncRecord(const RdsSyncRecord& r) override { records.push_back(r); }
    std::vector<RdsSyncRecord> records;
};

class RdsSynchroniserStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    std::unique_ptr<RdsSynchroniser> sync = std::make_unique<RdsSynchroniser>();
    Records out;
};

TEST_F(RdsSynchroniserStateTest, TheSumsStartFromTheRingsAndFollowAChangedWindow) {
    ASSERT_EQ(sync->sampleCounter, 0);
    const float silence[1] = {0.0f};
    sync->process(silence, 1, 1, 192000.0f, 4096, 4096, nullptr);
    const int N = sync->windowLength;
    ASSERT_GT(N, 1);
    EXPECT_LE(N, RdsSynchroniser::kRing);
    // Recomputed from the initial rings (1,024 in phase, 0 in quadrature),
    // then one entry replaced by the (silent) correlation of the sample.
    EXPECT_NEAR(sync->inPhaseSum, 1024.0f * static_cast<float>(N - 1), 1.0f);
    EXPECT_NEAR(sync->quadratureSum, 0.0f, 1.0f);

    // Half the rate: a shorter window over the same rings, not cleared.
    sync->inPhaseRing[0] = 5.0f;
    sync->process(silence, 1, 1, 96000.0f, 4096, 4096, nullptr);
    const int M = sync->windowLength;
    EXPECT_LT(M, N);
    EXPECT_EQ(sync->sampleCounter, 1);
    float expected = 0.0f;
    for (int i = 0; i < M; ++i)
        expected += sync->inPhaseRing[i];
    EXPECT_NEAR(sync->inPhaseSum, expected, 1.0f);
    EXPECT_EQ(sync->inPhaseRing[M + 2], 1024.0f); // entries beyond the window stay
}

TEST_F(RdsSynchroniserStateTest, WithoutALockTheClockRunsFreeAndTheDataIsZero) {
    std::vector<float> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 5000.0f * std::sin(0.37f * static_cast<float>(i)); // no RDS in it
    sync->lockRatio = 0.9f;
    sync->process(x.data(), static_cast<int>(x.size()), 1, 192000.0f, 4096, 4096, &out);
    EXPECT_GE(sync->lockRatio, 0.6f);
    ASSERT_EQ(out.records.size(), x.size());
    const float nominal = 8.0f * 2375.0f / 192000.0f;
    for (std::size_t i = 1000; i < out.records.size(); i += 613) {
        EXPECT_EQ(out.records[i].data, 0.0f) << i;
        const float step = out.records[i].pilotPhase - out.records[i - 1].pilotPhase;
        EXPECT_NEAR(std::fmod(step + 8.0f, 8.0f), nominal, 1e-4f) << i;
    }
}

TEST_F(RdsSynchroniserStateTest, ASilentInputGivesDataNearZero) {
    std::vector<float> x(20000, 0.0f);
    sync->process(x.data(), static_cast<int>(x.size()), 1, 192000.0f, 4096, 4096, &out);
    EXPECT_GE(sync->peak, 0.0f);
    for (const RdsSyncRecord& r : out.records)
        ASSERT_LT(std::fabs(r.data), 1e-3f);
}

} // namespace
