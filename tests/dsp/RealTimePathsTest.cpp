// The processing paths of the blocks allocate nothing: every buffer is made at
// construction or configuration, so a block may run on an audio thread from
// its very first call. Each case builds its block outside the counted scope
// and then runs several frames (or seconds of streamed samples) inside it,
// with real window tables and changing settings where a block redesigns.
#include "DspTestSupport.h"
#include "FrameTestSupport.h"

#include "dsp/BlackmanHarris.h"
#include "dsp/Calibrate.h"
#include "dsp/ChannelDelay.h"
#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/DeclipperWrapper.h"
#include "dsp/Difference.h"
#include "dsp/HelperJobs.h"
#include "dsp/Emphasis.h"
#include "dsp/Equalizer.h"
#include "dsp/FrameHelpers.h"
#include "dsp/HighsExciter.h"
#include "dsp/ImprovedLoudnessDistortionProtection.h"
#include "dsp/ImpulseFIR.h"
#include "dsp/LookaheadLimiter.h"
#include "dsp/LowpassStream.h"
#include "dsp/Metering.h"
#include "dsp/OutputFilter.h"
#include "dsp/OutputFilterIIR.h"
#include "dsp/PhaseEqualizer.h"
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "dsp/R128.h"
#include "dsp/Resample.h"
#include "dsp/Reverb.h"
#include "dsp/Rf.h"
#include "dsp/Stereo.h"
#include "dsp/StereoBoostWrapper.h"
#include "dsp/StereoDelay.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::allocationsIn;

// One frame is 2^12 = 4096 samples per channel, about 85 ms at the 48 kHz below. The stereo
// scratch buffers in the tests derive their sizes from kN.
constexpr int kOrder = 12, kN = 1 << kOrder, kOverlap = 1024;
constexpr float kRate = 48000.0f;

// SetUp fills planar with noise and keeps a copy in source. framesAllocate refills planar from
// source before each frame, so after it returns planar holds the result of the last frame alone.
// That is what makes EXPECT_NE(planar, source) useful: a block that skipped its work would leave
// the two equal, and its zero allocation count would prove nothing.
class RealTimePaths : public ::testing::Test {
protected:
    void SetUp() override {
        t.useRealWindows(kOrder, kN, kOverlap, kRate);
        dsptest::fillNoise(planar.data(), planar.size(), 7);
        for (float& x : planar) x *= 8000.0f;
        // Taken after the scaling, because the comparisons with planar and the refill of each
        // frame both need the exact signal that the blocks receive.
        source = planar;
    }
    /// Runs `frames` frames of `process(planar)` on fresh copies of the noise block.
    template <typename F>
    std::size_t framesAllocate(int frames, F&& process) {
        // The pool reset and the copy are counted along with the block, so they must not allocate
        // either. The copy writes into storage that planar already owns.
        return allocationsIn([&] {
            for (int k = 0; k < frames; ++k) {
                reset_ss(t.pool);
                // Without the refill, the second frame would process the output of the first, and
                // the signal would drift away from the one SetUp made.
                std::copy(source.begin(), source.end(), planar.begin());
                process(planar.data());
            }
        });
    }

    frametest::ThreadFrame t;
    std::vector<float> planar = std::vector<float>(2 * Audio::kPlaneFloats);
    // Blocks work on planar and leave this alone. RestorationBlocks clips it in place, which
    // affects no other test, since GoogleTest builds a new fixture for each one.
    std::vector<float> source;
    // Handed by address to many of the blocks, and not reset between frames or between the blocks
    // of one test, so a block starts with whatever value the one before it left.
    std::uint8_t toggle = 0;
    std::vector<float> side = std::vector<float>(Audio::kPlaneFloats); ///< the L−R step's buffer
};

// The counter itself: it must see both kinds of allocation, or every case
// below would pass without checking anything.
TEST(AllocationCounter, SeesOperatorNewAndAlignedAllocations) {
    // The first three cases all free what they allocate and still expect 1, so a release must not
    // add to the count.
    EXPECT_EQ(allocationsIn([] { std::vector<int> v(10); }), 1u);
    EXPECT_EQ(allocationsIn([] { platform::alignedFree(platform::alignedAlloc(64)); }), 1u);
    // Expecting exactly 1 also pins down that constructing a Difference makes no allocation beyond
    // the object itself.
    EXPECT_EQ(allocationsIn([] { delete new Difference; }), 1u);
    // An empty scope must give 0. Otherwise the counting itself would add to the figures and the
    // zero checks below could not hold.
    EXPECT_EQ(allocationsIn([] {}), 0u);
}

