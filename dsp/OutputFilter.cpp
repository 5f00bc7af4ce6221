/*
 * Scales the bins of real transforms by a high-pass and low-pass rule, and changes signal lengths
 * by transforming at one order and inverting at another. lowPassBins turns the settings into a bin
 * range and a ramp; applyRule and applyComplementary apply it to the spectrum, while the frame,
 * planar and streaming paths differ in how samples reach them. The length changes and
 * processChannels share the channel slots: a slot remembers which transform it holds, so one side
 * can reuse the other's spectrum. That bookkeeping has to change together with the slot's
 * contents. setFftOrder and bindFftBuffers must have set geometry and buffers before a transform
 * runs.
 */
#include "dsp/OutputFilter.h"

#include "dsp/FftBuffers.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Takes the pointer by reference, so the member itself ends up null instead of keeping the freed
// address.
void freeFloats(float*& p) {
    platform::alignedFree(p);
    p = nullptr;
}

// Counts come from bin ranges and can be zero. The test also keeps a negative count from becoming
// a huge length in the cast.
void zeroFloats(float* p, int count) {
    if (count > 0) {
        std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(count));
    }
}

// 16,392 floats, whatever order the filter is built with. process() parks up to 2N floats here, so
// N may be at most 8,192 when parking is used.
constexpr int kExtraSpectrumFloats = 65568 / 4;

} // namespace

OutputFilter::OutputFilter(int order, int inputCount_, int channelCount_, bool extra)
    : inputCount(inputCount_), channelCount(std::clamp(channelCount_, 0, 3)),
      settings(new OutputFilterSettings) {
    oversamplingShift = 0;
    capacityOrder_ = order < 0 ? -order : order;
    if (order != 0) {
        const std::size_t n = std::size_t{1} << capacityOrder_;
        // In the slots a bin takes two floats, so a transform of 4n points needs 4n + 2 floats and
        // still fits. That is where the limit capacityOrder_ + 2 in the length changes comes from:
        // order 11 gives 8,200 floats, and order 13 needs 8,194.
        const std::size_t spectrumFloats = 4 * n + 8; // N·16 + 32 bytes
        if (order > 0) {
            stereoSpectrum = alignedArray<float>(spectrumFloats);
        }
        for (int c = 0; c < channelCount; ++c) {
            channelSpectra[c] = alignedArray<float>(spectrumFloats);
        }
        if (inputCount > 0) {
            inputSpectrum = alignedArray<float>(spectrumFloats);
        }
        if (order > 0) {
            overlapStore = alignedArray<float>(n + 8);
            overlapTail = alignedArray<float>(2 * n + 8);
            accumulation = alignedArray<float>(2 * n + 8);
            outputRing = alignedArray<float>(2 * n + 8);
            spectrumArea = alignedArray<float>(4 * n + 8);
            crossfadeRamp = alignedArray<float>(n / 2 + 8);
            frameRing = alignedArray<float>(2 * n + 8);
            crossfadeSaved = alignedArray<float>(n + 8);
            // Stays 0 when the ramp could not be allocated, which makes setFftOrder skip writing
            // it.
            capacityHalf_ = crossfadeRamp ? static_cast<int>(n / 2 + 8) : 0;
        }
    }
    if (extra) {
        extraSpectrum = alignedArray<float>(kExtraSpectrumFloats);
    }
    // Needs capacityHalf_ and the buffers from above: at order 11 the ramp has up to 1,024 entries
    // and is written only where it fits.
    setFftOrder(11);
    OutputFilter::reset();
    fadeOption = 0;
}

OutputFilter::~OutputFilter() {
    freeFloats(stereoSpectrum);
    for (float*& p : channelSpectra) {
        freeFloats(p);
    }
    freeFloats(inputSpectrum);
    freeFloats(overlapStore);
    freeFloats(overlapTail);
    freeFloats(accumulation);
    freeFloats(outputRing);
    freeFloats(spectrumArea);
    freeFloats(crossfadeRamp);
    freeFloats(frameRing);
    freeFloats(crossfadeSaved);
    freeFloats(extraSpectrum);
    // Whoever points settings at an object owned elsewhere has to clear ownsSettings, or that
    // object is deleted here.
    if (ownsSettings) {
        delete settings;
    }
    settings = nullptr;
}

