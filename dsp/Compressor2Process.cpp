// The second-generation compressor's block: the driver, the channel
// analysis, the band loop with its core choice, the gain smoothing,
// interpolation and application with the peak limiter and meters, and the
// channel linking. The mid/side conversion and the detector mixing run in
// their vector forms where the processor has them, and so do the ramp
// limiter and the two-channel linking.
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreGuards.h"
#include "dsp/Compressor2Vector.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Per-channel buffers hold their channels one after another, kPlane floats apart, so position i of
// channel c is at c * kPlane + i. Code below that takes a bare pointer and a length has already
// been moved to its channel's plane.
constexpr int kPlane = Audio::kPlaneFloats;

/// Runs `f(channel)` over the channels in the order the toggle byte gives
/// (ascending when 0), then inverts the byte.
template <class F> void inToggleOrder(int channels, std::uint8_t* toggle, F&& f) {
    // A null toggle means ascending order with nothing to invert. With two channels and a byte of
    // 1, f gets 1 and then 0, and the byte ends at 0, so the next loop handed the same byte runs 0
    // and then 1.
    const bool down = toggle && *toggle;
    for (int i = 0; i < channels; ++i) {
        f(down ? channels - 1 - i : i);
    }
    if (toggle) {
        *toggle = *toggle ? 0 : 1;
    }
}

} // namespace

// Fades the bins at and below the cutoff geometrically towards bin 0 and leaves those above it
// alone. The spectrum is interleaved real and imaginary parts. For n = 2048 at 48000 Hz and a
// cutoff of 100 Hz, x0 is about 3.77, j is 3 and r is 0.05, so bin 3 is scaled by about 0.37, bin
// 2 by 0.019 and bin 1 by 0.0009.
void Compressor2::highpassSpectrum(float* spectrum) const {
    const float n = static_cast<float>(fftSize);
    const float x0 = std::max(0.0f, n / sampleRate * highpassHz - 0.5f);
    const int j = static_cast<int>(x0);
    const int m = std::min(fftSize / 2, j);
    // The per-bin factor grows as the transform gets shorter, since its bins are wider: 0.05 at
    // 2048 points, 0.4 at 256, held at 0.5 below about 205.
    const float r = std::min(0.5f, 102.4f / n);
    // j - x0 lies between -1 and 0, so the first factor slides from 1 down towards 0.1 + r as the
    // cutoff moves through a bin, instead of the filter moving in whole bins.
    float f = std::min(1.0f, (1.0f - r) * (static_cast<float>(j) - x0) + 1.1f);
    for (int b = m; b >= 0; --b) {
        spectrum[2 * b] *= f;
        spectrum[2 * b + 1] *= f;
        f *= r;
    }
}

// Sets the gains of one band to 1 over [start, end) of the channel's plane. A band without a
// claimed buffer is skipped, and an empty or reversed range writes nothing.
void Compressor2::writeUnityGains(std::uint32_t channel, std::uint32_t start, std::int32_t end,
                                  std::uint32_t band) {
    float* g = bandGainBuffer[band];
    if (!g) {
        return;
    }
    for (int i = static_cast<int>(start); i < end; ++i) {
        g[channel * kPlane + i] = 1.0f;
    }
}

// Runs one block in stages that must keep this order: claim the buffers, analyze each channel into
// its detector, turn detectors into smoothed gain curves, link the curves across channels, bring
// them to full rate, multiply them into the samples, and publish the meters. Mid/side coding wraps
// the whole, so between encode and decode channel 1 holds the side signal.
void Compressor2::process(FftBuffers& fft, const OverlapFrame& frame, float* samples, int channels,
                          std::uint8_t* toggle) {
    countCall();
    const Compressor2Settings& s = *settings;
    channels = std::clamp(channels, 0, kChannels);
    // A block passed through still flips the channel order as its loops
    // would have (three loops, two without the application), so the stages
    // after it see the order they see after a processed block.
    auto passThrough = [&] {
        // The failure counter is a relaxed atomic: it is a statistic and orders no other memory.
        scratchFailures.fetch_add(1, std::memory_order_relaxed);
        if (toggle && !s.gainsOnly) {
            *toggle = *toggle ? 0 : 1;
        }
    };
    if (!prepareBlock(&fft, frame)) {
        passThrough();
        return;
    }
    bool claimed = true;
    // Slots 0 and 1 are not claimed here. The claim comes before the && test, so after one failure
    // the remaining slots are still assigned, and releaseSlotBuffers can go by null pointers
    // alone.
    for (int b = 2; b < kSlots; ++b) {
        bandGainBuffer[b] = claim_ss(scratchPool);
        claimed = claimed && bandGainBuffer[b];
    }
    if (!claimed) {
        releaseSlotBuffers();
        releaseScratch();
        passThrough();
        return;
    }

    // Mid/side in.
    const bool ms = s.midSide && channels >= 2;
    // The floor of 0.01 keeps the division finite when a side scale is 0. With a gain of 1 and
    // scales of 0.5 and 1, encoding gets the factor 2 and decoding gets the product 0.5.
    const float sideFactor = s.sideGain / std::max(0.01f, s.sideScaleB * s.sideScaleA);
    if (ms) {
        compressor2::encodeMidSide(samples, samples + kPlane, frames, sideFactor);
    }

    // Every channel's detector has to be complete before the next step, because the side detector
    // is mixed with the mid one.
    inToggleOrder(channels, toggle, [&](int c) { analyzeChannel(samples, detectorBuffer, c); });

    if (ms && s.sideDetectorMix > 0.0f) {
        // The detectors are already at the reduced rate here, hence the shifted length; the
        // samples keep their full length.
        compressor2::mixSideDetector(detectorBuffer + kPlane, detectorBuffer, frames >> rateShift,
                                     s.sideDetectorMix, sideFactor);
    }

    // detectorBufferAlt changes its use here: with look-ahead on, the analysis kept the unsmoothed
    // detector in it, while the slot walk fills it with the measured slot's level. That works
    // because the analysis of all channels is over.
    inToggleOrder(channels, toggle, [&](int c) {
        processChannel(detectorBuffer, detectorBufferAlt, static_cast<std::uint32_t>(c), nullptr, 0,
                       frames, 1.0f);
        smoothChannelGains(c, 0);
        if (kSecondPass) {
            smoothChannelGains(c, 1);
        }
    });

    // Linking needs the curves of all channels, so it waits for the loop above. It runs before the
    // interpolation because it works at the curves' own, possibly reduced, rate.
    linkChannelGains(channelGain, channels, true);
    for (int c = 0; c < channels; ++c) {
        interpolateGains(channelGain + c * kPlane, fftSize);
    }
    if (kSecondPass) {
        linkChannelGains(secondGainBuffer, channels, false);
        for (int c = 0; c < channels; ++c) {
            interpolateGains(secondGainBuffer + c * kPlane, fftSize);
        }
    }

    float peak[kChannels] = {};
    if (!s.gainsOnly) {
        inToggleOrder(channels, toggle, [&](int c) {
            applyChannelGains(samples, c, channels == 1, false);
            for (int i = 0; i < frames; ++i) {
                // The peak is taken after the gains and before the mid/side decoding, so with
                // mid/side on the published peaks are those of the mid and side signals.
                peak[c] = std::max(peak[c], std::fabs(samples[c * kPlane + i]));
            }
        });
    }

    if (ms) {
        compressor2::decodeMidSide(samples, samples + kPlane, frames, s.sideScaleB * s.sideScaleA);
    }

    for (int c = 0; c < channels; ++c) {
        display.publish(c, levelAtHop[0][c] * (1.0f / 32768.0f), outputGain, gainMeter[c]);
        // Full scale is 32768 in the samples and 1 in the display: a peak of 16384 is published as
        // 0.5. In gains-only use the peak stays 0, as the samples are not rewritten.
        display.publishPeak(c, peak[c] * (1.0f / 32768.0f));
    }
    display.singleChannelDetection.set(s.singleBandFlag ? 1 : 0);
    releaseSlotBuffers();
    releaseScratch();
}

