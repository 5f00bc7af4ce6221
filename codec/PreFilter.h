#pragma once
// The encoders' input smoother for channels 0 and 1: a one-pole smoother
// whose strength follows the ratio of a slow envelope of a first-order
// high-pass of the input to a slow envelope of a fourth-order band-pass of
// it. Where the high band dominates, the output is smoothed; elsewhere the
// input passes unchanged. The receiving side undoes it with invert, which
// follows the same envelopes from the restored input. Precisions and order
// of operations are part of the stream format.
//
// One thread uses a filter at a time; nothing allocates.

#include <cstddef>

namespace codec {

struct PreFilter {
    float previousOutput = 0;
    float envelopeHigh = 0; ///< 0 … 1
    float envelopeBand = 0; ///< 0 … 1
    double highInput = 0;   ///< previous scaled input of the high-pass
    double highOutput = 0;  ///< previous output of the high-pass
    double bandInput[4] = {}; ///< scaled inputs 1 … 4 samples back
    double bandOutput[4] = {}; ///< outputs 1 … 4 samples back

    /// Every field 0.
    void clear() { *this = PreFilter{}; }
    /// Filters `n` samples in place (n may be 0).
    void process(float* samples, std::size_t n);
    /// The receiver's inverse: from the filtered samples back to the input,
    /// up to rounding, when started from the state the forward filter had.
    void invert(float* samples, std::size_t n);

    /// The smoother's gain for the envelope ratio r (1 for r < 1, falling
    /// towards 0.33 as r grows).
    static float gain(float r);

private:
    void sanitise();
    /// Advances both envelopes by one input sample; the new band-pass floor.
    float followEnvelopes(float x);
    float ratio(float g) const { return (1.0f / g) * envelopeHigh * 1.8181818f; }
};

} // namespace codec