void OutputFilter::reset() {
    Audio::reset();
    analysisShift = 0;
    synthesisShift = 0;
    for (int c = 0; c < 3; ++c) {
        // Order 0 marks a slot as holding no reusable transform. The zeroed ranges are left alone
        // because they describe the buffers' contents, which a reset does not touch.
        slotOrder_[c] = 0;
        slotFiltered_[c] = slotRepeats_[c] = false;
    }
}

void OutputFilter::setFftOrder(int order) {
    // An order out of range leaves the previous geometry and streaming state as they were.
    if (order < 1 || order > 16) {
        return;
    }
    const int n = 1 << order;
    // For order 11 and shift 0, n = 2,048 and h = 1,024, so a window brings n - h = 1,024 new
    // frames, or 2,048 floats. With shift 1, h is 512 and a window brings 1,536 frames.
    const int h = (n / 2) >> oversamplingShift;
    setFftGeometry(order);
    overlap = h;
    shortHopCount = 0;
    shortHopMargin = 8;
    accumulationLength = 2 * (n - h);
    fillPosition = 0;
    ringLength = shortRing ? 2 * (n - h) : 2 * (n - h) + 2;
    ringWrite = 0;
    ringRead = shortRing ? 0 : ringLength - 1;
    readStep = 0;
    streamLatency = shortRing ? 2 * n - 64 : 2 * n;
    primingOffset = 2 * (n - 2 * h);
    // The ramp shapes the crossfade of the streaming overlap; it only exists
    // for filters built for streaming, and only as long as it was allocated.
    if (overlapStore && h > 0 && h <= capacityHalf_) {
        // The ramp is 0 for the first a·h entries, rises as a raised cosine over b·h entries and
        // then stays at 1. With h = 1,024, a = 0.1 and b = 0.8 it rises between entries 102.4 and
        // 921.6. In both variants a + b/2 = 0.5, which centres the rise.
        const float a = fadeOption ? 0.25f : 0.1f;
        const float b = fadeOption ? 0.5f : 0.8f;
        const float hf = static_cast<float>(h);
        for (int i = 0; i < h; ++i) {
            const float t = std::clamp((static_cast<float>(i) - a * hf) / (b * hf), 0.0f, 1.0f);
            crossfadeRamp[i] = 0.5f - 0.5f * std::cos(3.1415927f * t);
        }
    }
}

// Low-pass steps shared by the rule and its complement: the transition
// [s, e) in bins, the ramp's gain at s and its step, with the DC handling.
void OutputFilter::lowPassRange(int& s, int& end, float& g, float& step) {
    // The streaming path subtracts the mean before its transform, so bin 0 no longer carries it
    // and pendingDc takes the low-pass gain here instead. The factor is multiplied in on each
    // call: one window must pass through once, and a mere look at the range has to use
    // lowPassBins.
    float atZero;
    lowPassBins(s, end, g, step, atZero);
    pendingDc[0] *= atZero;
    pendingDc[1] *= atZero;
}

// The range of lowPassRange alone, of the settings only: where the
// transition starts at or below bin 0, atZero is the ramp's gain there, the
// DC's share (1 otherwise).
void OutputFilter::lowPassBins(int& s, int& end, float& g, float& step, float& atZero) const {
    const OutputFilterSettings& st = *settings;
    const int n = fftSize;
    const double rate = sampleRate;
    double sPrime, ePrime;
    ePrime = n * static_cast<double>(st.cutoffHz) / rate;
    if (st.transitionHz < 0.0f) {
        // The automatic transition is a fixed number of bins at 44.1 kHz
        // (m = 40 at N = 8,192): about 215 Hz wide from N = 1,024 up.
        const int m = 10 * n < 4096 ? 2 : (10 * n) / 2048;
        // Dividing by the rate keeps the width constant in hertz. For N = 2,048 at 44.1 kHz and a
        // 20 kHz cut-off, ePrime is 928.8 and m is 10, so the transition runs from bin 918 to 928.
        sPrime = ePrime - 44100.0 * m / rate;
    } else {
        sPrime = n * static_cast<double>(st.transitionHz) / rate;
    }
    s = static_cast<int>(sPrime);
    int e = static_cast<int>(ePrime);
    if (st.noTransition) {
        s = e;
    }
    // The small term keeps the division finite when s equals e. The step is then huge but unused,
    // since the loops over [s, end) do not run.
    step = static_cast<float>(1.0 / ((e - s) + 0.00001));
    g = 1.0f;
    atZero = 1.0f;
    if (s <= 0) {
        // The ramp began below bin 0, so bin 0 already sits part of the way down. With s = -5 and
        // e = 4 the step is 1/9 and the gain at bin 0 is 1 - 5/9 = 0.44; bins 1 to 3 follow with
        // 0.33, 0.22 and 0.11.
        atZero = 1.0f + static_cast<float>(s) * step;
        if (s < 0) {
            g = atZero;
        }
        s = 0;
    }
    // A cut-off above half the rate ends at N/2, so callers that clear from end upwards still
    // clear bin N/2.
    end = std::clamp(e, 0, n / 2);
}