// Gives back the buffers process claimed for slots 2 and up. Clearing the pointer makes a second
// call do nothing and lets writeUnityGains see that the band has no buffer.
void Compressor2::releaseSlotBuffers() {
    for (int b = 2; b < kSlots; ++b) {
        if (bandGainBuffer[b]) {
            release_ss(scratchPool, bandGainBuffer[b]);
            bandGainBuffer[b] = nullptr;
        }
    }
}

// Tells whether analyzeChannel would write values kept per slot rather than per channel:
// attackCoef after a scale move that cuts the attack, or the release limit's coefficients. It has
// to mirror the conditions there, so a new write to a member without a channel index needs a test
// here too. It changes nothing itself, and so must be asked before the analysis updates the seen
// scales.
bool Compressor2::analysisSharesChannelState() const {
    if (settings && settings->levelReleaseLimitOn) {
        return true;
    }
    const int K = scaledSlots();
    for (int slot = 0; slot < K; ++slot) {
        for (int c = 0; c < kChannels; ++c) {
            if (curveIndexScale[scaleIndexOf(slot)] != curveIndexScaleSeen[slot][c] &&
                cutsAttack(scaleMove(slot, c))) {
                return true;
            }
        }
    }
    return false;
}

// Turns one channel's block into its detector: follows scale changes, filters and windows the
// input, caps it, reduces its rate and smooths it. With look-ahead on, the steps work in the
// alternate buffer and the smoothing writes detectorOut from it, because each smoothed point reads
// raw neighbours on both sides. Otherwise they work in detectorOut directly.
void Compressor2::analyzeChannel(float* samples, float* detectorOut, int c) {
    const Compressor2Settings& s = *settings;
    const CompressorCommonSettings& k = *s.common;
    const int N = frames, V = blockOverlap, H = N - V;
    float* x = samples + c * kPlane;
    float* h = analysisHistory + c * kPlane;
    float* d = (lookaheadOn ? detectorBufferAlt : detectorOut) + c * kPlane;

    // 1. Slot scale tracking.
    const int K = scaledSlots();
    for (int slot = 0; slot < kSlots; ++slot) {
        const int j = scaleIndexOf(slot);
        // A slot that was not in use in the channel's last block starts from the level of the slot
        // below, which this ascending loop has already brought to the current scale. Slot 0 has no
        // slot below and keeps its own level.
        if (slot >= 1 && slot < K && !slotActive[slot][c]) {
            levelAtHop[slot][c] = levelAtHop[slot - 1][c];
        }
        if (slot < K && curveIndexScale[j] != curveIndexScaleSeen[slot][c]) {
            const float q = scaleMove(slot, c);
            // Recording the new scale makes the move apply once per channel; without it the level
            // would be multiplied by q again in every block.
            curveIndexScaleSeen[slot][c] = curveIndexScale[j];
            levelAtHop[slot][c] *= q;
            if (cutsAttack(q)) {
                // attackCoef has no channel index, so this cut also reaches the slot's other
                // channels. analysisSharesChannelState reports this case beforehand.
                attackCoef[slot] *= 0.01f;
            }
        }
        // Slots from K up are marked unused here, which is what makes them take over a neighbour's
        // level when they come back.
        slotActive[slot][c] = slot < K;
    }

    // 2. A new hop length starts with an empty tail.
    if (H != hopLengthSeen[c]) {
        // A tail saved under another hop length would be added at the wrong offset, so the history
        // is cleared rather than reused.
        hopLengthSeen[c] = H;
        std::fill_n(h, N, 0.0f);
    }

    // 3. Input level. In gains-only use the samples stay as they are and only
    // the detector sees the level.
    const float g = s.useControlsLevel ? 1.0f : k.controlLevel;
    const bool scaleSamples = !s.gainsOnly;
    const bool spectral =
        k.weightingFlagA || k.weightingFlagB || k.weightingFlagC || k.weightingFlagD ||
        highpassHz > 0.0f;
    const platform::FftSpec* spec = spectral ? platform::fftSpec(fftOrder) : nullptr;
    const float* in = x;
    // Without a transform plan or work buffer the filtering is skipped and the windowing reads the
    // samples directly: in stays equal to x, and the call below then passes null for the separate
    // input.
    if (spec && fftWork) {
        platform::fftForward(spec, x, d, fftWork);
        const bool weighted =
            k.weightingFlagA || k.weightingFlagB || k.weightingFlagC || k.weightingFlagD;
        if (weighted || g != 1.0f) {
            // The bins run from 0 to halfSize inclusive, since a real transform of fftSize points
            // has one more bin than half its length. The level is folded into the weights so that
            // one multiplication per part does both.
            for (int b = 0; b <= halfSize && b < kMaxBins; ++b) {
                const float f = weighted ? g * binWeight[b] : g;
                d[2 * b] *= f;
                d[2 * b + 1] *= f;
            }
        }
        // The weights and the highpass share one forward and one inverse transform, which is why
        // both are applied before going back to samples.
        if (highpassHz > 0.0f) {
            highpassSpectrum(d);
        }
        platform::fftInverseInPlace(spec, d, fftWork);
        in = d;
    }
    // 4. Overlap-add of the previous tail and windowing; frames whose overlap
    // exceeds half their length carry the sum on and fade the detector.
    compressor2::analysisWindowing({x, in == x ? nullptr : in, g, scaleSamples, windowSum,
                                    blockFlag ? fadeWindow : nullptr,
                                    blockFlag ? fadeWindow : analysisWindow, h, d, H,
                                    blockFlag ? std::max(V, H) : V},
                                   N);

    // 6. Threshold cap with carry-over.
    if (thresholdCap < 130072.0f) {
        const float T = thresholdCap;
        float e = 0.0f;
        for (int i = 0; i < N; ++i) {
            const float C = i < V ? T : T * hopWindow[i];
            // What the cap cuts off is carried into later samples that have room. With a cap of
            // 100 and inputs 150, 80 and 60, the outputs are 100, 100 and 90: the carry is 50
            // after the first, 30 after the second and 0 after the third.
            const float y = std::min(d[i] + e, C);
            // The carry takes the larger of the new excess and what is left of the old one, not
            // their sum, so a long loud stretch does not pile it up. It reads the uncapped d[i],
            // so d[i] may be overwritten only afterwards.
            e = std::max(std::max(d[i] - C, 0.0f), e - std::max(T - d[i], 0.0f));
            d[i] = y;
        }
    }

    // 7. Reduced rate. The look-ahead rule also reaches it in modes 0, 2, 3
    // and 10: those take the group maximum (0, 10) or mean (2, 3) as well, so
    // the cores never read the first sixteenth of the block as the whole.
    if (reducedRate) {
        // The mode chooses how a group becomes one value: its maximum, its RMS or, for the modes
        // in neither list, its mean. The curve interpolation later depends on the same mode 7.
        const bool peak = mode == 7 || mode == 0 || mode == 10;
        const bool rms = mode == 5 || mode == 6 || mode == 9;
        for (int start = 0, j = 0; start < N; start += rateFactor, ++j) {
            const int stop = std::min(start + rateFactor, N);
            float acc = 0.0f;
            for (int i = start; i < stop; ++i) {
                acc = peak ? std::max(acc, d[i]) : acc + (rms ? d[i] * d[i] : d[i]);
            }
            // Writing in place works because j does not pass start, so the values of later groups
            // are still unread. Squares summing to 64 with an inverse factor of 1/16 give an RMS
            // of 2.
            d[j] = peak ? acc : (rms ? (acc > 0.0f ? std::sqrt(acc * rateFactorInv) : 0.0f)
                                     : acc * rateFactorInv);
        }
    }

    // 8. Look-ahead smoothing on a grid, interpolated between grid points.
    const int n = N >> rateShift;
    if (lookaheadOn) {
        float* out = detectorOut + c * kPlane;
        const int hw = lookaheadHalfWidth;
        // The grid gets coarser as the window gets wider, which limits the cost: a half width of
        // 200 gives a step of 4, and from 1472 on the step stays at 24. Below 64 the step is 1 and
        // every point is computed.
        const int t = std::min(24, hw / 64 + 1);
        for (int p = 0; p < n; p += t) {
            float sum = 0.0f;
            // The window is cut off at both ends of the block, so p + kk stays within 0 to n - 1.
            // kk + hw indexes the window table from 0 to 2 * hw.
            for (int kk = std::max(-hw, -p); kk <= hw && p + kk < n; ++kk) {
                const float v = d[p + kk];
                sum += lookaheadWindow[kk + hw] * hopWeight[p + kk] * v * v;
            }
            const float y = sum > 0.0f ? std::sqrt(lookaheadNorm[p] * sum) : 0.0f;
            out[p] = y;
            if (p + t < n) {
                out[p + t] = y;
            }
        }
        if (t >= 2) {
            for (int p = 0; p < n; p += t) {
                const float a = out[p];
                // Past the last grid point there is nothing to aim for, so the remaining points
                // repeat its value. Between grid values 1 and 3 with a step of 4, the points get
                // 1.5, 2 and 2.5.
                const float b = p + t < n ? out[p + t] : a;
                for (int jj = 1; jj < t && p + jj < n; ++jj) {
                    const float w = static_cast<float>(jj) / static_cast<float>(t);
                    out[p + jj] = (1.0f - w) * a + w * b;
                }
            }
        }
    }

    // 9, 10. Level-dependent release limit and the release meter.
    float meterValue = 0.0f;
    if (s.levelReleaseLimitOn) {
        float num = 0.0f, den = 0.0f;
        for (int i = 0; i < n; ++i) {
            // The weighted mean square uses d, which with look-ahead on is the detector before its
            // smoothing.
            num += d[i] * d[i] * hopWeight[i];
            den += hopWeight[i];
        }
        const float E = den > 0.0f ? num / den : 0.0f;
        const float hi = s.releaseLimitHigh, lo = std::min(s.releaseLimitLow, hi);
        const float depth = s.releaseLimitDepth - 1.0f;
        for (int slot = 0; slot < std::min(subBandCount + extraBandCount, kSlots); ++slot) {
            const BandChannelState& st = hopState[slot][c];
            const float prod = st.heldGain * E;
            // L compares the block's level under the held gain with the level the slot has
            // tracked. A small L means a sudden drop, and the code below then changes the release.
            const float L = prod > 0.0f ? std::sqrt(prod) / levelAtHop[slot][c] : 0.0f;
            // At or above the upper limit the slot is left as it is, including its coefficient and
            // the meter value.
            if (L >= hi) {
                continue;
            }
            // u is 1 at or below lo and falls linearly to 0 at hi. With lo = 0.2, hi = 0.6 and L =
            // 0.3 it is 0.75; a depth setting of 3 then gives the coefficient 0.75 * 2 + 1 = 2.5.
            // Equal limits would divide by zero, so they count as a full drop.
            const float u = hi > lo ? 1.0f - std::max(0.0f, (L - lo) / (hi - lo)) : 1.0f;
            if (slot == 0) {
                meterValue = u;
            }
            if (s.useOwnerDrive || s.useControlsLevel) {
                releaseLimitCoeff[slot] = hi > lo ? u * depth + 1.0f : s.releaseLimitDepth;
                // The tracked level is lowered by the amount the held gain exceeds the curve gain;
                // the maximum with 1 means this step does not raise it.
                levelAtHop[slot][c] /= std::max(1.0f, st.heldGain / st.curveGain);
                errorBlendFloor[slot] = 1.0f;
                releaseRampStep[slot] = 1.0f;
            } else {
                // Here the limit weakens with the slot number and reaches only the lower half of
                // the sub-slots. With four of them, slot 0 gets the full weight, slot 1 half, and
                // slots 2 and 3 a coefficient of 1; with a single sub-slot the weight is 0 and the
                // coefficient also 1.
                const float w = (slot < subBandCount / 2 && subBandCount > 1)
                                    ? (slot == 0 ? 1.0f : (slot == 1 ? 0.5f : 0.0f))
                                    : 0.0f;
                releaseLimitCoeff[slot] = hi > lo ? w * depth * u + 1.0f : w * depth + 1.0f;
            }
        }
    }
    // The meter holds the largest drop across blocks until the reset flag makes it start again
    // from the current block.
    releaseMeter[c] = releaseMeterReset[c] ? meterValue : std::max(meterValue, releaseMeter[c]);
    releaseMeter[c] = std::max(releaseMeter[c], 0.0f);
    // The meters' copy: the largest since the display last took it.
    if (meterValue > display.suddenDropActivity[c].get()) {
        display.suddenDropActivity[c].set(meterValue);
    }
}