TEST_F(RealTimePaths, FiltersAndEqualisers) {
    auto lowPass = std::make_unique<OutputFilter>(kOrder, 0, 0, false);
    lowPass->setFftOrder(kOrder);
    lowPass->sampleRate = kRate;
    lowPass->settings->highPassOn = 1;
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  lowPass->settings->cutoffHz = 15000.0f + 500.0f * (x[0] > 0);
                  lowPass->processChannels(t.buffers, x, 2, &toggle);
              }),
              0u);
    EXPECT_NE(planar, source);

    // On demand: the single-transform and general paths, and the length changes.
    auto onDemand = std::make_unique<OutputFilter>(0, 0, 0, true);
    onDemand->setFftOrder(kOrder);
    onDemand->sampleRate = kRate;
    auto lengths = std::make_unique<OutputFilter>(-14, 1, 2, false);
    // The frame buffers hold 2 * 4096 interleaved floats plus 8. The longer one holds 4 * 4096 =
    // 16,384 plus 8, enough for one channel at order 14.
    std::vector<float> frame(2 * kN + 8), second(2 * kN + 8), third(2 * kN + 8),
        filtered(2 * kN + 8), spectrum(2 * kN + 8), longer(4 * kN + 8);
    EXPECT_EQ(framesAllocate(2, [&](float* x) {
                  planarToInterleavedStereo(x, frame.data(), 2, kN);
                  // Null is passed where the next call gives second and third, so this call cannot
                  // write to either of them.
                  onDemand->process(t.buffers, filtered.data(), spectrum.data(), frame.data(),
                                    nullptr, nullptr, kN, 2, 1, 1);
                  onDemand->process(t.buffers, filtered.data(), spectrum.data(), frame.data(),
                                    second.data(), third.data(), kN, 7, 2, 3);
                  // Going from order 12 to 14 turns 4096 points into 16,384, four times as many
                  // over the same time. The next call is therefore given 4 * kRate, 192 kHz, as
                  // the rate.
                  lengths->upsampleByFft(t.buffers, x, kOrder, longer.data(), kOrder + 2, 1);
                  lengths->upsampleByFftWithCutoff(t.buffers, longer.data(), kOrder + 2, x, kOrder,
                                                   true, 0, 15000.0f, 4 * kRate);
              }),
              0u);
    // The buffer starts as zeros and is handed to the second process call alone, so a nonzero
    // value shows that the general path ran inside the counted scope.
    EXPECT_NE(second, std::vector<float>(second.size(), 0.0f));

    const std::int32_t iirOrder = 8;
    auto highPass = std::make_unique<OutputFilterIIR>(&iirOrder);
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  highPass->cornerHz = x[1] > 0 ? 80.0f : 120.0f;
                  highPass->process(t.frame, x, 2, &toggle);
              }),
              0u);
    EXPECT_NE(planar, source);

    // The equaliser gets the address of this struct and the test goes on changing it between
    // frames. It is declared before the equaliser so that it is destroyed after it; the other
    // settings objects in these tests follow the same order.
    EqualizerSettings eqSettings;
    eqSettings.bands.curveEnabled = 1;
    auto equalizer = std::make_unique<Equalizer>(&eqSettings, 0, false);
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  eqSettings.bands.bandGains[3] += 1.0f; // redesign every frame
                  equalizer->process(t.buffers, t.frame, x, 2, &toggle);
              }),
              0u);
    EXPECT_NE(planar, source);
    // More than one design shows that the changed gain took effect, so the zero above covers
    // redesigning and not just filtering with a fixed curve.
    EXPECT_GT(equalizer->designCount, 1);

    EmphasisSettings emphasisSettings;
    auto deEmphasis = std::make_unique<Emphasis<false, false>>(&emphasisSettings);
    auto preEmphasis = std::make_unique<Emphasis<true, true>>(&emphasisSettings);
    preEmphasis->filterResponse = 1;
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  // Whatever the starting type, the first frame already changes it: 0 becomes 1
                  // and anything else becomes 0. Both blocks read the same settings, so within a
                  // frame they see the same type, and the second works on the output of the first.
                  emphasisSettings.type = emphasisSettings.type == 0 ? 1 : 0;
                  preEmphasis->processPlanar(t.buffers, t.frame, x, 2, nullptr, &toggle, nullptr);
                  deEmphasis->processPlanar(t.buffers, t.frame, x, 2, nullptr, &toggle, nullptr);
              }),
              0u);

    auto exciterSettings = std::make_unique<HighsExciterSettings>();
    exciterSettings->effectStrength = 1.0f;
    exciterSettings->oversample = 2;
    auto exciter = std::make_unique<HighsExciter>(exciterSettings.get());
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  exciter->process(t.buffers, t.frame, x, 2, &toggle);
              }),
              0u);
    EXPECT_NE(planar, source);
}