// Multiplies the spectrum in place: first the high-pass taper from its corner down to bin 0, then
// the low-pass ramp, then zeros from end through N/2. The buffer must therefore include bin N/2.
// Where both tapers cover a bin, their gains multiply.
void OutputFilter::applyRule(float* bins, Layout layout, bool smooth) {
    const OutputFilterSettings& st = *settings;
    const int n = fftSize;
    const int half = n / 2;
    // Scales channel bin k by g in every layout.
    auto scale = [&](int k, float g) {
        switch (layout) {
        case Layout::Stereo:
            for (int f = 0; f < 4; ++f) bins[4 * k + f] *= g;
            break;
        case Layout::Planar:
            bins[2 * k] *= g;
            bins[2 * k + 1] *= g;
            break;
        case Layout::Interleaved:
            bins[2 * k] *= g;
            bins[2 * k + 1] *= g;
            // One transform of 2N points over left/right pairs spreads channel bin k over
            // transform bins k and N - k, so both need the same gain. Bin N/2 is its own mirror
            // and must not be scaled twice.
            if (n - k != k && n - k >= 0) {
                bins[2 * (n - k)] *= g;
                bins[2 * (n - k) + 1] *= g;
            }
            break;
        }
    };

    if (st.highPassOn) {
        const double h = overlap > 0 ? overlap : 1;
        // Ratio between the gains of neighbouring bins going down: 0.1 for a hop of 1,024, and
        // never above 0.5, which hops of 204 or less reach.
        const float r = static_cast<float>(std::min(102.4 / h, 0.5));
        const double x = n * static_cast<double>(st.highPassHz) / sampleRate;
        int c;
        float g;
        if (smooth) {
            // With N = 2,048, 30 Hz at 44.1 kHz and r = 0.1, x is 1.39 and xs 0.89. That gives k0
            // = 0 and g = 0.9 · (0 - 0.89) + 1.1 = 0.30, so bin 0 alone is reduced.
            const double xs = std::max(x - 0.5, 0.0);
            const int k0 = static_cast<int>(xs);
            g = static_cast<float>(std::min((1.0 - r) * (k0 - xs) + 1.1, 1.0));
            c = std::min(k0, half);
        } else {
            c = static_cast<int>(x);
            g = static_cast<float>(c - x + 1.0);
            if (st.highPassSteep) {
                c -= st.steepBinOffset;
            } else {
                // The corner's fraction sets the first gain. x = 1.39 gives bin 1 a gain of 0.61
                // and bin 0 a tenth of that at r = 0.1. At x = 1.8 the gain would be 0.2, so the
                // taper starts one bin higher with 0.8 and bin 1 gets 0.08.
                g = std::min(g, 0.7f);
                if (!(g >= 0.25f)) {
                    c += 1;
                    g = std::min(std::max(4.0f * g, 0.75f), 1.0f);
                }
            }
            c = std::min(c, layout == Layout::Interleaved ? n : half);
        }
        // A corner moved below bin 0 by the steep offset leaves the loop without a pass, and the
        // high-pass then changes nothing.
        for (int k = c; k >= 0; --k) {
            scale(k, g);
            g *= r;
        }
    }

    int s, end;
    float g, step;
    lowPassRange(s, end, g, step);
    for (int k = s; k < end; ++k) {
        scale(k, g);
        g -= step;
    }
    switch (layout) {
    case Layout::Stereo:
        zeroFloats(bins + 4 * end, 4 * (half + 1 - end));
        break;
    case Layout::Planar:
        zeroFloats(bins + 2 * end, 2 * (half + 1 - end));
        break;
    case Layout::Interleaved:
        // Channel bins end .. N/2 are transform bins end .. N − end; the
        // channels' Nyquist (transform bin N/2) is always cleared.
        zeroFloats(bins + 2 * end, 2 * (n - 2 * end + 1));
        bins[2 * half] = 0.0f;
        bins[2 * half + 1] = 0.0f;
        break;
    }
}