/// The slot walk of processChannel for one channel: slot by slot, two at a
/// time where the core has a paired form, and with the vector paths four at
/// a time in variant A, where the walk stops so that the caller can run the
/// group beside other channels' or compressors' groups.
struct Compressor2::SlotLoop {
    using Core = void (Compressor2::*)(const float*, std::uint32_t, const float*, std::uint32_t,
                                       std::int32_t, std::uint32_t, std::int32_t, float);
    using PairCore = void (Compressor2::*)(const SlotArguments&, const SlotArguments&,
                                           std::uint32_t, std::uint32_t, std::int32_t, float);

    // A walk borrows its engine and planes and owns none of them, so they must outlive it.
    // detectorAlt is written by measure; detector and rc are only read.
    Compressor2* e = nullptr;
    const float* detector = nullptr;
    float* detectorAlt = nullptr;
    const float* rc = nullptr;
    // start and end are full-rate positions, sPos and ePos the same ones at the engine's detector
    // rate. The cores and gain curves use the latter, while length tests such as the one for a
    // long block use the former.
    int ch = 0, start = 0, end = 0, sPos = 0, ePos = 0;
    // n and x count the sub-slots and extra slots, K is the end of the walk, and k is the next
    // slot to run. k persists between calls of runToGroup, which is how a walk stops at a group
    // and resumes.
    int n = 0, x = 0, K = 0, principal = 0, k = 0;
    float releaseScale = 1.0f;
    bool fours = false;
    // Set by sumMeasuredSlots once sum1 and sum2 hold this walk's sums; measure forms them itself
    // when it is false.
    bool sumsReady = false;
    float sum1 = 0.0f, sum2 = 0.0f;
    Core core = nullptr;
    PairCore pairCore = nullptr;

    void begin(Compressor2& engine, const float* det, float* alt, int channel,
               const float* releaseControl, int from, int to, float scale) {
        e = &engine;
        detector = det;
        detectorAlt = alt;
        ch = channel;
        start = from;
        end = to;
        releaseScale = scale;
        const Compressor2Settings& s = *e->settings;
        sPos = start >> e->rateShift;
        ePos = end >> e->rateShift;
        // Stored only on a change: a multiband runs its channels on two
        // threads with the same control, and the shared flag must not be
        // rewritten then.
        if (e->hasReleaseControl != (releaseControl != nullptr)) {
            e->hasReleaseControl = releaseControl != nullptr;
        }
        rc = releaseControl ? releaseControl : defaultReleaseControl();
        n = e->subBandCount;
        x = e->extraBandCount;
        // When the extra slots are heard, one more slot follows them, up to kSlots; otherwise the
        // walk ends after the sub-slots. With n = 1, x = 2 and the extra band on, K is 4, and slot
        // 3 is both the measured one and the one that reads the alternate detector.
        K = e->extraSlotsHeard() ? std::min(n + x + 1, kSlots) : std::min(n, kSlots);
        k = 0;
        const bool mixOn = s.mixesReleaseIndex();
        const bool noAttackLimit = s.attackUnlimited();
        core = mixOn ? (noAttackLimit ? &Compressor2::processBandVariantD
                                      : &Compressor2::processBandVariantC)
                     : (noAttackLimit ? &Compressor2::processBandVariantA
                                      : &Compressor2::processBandVariantB);
        // Variants A, B and D run two slots at a time. The slots share
        // nothing but the measured slot's detector, filled just before that
        // slot's call; a pair fills it before its first slot, so a first slot
        // that reads it (whose call came before the filling) runs alone.
        pairCore = mixOn ? (noAttackLimit ? &Compressor2::processBandPairVariantD : nullptr)
                         : (noAttackLimit ? &Compressor2::processBandPairVariantA
                                          : &Compressor2::processBandPairVariantB);
        // With the vector paths, variant A runs four slots at a time.
        fours = vectorPaths() && !mixOn && noAttackLimit;
        // The middle sub-slot, rounded down: 0 of one or two, 1 of three or four.
        principal = (n - 1) / 2;
    }

