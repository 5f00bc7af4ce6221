#pragma once
// Base of every signal-processing block.
//
// A block is driven either per block by the processing chain (its own
// non-virtual process function, which first calls bindFftBuffers and
// setFrameGeometry) or one float at a time through streamSample, which
// collects an analysis window and lets onAnalysisWindowFull synthesise into
// the output ring.
//
// Aligned storage: Audio derives from AlignedNew<Audio>, so every block is
// created in 64-byte aligned memory and deleted through the virtual
// destructor. A block class derives from Audio only; adding AlignedNew<X> as a
// second base would make the allocation functions ambiguous.

#include "dsp/AlignedNew.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// Shared state of every block: the current frame geometry and rate, the
/// bound FFT area of the calling thread, and the streaming analysis/synthesis
/// state. A block is used by one thread at a time. The base owns no memory:
/// the streaming buffers belong to the derived class that sets them.
class Audio : public AlignedNew<Audio> {
public:
    /// Planar blocks keep channel c at float c·kPlaneFloats: a frame of up to
    /// 4,096 samples plus the two extra floats of an in-place packed spectrum.
    static constexpr int kPlaneFloats = 4224;

    /// Sets the base defaults (order 13, overlap 1,024, window of 14,336
    /// floats, ring of 14,338). Derived constructors then run their reset().
    Audio();
    virtual ~Audio();

    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    /// Clears `primed`, `shortHopCount`, `shortHopMargin` and `frameRingPos`;
    /// geometry, ring positions and `readStep` stay. Overrides clear these too.
    virtual void reset();
    /// Does nothing.
    virtual void noOp();
    /// Runs when the accumulation window is full. The default copies the
    /// window's floats into the output ring at `ringWrite` (pass-through).
    virtual void onAnalysisWindowFull();

    /// Takes the calling thread's FFT area: the stereo area and the two channel
    /// arrays (all null when the area is null) and the work buffer.
    void bindFftBuffers(const FftBuffers& buffers);
    /// Takes the frame's sample rate and FFT order and the sizes derived from
    /// the order; overlap, accumulation and ring are left as they are.
    void setFrameGeometry(const OverlapFrame& frame);
    /// Sets `fftOrder` (1..16; others are ignored) and N, N − 1, N/2, N/2 − 1.
    void setFftGeometry(int order);

    /// Runs `f(plane, channel)` for `channels` planes of a planar block, first
    /// to last when `*channelOrderToggle` is 0 (or the pointer null), else last
    /// to first, and inverts the toggle so that the order alternates.
    template <typename F>
    static void forEachPlane(float* planar, int channels, std::uint8_t* channelOrderToggle, F&& f) {
        const bool reverse = channelOrderToggle && *channelOrderToggle;
        if (channelOrderToggle) {
            *channelOrderToggle = reverse ? 0 : 1;
        }
        for (int i = 0; i < channels; ++i) {
            const int c = reverse ? channels - 1 - i : i;
            f(planar + c * kPlaneFloats, c);
        }
    }

    /// Streaming step: pushes one float (left, then right, for stereo) and
    /// returns one float of the output ring. Owner thread only; no allocation.
    float streamSample(float x);
    /// Streaming step of blocks that must not output silence before their first
    /// window: until `primed` is set it copies the accumulation (at
    /// `primingOffset`) straight into the ring instead of running the callback.
    /// The buffers are cleared at the stream's first float, not at the first
    /// callback, so the primed audio and the next window's input survive.
    float streamSamplePriming(float x);

    // --- FFT helpers on the bound FFT area (owner thread; no allocation) ---

