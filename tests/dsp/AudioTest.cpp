// Block base: defaults, FFT-area binding, frame geometry and the streaming step.
#include "DspTestSupport.h"
#include "dsp/Audio.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dsptest::AlignedFloats;

// A streaming block with the buffers the base expects a derived class to own.
struct StreamingBlock : Audio {
    StreamingBlock()
        : acc(2 * 8192), ring(2 * 8192), spectrum(4 * 8192) {
        accumulation = acc.p;
        outputRing = ring.p;
        spectrumArea = spectrum.p;
        for (int i = 0; i < ringLength; ++i) ring[i] = 7.0f; // stale contents
        for (int i = 0; i < 4 * 8192; ++i) spectrum[i] = 3.0f;
    }
    AlignedFloats acc, ring, spectrum;
};

TEST(AudioTest, BaseDefaultsDescribeOrder13) {
    StreamingBlock b;
    EXPECT_EQ(b.fftOrder, 13);
    EXPECT_EQ(b.fftSize, 8192);
    EXPECT_EQ(b.overlap, 1024);
    EXPECT_EQ(b.fftMask, 8191);
    EXPECT_EQ(b.halfSize, 4096);
    EXPECT_EQ(b.halfMask, 4095);
    EXPECT_EQ(b.accumulationLength, 14336);
    EXPECT_EQ(b.ringLength, 14338);
    EXPECT_EQ(b.ringRead, 14337);
    EXPECT_EQ(b.readStep, 0);
    EXPECT_EQ(b.streamLatency, 14272);
    EXPECT_EQ(b.primingOffset, 12288);
    auto* heap = new StreamingBlock;
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(static_cast<Audio*>(heap)) % 64, 0u);
    delete static_cast<Audio*>(heap);
}

TEST(AudioTest, ResetClearsStreamingFlagsButKeepsRingState) {
    StreamingBlock b;
    b.primed = 1;
    b.shortHopCount = 3;
    b.shortHopMargin = 8;
    b.frameRingPos = 5;
    b.ringRead = 17;
    b.readStep = 1;
    b.reset();
    EXPECT_EQ(b.primed, 0);
    EXPECT_EQ(b.shortHopCount, 0);
    EXPECT_EQ(b.shortHopMargin, 0);
    EXPECT_EQ(b.frameRingPos, 0);
    EXPECT_EQ(b.ringRead, 17);
    EXPECT_EQ(b.readStep, 1);
    EXPECT_EQ(b.fftSize, 8192);
}

TEST(AudioTest, BindFftBuffersSplitsTheAreaOrClearsItForNullData) {
    FftBuffers buffers;
    ASSERT_TRUE(buffers.allocate());
    StreamingBlock b;
    b.bindFftBuffers(buffers);
    EXPECT_EQ(b.fftStereo, buffers.data);
    EXPECT_EQ(b.fftChannel[0], buffers.data + 132096);
    EXPECT_EQ(b.fftChannel[1], buffers.data + 197648);
    EXPECT_EQ(b.fftWork, buffers.work);

    FftBuffers noData;
    noData.work = buffers.work;
    b.bindFftBuffers(noData);
    EXPECT_EQ(b.fftStereo, nullptr);
    EXPECT_EQ(b.fftChannel[0], nullptr);
    EXPECT_EQ(b.fftChannel[1], nullptr);
    EXPECT_EQ(b.fftWork, buffers.work);
    buffers.release();
}

TEST(AudioTest, FrameGeometryTakesOrderAndRateOnly) {
    StreamingBlock b;
    OverlapFrame frame;
    frame.order = 10;
    frame.sampleRate = 48000.0f;
    frame.length = 1024;
    frame.overlap = 256;
    b.setFrameGeometry(frame);
    EXPECT_EQ(b.fftOrder, 10);
    EXPECT_EQ(b.fftSize, 1024);
    EXPECT_EQ(b.fftMask, 1023);
    EXPECT_EQ(b.halfSize, 512);
    EXPECT_EQ(b.halfMask, 511);
    EXPECT_FLOAT_EQ(b.sampleRate, 48000.0f);
    EXPECT_EQ(b.overlap, 1024);
    EXPECT_EQ(b.accumulationLength, 14336);
    EXPECT_EQ(b.ringLength, 14338);

    frame.order = -1; // an unconfigured frame leaves the geometry alone
    b.setFrameGeometry(frame);
    EXPECT_EQ(b.fftSize, 1024);
}

