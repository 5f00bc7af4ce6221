// The clipper block's composite path: the single-channel analysis of both
// channels, the optional band split, the iterations that merge a low-passed
// run with a full-band run, and the final run of passes.
#include "dsp/Clip2Ch.h"

#include "dsp/Clip1Ch.h"
#include "dsp/ClipPrimitives.h"
#include "dsp/Mpx.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/WindowMakers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Takes a stereo block through analysis, band processing, iterations and a final run of clipping
// passes, and writes both planes of the output. processClipBlock fixes the order; the stages pass
// the signal on in arrays.workSignal, a view of the engines' frame buffers set by refreshArrays.
// The clipping runs report whether their result lies in workSignal or altSignal, and later code
// must follow that slot. Right-channel work may run on a helper thread with its arguments in
// members, and a failed analysis hand-over has a fallback. If the inputs or buffers are not
// usable, the input is copied to the output instead.
constexpr int kPlane = Audio::kPlaneFloats;

// Rounds up to a multiple of 8: 0 stays 0, 1 gives 8, 8 stays 8 and 409 gives 416.
int roundUp8(int x) { return (x + 7) & ~7; }

/// 1 + Σx² over n samples.
float energyOf(const float* x, int n) {
    // Summed in double, because squares of samples near 32768 reach about 1e9 and a float total
    // would drop the small ones.
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(1.0 + e);
}

// Gives an amplitude ratio from two energies: four times the reference energy yields 2. The floor
// on the reference prevents a division by zero.
float levelRatio(const float* x, int n, float reference) {
    return std::sqrt(energyOf(x, n) / std::max(reference, 1e-6f));
}

} // namespace

// Binds the paired names to the engines' buffers; no samples are copied. Several names share a
// buffer with direct engine access: highPart is the trebleWork read by bassStep, and lowCheck is
// the scratchSpectrum that highpassInPlace overwrites. It has to run before anything that reads
// arrays.
void Clip2Ch::refreshArrays() {
    Clip1Ch* l = engineLeft;
    Clip1Ch* r = engineRight;
    auto pair = [](float* a, float* b) { return ChannelPair{a, b}; };
    arrays.workSignal = pair(l->frameSignal, r->frameSignal);
    arrays.altSignal = pair(l->frameSignalAlt, r->frameSignalAlt);
    arrays.highPart = pair(l->trebleWork, r->trebleWork);
    arrays.segmentGains = pair(l->trebleSegmentLimits, r->trebleSegmentLimits);
    arrays.fullBand = pair(l->bassWork, r->bassWork);
    arrays.lowBand = pair(l->lowPassWork, r->lowPassWork);
    arrays.midBand = pair(l->lowSpectrumCopy, r->lowSpectrumCopy);
    arrays.maskGains = pair(l->spectralCeiling, r->spectralCeiling);
    arrays.iterationStart = pair(l->roundInput, r->roundInput);
    arrays.lowCheck = pair(l->scratchSpectrum, r->scratchSpectrum);
    arrays.lowRunResult = pair(l->roundFirstResult, r->roundFirstResult);
    arrays.passZeroCopy = pair(l->snapshotBuffer, r->snapshotBuffer);
    arrays.bandSplitInput = pair(l->passInputCopy, r->passInputCopy);
    arrays.thresholdCurve = pair(l->limitCurve, r->limitCurve);
}

// ---------------------------------------------------------------------------
// Analysis