    bool isMeasured(int j) const { return e->extraBandOn && j == n + 2; }
    bool readsAlt(int j) const { return e->extraBandOn && j >= n + x; }
    // In sub-band mode the caller's release control goes to the principal sub-slot, and the other
    // sub-slots get the default one. The measured slot uses the settings of the slot two below it,
    // as it has none under its own number.
    SlotArguments arguments(int j) const {
        const float* slotControl =
            (e->subBandMode && j < n && j != principal) ? defaultReleaseControl() : rc;
        return SlotArguments{readsAlt(j) ? detectorAlt : detector, slotControl,
                             static_cast<std::uint32_t>(j), isMeasured(j) ? j - 2 : j};
    }
    /// The positions of the measured slot's sums: the block, split at its
    /// middle where a long block starts at 0.
    compressor2::MeasuredSums measuredSpan(const float* const* control,
                                           const float* const* det) const {
        // A block from 0 to 4096 at full rate splits at 2048. A short block or a later range puts
        // the split at its end, which leaves measure with one value for the whole range.
        const int m = (end > 2048 && start == 0) ? (ePos + sPos) / 2 : ePos;
        return {control, det, sPos, m, ePos};
    }
    /// Whether the walk reaches a measured slot.
    bool measures() const { return e->extraBandOn && n + 2 < K; }
    /// The measured slot's detector: the detector's RMS over the block and
    /// over its second half, from the sums formed beside other walks' where
    /// sumsReady, else formed here.
    void measure() const {
        const float* c = e->controlSignalRated;
        const float* det = detector + ch * kPlane;
        const compressor2::MeasuredSums span = measuredSpan(&c, &det);
        const int m = span.split;
        float s1 = sum1, s2 = sum2;
        if (!sumsReady) {
            compressor2::measuredSums(span, 1, &s1, &s2);
        }
        // The + 1 in both divisors keeps them above zero even for an empty range, and sums of zero
        // skip the root.
        float r = s1 + s2 > 0.0f ? std::sqrt((s1 + s2) / static_cast<float>(ePos - sPos + 1))
                                 : 0.0f;
        float r2 = s2 > 0.0f ? std::sqrt(s2 / static_cast<float>(ePos + 1 - m)) : 0.0f;
        if (start == 0) {
            r /= e->windowParamA;
            r2 /= e->windowParamB;
        }
        // Short blocks have their level reduced by 0.88 for each length they stay under. An end of
        // 512 is below 2049, 1025 and 513, so r is multiplied by about 0.68.
        for (int lim : {2049, 1025, 513, 257, 129}) {
            if (end < lim) {
                r *= 0.88f;
            }
        }
        float* alt = detectorAlt + ch * kPlane;
        // Positions up to and including the split get the whole block's level; the rest get the
        // second half's if that is larger. For positions 0 to 256 split at 128, r fills 0 to 128
        // and the larger value 129 to 255. A split at the end leaves the second fill empty.
        const int split = std::clamp(m + 1, sPos, std::max(ePos, sPos));
        std::fill(alt + sPos, alt + split, r);
        std::fill(alt + split, alt + std::max(ePos, split), std::max(r2, r));
    }
    // A run that begins inside the block continues from resumeState, one that begins at its start
    // from hopState. The record has to be cleaned before the core that uses it runs.
    void clean(int j) const { cleanState(sPos != 0 ? e->resumeState[j][ch] : e->hopState[j][ch]); }
    /// Whether the walk's only slot, its principal, is still to run, in
    /// the vector form: then it may run as a lane beside other walks' ones.
    bool solo() const { return fours && K == 1 && k == 0; }
    /// The solo slot for its run beside others (its record cleaned); the walk
    /// is past it.
    SoloSlot takeSolo() {
        clean(0);
        k = 1;
        return SoloSlot{e, static_cast<std::uint32_t>(ch), static_cast<std::uint32_t>(sPos), ePos,
                        arguments(0)};
    }
    /// Whether four slots from `j` run as a group: a slot measured inside
    /// the group must not follow one that reads its detector.
    bool fourFrom(int j) const {
        if (!fours || j + 3 >= K) {
            return false;
        }
        // measure fills the alternate detector before the whole group runs, so a slot that reads
        // it ahead of the measured slot would see the new values instead of the earlier ones. Such
        // a group is refused, and the slots go in pairs or singly.
        for (int a = j + 1; a < j + 4; ++a) {
            for (int b = j; b < a; ++b) {
                if (isMeasured(a) && readsAlt(b)) {
                    return false;
                }
            }
        }
        return true;
    }

    /// Runs the slots from the walk's position up to its next group of four
    /// or its end. At a group: fills its detector when a slot of it is
    /// measured, cleans the four records, writes the group into `group`,
    /// moves past it and returns true (the caller runs it before the walk
    /// goes on).
    bool runToGroup(QuadGroup& group) {
        const auto from = static_cast<std::uint32_t>(sPos);
        const auto channel = static_cast<std::uint32_t>(ch);
        for (; k < K; ++k) {
            if (fourFrom(k)) {
                if (isMeasured(k) || isMeasured(k + 1) || isMeasured(k + 2) || isMeasured(k + 3)) {
                    measure();
                }
                group.engine = e;
                group.channel = channel;
                group.start = from;
                group.end = ePos;
                for (int j = 0; j < 4; ++j) {
                    clean(k + j);
                    group.slots[j] = arguments(k + j);
                }
                // The position moves on before returning, so the next call starts after this
                // group. With the vector paths and six plain slots, the first call returns slots 0
                // to 3 and the second runs 4 and 5 as a pair.
                k += 4;
                return true;
            }
            // The same rule as in fourFrom, for two slots: the second may be measured only if the
            // first does not read the detector being filled.
            const bool pair = pairCore && k + 1 < K && !(isMeasured(k + 1) && readsAlt(k));
            if (isMeasured(k) || (pair && isMeasured(k + 1))) {
                measure();
            }
            if (pair) {
                clean(k);
                clean(k + 1);
                (e->*pairCore)(arguments(k), arguments(k + 1), channel, from, ePos, releaseScale);
                // Together with the loop's own increment this moves past both slots of the pair.
                ++k;
                continue;
            }
            clean(k);
            const SlotArguments a = arguments(k);
            (e->*core)(a.detector, channel, a.releaseControl, from, ePos, a.band, a.settingsBand,
                       releaseScale);
        }
        return false;
    }
};

// Runs a single channel as a list of one job, so one channel and many take the same path.
void Compressor2::processChannel(const float* detector, float* detectorAlt, std::uint32_t channel,
                                 const float* releaseControl, int start, int end,
                                 float releaseScale) {
    const ChannelJob job{this, detector, detectorAlt, channel};
    processChannels(&job, 1, releaseControl, start, end, releaseScale);
}

