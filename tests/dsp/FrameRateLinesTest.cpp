// Blocks that work on overlapping frames, fed as the chain feeds them: each
// frame of a continuous signal windowed by the framework's analysis window,
// the block's output weighted by its synthesis window and overlap-added. A
// steady tone whose gain has settled must come out without lines at the tone
// plus and minus the rate at which the frames advance: the frames' own gains
// have to agree where they overlap.
#include "Compressor2TestSupport.h"
#include "dsp/AgcMultiband.h"
#include "dsp/Clip.h"
#include "dsp/Compressor2.h"
#include "dsp/Emphasis.h"
#include "dsp/HelperJobs.h"
#include "dsp/VectorPaths.h"
#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kLength = 4096;
constexpr float kRate = 48000.0f;
constexpr int kMeasured = 1 << 15; // frames of the settled output measured

/// Runs `blocks` frames of a tone (same in both channels) through `process`,
/// which gets the windowed planar frame (two channels 4,224 floats apart) and
/// leaves its output there; returns channel 0 of the overlap-added output.
std::vector<float> overlapAdded(testsupport::ThreadFrame& t, int overlap, int blocks,
                                double frequency, float amplitude,
                                const std::function<void(float*)>& process,
                                float rate = kRate) {
    const int hop = kLength - overlap;
    const float* a = t.windows->analysis();
    const float* v = t.windows->synthesis();
    std::vector<float> out(static_cast<std::size_t>(blocks) * hop + kLength, 0.0f);
    std::vector<float> x(2 * kPlane);
    for (int b = 0; b < blocks; ++b) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kLength; ++i)
                x[ch * kPlane + i] =
                    a[i] * amplitude *
                    static_cast<float>(std::sin(2.0 * M_PI * frequency * (double(b) * hop + i) / rate));
        reset_ss(t.pool);
        process(x.data());
        for (int i = 0; i < kLength; ++i)
            out[static_cast<std::size_t>(b) * hop + i] += v[i] * x[i];
    }
    // Only what every frame that covers it has added.
    out.resize(static_cast<std::size_t>(blocks) * hop);
    return out;
}

/// The strongest line at the tone plus or minus one to three times the frame
/// rate in the last kMeasured frames, in dB re the tone.
double frameRateLines(const std::vector<float>& y, double frequency, int overlap,
                      float rate = kRate) {
    const double frameRate = rate / (kLength - overlap);
    return testsupport::strongestSideLine(y.data() + y.size() - kMeasured, kMeasured, frequency,
                                          frameRate, 3, rate);
}

struct ToneCase {
    double frequency;
    int overlap;
};

std::string caseName(const ToneCase& c) {
    return std::to_string(int(c.frequency)) + " Hz, overlap " + std::to_string(c.overlap);
}

const ToneCase kTones[] = {{100.0, 2048}, {1000.0, 2048}, {1000.0, 1024}, {6000.0, 2048}};

// The second-generation compressor compressing a steady tone 4:1, 12 dB
// above its threshold, with its peak and its RMS detector: the frames' gains
// meet where the frames overlap, so the settled output is the tone alone.
TEST(FrameRateLinesTest, TheSecondGenerationCompressorKeepsASteadyToneFreeOfFrameRateLines) {
    for (const ToneCase& tone : kTones) {
        for (int mode : {0, 5}) {
            SCOPED_TRACE(caseName(tone) + ", mode " + std::to_string(mode));
            testsupport::ThreadFrame t;
            t.useRealWindows(12, kLength, tone.overlap, kRate);
            CompressorCommonSettings controls;
            Compressor2Settings settings;
            settings.prepare(&controls, false, false, false, false);
            settings.setDefaults();
            settings.extraBandOn = false;
            settings.subBandSpread = 1.0f;
            settings.midSide = false;
            settings.useControlsLevel = false;
            controls.detectorLimit = 3e6f;
            compressor2test::plainCurve(settings, controls, 4.0f);
            controls.mode = mode;
            Compressor2 c(&settings, 0, 128);
            c.bypassGate = true;
            std::uint8_t toggle = 0;
            c.process(t.buffers, t.frame, std::vector<float>(2 * kPlane, 0.0f).data(), 2, &toggle);
            const float amplitude = 4.0f * c.threshold * std::sqrt(2.0f);
            const auto y = overlapAdded(t, tone.overlap, 90, tone.frequency, amplitude, [&](float* x) {
                c.process(t.buffers, t.frame, x, 2, &toggle);
            });
            // It does compress.
            const double gain =
                testsupport::toneAmplitude(y.data() + y.size() - kMeasured, kMeasured,
                                           tone.frequency, kRate) / amplitude;
            EXPECT_LT(gain, 0.5);
            const double lines = frameRateLines(y, tone.frequency, tone.overlap);
            std::printf("compressor, %s, mode %d: gain %.3f, frame-rate lines %.1f dB\n",
                        caseName(tone).c_str(), mode, gain, lines);
            EXPECT_LT(lines, -100.0);
        }
    }
}