// What the low-pass removes, on the interleaved layout: below the
// transition nothing, across it 1 − g, above it everything.
void OutputFilter::applyComplementary(float* bins) {
    // Across the transition these gains and those of applyRule add up to 1. This holds for the
    // low-pass alone, which is why process() comes here only with the high-pass off. Bins above
    // end keep gain 1, except N/2, which both rules clear.
    const int n = fftSize;
    int s, end;
    float g, step;
    lowPassRange(s, end, g, step);
    for (int k = 0; k < s; ++k) {
        bins[2 * k] = bins[2 * k + 1] = 0.0f;
        bins[2 * (n - k)] = bins[2 * (n - k) + 1] = 0.0f;
    }
    for (int k = s; k < end; ++k) {
        const float gc = 1.0f - g;
        bins[2 * k] *= gc;
        bins[2 * k + 1] *= gc;
        if (n - k != k) {
            bins[2 * (n - k)] *= gc;
            bins[2 * (n - k) + 1] *= gc;
        }
        g -= step;
    }
    bins[2 * (n / 2)] = 0.0f;
    bins[2 * (n / 2) + 1] = 0.0f;
}

// One real transform of 2N points over the interleaved frame, in place.
void OutputFilter::singleTransform(float* data, bool complementary) {
    // Order + 1 because the 2N interleaved floats count as one real signal. The spectrum replaces
    // it in place and runs through bin N, so data needs 2N + 2 floats. Without a spec the data
    // stays as it was.
    const platform::FftSpec* spec = platform::fftSpec(fftOrder + 1);
    if (!spec) {
        return;
    }
    platform::fftForwardInPlace(spec, data, fftWork);
    if (complementary) {
        applyComplementary(data);
    } else {
        applyRule(data, Layout::Interleaved, false);
    }
    platform::fftInverseInPlace(spec, data, fftWork);
}

void OutputFilter::shapeStereoSpectrum(float* spectrum) {
    applyRule(spectrum, Layout::Stereo, false);
}

void OutputFilter::bandLimitFrame(const float* frame, float* work) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder + 1);
    if (!spec) {
        return;
    }
    platform::fftForward(spec, frame, work, fftWork);
    applyRule(work, Layout::Interleaved, false);
    platform::fftInverseInPlace(spec, work, fftWork);
}