// Gathers walks with equal start, split and end, sums them in one call and hands each its two
// results. Reduced-rate and full-rate engines have different positions and so land in separate
// calls. count must not exceed the array size, which processChannels ensures by passing one chunk
// at a time.
void Compressor2::sumMeasuredSlots(SlotLoop* walks, int count) {
    // The walks' measured slots read only their detector and control
    // planes, which no slot writes, so their sums are formed before the
    // walks start, side by side for walks over the same positions.
    constexpr int kChunk = 2 * kChannels * 4;
    const float* control[kChunk];
    const float* det[kChunk];
    float first[kChunk], second[kChunk];
    bool done[kChunk] = {};
    for (int j = 0; j < count; ++j) {
        if (done[j] || !walks[j].measures()) {
            continue;
        }
        // The span holds pointers to the control and det arrays, not their contents, so it can be
        // formed before the loop below fills their lanes.
        const compressor2::MeasuredSums span = walks[j].measuredSpan(control, det);
        int members[kChunk];
        int lanes = 0;
        for (int k = j; k < count; ++k) {
            const SlotLoop& w = walks[k];
            const compressor2::MeasuredSums other = w.measuredSpan(control, det);
            if (!done[k] && w.measures() && other.from == span.from && other.split == span.split &&
                other.to == span.to) {
                control[lanes] = w.e->controlSignalRated;
                det[lanes] = w.detector + w.ch * kPlane;
                members[lanes++] = k;
                done[k] = true;
            }
        }
        compressor2::measuredSums(span, lanes, first, second);
        for (int l = 0; l < lanes; ++l) {
            SlotLoop& w = walks[members[l]];
            w.sum1 = first[l];
            w.sum2 = second[l];
            w.sumsReady = true;
        }
    }
}

// Drives the walks of a chunk together: sums for the measured slots first, then single-slot walks
// as lanes, then rounds of groups of four, and finally the per-channel finish. Jobs may belong to
// different engines but share one release control, range and release scale.
void Compressor2::processChannels(const ChannelJob* jobs, int count, const float* releaseControl,
                                  int start, int end, float releaseScale) {
    // The jobs share nothing, so each walks its slots in order and their
    // groups of four run together as eight or sixteen lanes.
    constexpr int kChunk = 2 * kChannels * 4;
    for (int first = 0; first < count; first += kChunk) {
        const int m = std::min(kChunk, count - first);
        SlotLoop walks[kChunk];
        for (int j = 0; j < m; ++j) {
            const ChannelJob& job = jobs[first + j];
            walks[j].begin(*job.engine, job.detector, job.detectorAlt,
                           static_cast<int>(job.channel), releaseControl, start, end, releaseScale);
        }
        sumMeasuredSlots(walks, m);
        SoloSlot solos[kChunk];
        int soloCount = 0;
        for (int j = 0; j < m; ++j) {
            if (walks[j].solo()) {
                solos[soloCount++] = walks[j].takeSolo();
            }
        }
        if (soloCount > 0) {
            processSoloSlotsVariantA(solos, soloCount, releaseScale);
        }
        for (bool more = true; more;) {
            QuadGroup groups[kChunk];
            int g = 0;
            for (int j = 0; j < m; ++j) {
                // A filled group advances g, while a walk that reached its end leaves the entry
                // for the next walk, so the groups stay contiguous. A finished walk returns false
                // again in later rounds, and the loop ends with the first round in which no walk
                // has a group.
                g += walks[j].runToGroup(groups[g]) ? 1 : 0;
            }
            more = g > 0;
            if (more) {
                processBandQuadGroupsVariantA(groups, g, releaseScale);
            }
        }
        // Finishing folds and reshapes the slots' gains, so it has to wait until every walk of the
        // chunk has run all its slots.
        finishChannels(jobs + first, m, start, end);
    }
}

// Works on slot 0's curve in a fixed order: the sub-slots are folded in, the extra slots then
// reshape the folded gain, and the look-ahead limit acts on the result. finishChannels does the
// same for many jobs, so a change here belongs there too.
void Compressor2::finishChannel(const float* detector, int ch, int start, int end) {
    const int sPos = start >> rateShift, ePos = end >> rateShift;
    foldSubSlots(ch, sPos, ePos);
    if (!extraBandOn) {
        // A ratio of 1 is neutral where the linking and the meters divide by it, and states of 1
        // let the extra slots start from unity if they are switched on later.
        extraGainRatio[ch] = extraStateA[ch] = extraStateB[ch] = 1.0f;
    } else if (!extraSlotsHeard()) {
        keepUnheardExtraRatio(ch, sPos, ePos);
    } else {
        ExtraSlots extra = beginExtraSlots(ch, sPos, ePos);
        compressor2::extraSlotsScalar(extra.run, ePos - sPos);
        endExtraSlots(extra);
    }
    limitLookahead(detector, ch, start, end);
}

void Compressor2::finishChannels(const ChannelJob* jobs, int count, int start, int end) {
    if (!vectorPaths()) {
        for (int j = 0; j < count; ++j) {
            jobs[j].engine->finishChannel(jobs[j].detector, static_cast<int>(jobs[j].channel),
                                          start, end);
        }
        return;
    }
    // The jobs share nothing, so their extra slots' states step side by side
    // wherever their positions are the same.
    constexpr int kChunk = 2 * kChannels * 4;
    ExtraSlots extra[kChunk];
    compressor2::ExtraSlotRun runs[kChunk];
    int from[kChunk], to[kChunk];
    bool done[kChunk] = {};
    // The local arrays hold kChunk jobs. processChannels cuts its lists to the same size, so the
    // two constants must stay equal for every job to be finished.
    count = std::min(count, kChunk);
    for (int j = 0; j < count; ++j) {
        Compressor2& e = *jobs[j].engine;
        const int ch = static_cast<int>(jobs[j].channel);
        // Each engine has its own rate shift, so the same start and end can become different
        // positions. The grouping below compares the shifted ones.
        from[j] = start >> e.rateShift;
        to[j] = end >> e.rateShift;
        e.foldSubSlots(ch, from[j], to[j]);
        if (!e.extraBandOn) {
            e.extraGainRatio[ch] = e.extraStateA[ch] = e.extraStateB[ch] = 1.0f;
            done[j] = true;
        } else if (!e.extraSlotsHeard()) {
            e.keepUnheardExtraRatio(ch, from[j], to[j]);
            done[j] = true;
        } else {
            extra[j] = e.beginExtraSlots(ch, from[j], to[j]);
        }
    }
    for (int j = 0; j < count; ++j) {
        if (done[j]) {
            continue;
        }
        int n = 0;
        int members[kChunk];
        for (int k = j; k < count; ++k) {
            if (!done[k] && from[k] == from[j] && to[k] == to[j]) {
                members[n] = k;
                runs[n++] = extra[k].run;
            }
        }
        compressor2::extraSlots(runs, n, to[j] - from[j]);
        for (int i = 0; i < n; ++i) {
            const int k = members[i];
            // The step works on copies in the packed array, so the results go back to the job's
            // own record before endExtraSlots reads the held states from it.
            extra[k].run = runs[i];
            jobs[k].engine->endExtraSlots(extra[k]);
            done[k] = true;
        }
    }
    // This comes last for each job because it limits slot 0's gains as the extra slots left them.
    for (int j = 0; j < count; ++j) {
        jobs[j].engine->limitLookahead(jobs[j].detector, static_cast<int>(jobs[j].channel), start,
                                       end);
    }
}

void Compressor2::foldSubSlots(int ch, int sPos, int ePos) {
    const int n = subBandCount;
    float* g0 = bandGainBuffer[0] + ch * kPlane;
    // 3. Sub-slots fold into slot 0 by their minimum.
    if (subBandMode && n >= 2) {
        for (int b = 1; b < n; ++b) {
            const float* gb = bandGainBuffer[b] + ch * kPlane;
            // Each slot's gain carries its own window gain, so the sub-slot is brought to slot 0's
            // scale before the comparison. With window gains of 1 and 0.8, a sub-slot gain of 0.4
            // counts as 0.5.
            const float f = gainWindow[0] / gainWindow[b];
            for (int i = sPos; i < ePos; ++i) {
                g0[i] = std::min(g0[i], gb[i] * f);
            }
        }
    }
}

