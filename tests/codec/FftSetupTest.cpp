// The codec's hold on the shared transforms and its processor record.
#include "codec/FftSetup.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks that codec holds on the shared FFT plans are counted beside the processing's own, that
// resampling by 2 and by 4 keeps a tone, and that the processor record follows the probe. The plan
// count is shared state, so the first test compares everything with the count it finds on entry.
// Holds are given back on leaving scope, while work buffers and the direct platform acquisition
// need an explicit call.
TEST(CodecFftSetup, CodecHoldsCountAndNeverReleaseThePlansOfTheProcessing) {
    const int base = platform::fftSpecsRefCount();
    // The processing holds the set (as the application thread does at start-up).
    ASSERT_TRUE(platform::initFftSpecs());
    {
        codec::FftSpecsHold codecStart;
        EXPECT_TRUE(codecStart.complete());
        EXPECT_EQ(platform::fftSpecsRefCount(), base + 2);
        codec::FftSpecsHold secondCodec;
        EXPECT_EQ(platform::fftSpecsRefCount(), base + 3);
    }
    // Both codecs stopped: the processing's plans are still there and work.
    EXPECT_EQ(platform::fftSpecsRefCount(), base + 1);
    EXPECT_TRUE(codec::fftSpecsAcquired());
    const platform::FftSpec* spec = codec::fftSpec(9);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec, platform::fftSpec(9));
    float* work = codec::allocFftWorkBuffer();
    ASSERT_NE(work, nullptr);
    // Order 9 means 512 samples; the in-place spectrum takes 257 complex bins, hence 514 floats.
    std::vector<float> data(514, 0.0f);
    data[3] = 1.0f;
    platform::fftForwardInPlace(spec, data.data(), work);
    platform::fftInverseInPlace(spec, data.data(), work);
    // The round trip returns 1 and not 512, so the inverse already divides by the length.
    EXPECT_NEAR(data[3], 1.0f, 1e-6f);
    codec::freeFftWorkBuffer(work);
    platform::releaseFftSpecs();
    EXPECT_EQ(platform::fftSpecsRefCount(), base);
    // Only when nobody held the plans on entry does the release above drop the last hold;
    // otherwise they rightly remain.
    if (base == 0) {
        EXPECT_FALSE(codec::fftSpecsAcquired());
        EXPECT_EQ(codec::fftSpec(9), nullptr);
    }
    EXPECT_EQ(codec::fftSpec(0), nullptr);
    EXPECT_EQ(codec::fftSpec(17), nullptr);
}

TEST(CodecFftSetup, ResampleUpAndDownKeepABandLimitedTone) {
    codec::FftSpecsHold hold;
    float* work = codec::allocFftWorkBuffer();
    ASSERT_NE(work, nullptr);
    constexpr int kOrder = 8, kN = 256;
    for (int factor : {2, 4}) {
        // Sized for the long transform plus its extra bin: 514 floats at factor 2, 1026 at factor
        // 4. Only the first 256 are filled before going up.
        std::vector<float> buffer(factor * kN + 2, 0.0f);
        for (int i = 0; i < kN; ++i)
            buffer[i] = static_cast<float>(std::sin(2 * M_PI * 5 * i / kN));
        ASSERT_TRUE(codec::fftResampleUp(buffer.data(), kOrder, factor, work));
        // The same tone at factor times the rate, scaled by 1 / factor (the
        // longer inverse divides by its own length).
        double worst = 0;
        for (int i = 0; i < factor * kN; ++i)
            worst = std::max(
                worst, std::fabs(buffer[i] - std::sin(2 * M_PI * 5 * i / (factor * kN)) / factor));
        EXPECT_LT(worst, 1e-5) << factor;

        // Back down: the low bins of the long transform, inverted at the short length.
        for (int i = 0; i < factor * kN; ++i)
            buffer[i] = static_cast<float>(std::sin(2 * M_PI * 5 * i / (factor * kN)));
        // The forward sum grows with the long length but the short inverse divides by 256 only, so
        // the tone comes back factor times as large.
        ASSERT_TRUE(codec::fftResampleDown(buffer.data(), kOrder, factor, false, work));
        worst = 0;
        for (int i = 0; i < kN; ++i)
            worst =
                std::max(worst, std::fabs(buffer[i] - factor * std::sin(2 * M_PI * 5 * i / kN)));
        EXPECT_LT(worst, 1e-4) << factor;
    }
    std::vector<float> buffer(3 * kN + 2);
    EXPECT_FALSE(codec::fftResampleUp(buffer.data(), kOrder, 3, work));
    // The refusal must come before any data is touched: this buffer holds 770 floats, far fewer
    // than the 65536 samples of order 16.
    EXPECT_FALSE(codec::fftResampleUp(buffer.data(), 16, 2, work)); // no order 17
    codec::freeFftWorkBuffer(work);
}

TEST(CodecCpuFeatures, RecordFollowsTheProbe) {
    platform::CpuInfo none;
    none.sse2 = false;
    none.logicalProcessors = 1;
    const codec::CpuFeatures plain = codec::cpuFeaturesFrom(none);
    EXPECT_EQ(plain.vectorLevel, 1);
    EXPECT_FALSE(plain.sse2Available);
    EXPECT_FALSE(plain.sse2InUse);
    EXPECT_FALSE(plain.avxAvailable);
    EXPECT_FALSE(plain.avxInUse);

    platform::CpuInfo sse2;
    sse2.sse2 = true;
    sse2.avx = true;
    EXPECT_EQ(codec::cpuFeaturesFrom(sse2).vectorLevel, 2);
    EXPECT_TRUE(codec::cpuFeaturesFrom(sse2).sse2InUse);
    EXPECT_FALSE(codec::cpuFeaturesFrom(sse2).avxAvailable); // the codec has no AVX path
    // Disallowing SSE2 clears its use even though the probe reports it.
    EXPECT_FALSE(codec::cpuFeaturesFrom(sse2, /*allowSse2=*/false).sse2InUse);

    codec::detectCpuFeatures();
    const codec::CpuFeatures& here = codec::cpuFeatures();
    EXPECT_EQ(here.sse2Available, platform::probeCpu().sse2);
    EXPECT_EQ(here.vectorLevel, here.sse2Available ? 2 : 1);
    EXPECT_GE(here.processorCount, 1);
    // Both presets fall back to 1 on a single processor.
    EXPECT_EQ(codec::threadPresetA(), here.processorCount > 1 ? 6 : 1);
    EXPECT_EQ(codec::threadPresetB(), here.processorCount > 1 ? 10 : 1);
}

} // namespace