void OutputFilter::processChannels(const FftBuffers& buffers, float* planar, int channels,
                                   std::uint8_t* channelOrderToggle, const bool* fromSlots,
                                   bool toSlots) {
    bindFftBuffers(buffers);
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    const int half = fftSize / 2;
    // A rule that clears only the top bin (no high-pass, the transition at or
    // above half the rate) takes from samples whose spectrum is in hand only
    // the top bin's alternating component, without the two transforms.
    bool topBinOnly = false;
    // Uses lowPassBins because this is only a test: lowPassRange would scale pendingDc. With the
    // range empty and end at N/2, applyRule would do nothing but clear bin N/2.
    if (spec && fromSlots && !settings->highPassOn) {
        int s = 0, end = 0;
        float g = 1.0f, step = 0.0f, atZero = 1.0f;
        lowPassBins(s, end, g, step, atZero);
        topBinOnly = s >= half && end == half;
    }
    // Without a spec no plane is handed to the loop below, so the samples pass through unfiltered.
    const float scale = spec ? platform::fftInverseScale(spec) : 1.0f;
    forEachPlane(planar, spec ? channels : 0, channelOrderToggle, [&](float* plane, int c) {
        float* slot = c < channelCount ? channelSpectra[c] : nullptr;
        // The matching order shows that the slot's transform has the right length; that it came
        // from these very samples is the caller's promise through fromSlots.
        const bool taken = fromSlots && fromSlots[c] && slot && slotOrder_[c] == fftOrder;
        if (taken && topBinOnly) {
            // slotEdge_ holds bins N/2 - 1 and N/2 as two pairs, so entry 2 is the real part of
            // bin N/2. That bin is the component +top, -top, +top and so on: for N = 4 and samples
            // 1, -1, 1, -1 it is 4, top is 1, and all four samples become 0.
            const float top = slotEdge_[c][2] * scale;
            for (int i = 0; i < fftSize; i += 2) {
                plane[i] -= top;
                plane[i + 1] += top;
            }
            slotEdge_[c][2] = slotEdge_[c][3] = 0.0f;
            slotRepeats_[c] = true;
            slotFiltered_[c] = toSlots;
            if (toSlots) {
                // Puts bin N/2 - 1 back and leaves N/2 at zero, which completes the filtered
                // spectrum in the slot. The next length change over the same range clears exactly
                // these two bins again.
                std::memcpy(slot + 2 * (half - 1), slotEdge_[c], sizeof slotEdge_[c]);
            }
            return;
        }
        if (taken) {
            // The length change cleared bins s - 1 and s; they come back from
            // what it kept of them.
            std::memcpy(plane, slot, sizeof(float) * static_cast<std::size_t>(2 * (half - 1)));
            std::memcpy(plane + 2 * (half - 1), slotEdge_[c], sizeof slotEdge_[c]);
        } else {
            platform::fftForwardInPlace(spec, plane, fftWork);
        }
        applyRule(plane, Layout::Planar, settings->highPassSmooth != 0);
        if (slot) {
            // Bins s - 1 and s do not count: the length change clears them.
            slotRepeats_[c] = taken && std::equal(plane, plane + 2 * (half - 1), slot);
            // The slot receives N + 2 floats, which fit up to two orders above the constructed
            // one.
            slotFiltered_[c] = toSlots && fftOrder <= capacityOrder_ + 2;
            if (slotFiltered_[c]) {
                std::memcpy(slot, plane, sizeof(float) * static_cast<std::size_t>(2 * half + 2));
                slotOrder_[c] = fftOrder;
                // paddedSpectrum clears just two bins when its range repeats. That shortcut
                // survives this copy only if the zeros started at N/2 - 1; otherwise -1 forces a
                // full clear next time.
                if (channelZeroedFrom[c] != half - 1) {
                    channelZeroedFrom[c] = -1; // bins above another order's half are written
                }
            } else if (slotOrder_[c] == fftOrder) {
                // The plane is now filtered while the slot still has the earlier spectrum, so the
                // slot must no longer stand for this channel's samples.
                slotOrder_[c] = 0;
            }
        }
        platform::fftInverseInPlace(spec, plane, fftWork);
    });
}