    /// Forward real FFT of both channels of `samples` (N = 2^order interleaved
    /// frames) into the interleaved stereo spectrum `spectrum` (room for
    /// 2N + 8 floats). `spectrum` may be `samples`.
    void fftForwardStereo(float* spectrum, int order, const float* samples);
    /// Inverse of fftForwardStereo (divides by N): `spectrum` into N
    /// interleaved frames of `samples`. `samples` may be `spectrum`.
    void fftInverseStereo(const float* spectrum, int order, float* samples);
    /// fftInverseStereo in two steps, for callers that write the two channel
    /// spectra themselves (shaping the bins on their way, so that no
    /// interleaved copy is made): true when `order` has a transform and an FFT
    /// area is bound. The caller then writes fftChannel[0] and fftChannel[1]
    /// (N + 2 floats each, the packed layout) and calls fftInverseChannels.
    bool channelTransformsReady(int order) const;
    /// Inverse transforms (divided by N) of the channel spectra in
    /// fftChannel[0] and fftChannel[1] into N interleaved frames of
    /// `samples`; the channel arrays are overwritten. Does nothing unless
    /// channelTransformsReady(order).
    void fftInverseChannels(int order, float* samples);
    /// Synthesis step of streaming blocks: inverse transform of `spectrum` at
    /// order `fftOrder` − shift into the stereo area, then overlap-add (with
    /// the caller's `tail` of `overlap` frames) or short-hop crossfade into the
    /// output ring.
    void inverseFftOverlapAdd(const float* spectrum, float* tail, int shift);

    // Fields, in the order every block shares. "floats" count floats of an
    // interleaved stereo stream, "frames" count stereo pairs.
    std::int32_t streamLatency;     ///< floats by which streaming output lags input
    float sampleRate;               ///< sample rate of the current block in Hz
    std::int32_t oversamplingShift; ///< blocks choosing their own overlap use H = (N/2) >> this
    std::int32_t primingOffset;     ///< 2·(N − 2H): read offset while not yet primed
    std::int32_t accumulationLength;///< floats per analysis window, 2·(N − H)
    std::int32_t fillPosition;      ///< floats accumulated in the current window
    float pendingDc[2];             ///< DC per channel removed by analysis, restored by synthesis
    std::uint8_t buffersCleared;    ///< streaming buffers cleared at the first full window
    std::uint8_t fadeOption;        ///< 0 or 1: edge taper and crossfade ramp shape
    std::int32_t shortHopCount;     ///< 0: overlap-add synthesis; above 0: short-hop synthesis
    std::int32_t shortHopMargin;    ///< frames between frame end and short-hop segment end
    std::int32_t fftOrder;          ///< FFT order of the current frame
    float* fftWork;                 ///< the calling thread's FFT work buffer
    float* fftChannel[2];           ///< the two channel arrays of the bound FFT area
    float* fftStereo;               ///< the interleaved stereo area of the bound FFT area
    std::int32_t fftSize;           ///< N
    std::int32_t overlap;           ///< H, overlap of the streaming analysis in frames
    std::int32_t fftMask;           ///< N − 1
    std::int32_t halfSize;          ///< N/2
    std::int32_t halfMask;          ///< N/2 − 1
    std::int32_t ringLength;        ///< output ring length in floats
    std::uint8_t primed;            ///< the first streaming window has completed
    std::int32_t crossfadeLength;   ///< frames written per window in short-hop mode
    std::int32_t frameRingPos;      ///< write position in frameRing
    float* accumulation;            ///< accumulation window (derived class owns)
    float* outputRing;              ///< output ring (derived class owns)
    float* spectrumArea;            ///< 4N floats cleared with the streaming buffers
    float* crossfadeRamp;           ///< H values from 0 to 1 (derived class owns)
    float* frameRing;               ///< ring of past frames for streaming overrides
    float* crossfadeSaved;          ///< short-hop segment kept from the previous window
    std::int32_t ringWrite;         ///< output ring write position
    std::int32_t ringRead;          ///< output ring read position
    std::int32_t readStep;          ///< 0 until the first window was processed, then 1

private:
    void clearStreamingBuffers();
    void writeRing(float value);
    float readRing();
};