void Clip2Ch::analyseChannels(float* work, const float* input, const float* reference,
                              int& longOverlap, int& shortOverlap, int& finalPasses,
                              int& firstLimiter, float energy[2]) {
    const int n = fftSize;
    // The pass settings come from the left engine alone and apply to both channels, while the
    // energies are kept per channel.
    if (!runChannelAnalysis) {
        // The clipper block ran the engines: their stored results stand.
        longOverlap = engineLeft->lastMediumCrossfade;
        shortOverlap = engineLeft->lastShortCrossfade;
        finalPasses = engineLeft->lastPassCount;
        firstLimiter = engineLeft->lastTwoTimesPasses;
        energy[0] = engineLeft->lastBlockEnergy;
        energy[1] = engineRight->lastBlockEnergy;
        // The window is rebuilt when its order changes, with bandWindowKey remembering the last
        // one built.
        if (bandWindowOrder != bandWindowKey) {
            bandWindowKey = bandWindowOrder;
            float* w = engineLeft->subFrameWindow;
            // Orders of 31 and up would overflow the shift and give no window; otherwise the
            // length stops at 4096, the size cleared below. Order 10 gives 1024.
            const int length = bandWindowOrder >= 31 ? 0 : 1 << std::min(bandWindowOrder, 12);
            std::fill(w, w + 4096, 0.0f);
            if (length > 0) {
                makeCrossfadeWindow(w, length, length / 2, false);
                // With the root taken, applying the window twice yields the crossfade window
                // itself. Values at or below 0 become 0, so the root is defined.
                for (int i = 0; i < length; ++i)
                    w[i] = w[i] > 0.0f ? std::sqrt(w[i]) : 0.0f;
            }
        }
        return;
    }
    int mc = 0, sc = 0, P = 0, E = 0;
    float e = 0.0f;
    if (!splitWanted()) {
        engineLeft->buildReferences(work, input, reference, mc, sc, P, E, e);
        energy[0] = e;
        engineRight->buildReferences(work, input + kPlane, reference + kPlane, mc, sc, P, E, e);
        energy[1] = e;
    } else {
        // The job's code and pointers must be in place before postJob, since the helper may start
        // at once.
        jobCode = kJobAnalysis;
        jobOutA = input + kPlane;
        jobOutB = reference + kPlane;
        const bool handed = postJob();
        // The left channel works in workA while the right channel's job uses workB, so the two
        // analyses do not share scratch memory.
        engineLeft->buildReferences(workA, input, reference, mc, sc, P, E, e);
        energy[0] = e;
        if (!handed) {
            // When the job was not taken, the right channel is analysed here, after the left one.
            // jobEnergy holds its energy on both paths.
            runJobCode(jobCode);
            energy[1] = jobEnergy;
        } else if (awaitJob()) {
            energy[1] = jobEnergy;
        } else {
            // The right channel goes on unclipped by its analysis: its input as
            // its signal, and the left channel's ceilings.
            lostHalves_.fetch_add(1, std::memory_order_relaxed);
            std::memcpy(engineRight->frameSignal, input + kPlane,
                        sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(engineRight->spectralCeiling, engineLeft->spectralCeiling,
                        sizeof engineLeft->spectralCeiling);
            // Without an analysis the energy comes from the reference plane directly. The starting
            // 0.1 keeps it above zero for silence.
            double s = 0.1;
            for (int i = 0; i < n; ++i)
                s += static_cast<double>(reference[kPlane + i]) * reference[kPlane + i];
            energy[1] = static_cast<float>(s);
        }
    }
    longOverlap = mc;
    shortOverlap = sc;
    finalPasses = P;
    firstLimiter = E;
}

// The right channel's half of the analysis. It passes back just the energy through jobEnergy and
// drops the pass settings, which the caller takes from the left channel when the work is split.
// With a pointer missing it returns and leaves jobEnergy as it was.
void Clip2Ch::runAnalysisJob() {
    if (!engineRight || !jobOutA || !jobOutB)
        return;
    int mc = 0, sc = 0, P = 0, E = 0;
    float e = 0.0f;
    engineRight->buildReferences(workB, jobOutA, jobOutB, mc, sc, P, E, e);
    jobEnergy = e;
}

// ---------------------------------------------------------------------------
// Band split

bool Clip2Ch::bandSplit(float* work, float* output, const float energy[2]) {
    // Makes three versions of the signal, clips them at one ceiling and merges them per channel.
    // Returns true when the output has been written and the block is finished; false means the
    // merged signal is in workSignal and processing goes on.
    const int n = fftSize, H = halfSize, order = fftOrder;
    const float fs = std::max(sampleRate, 1.0f);
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
    Clip1Ch* engines[2] = {engineLeft, engineRight};
    float* sig[2] = {arrays.workSignal.left, arrays.workSignal.right};
    float* full[2] = {arrays.fullBand.left, arrays.fullBand.right};
    float* low[2] = {arrays.lowBand.left, arrays.lowBand.right};
    float* mid[2] = {arrays.midBand.left, arrays.midBand.right};
    float* keep[2] = {arrays.bandSplitInput.left, arrays.bandSplitInput.right};
    auto clampBin = [H](double x, bool plusOne) {
        const int b = static_cast<int>(x);
        return b >= H ? H : std::max(b + (plusOne ? 1 : 0), 0);
    };
    // The fade limits for the upper cut, held to 0 to n/2. For n = 4096 at 48 kHz, 4500 Hz gives
    // bin 385 and 5500 Hz gives bin 470.
    const int k1 = clampBin(n * 4500.0 / fs, true), k2 = clampBin(n * 5500.0 / fs, true);
    const int k3 = std::clamp(static_cast<int>(n * 400.0 / fs), 0, H);
    const int k4 = std::clamp(static_cast<int>(n * 800.0 / fs), 0, H);
    for (int c = 0; c < 2; ++c) {
        // Saved before sig is replaced by the merge, for the subtraction at the end.
        if (bandSplitDifference)
            std::memcpy(keep[c], sig[c], bytes);
        std::memcpy(full[c], sig[c], bytes);
        float* S = engines[c]->fullBandSpectrum;
        engines[c]->forward(sig[c], S, order);
        for (int j = k1; j < k2; ++j) {
            // The 1 added above and below keeps the fade strictly between 1 and 0. Over bins 385
            // to 469 it goes from 85/86, about 0.99, to 1/86, about 0.01.
            const float g = 1.0f - static_cast<float>(j - k1 + 1) / static_cast<float>(k2 - k1 + 1);
            S[2 * j] *= g;
            S[2 * j + 1] *= g;
        }
        // Clears bins k2 to n/2; the last bin ends at index n + 1, hence n + 2.
        std::fill(S + 2 * k2, S + n + 2, 0.0f);
        engines[c]->inverse(S, low[c], order);
        // S already lacks the top and now loses the bottom too, so mid is low without its lowest
        // part. This depends on the inverse into low leaving S intact.
        std::fill(S, S + 2 * k3, 0.0f);
        for (int j = k3; j < k4; ++j) {
            const float g = static_cast<float>(j - k3 + 1) / static_cast<float>(k4 - k3 + 1);
            S[2 * j] *= g;
            S[2 * j + 1] *= g;
        }
        engines[c]->inverse(S, mid[c], order);
    }
    const float drive = bandDrive * 32768.0f;
    // The three versions overlap and are clipped at the same ceiling; they are alternatives for
    // the merge, not bands to be summed.
    for (const ChannelPair& band : {arrays.fullBand, arrays.lowBand, arrays.midBand})
        finalClipPass(band, channelThresholds, compositeThresholds, compositeStereoFlag, drive);
    for (int c = 0; c < 2; ++c) {
        Clip1Ch& e = *engines[c];
        if (bandWindowOrder < order) {
            // An order of at least 1 gives a length of at least 2, so length / 2 is never 0.
            const int subOrder = std::max(bandWindowOrder, 1);
            const int length = std::min(1 << subOrder, 4096);
            float* alt = c == 0 ? arrays.altSignal.left : arrays.altSignal.right;
            e.mergeSubFrames(work, subOrder, length, n, length / 2, full[c], low[c], mid[c], sig[c],
                             alt, e.subFrameWindow);
            // The merge goes to the alternate buffer and is copied back, because later stages look
            // for the signal in workSignal.
            std::memcpy(sig[c], alt, bytes);
        } else {
            float level = 0.0f;
            if (n > 0) {
                // The mean of the thresholds' square roots, scaled to the clip level. Thresholds
                // of 0.25 throughout give 0.5, hence 16384 times bandDrive and bandDriveScale.
                // Negative thresholds count as 0.
                for (int i = 0; i < n; ++i)
                    level += std::sqrt(std::max(channelThresholds[i], 0.0f));
                level = level / static_cast<float>(n) * 32768.0f * bandDrive * bandDriveScale;
            }
            // mergeTarget starts as the spectrum of the unclipped signal and ends as the merged
            // result, so it must be filled before the merge.
            e.forward(sig[c], e.mergeTarget, order);
            e.forward(full[c], e.fullBandSpectrum, order);
            e.forward(low[c], e.lowBandSpectrum, order);
            e.forward(mid[c], e.midBandSpectrum, order);
            e.mergeClippedSpectra(e.fullBandSpectrum, e.lowBandSpectrum, e.midBandSpectrum,
                                  e.mergeTarget, n, level);
            e.inverse(e.mergeTarget, sig[c], order);
        }
    }
    if (!bandSplitOnly && !bandSplitDifference)
        return false;
    for (int c = 0; c < 2; ++c) {
        float* out = output + c * kPlane;
        std::memcpy(out, sig[c], bytes);
        // Measured before the difference is formed, so the level describes the clipped signal and
        // not the difference.
        engines[c]->outputLevel = levelRatio(out, n, energy[c]);
        if (bandSplitDifference)
            for (int i = 0; i < n; ++i)
                out[i] -= keep[c][i];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Iterations

void Clip2Ch::lowpassIteration(float* x) {
    // Takes a spectrum, not samples. For n = 4096 at 48 kHz the fade starts at bin 416, about 4.9
    // kHz, and runs over 64 bins from 0.992 to 0.008; the bins after it are cleared.
    const int n = fftSize, H = halfSize;
    const float fs = std::max(sampleRate, 1.0f);
    const int e = roundUp8(n / 64), w = std::max(e, 1);
    // The start is held to n - e so that the computed range stays inside the frame at low sample
    // rates.
    const int a8 = roundUp8(std::clamp(static_cast<int>(n * 4800.0 / fs), 0, n - e));
    for (int m = 0; m < e && a8 + m <= H; ++m) {
        const float g = 1.0f - (static_cast<float>(m) + 0.5f) / static_cast<float>(w);
        x[2 * (a8 + m)] *= g;
        x[2 * (a8 + m) + 1] *= g;
    }
    for (int k = a8 + e; k < H; ++k)
        x[2 * k] = x[2 * k + 1] = 0.0f;
}

// One channel's part of an iteration: step 0 low-passes the signal before the first run, step 1
// measures how much low signal the full-band run kept, and step 2 joins both runs. Step 2 turns
// the two results into spectra in place, so step 1, which needs them as samples, has to come
// first. The calling thread passes lane 0.
void Clip2Ch::iterationStep(int step, int c, int t, float& weight, int lane) {
    const int n = fftSize, H = halfSize;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
    auto of = [c](const ChannelPair& pair) { return c == 0 ? pair.left : pair.right; };
    float* sig = of(arrays.workSignal);
    float* start = of(arrays.iterationStart);
    float* first = of(arrays.lowRunResult);
    if (step == 0) {
        // The low-passed copy of the input (kept in iterationStart) to clip.
        forwardInPlace(sig, lane);
        lowpassIteration(sig);
        inverseInPlace(sig, lane);
        return;
    }
    const ChannelPair slot1 = iterationSlot_ == 0 ? arrays.workSignal : arrays.altSignal;
    float* r1 = of(slot1);
    if (step == 1) {
        float* check = of(arrays.lowCheck);
        // Filtered as a copy, because step 2 still needs the full-band result itself.
        std::memcpy(check, r1, bytes);
        forwardInPlace(check, lane);
        lowpassIteration(check);
        inverseInPlace(check, lane);
        // q compares the low part of the full-band run with the low-passed run. energyOf adds 1 to
        // both, so silence gives q = 1.
        const float q = std::sqrt(energyOf(check, n) / energyOf(first, n));
        const float v = 14.75f - 15.0f * std::pow(q, 1.25f);
        // The weight equals 15 * q^1.25 - 13.75, held to 0 to 1. Up to about q = 0.933 it is 0, at
        // 0.95 it is 0.32, and from about 0.987 it is 1.
        weight = std::clamp(1.0f - v, 0.0f, 1.0f);
        return;
    }
    const float fs = std::max(sampleRate, 1.0f);
    const int e = roundUp8(n / 64);
    const int a8 = roundUp8(std::clamp(static_cast<int>(n * 4800.0 / fs), 0, n - e));
    int b = static_cast<int>(n * 2400.0 / fs);
    if (b >= n)
        b = n - 1;
    // The joining range begins here: 2400 Hz at n = 4096 and 48 kHz is bin 204, rounded up to 208,
    // and it ends at a8 = 416.
    const int b8 = roundUp8(b);
    // Setting the lowest bit keeps the divisor from being 0 when both edges fall on the same bin.
    // A width of 208 becomes 209.
    const float d = 1.0f / static_cast<float>((a8 - b8) | 1);
    float* S2 = r1;
    float* S1 = first;
    forwardInPlace(S2, lane);
    forwardInPlace(S1, lane);
    // Below b8 the low-passed run replaces the full-band run entirely, up to bin n/2 at most.
    // Above a8 the full-band run stays as it is.
    std::memcpy(S2, S1, sizeof(float) * static_cast<std::size_t>(2 * std::min(b8, H + 1)));
    for (int j = b8; j < a8 && j <= H; ++j) {
        // The share of the full-band run rises from 0.5/209, about 0.002, to 207.5/209, about
        // 0.993, and the two shares add up to 1.
        const float g = (static_cast<float>(j - b8) + 0.5f) * d;
        S2[2 * j] = g * S2[2 * j] + (1.0f - g) * S1[2 * j];
        S2[2 * j + 1] = g * S2[2 * j + 1] + (1.0f - g) * S1[2 * j + 1];
    }
    // The first iteration takes the joined result whole; the weight first matters from the second
    // one on. If the result already lies in workSignal it is transformed in place, otherwise it is
    // written there.
    if (t == 0) {
        if (S2 == sig)
            inverseInPlace(S2, lane);
        else
            (c == 0 ? engineLeft : engineRight)->inverse(S2, sig, fftOrder);
    } else {
        inverseInPlace(S2, lane);
        // A high weight keeps more of the signal this iteration started from: 0.3 takes 30 % of
        // start and 70 % of the new result, and 1 leaves the signal unchanged.
        for (int i = 0; i < n; ++i)
            sig[i] = weight * start[i] + (1.0f - weight) * S2[i];
    }
}

// Does one step for both channels, the left one here and the right one through the helper job. The
// right weight travels in jobIterationArgs and is read back afterwards, because step 1 changes it
// and step 2 of later iterations needs it.
void Clip2Ch::iterationStepBoth(int step, int t, float m[2]) {
    jobIterationArgs = IterationArgs{step, t, m[1]};
    rightOnHelper(kJobIterationStep, arrays.workSignal.right,
                  [&] { iterationStep(step, 0, t, m[0], 0); });
    m[1] = jobIterationArgs.weight;
}

// Clips the signal twice per iteration, once low-passed and once at full band, and merges the
// results into workSignal. If there is nothing to do, ran stays false and both weights are 0.
void Clip2Ch::iterate(float* work, int shortOverlap, int longOverlap, float m[2], bool& ran) {
    int K = passCountBase;
    // thirdIteration has an effect just when the base count is exactly 2.
    if (K == 2 && thirdIteration)
        K = 3;
    ran = false;
    m[0] = m[1] = 0.0f;
    if (K <= 0)
        return;
    ran = true;
    iterationsRun = K;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(fftSize);
    float* sig[2] = {arrays.workSignal.left, arrays.workSignal.right};
    float* start[2] = {arrays.iterationStart.left, arrays.iterationStart.right};
    float* first[2] = {arrays.lowRunResult.left, arrays.lowRunResult.right};
    for (int t = 0; t < K; ++t) {
        // The first two iterations use three passes per run, the third uses one.
        const int P = t == 2 ? 1 : 3;
        for (int c = 0; c < 2; ++c)
            std::memcpy(start[c], sig[c], bytes);
        iterationStepBoth(0, t, m);
        iterationSlot_ = runPasses(work, false, shortOverlap, longOverlap, P, 0.0f, 0.0f, 0, 0,
                                   false, false, true, false);
        const ChannelPair slot1 = iterationSlot_ == 0 ? arrays.workSignal : arrays.altSignal;
        float* r1[2] = {slot1.left, slot1.right};
        for (int c = 0; c < 2; ++c) {
            // The first run's result must be moved out before the second run, which uses the same
            // two slots. Then workSignal gets its unfiltered signal back as input.
            std::memcpy(first[c], r1[c], bytes);
            std::memcpy(sig[c], start[c], bytes);
        }
        // The slot returned here is not read. Steps 1 and 2 look for the result in iterationSlot_
        // from the first run, so both runs have to end in the same slot.
        runPasses(work, kIterationMaskOn && qualityLevel <= 0, shortOverlap, longOverlap, P,
                  0.0f, 0.0f, 1, 0, false, false, true, false);
        if (t == 0)
            iterationStepBoth(1, t, m);
        iterationStepBoth(2, t, m);
    }
}

// ---------------------------------------------------------------------------
// The block

void Clip2Ch::processClipBlock(float* work, const float* input, const float* reference,
                               float* output, bool maskPassesOn, ::Mpx* generator) {
    const int n = fftSize;
    auto passThrough = [&] {
        // Counts the block as skipped and copies both planes, unless output and input are the same
        // buffer.
        skipped_.fetch_add(1, std::memory_order_relaxed);
        for (int c = 0; c < 2; ++c)
            if (output != input)
                std::memcpy(output + c * kPlane, input + c * kPlane,
                            sizeof(float) * static_cast<std::size_t>(std::max(n, 0)));
    };
    mpx = generator;
    iterationsRun = runsRun = 0;
    // All of this is checked before any buffer is touched. Both engines must use the same frame
    // size as this object, and the order must lie between 7 and kMaxOrder.
    if (!mpx || !engineLeft || !engineRight || !ready() || !work || !input || !reference ||
        !output || fftOrder < 7 || fftOrder > kMaxOrder || engineLeft->fftSize != n ||
        engineRight->fftSize != n || !engineLeft->roundInput || !engineRight->roundInput ||
        !engineLeft->roundFirstResult || !engineRight->roundFirstResult ||
        !engineLeft->scratchSpectrum || !engineRight->scratchSpectrum ||
        !engineLeft->snapshotBuffer || !engineRight->snapshotBuffer ||
        !engineLeft->passInputCopy || !engineRight->passInputCopy ||
        !engineLeft->fullBandSpectrum || !engineRight->fullBandSpectrum ||
        !engineLeft->lowBandSpectrum || !engineRight->lowBandSpectrum ||
        !engineLeft->midBandSpectrum || !engineRight->midBandSpectrum ||
        !engineLeft->limitCurveA || !engineRight->limitCurveA || !engineLeft->limitCurveB ||
        !engineRight->limitCurveB || !engineLeft->midClipped || !engineRight->midClipped ||
        !engineLeft->fullProduct || !engineRight->fullProduct || !engineLeft->lowProduct ||
        !engineRight->lowProduct || !engineLeft->limitCurve || !engineRight->limitCurve) {
        passThrough();
        return;
    }
    if (!channelThresholds)
        channelThresholds = engineLeft->thresholdWindow;
    if (!channelThresholds) {
        passThrough();
        return;
    }
    // The pointer persists from block to block, so finding its own array here means no outside
    // curve was set. The array is then filled again, as the channel thresholds may have changed.
    if (!compositeThresholds || compositeThresholds == halfThresholds_) {
        // A half's wrapped ends hold samples from the middle of the block,
        // so the halves clip against the channel thresholds blended at the
        // edges as the signal is (the frame's own thresholds fall to 0 there).
        std::memcpy(halfThresholds_, channelThresholds, sizeof(float) * static_cast<std::size_t>(n));
        blendCurveEdges(halfThresholds_);
        compositeThresholds = halfThresholds_;
    }
    if (!referenceSpectra)
        referenceSpectra = ownReference_;
    if (!fftWork)
        fftWork = ownWork_[0];
    if (!jobFftWork)
        jobFftWork = ownWork_[1];
    // Without a slot for the helper, the work stays on the calling thread.
    if (!helperSlot)
        useHelperThread = false;

    // 1./2. The generator's difference cutoff and the block's quadrature flag.
    mpx->differenceCutoff =
        engineLeft->cutoffEnabled ? static_cast<float>(engineLeft->cutoffHz) : 16000.0f;
    keepQuadrature = fmSettings && fmSettings->addQuadrature && mpx->clipperQuadrature;
    // (3. The helper takes the calling thread's priority with every hand-over.)

    // The block's helper jobs go through one relay, handed back on every way out.
    openRelay();
    // A destructor does the closing, so the early return after the band split hands the relay back
    // as well.
    struct RelayBack {
        Clip2Ch& engine;
        ~RelayBack() { engine.closeRelay(); }
    } relayBack{*this};

    // 4./5. The engines' arrays and the single-channel analysis.
    refreshArrays();
    int longOverlap = 0, shortOverlap = 0, finalPasses = 0, firstLimiter = 0;
    float energy[2] = {1.0f, 1.0f};
    analyseChannels(work, input, reference, longOverlap, shortOverlap, finalPasses, firstLimiter,
                    energy);

    // 6.-8. Band engine, before or after the band split.
    if (compositeOn && engineFirst)
        runBandEngine(arrays.workSignal, maskPassesOn);
    // The split also needs a fresh workSignal: either the analysis ran here or the band engine has
    // just processed it. When bandSplit returns true, the output is written and the remaining
    // stages are left out.
    if (bandSplitOn && (runChannelAnalysis || (compositeOn && engineFirst))) {
        if (bandSplit(work, output, energy))
            return;
    }
    if (compositeOn && !engineFirst)
        runBandEngine(arrays.workSignal, maskPassesOn);

    // 9. The engines' three-band weights.
    engineLeft->applyDensityFactors(shortOverlap, longOverlap);
    engineRight->applyDensityFactors(shortOverlap, longOverlap);

    // 10. Iterations.
    float m[2] = {0.0f, 0.0f};
    bool ran = false;
    iterate(work, shortOverlap, longOverlap, m, ran);

    // 11. The final run.
    const bool measureA = mpx->maskClipperOn;
    const bool measureB = !measureA && mpx->multipathClipperOn;
    // After iterations the weights go in inverted: a weight of 0.3 is passed as 0.7. Without
    // iterations both values are 0.
    const int s = runPasses(work, maskPassesOn, shortOverlap, longOverlap, finalPasses,
                            ran ? 1.0f - m[0] : 0.0f, ran ? 1.0f - m[1] : 0.0f, firstLimiter,
                            finalPasses, measureA, measureB, false, keepQuadrature);

    // 12. Output, level ratios and the generator's overlap step.
    const ChannelPair result = s == 0 ? arrays.workSignal : arrays.altSignal;
    float* res[2] = {result.left, result.right};
    Clip1Ch* engines[2] = {engineLeft, engineRight};
    for (int c = 0; c < 2; ++c) {
        std::memcpy(output + c * kPlane, res[c], sizeof(float) * static_cast<std::size_t>(n));
        engines[c]->outputLevel = levelRatio(res[c], n, energy[c]);
    }
    const OverlapWindows* windows = mpx->frame ? mpx->frame->windows : nullptr;
    // The generator's overlap step needs a frame, its windows and a crossfade window; if one is
    // missing, the step is left out.
    if (const float* fade = windows ? windows->crossfadeWindow() : nullptr)
        mpx->filterDifferenceOverlap(fade, fade);
}