TEST(AudioTest, DefaultCallbackWithZeroWindowChangesNothing) {
    StreamingBlock b;
    b.accumulationLength = 0;
    b.onAnalysisWindowFull();
    EXPECT_EQ(b.ringWrite, 0);
    EXPECT_EQ(b.ring[0], 7.0f);
}

// Default pass-through: the first window is processed as silence, after which
// the input comes out delayed by one window (14,336 floats).
TEST(AudioTest, StreamingWithDefaultCallbackDelaysByOneWindow) {
    StreamingBlock b;
    const int window = b.accumulationLength;
    std::vector<float> out;
    for (int i = 0; i < 3 * window + 10; ++i) out.push_back(b.streamSample(float(i + 1)));

    for (int i = 0; i < window - 1; ++i) ASSERT_EQ(out[i], 7.0f) << i; // ring[14337], stale
    EXPECT_EQ(b.buffersCleared, 1);
    EXPECT_EQ(out[window - 1], 0.0f); // ring[14337], cleared on this call
    for (int i = window; i < 2 * window; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (int i = 2 * window; i < int(out.size()); ++i) ASSERT_EQ(out[i], float(i - window + 1)) << i;
    EXPECT_EQ(b.spectrum[0], 0.0f);
    EXPECT_EQ(b.spectrum[4 * 8192 - 1], 0.0f);
    EXPECT_EQ(b.readStep, 1);
}

// The priming variant fills the ring straight from the accumulation (at the
// priming offset) during the first window instead of outputting silence.
TEST(AudioTest, PrimingVariantCopiesTheFirstWindowThroughTheOffset) {
    StreamingBlock b;
    const int window = b.accumulationLength;
    const int offset = b.primingOffset;
    std::vector<float> out;
    for (int i = 0; i < window; ++i) out.push_back(b.streamSamplePriming(float(i + 1)));
    EXPECT_EQ(b.primed, 1);
    EXPECT_EQ(b.readStep, 1);
    EXPECT_EQ(b.fillPosition, 0);
    EXPECT_EQ(b.buffersCleared, 1); // cleared at the first float, before any input
    EXPECT_EQ(b.ringWrite, window);
    // ring[j] = accumulation[(j + offset) mod window]: not yet written for
    // j < window - offset (zero), the input of call j - (window - offset) after.
    for (int j = 0; j < window - offset; ++j) ASSERT_EQ(b.ring[j], 0.0f) << j;
    for (int j = window - offset; j < window; ++j)
        ASSERT_EQ(b.ring[j], float(j - (window - offset) + 1)) << j;
    // The next call reads ring position 0 (ringRead wrapped from 14,337).
    EXPECT_EQ(b.streamSamplePriming(1000.0f), b.ring[0]);
    EXPECT_EQ(b.streamSamplePriming(1001.0f), b.ring[1]);
}

// After priming, the first callback works on the window of real input it has
// just collected: no late clear wipes it (or the primed audio) into a window
// of silence. Nothing stale from before the stream comes out either.
TEST(AudioTest, PrimedStreamKeepsItsAudioThroughTheFirstCallback) {
    StreamingBlock b;
    const int window = b.accumulationLength;
    const int firstPrimed = window + (window - b.primingOffset); // first output of real input
    std::vector<float> out;
    for (int i = 0; i < 4 * window; ++i) out.push_back(b.streamSamplePriming(float(i + 1)));
    for (int i = 0; i < firstPrimed; ++i) ASSERT_EQ(out[i], 0.0f) << i; // never the stale 7.0
    for (int i = firstPrimed; i < int(out.size()); ++i) ASSERT_GT(out[i], 0.0f) << i;
    // From the first callback on, the default pass-through delays by one window.
    for (int i = 2 * window; i < int(out.size()); ++i) ASSERT_EQ(out[i], float(i - window + 1)) << i;
}

} // namespace