// The AGC with one band riding a steady tone down to its target: its gain
// curve is the same in the overlapping parts of two frames.
TEST(FrameRateLinesTest, TheAgcKeepsASteadyToneFreeOfFrameRateLines) {
    for (const ToneCase& tone : kTones) {
        SCOPED_TRACE(caseName(tone));
        testsupport::ThreadFrame t;
        t.useRealWindows(12, kLength, tone.overlap, kRate);
        AgcLevelSettings levels;
        EmphasisSettings emphasis;
        AgcMultibandSettings settings;
        settings.levels = &levels;
        settings.emphasisSettings = &emphasis;
        levels.targetLevel = 3000.0f;
        // Rise and fall a hundredth of the factory speeds, as slow as a
        // broadcast chain's wideband AGC.
        settings.speedA[1] = 0.0000015f;
        settings.speedB[1] = 0.00015f;
        AgcMultiband agc(&settings); // one band, the block's own form
        std::vector<float> spectrum(4 * kLength + 16), filterWork(65536), in(2 * kLength),
            out(2 * kLength);
        const float amplitude = 20000.0f;
        const auto y = overlapAdded(t, tone.overlap, 400, tone.frequency, amplitude, [&](float* x) {
            for (int i = 0; i < kLength; ++i) {
                in[2 * i] = x[i];
                in[2 * i + 1] = x[kPlane + i];
            }
            agc.process(t.buffers, filterWork.data(), t.frame, spectrum.data(), in.data(), in.data(),
                        out.data(), nullptr);
            for (int i = 0; i < kLength; ++i) {
                x[i] = out[2 * i];
                x[kPlane + i] = out[2 * i + 1];
            }
        });
        const double gain = testsupport::toneAmplitude(y.data() + y.size() - kMeasured, kMeasured,
                                                       tone.frequency, kRate) / amplitude;
        EXPECT_LT(gain, 0.5);
        const double lines = frameRateLines(y, tone.frequency, tone.overlap);
        std::printf("AGC, %s: gain %.3f, frame-rate lines %.1f dB\n", caseName(tone).c_str(), gain,
                    lines);
        EXPECT_LT(lines, -100.0);
    }
}

// The clipping stage with a steady tone inside its levels: nothing is
// clipped, so the settled output is the tone alone. The bass tones lie on
// the ramps where the multiband pass splits off its upper bass (100 to
// 150 Hz) and moves the low mids into its mid band (370 to 530 Hz). A band
// split off a frame spreads beyond the frame's window, and a clamp of that
// band against the window cut it in every frame although the tone was well
// under the level (lines near -67 dB at 100 Hz, -70 dB with the longer hop,
// while it did; at 44.1 kHz, where the bins are narrower, -73 dB at 100 Hz
// and -110 dB at 60 Hz while the upper bass was clamped against the window
// at the frames' ends, where it is nearly 0; -97 and -88 dB with the longer
// hop, and -107 dB at 100 Hz at 44.1 kHz, while the upper bass was split
// off under the flatter split window). Both rates run; at 44.1 kHz
// the mid band's spectral ceiling still leaves -108 dB beside 450 Hz
// (-140 dB at 48 kHz). The four-lane paths the program runs give the plain
// paths' figures (-100 dB at 60 and 450 Hz and -110 dB at 1 kHz while their
// spectral limits divided by root estimates).
TEST(FrameRateLinesTest, TheClippingStageKeepsASteadyToneInsideItsLevelsFreeOfFrameRateLines) {
    struct Tone {
        float rate;
        ToneCase tone;
        double bound;
    };
    const Tone tones[] = {{48000.0f, {60.0, 2048}, -130.0},   {48000.0f, {100.0, 2048}, -130.0},
                          {48000.0f, {100.0, 1024}, -110.0},  {48000.0f, {450.0, 2048}, -135.0},
                          {48000.0f, {1000.0, 2048}, -135.0}, {44100.0f, {60.0, 2048}, -130.0},
                          {44100.0f, {100.0, 2048}, -130.0},  {44100.0f, {100.0, 1024}, -120.0},
                          {44100.0f, {450.0, 2048}, -104.0},  {44100.0f, {1000.0, 2048}, -135.0}};
    initialiseVectorPaths(true); // the four-lane paths the program runs
    for (const Tone& c : tones) {
        SCOPED_TRACE(caseName(c.tone) + " at " + std::to_string(int(c.rate)) + " Hz");
        testsupport::ThreadFrame t;
        t.useRealWindows(12, kLength, c.tone.overlap, c.rate);
        ClipSettings settings;
        settings.setDefaults();
        // The main chain's clipper (no composite stage), as the extra
        // loudness runs it.
        Clip clip(&settings, 42, false, false);
        clip.useHelperThreads = false;
        chain::HelperJobs jobs;
        std::vector<float> work(2 * kPlane), out(2 * kPlane);
        const float amplitude = 0.5f * 32768.0f; // -6 dBFS
        const auto y = overlapAdded(
            t, c.tone.overlap, 40, c.tone.frequency, amplitude,
            [&](float* x) {
                clip.process(t.buffers, jobs, t.frame, work.data(), x, x, out.data(), false, 2,
                             false, nullptr, false, false, 0);
                std::copy(out.begin(), out.end(), x);
            },
            c.rate);
        const double gain = testsupport::toneAmplitude(y.data() + y.size() - kMeasured, kMeasured,
                                                       c.tone.frequency, c.rate) /
                            amplitude;
        const double lines = frameRateLines(y, c.tone.frequency, c.tone.overlap, c.rate);
        std::printf("clipping stage at %d Hz, %s: gain %.3f, frame-rate lines %.1f dB\n",
                    int(c.rate), caseName(c.tone).c_str(), gain, lines);
        // The tone passes as it came.
        EXPECT_NEAR(gain, 1.0, 0.02);
        EXPECT_LT(lines, c.bound);
    }
}

} // namespace