// Prepares the extra slots' run over slot 0's curve and returns it for the caller to step, alone
// or beside others. It needs the folded gains, and endExtraSlots must follow to store the states
// and the ratio.
Compressor2::ExtraSlots Compressor2::beginExtraSlots(int ch, int sPos, int ePos) {
    // 4. Extra slots.
    const Compressor2Settings& s = *settings;
    const int n = subBandCount;
    float* g0 = bandGainBuffer[0] + ch * kPlane;
    float* gA = bandGainBuffer[n] + ch * kPlane;
    float* gB = bandGainBuffer[n + 1] + ch * kPlane;
    const float* gM = bandGainBuffer[n + 2] + ch * kPlane;
    ExtraSlots extra;
    extra.channel = ch;
    extra.mid = (sPos + ePos) / 2;
    // The middle gain is saved now because the run rewrites the curve in place; endExtraSlots
    // compares it with the gain found there afterwards.
    extra.oldMiddle = g0[extra.mid];
    const float scale = kExtraSlotUnscaled ? 1.0f : gainWindow[0];
    if (sPos < ePos) {
        const float v = gM[ePos - 1];
        for (int i = sPos; i < ePos; ++i) {
            // The measured slot's last gain is a lower bound for both extra curves over the whole
            // range. With gB = 0.9, gA = 0.3 and v = 0.4, gB becomes 0.45, half its own value, and
            // gA becomes 0.4.
            gB[i] = std::max(std::max(0.5f * gB[i], gA[i]), v);
            gA[i] = std::max(gA[i], v);
        }
    }
    // A stored state outside the accepted range restarts at unity, so one bad block does not carry
    // on through the recursion; the rest are held above a large negative bound.
    auto clean = [](float v) {
        return compressor2guards::inStoredRange(v) ? std::max(v, -3.9e27f) : 1.0f;
    };
    compressor2::ExtraSlotRun& r = extra.run;
    // The run counts from 0 at sPos, so its curve pointers are moved there and the hop position is
    // shifted by the same amount.
    r.gains = g0 + sPos;
    r.gainA = gA + sPos;
    r.gainB = gB + sPos;
    r.floor = extraFloor * scale;
    r.ratio = extraRatio;
    r.threshold = extraThreshold * scale;
    r.option = extraOption;
    r.rate = extraRate;
    r.ownerDrive = s.useOwnerDrive;
    r.stateA = clean(extraStateA[ch]);
    r.stateB = clean(extraStateB[ch]);
    r.hop = hopPosition - sPos;
    return extra;
}

void Compressor2::keepUnheardExtraRatio(int ch, int sPos, int ePos) {
    // The ratio endExtraSlots forms from the middle gain before and after a
    // run that leaves the main gains as they are.
    const float middle = bandGainBuffer[0][ch * kPlane + (sPos + ePos) / 2];
    // The quotient is 1 for a finite gain but NaN for an infinite or NaN one, just as the division
    // in endExtraSlots would give. Writing a plain 1 would make the two paths differ.
    extraGainRatio[ch] = middle != 0.0f ? middle / middle : 1.0f;
}

void Compressor2::endExtraSlots(const ExtraSlots& extra) {
    const int ch = extra.channel;
    // The channel's states change only if the run reports held ones; otherwise the previous values
    // stay for the next run.
    if (extra.run.held) {
        extraStateA[ch] = extra.run.heldA;
        extraStateB[ch] = extra.run.heldB;
    }
    const float* g0 = bandGainBuffer[0] + ch * kPlane;
    extraGainRatio[ch] = extra.oldMiddle != 0.0f ? g0[extra.mid] / extra.oldMiddle : 1.0f;
}

// Limits slot 0's gains by a curve read from the detector, for one kind of detector in the RMS
// modes with look-ahead. In the other cases it leaves the gains alone and the ratio at 1, which
// the meters divide by.
void Compressor2::limitLookahead(const float* detector, int ch, int start, int end) {
    const int sPos = start >> rateShift, ePos = end >> rateShift;
    float* g0 = bandGainBuffer[0] + ch * kPlane;
    // 5. to 7. The special detector's second curve and look-ahead power limit.
    lookaheadGainRatio[ch] = 1.0f;
    if (!(detectorKind == 2 && (mode == 5 || mode == 6 || mode == 9) && lookahead >= 1)) {
        return;
    }
    const float cl = curveLevel[ch];
    if (cl > 0.0f) {
        secondCurveActive[ch] = true;
        float* sc = secondCurve + ch * kPlane;
        for (int i = sPos; i < ePos; ++i) {
            // Blends the gain with unity by a weighted harmonic mean: a level of 0.5 and a gain of
            // 0.5 give 1 / (1 + 0.5), about 0.67. It is taken before the limit below changes g0,
            // and the flag makes smoothChannelGains smooth it.
            sc[i] = cl <= 0.99f ? 1.0f / (cl / g0[i] + (1.0f - cl)) : g0[i];
        }
    }
    // A block may arrive as several ranges. The minima restart with the first and gather over the
    // following ones, and the ratio is formed in the range that ends at fftSize.
    if (start == 0) {
        peakMin[ch] = peakMinRef[ch] = 1.0f;
    }
    const float* det = detector + ch * kPlane;
    auto power = [&](float v) {
        const float xx = v / gateTerm + 1.0f;
        // Subtracting the bits of 1.0 leaves the exponent and mantissa as a logarithmic index with
        // 16 steps per octave. A value of 3 gives 0x00C00000, so index 24 with a fraction of 0 if
        // the table reaches that far. The low 19 bits are the fraction between two entries, and
        // since j + 1 is read, the table must have an entry past the clamped index.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(xx) - 0x3F800000u;
        const std::uint32_t j = std::min<std::uint32_t>((bits >> 19) & 0x1FFu, kPowerTableEntries - 1);
        const float phi = static_cast<float>(bits & 0x7FFFFu) * 1.9073486e-6f;
        return (1.0f - phi) * powerTable[j] + phi * powerTable[j + 1];
    };
    auto clampRange = [&](int v) { return std::clamp(v >> rateShift, sPos, ePos); };
    // The borders are clamped to this range, so a partial run handles just its share of each
    // section. The limit applies in all three, but the minima are gathered only in the middle one,
    // away from the overlaps.
    const int r1 = clampRange(blockOverlap / 2), r2 = clampRange(frames - blockOverlap / 2),
              r3 = clampRange(fftSize);
    for (int i = sPos; i < r1; ++i) {
        g0[i] = std::min(g0[i], power(det[i]));
    }
    for (int i = r1; i < r2; ++i) {
        const float t = std::min(power(det[i]), g0[i]);
        peakMin[ch] = std::min(peakMin[ch], t);
        peakMinRef[ch] = std::min(peakMinRef[ch], g0[i]);
        g0[i] = t;
    }
    for (int i = r2; i < r3; ++i) {
        g0[i] = std::min(g0[i], power(det[i]));
    }
    if (end == fftSize) {
        // Compares the lowest limited gain with the lowest gain before limiting: 0.3 against 0.6
        // gives 0.5. applyChannelGains divides the gain meter by it to take this limit out of the
        // reading.
        lookaheadGainRatio[ch] = std::min(peakMin[ch] / peakMinRef[ch], 1.0f);
        peakMin[ch] = peakMinRef[ch] = -1.0f;
    }
}