TEST_F(RealTimePaths, ConvolutionReverbAndBassProtection) {
    auto fir = std::make_unique<ImpulseFIR<14>>();
    // The 400 values fall from 1 through 1/2 and 1/3 down to 1/400. The last index written is 399,
    // the sum of the two tap counts set below.
    for (int i = 0; i < 400; ++i) fir->kernel[i] = 1.0f / (1 + i);
    fir->headTaps = 100;
    fir->tailTaps = 299;
    // Both passes use the same filter object, so the second starts with the state the first left
    // behind. The message converts the flag to int because a std::uint8_t would be printed as a
    // character.
    for (std::uint8_t direct : {0, 1}) {
        EXPECT_EQ(framesAllocate(3, [&](float* x) {
                      fir->process(t.buffers, t.frame, x, 2, &toggle, direct, 1.0f);
                  }),
                  0u)
            << "direct form " << int(direct);
        EXPECT_NE(planar, source);
    }

    StereoReverbSettings reverbSettings;
    ReverbEqualizerSettings reverbEq;
    reverbEq.enabled = 1;
    auto reverb = std::make_unique<Reverb>(&reverbSettings, &reverbEq, false);
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  reverb->process(t.buffers, t.frame, x, 2, &toggle, false);
              }),
              0u);
    // The reverb is run nowhere but in the counted frames, so a count above 1 shows that its work
    // was really done there and not merely queued.
    EXPECT_GT(reverb->cubesDone(), 1);

    BassProtectionSettings bass;
    bass.enabled = 1;
    bass.twoSteps = 1;
    bass.bassBoost = 50.0f;
    auto protection = std::make_unique<ImprovedLoudnessDistortionProtection>(&bass);
    std::vector<float> interleaved(2 * kN + 8), filtered(2 * kN + 8), spectrum(2 * kN + 8),
        out(2 * kN + 8);
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  planarToInterleavedStereo(x, interleaved.data(), 2, kN);
                  protection->process(t.buffers, filtered.data(), t.frame, spectrum.data(),
                                      interleaved.data(), out.data());
              }),
              0u);
    // This block writes to a buffer of its own and planar is just the source of the interleaving,
    // so the proof of work is that out no longer holds its initial zeros.
    EXPECT_NE(out, std::vector<float>(out.size(), 0.0f));
}

TEST_F(RealTimePaths, StereoAndPhaseBlocks) {
    // Each block's first calls design its tables or taps: inside the scope too.
    PhaseRotationSettings rotationSettings;
    auto rotation = std::make_unique<PhaseRotation>(&rotationSettings);
    PhaseRotationIirSettings iirSettings;
    auto iir = std::make_unique<PhaseRotationIIR>(&iirSettings);
    // The rate and the geometry are set before updateCoefficients, and the rotation is complete
    // before the IIR block receives it. The look-back grows after the call, so the three frames
    // run with the default, the default + 10 and the default + 20.
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  rotation->sampleRate = kRate;
                  rotation->setFftGeometry(kOrder);
                  rotation->updateCoefficients();
                  iir->process(t.buffers, t.frame, x, 2, *rotation, &toggle);
                  iirSettings.lookBack += 10; // a redesign every call
              }),
              0u);
    EXPECT_NE(planar, source);

    StereoSettings image;
    // The reset comes first so that it cannot overwrite the switches and amounts set after it.
    image.reset(0);
    image.imageOn = 1;
    image.widthAmount = 1.5f;
    image.azimuthOn = 1;
    image.inversionFix = 1;
    auto stereo = std::make_unique<Stereo>(&image);
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  stereo->process(t.buffers, nullptr, t.frame, x, 1, &toggle, 1);
                  stereo->adjustSide(t.buffers, side.data(), t.frame, x, 0.25f, 1.2f);
              }),
              0u);
    EXPECT_NE(planar, source);

    // The enhancer with its reverb protection, a band widening and the
    // protection switched each frame.
    std::uint8_t protection = 1;
    auto boost = std::make_unique<StereoBoostWrapper>(&protection);
    StereoBoostSettings boostValues;
    boostValues.bands[2][StereoBoostSettings::kMaximumVolume] = 300.0f;
    boostValues.bands[2][StereoBoostSettings::kDecaySpeed] = 0.01f;
    std::vector<float> work(2 * 4096);
    EXPECT_EQ(framesAllocate(4, [&](float* x) {
                  boost->process(t.buffers, work.data(), t.frame, x, boostValues);
                  // The wrapper was given the address of this flag. Starting from 1, the four
                  // frames run with 1, 0, 1, 0, so both states and the changes between them are
                  // counted.
                  protection ^= 1;
              }),
              0u);
    EXPECT_NE(planar, source);

    StereoDelaySettings delaySettings;
    auto delay = std::make_unique<StereoDelay>(&delaySettings);
    EXPECT_EQ(framesAllocate(3, [&](float* x) { delay->process(t.buffers, t.frame, x); }), 0u);

    PhaseEqualizerSettings peSettings;
    peSettings.curve.curveEnabled = 1;
    peSettings.curve.bandGains[0] = 1.0f;
    peSettings.curve.bandFrequencies[0] = 1000.0f;
    auto pe = std::make_unique<PhaseEqualizer>(&peSettings);
    EXPECT_EQ(framesAllocate(3, [&](float* x) { pe->process(t.buffers, t.frame, x, &toggle, 2); }),
              0u);
    EXPECT_NE(planar, source);
}