void OutputFilter::process(const FftBuffers& buffers, float* filtered, float* spectrum,
                           float* frame, float* second, float* third, int frames, int frameMode,
                           int secondMode, int thirdMode) {
    bindFftBuffers(buffers);
    filteredOut = filtered;
    const int n = fftSize;
    const int twoN = 2 * n;
    const bool highPassOff = !settings->highPassOn;

    // These combinations get by with one real transform of 2N points. They return without writing
    // filtered or spectrum, and they work on all N frames whatever frames says.
    if (thirdMode == 1) {
        if (frameMode == 2 && secondMode == 1) {
            singleTransform(frame, false);
            return;
        }
        if (frameMode == 0 && secondMode == 2) {
            bandLimitFrame(frame, second);
            return;
        }
        if (frameMode == 3 && secondMode == 2) {
            bandLimitFrame(frame, second);
            // second already holds the band-limited copy, so the subtraction leaves in frame what
            // the filter removed.
            for (int i = 0; i < twoN; ++i) frame[i] -= second[i];
            return;
        }
        if (frameMode == 0 && secondMode == 3 && highPassOff) {
            const platform::FftSpec* spec = platform::fftSpec(fftOrder + 1);
            if (spec) {
                platform::fftForward(spec, frame, second, fftWork);
                applyComplementary(second);
                platform::fftInverseInPlace(spec, second, fftWork);
            }
            return;
        }
        if (frameMode == 3 && secondMode == 1 && highPassOff) {
            singleTransform(frame, true);
            return;
        }
    }

    // General path on the two-channel spectrum. N/2 bins are 2N floats.
    const std::size_t halfBinsBytes = sizeof(float) * static_cast<std::size_t>(twoN);
    if (frameMode == 4 || frameMode == 5) {
        // A frame has room for bins 0 to N/2 - 1 of both channels, exactly 2N floats. Bin N/2 is
        // not part of it and has to be zeroed before the inverse.
        std::memcpy(spectrum, frame, halfBinsBytes);
        zeroFloats(spectrum + twoN, 4);
        if (frameMode == 5) {
            // filtered serves as scratch for an unfiltered inverse that turns frame back into
            // samples, so that outputs of mode 3 have an input to subtract from. It must hold 2N +
            // 4 floats.
            std::memcpy(filtered, spectrum, halfBinsBytes + 4 * sizeof(float));
            fftInverseStereo(filtered, fftOrder, frame);
        }
    } else {
        fftForwardStereo(spectrum, fftOrder, frame);
        if (frameMode == 7) {
            // The input frame is still needed when an output subtracts from it.
            const bool park = secondMode == 3 || thirdMode == 3;
            float* to = park ? extraSpectrum : frame;
            if (to) {
                std::memcpy(to, spectrum, halfBinsBytes);
            }
        }
        if (secondMode == 7) {
            std::memcpy(second, spectrum, halfBinsBytes);
        }
        // No output asks for filtered samples here, so the rule and the inverse are skipped and
        // filtered is not written.
        if (frameMode == 0 && secondMode == 7 && thirdMode == 1) {
            return;
        }
    }
    shapeStereoSpectrum(spectrum);
    fftInverseStereo(spectrum, fftOrder, filtered);

    // Clamping to 0..N bounds the copies below; the transforms themselves cover all N frames.
    const int floats = 2 * std::clamp(frames, 0, n);
    auto output = [&](float* dst, int mode) {
        if (mode == 2) {
            std::memcpy(dst, filtered, sizeof(float) * static_cast<std::size_t>(floats));
        } else if (mode == 3) {
            for (int i = 0; i < floats; ++i) dst[i] = frame[i] - filtered[i];
        }
    };
    if (second) {
        output(second, secondMode);
    }
    if (third) {
        output(third, thirdMode);
    }
    // frame is replaced last because mode 3 of second and third still reads the input from it. The
    // parked spectrum comes back with 2 · frames floats, so it is complete when frames is N.
    if (frameMode == 2) {
        std::memcpy(frame, filtered, sizeof(float) * static_cast<std::size_t>(floats));
    } else if (frameMode == 7 && (secondMode == 3 || thirdMode == 3) && extraSpectrum) {
        std::memcpy(frame, extraSpectrum, sizeof(float) * static_cast<std::size_t>(floats));
    } else if (frameMode == 3) {
        for (int i = 0; i < floats; ++i) frame[i] -= filtered[i];
    }
}