// Derives the averaging and hold lengths for the curves, at the rate the curves have. Curves are
// averaged side by side only when their n and w match.
Compressor2::CurveSmoothing Compressor2::curveSmoothing() const {
    const Compressor2Settings& s = *settings;
    CurveSmoothing k;
    k.n = reducedRate ? fftSize >> rateShift : fftSize;
    k.w = std::min(fftSize / 4, static_cast<int>(sampleRate / s.smoothingHz * 0.5f));
    // Rounds to the nearest multiple of 8: 243 becomes 240 and 244 becomes 248, while less than 4
    // becomes 0 and turns averaging off. At 48000 Hz, a smoothing of 100 Hz gives 240. The
    // rounding comes before the rate shift, so reduced lengths need not be multiples of 8.
    k.w = (k.w + 4) & ~7;
    k.v = (static_cast<int>(sampleRate * 0.001f * s.holdMs + 0.5f) + 4) & ~7;
    if (reducedRate) {
        k.w >>= rateShift;
        k.v >>= rateShift;
    }
    k.averages = !(k.w <= 0 || k.w >= k.n);
    k.holds = k.v >= 1 && !(s.useOwnerDrive && !s.extraBandOn);
    return k;
}

// Takes the minimum of each point and the one v later, so a drop shows v positions early. Going
// upwards matters: out[i + v] is still unchanged when read, whereas going down would chain the
// minima. With v = 2, the curve 1, 1, 0.5, 1 becomes 0.5, 1, 0.5, 1.
void Compressor2::holdCurve(float* out, const CurveSmoothing& k) {
    const int n = k.n, v = k.v;
    if (k.holds) {
        for (int i = 0; i < n - v; ++i) {
            out[i] = std::min(out[i], out[i + v]);
        }
        // The last v points have no partner inside the curve and use its final value. The maximum
        // with 0 covers a hold longer than the curve.
        for (int i = std::max(n - v, 0); i < n; ++i) {
            out[i] = std::min(out[i], out[n - 1]);
        }
    }
}

void Compressor2::smoothCurve(const float* in, float* out) const {
    const CurveSmoothing k = curveSmoothing();
    if (!k.averages) {
        std::copy_n(in, k.n, out);
    } else {
        compressor2::movingAverage(in, out, k.n, k.w);
    }
    holdCurve(out, k);
}

// Pass 0 smooths slot 0 into channelGain, and the second curve too if limitLookahead filled it;
// the other pass smooths slot 1 into secondGainBuffer.
void Compressor2::smoothChannelGains(int channel, int pass) {
    const int off = channel * kPlane;
    if (pass == 0) {
        if (secondCurveActive[channel]) {
            smoothCurve(secondCurve + off, secondCurveSmoothed + off);
        }
        smoothCurve(bandGainBuffer[0] + off, channelGain + off);
    } else {
        smoothCurve(bandGainBuffer[1] + off, secondGainBuffer + off);
    }
}

void Compressor2::smoothChannelGainsOf(const ChannelJob* jobs, int count) {
    if (!vectorPaths()) {
        for (int j = 0; j < count; ++j) {
            Compressor2& e = *jobs[j].engine;
            e.smoothChannelGains(static_cast<int>(jobs[j].channel), 0);
            if (Compressor2::kSecondPass) {
                e.smoothChannelGains(static_cast<int>(jobs[j].channel), 1);
            }
        }
        return;
    }
    // Every curve smoothChannelGains would smooth, with its engine's widths:
    // the curves share nothing, so those of the same widths average side by
    // side.
    constexpr int kMost = 3 * 2 * kChannels * 4;
    struct Curve {
        const float* in;
        float* out;
        CurveSmoothing k;
    };
    for (int first = 0; first < count;) {
        Curve curves[kMost];
        int m = 0;
        // One job adds up to three curves, so a batch stops while there is still room for three.
        // first carries on in the next batch.
        for (; first < count && m + 3 <= kMost; ++first) {
            Compressor2& e = *jobs[first].engine;
            const int off = static_cast<int>(jobs[first].channel) * kPlane;
            const CurveSmoothing k = e.curveSmoothing();
            if (e.secondCurveActive[jobs[first].channel]) {
                curves[m++] = {e.secondCurve + off, e.secondCurveSmoothed + off, k};
            }
            curves[m++] = {e.bandGainBuffer[0] + off, e.channelGain + off, k};
            if (Compressor2::kSecondPass) {
                curves[m++] = {e.bandGainBuffer[1] + off, e.secondGainBuffer + off, k};
            }
        }
        bool done[kMost] = {};
        for (int j = 0; j < m; ++j) {
            if (done[j]) {
                continue;
            }
            const CurveSmoothing& k = curves[j].k;
            if (!k.averages) {
                std::copy_n(curves[j].in, k.n, curves[j].out);
                done[j] = true;
                continue;
            }
            const float* in[kMost];
            float* out[kMost];
            int same = 0;
            for (int i = j; i < m; ++i) {
                // Only equal lengths and widths can share a call. Marking the curves done keeps a
                // later j from averaging them again.
                if (!done[i] && curves[i].k.averages && curves[i].k.n == k.n &&
                    curves[i].k.w == k.w) {
                    in[same] = curves[i].in;
                    out[same++] = curves[i].out;
                    done[i] = true;
                }
            }
            compressor2::movingAveragesSse2(in, out, same, k.n, k.w);
        }
        for (int j = 0; j < m; ++j) {
            // The hold follows the averaging, as in smoothCurve, and uses each curve's own
            // settings, since curves averaged together may still differ in their hold.
            holdCurve(curves[j].out, curves[j].k);
        }
    }
}

// Expands a reduced curve in place to sixteen values per point; a full-rate curve is left alone.
// The loops run from the end down because the expanded values land above the points still to be
// read.
void Compressor2::interpolateGains(float* c, int length) const {
    if (!reducedRate) {
        return;
    }
    const int m = length / 16;
    if (m < 1) {
        return;
    }
    if (mode != 7) {
        const float last = c[m - 1];
        for (int i = 16 * m - 8; i < 16 * m; ++i) {
            c[i] = last;
        }
        for (int k = m - 1; k >= 1; --k) {
            const float a = c[k - 1], b = c[k];
            for (int j = 15; j >= 0; --j) {
                // Point k stands for the middle of its sixteen positions, 16 * k + 8, so the ramp
                // between two points starts half a group early. From 1 to 0.5 with k = 1, position
                // 8 gets 1, position 16 gets 0.75 and position 23 about 0.53. The first and last
                // eight positions hold the end values.
                c[16 * k - 8 + j] = a + (b - a) * static_cast<float>(j) * 0.0625f;
            }
        }
        const float first = c[0];
        for (int i = 0; i < 8; ++i) {
            c[i] = first;
        }
    } else {
        // Repeats the last point so that c[k + 1] exists for the last group.
        c[m] = c[m - 1];
        for (int k = m - 1; k >= 1; --k) {
            // In this mode the detector holds group maxima, so the gain within a group must not
            // rise above the group's own point. Both ends of the ramp are minima that include
            // c[k], which ensures it: for points 1, 0.5, 1 the middle group stays at 0.5, and the
            // ramp upwards waits for the next one.
            const float a = std::min(c[k - 1], c[k]);
            const float b = std::min(c[k], c[k + 1]);
            for (int j = 15; j >= 0; --j) {
                c[16 * k + j] = a + (b - a) * static_cast<float>(j) * 0.0625f;
            }
        }
        const float first = c[0];
        for (int i = 0; i < 16; ++i) {
            c[i] = first;
        }
    }
}

