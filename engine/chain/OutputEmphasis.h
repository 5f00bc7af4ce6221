#pragma once
// The output emphasis of the chain's end: FM pre- or de-emphasis in the
// frequency domain, with the variants the outputs need.
//
// One object per output emphasis step. Per call the response is rebuilt only
// when one of its inputs changed (coefficients, rate, curve options, the
// equaliser curve's change counters, the FFT size, the phase option, the
// flat-above frequency); otherwise a block costs one forward and one inverse
// transform per channel and one multiplication per bin. Responses:
//  - standard magnitude sqrt(1 + A f^2) / sqrt(1 + B f^2) (inverted for
//    de-emphasis), from the 50 or 75 us mode, a custom time constant, or the
//    fixed 75 us / 18.293 us pair;
//  - a shaped correction curve (low- and high-frequency tables);
//  - an equaliser curve on top;
//  - optionally the phase response of the analogue one-pole filter, as a
//    windowed kernel designed at eight times the rate.

#include "dsp/AlignedNew.h"

#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

namespace chain {

/// An equaliser curve the emphasis can follow (gains in dB per FFT bin).
class BinGainCurve {
public:
    virtual ~BinGainCurve() = default;
    /// Fills gainsDb[0 .. fftSize / 2] for the given size and rate.
    virtual void computeBinGains(int fftSize, float* gainsDb, int cacheSlot, float rate) = 0;
    std::uint32_t changeCounter[2] = {};
};

/// The settings record an output emphasis reads.
struct OutputEmphasisSettings {
    std::int32_t mode = 0; ///< 0: 50 us, 1: 75 us, other: none
    bool equalizerOn = false;
    BinGainCurve* curve = nullptr; ///< used while equalizerOn
};

/// One output emphasis step. Used by one chain thread at a time (the end
/// stage sits between order points).
class OutputEmphasis : public AlignedNew<OutputEmphasis> {
public:
    static constexpr int kMaxOrder = 12; ///< frames of up to 4,096 samples
    static constexpr int kMaxKernelOrder = 12;

    /// `preEmphasis`: boost (set) or cut (clear); allocates the response and
    /// kernel buffers (valid() false after a failure).
    OutputEmphasis(const OutputEmphasisSettings* settings, bool preEmphasis);
    ~OutputEmphasis();
    OutputEmphasis(const OutputEmphasis&) = delete;
    OutputEmphasis& operator=(const OutputEmphasis&) = delete;

    bool valid() const { return response_ && gains_ && kernel_; }

    /// Filters `channels` planes (4,224 floats apart) of `in` into `out` (the
    /// same planes for in-place use) with the response for the frame's rate
    /// and order. `fft` provides the work buffer. An invalid object or a
    /// frame order outside 1..kMaxOrder copies `in` to `out`.
    void processOutput(FftBuffers& fft, const OverlapFrame& frame, const float* in, float* out,
                       int channels, bool& reverseChannels);

    /// The response for bin i of the current design (tests and displays).
    float response(int bin) const { return response_[bin]; }
    /// True when the last call rebuilt the response.
    bool rebuilt() const { return rebuilt_; }

    // Options the caller sets before each call.
    bool curveMode = false; ///< shaped correction curve instead of the standard magnitude
    bool highCurve = false;
    bool lowCurve = false;
    bool lowSquaring = false;
    bool deEmphasisFactor = false;
    bool pairMode = false;      ///< fixed 75 us / 18.293 us pair
    bool customMode = false;    ///< time constant from `timeConstant`
    float timeConstant = 50.0f; ///< microseconds
    float flatAbove = -1.0f;    ///< Hz; negative: off
    bool phaseOption = false;

private:
    struct Key {
        float a = -1.0f, b = -1.0f, rate = -1.0f;
        bool curveMode = false, highCurve = false, lowCurve = false, lowSquaring = false,
             deEmphasisFactor = false, equalizerOn = false, phaseActive = false;
        std::uint32_t curveCounters[2] = {};
        int fftSize = -1;
        float flatAbove = -2.0f;
        bool operator==(const Key&) const = default;
    };
    void rebuild(const Key& key, float fc, float* work);
    void buildKernel(int order, float rate, float fc, float* work);

    const OutputEmphasisSettings* settings_;
    bool preEmphasis_;
    Key cached_;
    bool rebuilt_ = false;
    float* response_ = nullptr; ///< 2^kMaxOrder / 2 + 1 floats
    float* gains_ = nullptr;    ///< equaliser gains per bin, dB
    float* kernel_ = nullptr;   ///< 8 x 2^kMaxKernelOrder + 2 floats, then the kernel spectrum
    float* spectrum_ = nullptr; ///< kernel spectrum, 2^kMaxOrder + 2 floats
    float* scratch_ = nullptr;  ///< 2^kMaxOrder + 2 floats
};

} // namespace chain