void OutputFilter::onAnalysisWindowFull() {
    if (!fftStereo || !stereoSpectrum || !overlapStore || !overlapTail) {
        return;
    }
    const int n = fftSize;
    const int h = overlap;
    const int shift = std::max(analysisShift, 0);
    const int d = 1 << shift;
    const float* window = accumulation; // N − H new frames, interleaved
    float* frame = fftStereo;

    if (shortHopCount <= 0) {
        // The mean covers the whole transform frame, H stored plus N - H new frames. Removing it
        // keeps the fades from shaping a constant offset, and pendingDc carries it past the
        // transform.
        double sum[2] = {0.0, 0.0};
        for (int i = 0; i < h; ++i) {
            sum[0] += overlapStore[2 * i];
            sum[1] += overlapStore[2 * i + 1];
        }
        for (int i = 0; i < n - h; ++i) {
            sum[0] += window[2 * i];
            sum[1] += window[2 * i + 1];
        }
        const float dc[2] = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n)};
        pendingDc[0] = dc[0];
        pendingDc[1] = dc[1];
        // The previous window's last H frames fade in, the current window's
        // last H frames fade out and come back faded in next time. Every store
        // entry is renewed (not only the decimated ones) so that the next
        // mean sees this window's frames.
        const float* ramp = crossfadeRamp;
        // With N = 2,048 and H = 512 the window has 1,536 frames: its frames 1,024 to 1,535 fade
        // out into positions 1,536 to 2,047, while the stored ones fade in at 0 to 511. A frame is
        // weighted 1 - ramp[i] now and ramp[i] in the next window, which adds up to 1.
        for (int i = 0; i < h; ++i) {
            const float* a = window + 2 * (n - 2 * h + i);
            if (i % d == 0) {
                float* tailOut = frame + 2 * ((n - h + i) / d);
                float* headOut = frame + 2 * (i / d);
                for (int c = 0; c < 2; ++c) {
                    tailOut[c] = (a[c] - dc[c]) * (1.0f - ramp[i]);
                    headOut[c] = (overlapStore[2 * i + c] - dc[c]) * ramp[i];
                }
            }
            // Overwritten only after headOut has read the previous window's frame from the same
            // entry.
            overlapStore[2 * i] = a[0];
            overlapStore[2 * i + 1] = a[1];
        }
        // The frames between the two fades keep full weight. Where H is half of N there are none,
        // and the loop does not run.
        for (int j = 0; j < n - 2 * h; j += d) {
            float* out = frame + 2 * ((h + j) / d);
            out[0] = window[2 * j] - dc[0];
            out[1] = window[2 * j + 1] - dc[1];
        }
    } else {
        // Short hop: the newest crossfadeLength frames go into the ring of the
        // last N frames; the transform sees the newest 3N/4 of them. The first
        // N/4 frames are cleared so that stale data never enters the frame.
        const int c = std::clamp(crossfadeLength, 0, n - h);
        // frameRingPos is the next slot to write. N is a power of two, so the mask wraps the
        // position.
        for (int k = 0; k < c; ++k) {
            const float* src = window + 2 * (n - h - c + k);
            frameRing[2 * frameRingPos] = src[0];
            frameRing[2 * frameRingPos + 1] = src[1];
            frameRingPos = (frameRingPos + 1) & (n - 1);
        }
        zeroFloats(frame, 2 * (n / 4));
        const int count = 3 * n / 4;
        for (int k = 0; k < count; ++k) {
            // The difference can be negative and the mask wraps it as well: for N = 2,048 and
            // position 100, the oldest of the 1,536 frames is at 100 - 1,536 = -1,436, which
            // becomes 612.
            const int pos = (frameRingPos - count + k) & (n - 1);
            frame[2 * (n / 4 + k)] = frameRing[2 * pos];
            frame[2 * (n / 4 + k) + 1] = frameRing[2 * pos + 1];
        }
    }

    fftForwardStereo(stereoSpectrum, fftOrder - shift, frame);
    // Taking every d-th frame shortens the transform by d but keeps the bin spacing, so the rule
    // still applies with N unchanged. Sums over fewer samples are d times smaller, hence the gain:
    // shift 1 at N = 2,048 keeps 512 bins, doubled.
    const int kept = (n / 2) / d;
    const float gain = static_cast<float>(d);
    for (int k = 0; k < kept; ++k) {
        for (int f = 0; f < 4; ++f) stereoSpectrum[4 * k + f] *= gain;
    }
    // Clears up to bin N/2 - 1; bin N/2 itself is cleared by shapeStereoSpectrum.
    zeroFloats(stereoSpectrum + 4 * kept, 4 * (n / 2 - kept));
    shapeStereoSpectrum(stereoSpectrum);
    inverseFftOverlapAdd(stereoSpectrum, overlapTail, synthesisShift);
}

bool OutputFilter::takeRepeatedSpectrum(int sourceOrder, int slot) {
    if (slot < 0 || slot >= channelCount || !slotFiltered_[slot] || !slotRepeats_[slot] ||
        slotOrder_[slot] != sourceOrder) {
        return false;
    }
    // Both marks go, so a second call fails until processChannels sets them again. The order and
    // the spectrum stay.
    slotFiltered_[slot] = slotRepeats_[slot] = false;
    return true;
}

bool OutputFilter::upsamples(int sourceOrder, int targetOrder, int slot) const {
    // The target is at least as long as the source, so checking the target's order against the
    // slot's capacity covers both transforms.
    return slot >= 0 && slot < channelCount && channelSpectra[slot] && targetOrder >= sourceOrder &&
           targetOrder <= capacityOrder_ + 2 && platform::fftSpec(sourceOrder) &&
           platform::fftSpec(targetOrder);
}