// Pulls the channels' gains towards each other, first by the link amount and then by a tolerance
// in decibels. Besides the curves it keeps linkedGain, one middle gain per channel without the
// extra slots' share, which applyChannelGains shows as the gain meter when the extra band runs in
// a single pass.
void Compressor2::linkChannelGains(float* curves, int channels, bool mainPass) {
    const Compressor2Settings& s = *settings;
    const float lambda = s.common->channelLink;
    const float o = s.linkOption;
    const int n = reducedRate ? fftSize >> rateShift : fftSize;
    const int h = reducedRate ? halfSize >> rateShift : halfSize;
    const bool extraRule = mainPass && extraBandOn && !kSecondPass;
    channels = std::clamp(channels, 0, kChannels);
    for (int c = 0; c < channels; ++c) {
        linkedGain[c] = curves[c * kPlane + h] / extraGainRatio[c];
    }
    if (lambda < 1.0f) {
        if (extraRule && channels >= 2) {
            float m = 1.0f;
            for (int c = 0; c < channels; ++c) {
                m = std::min(m, linkedGain[c]);
            }
            for (int c = 0; c < channels; ++c) {
                // Mixes the reciprocals of the channel's own gain and the lowest one. With gains
                // of 1 and 0.5 and a link value of 0.5, the first becomes 1 / 1.5, about 0.67, and
                // the second stays at 0.5. The maximum keeps the result from exceeding the
                // channel's own gain.
                linkedGain[c] = 1.0f / std::max(lambda / linkedGain[c] + (1.0f - lambda) / m,
                                                1.0f / linkedGain[c]);
            }
        }
        if (channels == 2) { // the most a compressor keeps
            compressor2::linkPair(curves, curves + kPlane, n, lambda, o);
        }
    }
    if (s.linkToleranceDb < 32.0f) {
        // Turns the tolerance into a ratio, 6 dB giving about 2: no channel's linkedGain may then
        // exceed the lowest by more than that factor. A setting of 32 dB or more skips the step.
        const float t = std::pow(10.0f, 0.05f * s.linkToleranceDb);
        if (extraRule && channels >= 2) {
            float m = 1.0f;
            for (int c = 0; c < channels; ++c) {
                m = std::min(m, linkedGain[c]);
            }
            for (int c = 0; c < channels; ++c) {
                linkedGain[c] = std::min(linkedGain[c], m * t);
            }
        }
        if (channels == 2) {
            compressor2::limitPair(curves, curves + kPlane, n, t, o);
        }
    }
}

// Multiplies one channel's samples by its finished curve and the output level, limits the peaks,
// and updates the gain meters and histogram. The curves must be linked and at full rate by now.
void Compressor2::applyChannelGains(float* samples, int ch, bool mono, bool skipMultiply) {
    const Compressor2Settings& s = *settings;
    const CompressorCommonSettings& k = *s.common;
    const float F = k.outputTrimB * k.outputTrimA * k.levelScale * s.levelScale * outputGain *
                    (s.gainsOnly ? s.gainsOnlyLevel : 1.0f);
    appliedGain = k.controlLevel * F;
    const float* g = (useAltGain[ch] ? altGainBuffer : channelGain) + ch * kPlane;
    float* x = samples + ch * kPlane;
    const int N = std::min(fftSize, kPlane - 1);
    if (!skipMultiply) {
        compressor2::applyGains(x, g, N, F);
    }

    // Peak limiter.
    const bool limiter = s.detectorKindSetting != 2 && k.detectorLimit < 2.05e6f && !skipMultiply;
    // The limiter's gain reuses the channel's detector plane, which is free because all gain
    // curves have been formed by this point.
    float* lg = detectorBuffer + ch * kPlane;
    if (limiter) {
        const float L = k.detectorLimit * k.outputTrimA * k.outputTrimB * inputScaleNorm;
        const float* sig = x;
        if (highpassHz > 0.0f && fftWork) {
            if (const platform::FftSpec* spec = platform::fftSpec(fftOrder)) {
                float* copy = detectorBufferAlt + ch * kPlane;
                platform::fftForward(spec, x, copy, fftWork);
                highpassSpectrum(copy);
                platform::fftInverseInPlace(spec, copy, fftWork);
                // The highpassed copy serves only to measure peaks; the limiter's gain is applied
                // to the unfiltered samples. Without a plan the samples themselves are measured.
                sig = copy;
            }
        }
        if (s.detectorKindSetting != 1) {
            const float r1 = 1.0f / std::max(1.0f, s.lookaheadMs * 0.002f * sampleRate);
            float gg = 1.0f;
            // Going backwards lets the gain come down ahead of a peak: with r1 = 0.25 and a limit
            // of 0.5 at one sample, the two samples before it get 0.75 and 1. At 48000 Hz, 5 ms
            // gives a step of 1/480. Flooring the sample's size at 1 avoids dividing by zero in
            // silence.
            for (int i = N; i >= 1; --i) {
                gg = std::min(std::min(gg + r1, 1.0f),
                              applyWindow[i - 1] * L / std::max(std::fabs(sig[i - 1]), 1.0f));
                lg[i - 1] = gg;
            }
            // The forward pass controls the recovery after a peak, slower than the approach by
            // applyDivisor. Its minimum with lg[i] keeps the limits found by the backward pass.
            const float r2 = r1 / std::max(s.applyDivisor, 1.0f);
            for (int i = 1; i < N; ++i) {
                gg = std::min(std::min(gg + r2, lg[i]), 1.0f);
                lg[i] = gg;
                x[i] *= gg;
            }
        } else {
            compressor2::rampLimit({sig, synthesisWindow, rampUp, rampDown, rampLength, kRampFloats,
                                    N, L, lg, x});
        }
    }

    // Meters over the middle of the block.
    float gmin = 1e30f, lmin = 1e30f;
    const int from = blockOverlap / 2, to = N - blockOverlap / 2;
    for (int i = from; i < to; ++i) {
        gmin = std::min(gmin, g[i]);
        // With the limiter on, this is the combined gain of curve and limiter; otherwise it is 1
        // and leaves the decision to gmin in the minimum below.
        lmin = std::min(lmin, limiter ? g[i] * lg[i] : 1.0f);
    }
    // An overlap as long as the block leaves no middle to scan, and the meters then read unity
    // instead of the large starting value.
    if (from >= to) {
        gmin = lmin = 1.0f;
    }
    const bool e = !extraBandOn || kSecondPass;
    if (!s.gainsOnly) {
        // The division takes the window gain and the look-ahead limit back out, so the meter shows
        // the compression itself. Where linkedGain is used, the extra slots' ratio was already
        // divided out during the linking.
        gainMeter[ch] = (e ? gmin / extraGainRatio[ch] : linkedGain[ch]) /
                        (lookaheadGainRatio[ch] * gainWindow[0]);
    }
    const int principal = (subBandCount - 1) / 2;
    // Keeps the lowest value since the last reset; clearing the flag afterwards makes the next
    // block add to this reading.
    gateMeter[ch] = std::min(meterReset[ch] ? 1.0f : gateMeter[ch],
                             releaseEnableAtHop[principal][ch]);
    meterReset[ch] = false;
    minGainMeter[ch] = std::min(lmin, gmin) / (s.unityOutputLimit ? gainWindow[0] : 1.0f) *
                       (e ? 1.0f : 1.05f);

    // Gain histogram with a dithered bin.
    auto step = [&] {
        noiseSeed = noiseSeed * 214013u + 2531011u;
        // Uses the upper bits of the generator's state and yields a value from 0 to just below 1.
        return static_cast<float>((noiseSeed >> 16) & 0x7fffu) * 3.0517578e-5f;
    };
    const float mid = g[N / 2];
    // The random offset spreads a gain between two bins in proportion: 128.25 falls in bin 128
    // about three times out of four and in 129 otherwise. A gain of 1 gives 256 and goes into the
    // last bin. That branch takes one random number and the other takes two, so the sequence
    // depends on the gains.
    int bin = static_cast<int>(mid * 256.0f + step());
    if (bin >= 256) {
        bin = 255;
    } else {
        bin = static_cast<int>(mid * 256.0f + step());
        bin = std::clamp(bin, 0, 255);
    }
    ++gainHistogram[ch][bin];
    ++gainHistogramCount[ch];
    display.histogram[ch].add(bin);
    if (mono) {
        // A single channel fills the second channel's meters and histogram as well, so both sides
        // show the same reading.
        gainMeter[1] = gainMeter[0];
        minGainMeter[1] = minGainMeter[0];
        ++gainHistogram[1][bin];
        ++gainHistogramCount[1];
        display.histogram[1].add(bin);
    }
}