TEST_F(RealTimePaths, RestorationBlocks) {
    chain::HelperJobs jobs;
    DeclipSettings declipSettings;
    declipSettings.minPeakIncrease = 0.0f; // every reconstruction is taken
    auto declip = std::make_unique<Declip<1>>(&declipSettings);
    auto declipper = std::make_unique<DeclipperWrapper<1>>();
    // Clipping makes flat tops for the declipper to rebuild: 7500 becomes 6000, while -5000 stays.
    // It has to happen to source and before the first counted run, because frames are copied from
    // there. The later blocks of this test get the clipped signal too, and their comparisons are
    // made against it.
    for (float& x : source)
        x = std::clamp(x, -6000.0f, 6000.0f);
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  declipper->process(t.buffers, jobs, t.frame, nullptr, x, *declip, 2);
              }),
              0u);
    // Shows that a reconstruction was accepted, so the zero count includes the path that writes
    // one back and not just the search for clipped stretches.
    EXPECT_EQ(declip->accepted[0], 1);
    EXPECT_NE(planar, source);

    DequantizerSettings dequantizerSettings;
    auto dequantizer = std::make_unique<Declip<2>>(&dequantizerSettings);
    auto dequantizerWrapper = std::make_unique<DeclipperWrapper<2>>();
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  dequantizerWrapper->process(t.buffers, jobs, t.frame, nullptr, x, *dequantizer,
                                              2);
              }),
              0u);
    EXPECT_NE(planar, source);

    DeLossifierSettings deLossifierSettings;
    auto deLossifier = std::make_unique<DeLossifier>(&deLossifierSettings);
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  deLossifier->process(t.buffers, t.frame, x, 2, &toggle, false);
              }),
              0u);
    EXPECT_NE(planar, source);

    DeReverbSettings deReverbSettings;
    auto deReverb = std::make_unique<DeReverb>(&deReverbSettings);
    std::vector<float> spectrum(1024);
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  deReverb->process(t.buffers, t.frame, spectrum.data(), x, 2, &toggle, nullptr);
              }),
              0u);
    EXPECT_NE(planar, source);
}

TEST_F(RealTimePaths, SmallBlocks) {
    auto difference = std::make_unique<Difference>();
    difference->scratchPool = t.pool;
    difference->frameCount = kN;
    difference->channels = 2;
    EXPECT_EQ(framesAllocate(3, [&](float* x) {
                  // Both calls fall within one frame, after the pool reset, so nothing captured
                  // has to outlive a reset of the pool that the block was given.
                  difference->captureInput(x, true);
                  difference->outputDifference(x, 0.5f);
              }),
              0u);

    ChannelDelaySettings delaySettings;
    delaySettings.enabled = 1;
    delaySettings.leftDelay = 0.01f;
    auto delay = std::make_unique<ChannelDelay>(&delaySettings);
    EXPECT_EQ(framesAllocate(3, [&](float* x) { delay->process(t.frame, x); }), 0u);
    EXPECT_NE(planar, source);

    auto metering = std::make_unique<Metering>();
    metering->meterRate.store(kRate);
    TestToneSettings tone;
    tone.toneType = kToneSweep30To60k;
    auto calibrate = std::make_unique<Calibrate>();
    // Streams 96,000 samples, two seconds at 48 kHz, from the tone generator straight into the
    // meter. There are no planar frames here, so the counter is used directly instead of
    // framesAllocate.
    EXPECT_EQ(allocationsIn([&] {
                  for (int i = 0; i < 96000; ++i) metering->addSample(calibrate->nextSample(kRate, tone));
              }),
              0u);
    // A level above zero checks both ends at once: the generator produced a tone and the meter
    // took it in.
    EXPECT_GT(metering->level(), 0.0f);

    LookaheadLimiterState limiter;
    limiter.setLookahead(2048, 512);
    float gain = 1.0f;
    EXPECT_EQ(allocationsIn([&] {
                  // The gain belongs to the caller and carries over from one sample to the next.
                  // The input is still the original noise, since the blocks before worked on
                  // copies; its two planes run through as one long stream.
                  for (float x : source) lookaheadLimitSample(limiter, &gain, x * 8.0f);
              }),
              0u);
}