float* OutputFilter::paddedSpectrum(const FftBuffers& buffers, const float* in, int sourceOrder,
                                    int targetOrder, int slot, bool inSlot) {
    bindFftBuffers(buffers);
    if (!upsamples(sourceOrder, targetOrder, slot)) {
        return nullptr;
    }
    float* spec = channelSpectra[slot];
    // A spectrum left by processChannels at this order replaces the transform, and in is then not
    // read.
    if (!(inSlot && slotFiltered_[slot] && slotOrder_[slot] == sourceOrder)) {
        platform::fftForward(platform::fftSpec(sourceOrder), in, spec, fftWork);
    }
    slotFiltered_[slot] = false;
    slotRepeats_[slot] = false;
    const int s = (1 << sourceOrder) / 2;
    const int h = (1 << targetOrder) / 2;
    // The bins above s stay zero from the previous call with the same range;
    // bins s - 1 and s are kept for a filter of the same samples.
    const int from = s - 1;
    // Must be saved before the zeroing below; processChannels rebuilds the full spectrum from
    // these four floats.
    std::memcpy(slotEdge_[slot], spec + 2 * from, sizeof slotEdge_[slot]);
    slotOrder_[slot] = sourceOrder;
    // The forward transform writes bins 0 to s, so after a call with the same range only s - 1 and
    // s are dirty. From order 11 to 13 the first call clears bins 1,023 to 4,096 and a repeat
    // clears two. The inverse must leave the slot unchanged for this to hold.
    if (channelZeroedFrom[slot] == from && channelZeroedTo[slot] == h) {
        zeroFloats(spec + 2 * from, 4);
    } else {
        channelZeroedFrom[slot] = from;
        channelZeroedTo[slot] = h;
        zeroFloats(spec + 2 * from, 2 * (h - from + 1));
    }
    return spec;
}

void OutputFilter::upsampleByFft(const FftBuffers& buffers, const float* in, int sourceOrder,
                                 float* out, int targetOrder, int slot) {
    if (const float* spec = paddedSpectrum(buffers, in, sourceOrder, targetOrder, slot)) {
        platform::fftInverse(platform::fftSpec(targetOrder), spec, out, fftWork);
    }
}

void OutputFilter::upsampleByFftUnscaled(const FftBuffers& buffers, const float* in,
                                         int sourceOrder, float* out, int targetOrder, int slot,
                                         bool inSlot) {
    if (const float* spec = paddedSpectrum(buffers, in, sourceOrder, targetOrder, slot, inSlot)) {
        platform::fftInverseUnscaledOutOfPlace(platform::fftSpec(targetOrder), spec, out, fftWork);
    }
}

void OutputFilter::upsampleByFftWithCutoff(const FftBuffers& buffers, const float* in,
                                           int sourceOrder, float* out, int targetOrder, bool cut,
                                           int slot, float cutoffHz, float rate) {
    bindFftBuffers(buffers);
    if (slot < 0 || slot >= inputCount || !inputSpectrum || sourceOrder > capacityOrder_ + 2 ||
        targetOrder > capacityOrder_ + 2) {
        return;
    }
    const platform::FftSpec* src = platform::fftSpec(sourceOrder);
    const platform::FftSpec* dst = platform::fftSpec(targetOrder);
    if (!src || !dst) {
        return;
    }
    platform::fftForward(src, in, inputSpectrum, fftWork);
    const int s = (1 << sourceOrder) / 2;
    const int h = (1 << targetOrder) / 2;
    int from = h - 1;
    if (cut && rate > 0.0f) {
        // The bin is counted in the source's transform. With 2,048 points, 10 kHz and a rate of
        // 44.1 kHz it is 464, and bins from 476 up are cleared if the target reaches that far.
        const int cutBin = static_cast<int>((1 << sourceOrder) * static_cast<double>(cutoffHz) / rate);
        from = std::min(from, cutBin + 12);
    }
    from = std::max(from, 0);
    if (inputZeroedFrom == from && inputZeroedTo == h) {
        // Only what the forward transform has just written needs clearing.
        const int last = std::min(h, s);
        if (from <= s) {
            zeroFloats(inputSpectrum + 2 * from, 2 * (last - from + 1));
        }
    } else {
        inputZeroedFrom = from;
        inputZeroedTo = h;
        zeroFloats(inputSpectrum + 2 * from, 2 * (h - from + 1));
    }
    platform::fftInverse(dst, inputSpectrum, out, fftWork);
}
