// Streaming band filter: delay, pass-band gain, stop band and corner bins.
#include "DspTestSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/LowpassStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Runs sines and an offset ripple through LowpassStream one sample at a time and measures what
// comes out once the start-up has passed. The fixture allocates the transform buffers and hands
// them to the filter; the tests then set the rate, and where needed the corners, before the first
// sample. The filter keeps its state between calls of run, so a second call would continue the
// same stream.
class LowpassStreamTest : public dsptest::FftSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        filter.reset(new LowpassStream(buffers.data, buffers.work));
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        // The filter was built on pointers from buffers, so it goes before they are released.
        filter.reset();
        buffers.release();
    }
    std::vector<float> run(const std::vector<float>& in) {
        std::vector<float> out;
        for (float x : in) out.push_back(filter->process(x));
        return out;
    }
    static std::vector<float> sine(double freq, double rate, int count, double amp = 1000.0) {
        std::vector<float> v(count);
        for (int i = 0; i < count; ++i) v[i] = float(amp * std::sin(2 * M_PI * freq * i / rate));
        return v;
    }
    FftBuffers buffers;
    std::unique_ptr<LowpassStream> filter;
};

TEST_F(LowpassStreamTest, PassBandSineComesOutWithGainOneAndDelay8192) {
    filter->streamRate = 48000.0f;
    filter->upperHz = 4750.0f;
    const auto in = sine(1000.0, 48000.0, 40000);
    const auto out = run(in);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // By sample 24576, three times 8192, the start-up has passed and the output can be compared
    // with the input at the plain delay.
    for (int i = 3 * 8192; i < int(in.size()); ++i)
        ASSERT_NEAR(out[i], in[i - LowpassStream::kDelay], 0.05) << i;
}

TEST_F(LowpassStreamTest, StopBandAndBandPass) {
    struct Case {
        float lower, upper, freq;
        bool passes;
    } cases[] = {
        {0.0f, 4750.0f, 9000.0f, false},
        {2175.0f, 2575.0f, 2375.0f, true},
        {2175.0f, 2575.0f, 1000.0f, false},
        {2175.0f, 2575.0f, 4000.0f, false},
        {3000.0f, 2000.0f, 2500.0f, false}, // upper below lower: everything zeroed
    };
    for (const Case& c : cases) {
        SetUp();
        filter->streamRate = 48000.0f;
        filter->lowerHz = c.lower;
        filter->upperHz = c.upper;
        // A frequency on a bin centre, so the brick wall leaves no leakage.
        const double freq = std::round(c.freq * 8192.0 / 48000.0) * 48000.0 / 8192.0;
        // Bins lie 48000 / 8192 = 5.86 Hz apart: 2375 Hz falls at 405.33 and is moved to bin 405,
        // about 2373 Hz, still inside its band.
        const auto out = run(sine(freq, 48000.0, 40000));
        double peak = 0;
        for (int i = 3 * 8192; i < 40000; ++i) peak = std::max(peak, std::fabs(double(out[i])));
        if (c.passes)
            EXPECT_NEAR(peak, 1000.0, 1.0) << c.freq;
        else
            EXPECT_LT(peak, 1.0) << c.freq << " " << c.lower << "-" << c.upper;
        TearDown();
    }
}

TEST_F(LowpassStreamTest, InitialCornersPassOnlyTheAverage) {
    filter->streamRate = 48000.0f; // corners 0 and 0: only bin 0 remains
    std::vector<float> in(30000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 500.0f + 300.0f * float(std::sin(0.3 * i));
    const auto out = run(in);
    // The 0.3 rad/sample ripple is gone: what remains moves slowly and stays
    // positive (the windowed frames' averages, cross-faded).
    for (int i = 3 * 8192; i + 1 < 30000; ++i) {
        ASSERT_GT(out[i], 250.0f) << i;
        // The ripple itself, with amplitude 300, would move by up to about 90 from one sample to
        // the next, so this bound shows that it is gone.
        ASSERT_LT(std::fabs(out[i + 1] - out[i]), 0.5f) << i;
    }
}

} // namespace
