// Allocation failures part way through the framework constructor, the chain's
// build and the bass-protection block's constructor: the failure reaches the
// caller and everything made before it is released again. The heap in use is
// compared before and after (the sanitizer build's leak check reports the same
// cases on its own).
#include "dsp/ImprovedLoudnessDistortionProtection.h"
#include "dsp/Loudness2.h"
#include "dsp/OutputFilter.h"
#include "dsp/SelfTest.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"
#include "platform/Semaphore.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <new>

namespace {

/// Bytes the allocator hands out at the moment (every arena and the mapped blocks).
long long heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks) + static_cast<long long>(m.hblkhd);
}

/// Runs `make` with the plain allocation of `size` bytes failing after `skip`
/// such allocations have passed; true when the failure came out as bad_alloc.
/// `grown` receives what the heap holds afterwards beyond what it held before.
template <typename F>
bool failsCleanly(F&& make, std::size_t size, int skip, long long& grown) {
    const long long before = heapInUse();
    bool thrown = false;
    testsupport::failPlainNewOfSize(size, skip);
    try {
        make();
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    testsupport::failPlainNewOfSize(0);
    grown = heapInUse() - before;
    return thrown;
}

// Far less than any buffer the failing constructors make before the failure.
constexpr long long kSlack = 16 * 1024;

class AllocationFailureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void TearDown() override {
        testsupport::failPlainNewOfSize(0);
        platform::failNextAllocations(0);
    }
};

TEST_F(AllocationFailureTest, TheFrameworkConstructorReleasesItsBuffersAndSemaphores) {
    // The first semaphore, one of the last thread slot's, and the self-test
    // settings made after all of them.
    const struct {
        std::size_t size;
        int skip;
    } cases[] = {{sizeof(platform::Semaphore), 0},
                 {sizeof(platform::Semaphore), 40},
                 {sizeof(SelfTestSettings), 0}};
    for (const auto& c : cases) {
        long long grown = 0;
        const bool thrown = failsCleanly(
            [] { Framework f(FrameworkConfig::mainFramework()); }, c.size, c.skip, grown);
        EXPECT_TRUE(thrown) << c.size << " after " << c.skip;
        EXPECT_LT(grown, kSlack) << c.size << " after " << c.skip;
    }
    // Built afterwards, a framework starts and stops as usual.
    Framework f(FrameworkConfig::mainFramework());
    EXPECT_TRUE(f.init());
    EXPECT_NE(f.selfTestSettings, nullptr);
    f.stop();
}

TEST_F(AllocationFailureTest, AChainWhoseBuildFailsReleasesItsSharedTables) {
    // The chain's filters take their settings records from the plain heap;
    // the first, the sixth and the eleventh of them fail, after the shared
    // tables (8.6 MB) and the first thread's state exist.
    for (const int skip : {0, 5, 10}) {
        auto settings = std::make_unique<chain::ChainSettings>();
        long long grown = 0;
        const bool thrown = failsCleanly(
            [&] {
                auto chain = std::make_unique<ProcessingChain>(chain::ChainLayout::main());
                try {
                    chain->build(nullptr, false, false, settings.get(), ChainTaps{});
                } catch (...) {
                    chain.reset(); // the owner releases a chain whose build failed
                    throw;
                }
            },
            sizeof(OutputFilterSettings), skip, grown);
        EXPECT_TRUE(thrown) << skip;
        EXPECT_LT(grown, kSlack) << skip;
    }
    // A chain built afterwards is complete.
    auto settings = std::make_unique<chain::ChainSettings>();
    ProcessingChain chain(chain::ChainLayout::main());
    chain.build(nullptr, false, false, settings.get(), ChainTaps{});
    EXPECT_NE(chain.highsSharedTables, nullptr);
    EXPECT_NE(chain.ildp, nullptr);
    chain.destroy();
    EXPECT_EQ(chain.highsSharedTables, nullptr);
}

TEST_F(AllocationFailureTest, TheBassProtectionConstructorReleasesTheFiltersMadeBeforeAFailure) {
    BassProtectionSettings settings;
    // The fourth filter's settings record fails: three filters exist by then.
    long long grown = 0;
    const bool thrown = failsCleanly(
        [&] { ImprovedLoudnessDistortionProtection block(&settings); },
        sizeof(OutputFilterSettings), 3, grown);
    EXPECT_TRUE(thrown);
    EXPECT_LT(grown, kSlack); // three filters hold about 130 kB

    // A failed aligned allocation of one filter leaves it absent: the block
    // is built, reports itself incomplete by passing frames through, and
    // releases the rest.
    const long long before = heapInUse();
    {
        platform::failNextAllocations(1);
        ImprovedLoudnessDistortionProtection block(&settings);
        platform::failNextAllocations(0);
        EXPECT_EQ(block.firstSplit, nullptr);
        EXPECT_NE(block.firstCleanup, nullptr);
        EXPECT_NE(block.secondLimiter, nullptr);
    }
    EXPECT_LT(heapInUse() - before, kSlack);
}

} // namespace
