#pragma once
// Zero-latency convolution of a block's channels with a long impulse response.
//
// Every call receives one overlapping frame of F samples per channel (its
// first O samples repeat the last O of the previous frame) and returns F
// output samples in place, without added delay. Two paths: FFT overlap-add
// (the transform length follows kernel and frame length) and a direct-form
// filter. The overlap region is convolved provisionally: the next frame feeds
// only the difference between its crossfaded head and what was fed before
// (FFT path), or refilters it from a saved history (direct form).
//
// Where the response is long against the frame, the FFT path splits it into
// partitions of B taps convolved on short transforms of M samples: each
// frame's spectrum is kept in a ring, and each call sums every partition's
// product with the spectrum of the frame that partition's delay reaches, so
// one short forward and one short inverse transform serve the whole
// response. A partition's share is added only at the latest call before it
// reaches a frame's output, so every call's output holds the same terms as
// the one long transform's. The partitions' spectra, the ring's and their
// sum are kept in runs of eight bins, the eight real parts and then the
// eight imaginary ones (a cache line), the last run filled up with zeros:
// the products then take no shuffles. Each spectrum is transformed where
// the packed layout placed it, modulo 64 bytes, so that the transform picks
// the plan it picked there and gives the same floats.

#include "dsp/Audio.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// Convolution state for kernels of up to 2^Order − 4,096 taps. A member object
/// of the block that owns it (the reverb, the phase equaliser); used by the
/// owner's thread only. All storage is inside the object (allocate it with new:
/// several megabytes for order 16).
template <int Order> class ImpulseFIR : public Audio {
public:
    static constexpr int kMaxTaps = (1 << Order) - 4096; ///< K
    static constexpr int kTransformFloats = (1 << Order) + 32;
    static constexpr int kMaxFrame = 4096;
    /// Room for the partitions' spectra and for each channel's ring of frame
    /// spectra (the partitioned path is taken only where both fit).
    static constexpr int kPartitionFloats = 1 << (Order + 2);
    static constexpr int kRingFloats = 1 << (Order + 4);
    static constexpr int kMaxPartitions = 2048;
    /// The floats of a short transform's spectrum of M points in runs of
    /// eight bins: M + 16 where the packed form takes M + 2, so a ninth
    /// more than those limits holds every geometry they allow (M ≥ 128).
    static constexpr int runFloats(int m) { return ((m / 2 + 8) / 8) * 16; }
    static constexpr int kPartitionRunFloats = kPartitionFloats + kPartitionFloats / 8;
    static constexpr int kRingRunFloats = kRingFloats + kRingFloats / 8;
    /// The largest short transform (the partitioned path's M ≤ 2^(Order − 2)).
    static constexpr int kMaxRunFloats = runFloats(1 << (Order - 2));

    ImpulseFIR();

    /// Base reset; zero the overlap store, kernel spectrum, segment, faded tail
    /// and carry; headTaps 20, tailTaps 112. The kernel, the history and the
    /// rebuild markers stay, so the spectrum stays zero until the next rebuild.
    void reset() override;

    /// Convolves channels 0 .. C − 1 of the planar block in place. The owner
    /// writes `kernel`, `headTaps`, `tailTaps` and sets `kernelChanged` first.
    /// `channelOrder` chooses ascending (0) or descending order and is inverted;
    /// `kernelKey` is part of the spectrum cache key. A frame without window
    /// tables, longer than kMaxFrame, or a kernel beyond the limits leaves the
    /// block unchanged (reported once per call through reportAssertion).
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrder, std::uint8_t directForm, float kernelKey);

    std::int32_t headTaps = 20;
    std::int32_t tailTaps = 112; ///< L = headTaps + tailTaps: index of the last tap
    /// The L + 1 taps in reversed time order: kernel[L] weights the newest sample.
    alignas(64) float kernel[kMaxTaps];
    alignas(64) float overlapStore[2][kMaxFrame];
    alignas(64) float history[2][kMaxTaps];
    alignas(64) float historySaved[2][kMaxTaps];
    std::int32_t historyPos[2] = {0, 0};
    std::int32_t historyPosSaved[2] = {0, 0};
    alignas(64) float kernelSpectrum[kTransformFloats];
    alignas(64) float segment[kTransformFloats];
    alignas(64) float fadedTail[2][kTransformFloats];
    alignas(64) float carry[2][kTransformFloats];
    std::int32_t transformOrder = -1;
    std::int32_t transformSize = -1;
    std::uint8_t kernelChanged = 0;
    std::int32_t lastTransformSize = -1;
    float lastKernelKey = -1.0f;
    std::int32_t lastCarryLength = -1;
    /// The partitioned path's short transform order, 0 while one transform
    /// of transformSize convolves the whole response.
    std::int32_t partitionOrder = 0;
    std::int32_t partitionLength = 0; ///< B: taps per partition
    std::int32_t partitionCount = 0;  ///< P
    std::int32_t ringLength = 0;      ///< frame spectra kept per channel
    std::int32_t ringPos[2] = {0, 0};
    /// The response length, frame, hop and long transform the partitions
    /// were chosen for.
    std::int32_t partitionTaps = -1;
    std::int32_t partitionFrame = -1;
    std::int32_t partitionHop = -1;
    std::int32_t partitionTransformOrder = -1;
    /// Partition p's share is added p's delay calls after its frame.
    std::int32_t partitionDelay[kMaxPartitions] = {};
    alignas(64) float partitionSpectra[kPartitionRunFloats];
    alignas(64) float frameSpectra[2][kRingRunFloats];
    /// The sum of the products of a call, in runs of eight bins.
    alignas(64) float productSum[kMaxRunFloats];

private:
    /// Chooses the partitioned path's geometry for `taps` and the frame
    /// (partitionOrder 0 where one long transform costs less).
    void choosePartitions(int taps, int f, int hop);
    void buildPartitionSpectra(int taps);
    void processFft(const OverlapFrame& frame, float* x, int c);
    void processPartitioned(const OverlapFrame& frame, float* x, int c);
    /// The frame's input increment (what this frame adds to the convolved
    /// signal) into segment[0, F).
    void buildSegment(const OverlapFrame& frame, const float* x, int c);
    void processDirect(const OverlapFrame& frame, float* x, int c);
    float push(int c, float v);
};

extern template class ImpulseFIR<14>;
extern template class ImpulseFIR<16>;
