// The largest block the configuration can produce runs through the instance:
// the highest rate, the largest FFT order (a larger setting is taken as the
// largest), the reduced internal rate at its lowest (two thirds of the
// processing rate: 6,144-frame blocks) and an overlap near the whole frame,
// with the multiplex output, stereo, RDS and both SCA channels on. Every
// buffer is sized for it: the framework takes the descriptor, and the
// sanitizer build checks that no block overruns a buffer.
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"

#include "audio_io/InstanceIo.h"

#include "engine/BlockDescriptor.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(LargestBlockTest, TheLargestConfigurationRunsThroughBothChains) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    auto c = std::make_unique<Common>(nullptr, true, dir.path().string().c_str());
    c->fftOrderSetting = 13;
    c->overlapSetting = 1.9f;
    c->reducedInternalRate = true;
    // A 15 kHz output band (16 kHz bandwidth: the candidate starts at 2/3 x
    // 48 kHz): the FM output's low-pass, as every block start reports it, and
    // the same band for the first configuration, before any block.
    c->processingSettings->lowpass.cutoffA = 15000.0f;
    c->lowpassFrequency = 15000.0f;
    c->stagedSyncSwitch[InstanceIo::kFmOutputSwitch] = true;
    c->fmPathActive = true;
    // Without the forced composite, which would keep the internal rate to
    // the standard rates (38.4 kHz here, a shorter block).
    c->fmTransmitter.alwaysEncode = false;
    c->stereoEncoding = true;
    c->rdsEncoding = true;
    c->scaOn[0] = true;
    c->scaOn[1] = true;
    c->scaGeneration = true;
    c->pendingThreadCounts = (std::uint64_t{3} << 32) | 3u;
    c->secondChainOrder = 8;
    c->secondChainOverlapMode = 3;
    c->applyInstanceSettings();

    const float rate = 192000.0f;
    c->updateBlockConfiguration(rate);
    EXPECT_EQ(c->planOrder, kMaxFftOrder);
    EXPECT_EQ(c->plan.decimation, 4);
    EXPECT_EQ(c->plan.outputFactor, 4);
    EXPECT_EQ(c->plan.blockFrames, kMaxBlockFrames);
    EXPECT_FLOAT_EQ(c->plan.internalRate, 32000.0f);
    EXPECT_EQ(c->plan.frameOverlap, 3888);
    EXPECT_EQ(c->plan.overlapFrames, 5832);

    const int frames = 40000;
    std::vector<float> block(std::size_t(2) * frames);
    for (int i = 0; i < frames; ++i) {
        block[2 * i] = 9000.0f * std::sin(0.01f * i);
        block[2 * i + 1] = 9000.0f * std::sin(0.013f * i);
    }
    for (int chunk = 0; chunk < 8; ++chunk) {
        std::vector<float> work = block;
        c->processInterleaved(work.data(), true, frames, block.data(), rate);
        for (int i = 0; i < frames; ++i) {
            c->processSecondChainSample(i == 0, block[2 * i], 0.0f, rate, rate);
            c->processSecondChainSample(false, block[2 * i + 1], 0.0f, rate, rate);
        }
        for (float v : work)
            ASSERT_TRUE(std::isfinite(v));
    }
    const BlockDescriptor& d = c->mainFramework->pendingDescriptor;
    EXPECT_EQ(d.blockFrames, kMaxBlockFrames);
    EXPECT_EQ(d.inputBlockFrames, kMaxRateBlockFrames);
    EXPECT_TRUE(d.fitsBuffers());
    EXPECT_EQ(c->mainFramework->refusedDescriptors.load(), 0u);
    EXPECT_EQ(c->secondFramework->pendingDescriptor.inputBlockFrames, 1024);
    EXPECT_EQ(c->secondFramework->refusedDescriptors.load(), 0u);
    c->mainFramework->stop();
    c->secondFramework->stop();
    // The collect took the blocks back: the output ring holds every hop.
    EXPECT_GT(c->oldSamples->rings[12]->writeIndex, 8 * (kMaxBlockFrames - 5832));
    c.reset();
    platform::releaseFftSpecs();
}

} // namespace