TEST_F(RealTimePaths, StreamingFiltersAndMeters) {
    // The output stage's narrow filter, streamed one float at a time.
    auto streamed = std::make_unique<OutputFilter>(14, 0, 0, false);
    streamed->setFftOrder(14);
    streamed->sampleRate = kRate;
    streamed->bindFftBuffers(t.buffers);
    // This filter and the one above are given the same FFT buffers and take turns sample by
    // sample, so whatever either needs to keep between calls has to live outside those buffers.
    auto band = std::make_unique<LowpassStream>(t.buffers.data, t.buffers.work);
    band->upperHz = 15000.0f;
    band->streamRate = kRate;
    EXPECT_EQ(allocationsIn([&] {
                  // At order 14 a block is 16,384 samples, which fits five times into these
                  // 96,000. A shorter run might end before the work that happens once per block
                  // was reached.
                  for (int i = 0; i < 2 * 48000; ++i) {
                      streamed->streamSample(source[i % source.size()]);
                      band->process(source[i % source.size()]);
                  }
              }),
              0u);

    auto meter = std::make_unique<R128<true>>();
    std::vector<float> collected(2 * R128<true>::kPlaneFloats);
    dsptest::fillNoise(collected.data(), collected.size(), 3);
    EXPECT_EQ(allocationsIn([&] {
                  // One meter goes through all three rates without being rebuilt, so the switches
                  // are counted as well. Even at 96 kHz, where half the samples are dropped, 20
                  // blocks leave 40,960 samples, about 0.85 s and well past the first 400 ms
                  // evaluation.
                  for (int rate : {48000, 44100, 96000})
                      for (int k = 0; k < 20; ++k) meter->process(rate, 2, 4096, collected.data());
                  for (int i = 0; i < 20000; ++i) meter->pollIntegrated();
              }),
              0u);

    auto analyser = std::make_unique<BlackmanHarris>();
    std::vector<float> frame(2 * 4096);
    EXPECT_EQ(allocationsIn([&] {
                  // The length first grows and then shrinks, so a buffer sized on first use would
                  // show up at 4096. The input is copied again for each length because the
                  // analyser gets a writable pointer to it.
                  for (int n : {1024, 4096, 2048}) {
                      std::copy(source.begin(), source.begin() + 2 * n, frame.begin());
                      analyser->computeSpectrum(frame.data(), n, true);
                  }
              }),
              0u);

    dsptest::AlignedFloats second(platform::fftWorkSize());
    auto rf = std::make_unique<Rf>(t.buffers.data, t.buffers.work, second.p);
    rf->sampleRate = 192000.0f;
    EXPECT_EQ(allocationsIn([&] {
                  for (int i = 0; i < 40000; ++i) rf->pushSample(source[i % source.size()]);
              }),
              0u);
    // The samples are pushed one at a time and an analysis happens only at times, so this confirms
    // that at least one fell inside the counted run.
    EXPECT_GT(rf->analysisCount(), 0);

    auto resampler = std::make_unique<Resample<2>>();
    // The test owns this table and the resampler merely points to it. It is set before configure
    // and must stay alive until the last push and pull are done.
    float* table = Resample<2>::allocateTable();
    resampler->filterTable = table;
    resampler->configure(32, true, 44100.0f, 48000.0f);
    EXPECT_EQ(allocationsIn([&] {
                  for (int i = 0; i < 20000; ++i) {
                      resampler->push({source[i % source.size()], 0.0f});
                      while (resampler->canPull()) resampler->pull();
                  }
              }),
              0u);
    // The checks above are EXPECTs, which let the test continue after a failure, so the table is
    // released in that case too.
    Resample<2>::freeTable(table);
}

} // namespace
