#include "dsp/Rf.h"

#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr int kSegmentOrder = 8;
constexpr float kWeightThreshold = 1e-7f;
constexpr float kEnvelopeFloor = 0.04f;
// Relative width of the Gaussian window per Hz of sample rate.
constexpr double kWidthPerHz = 1.1322464e-6;
// 18,750 / rate per unit of composite deviates the carrier by 75 kHz at full
// scale (32,768) when the carrier runs at a quarter of four times the rate.
constexpr double kDeviation = 18750.0;

/// The carrier's phases before each of 64 steps from `phase` (each the
/// previous one plus its step, modulo 4,096), four at a time: the running
/// sums wrap modulo 2^32, a multiple of 4,096, so the masked sums are the
/// serial form's phases. Returns the phase after the last step. Its own
/// SSE2 form: the lane types have no integer sums or lane shifts.
int phasesOfSteps(int phase, const std::int32_t* steps, std::int32_t* phases) {
    const __m128i mask = _mm_set1_epi32(4095);
    __m128i carry = _mm_set1_epi32(phase);
    for (int j = 0; j < 64; j += 4) {
        const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(steps + j));
        __m128i sums = _mm_add_epi32(s, _mm_slli_si128(s, 4));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8)); // s0, s0+s1, ... s0+..+s3
        const __m128i before = _mm_add_epi32(carry, _mm_sub_epi32(sums, s));
        _mm_store_si128(reinterpret_cast<__m128i*>(phases + j), _mm_and_si128(before, mask));
        carry = _mm_add_epi32(carry, _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    return _mm_cvtsi128_si32(_mm_and_si128(carry, mask));
}

} // namespace

#define LANES_LOOPS_HEADER "dsp/RfLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// The largest p_b x weight_b of a segment spectrum over bins [lo, hi), from
/// `worst` (which is never NaN: a NaN product is passed over, as
/// std::max(worst, NaN) keeps worst).
float worstWeightedPower(const float* segment, const float* weight, int lo, int hi, float worst) {
    acrossWidths(hi - lo, wide::worstPowers<Lanes8>, base::worstPowers<Lanes4>,
                 base::worstPowers<Lanes1>, segment + 2 * lo, weight + lo, &worst);
    return worst;
}

} // namespace

// Its buffers rely on storage that new hands out zeroed.
static_assert(sizeof(Rf) >= platform::kZeroedMappedFrom);

Rf::Rf(float* fftArea, float* work, float* secondWork) : secondWork_(secondWork) {
    FftBuffers buffers;
    buffers.data = fftArea;
    buffers.work = work;
    bindFftBuffers(buffers);
    setFftGeometry(12);
    for (int k = 0; k < 4096; ++k) {
        sineTable_[k] = std::sin(static_cast<float>(k) * 0.0015339808f);
    }
    for (int i = 0; i < 256; ++i) {
        spectrumCurrent_[i].store(0.0f, std::memory_order_relaxed);
        spectrumHold_[i].store(0.0f, std::memory_order_relaxed);
    }
    Rf::reset();
}

void Rf::reset() { Audio::reset(); }

float Rf::maskAttenuationDb(double hz, float level) {
    const double d = hz * 0.001;
    double a;
    if (d <= 74.0) {
        a = -100.0;
    } else if (d <= 107.5) {
        a = hz * 0.0004477612 - 33.13433;
    } else if (d <= 124.0) {
        a = hz * 0.000909091 - 82.72727;
    } else if (d <= 152.5) {
        a = hz * 0.0003508772 - 13.508774;
    } else if (d <= 170.0) {
        a = level;
    } else {
        a = -100.0;
    }
    return a < 15.0 ? -100.0f : static_cast<float>(a);
}

void Rf::designMaskWeights(int length, int factor, float width) {
    const int n = std::min(length * factor, kSegment);
    const float rate = sampleRate;
    if (n == cachedN_ && rate == cachedRate_ && width == cachedWidth_ && fftSize == cachedFft_ &&
        maskLevel == cachedLevel_ && maskOffset == cachedOffset_) {
        return;
    }
    cachedN_ = n;
    cachedRate_ = rate;
    cachedWidth_ = width;
    cachedFft_ = fftSize;
    cachedLevel_ = maskLevel;
    cachedOffset_ = maskOffset;

    const float c = static_cast<float>(n - 1) / 2.0f;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float x = (static_cast<float>(k) - c) / (width * c);
        gaussWindow[k] = std::pow(2.7182817f, -x * x / 2.0f);
        sum += gaussWindow[k];
    }
    windowSum = sum;

    // Point p lies (p − 122) × 1.25 kHz from the carrier, which sits at bin n/4.
    for (int p = 0; p < kDisplayPoints; ++p) {
        float v = ((static_cast<float>(p - 122) * 0.016666668f * 75000.0f / rate) + 1.0f) *
                  static_cast<float>(n) / 4.0f;
        v = std::min(v, 254.999f);
        const float j = std::floor(v);
        displayIndex[p] = static_cast<int>(j);
        displayFraction[p] = v - j;
    }

    const int bins = std::min((length / 2) * factor, kMaskBins);
    for (int k = 0; k < bins; ++k) {
        const double hz = std::fabs((4.0 * k / n - 1.0) * rate);
        const float a = maskAttenuationDb(hz, maskLevel);
        // A sinusoid of amplitude 1 gives a bin magnitude of W/2: amplitudes
        // are relative to the unmodulated carrier.
        const double allowed = std::pow(10.0, (maskOffset - a) * 0.05) * windowSum / 2.0;
        maskWeight[k] = static_cast<float>(1.0 / (allowed * allowed));
    }

    int found = 0;
    for (int k = 0; k < bins && found < 4; ++k) {
        const bool above = maskWeight[k] > kWeightThreshold;
        if ((found % 2 == 0) && above) {
            maskBands[found++] = k & ~7;
        } else if ((found % 2 == 1) && maskWeight[k] < kWeightThreshold) {
            maskBands[found++] = (k + 7) & ~7;
        }
    }
    if (maskBands[3] == 0) {
        maskBands[3] = bins;
    }
}

void Rf::raiseMax(std::atomic<float>& slot, float v) {
    float current = slot.load(std::memory_order_relaxed);
    while (v > current && !slot.compare_exchange_weak(current, v, std::memory_order_relaxed)) {
    }
}

void Rf::takeSpectrum(float* current, float* hold) {
    for (int p = 0; p < kDisplayPoints; ++p) {
        const float c = spectrumCurrent_[p].exchange(0.0f, std::memory_order_relaxed);
        const float h = spectrumHold_[p].exchange(0.0f, std::memory_order_relaxed);
        if (current) current[p] = c;
        if (hold) hold[p] = h;
    }
    analysisCount_.fetch_sub(2, std::memory_order_relaxed);
}

void Rf::pushSample(float x) {
    compositeRing_[ringPos_] = x;
    ringPos_ = (ringPos_ + 1) & fftMask;
    if (++hopCounter_ < analysisHop) {
        return;
    }
    hopCounter_ = 0;
    if (sampleRate > 0.0f && fftOrder + 2 <= 16 && 4 * fftSize <= (1 << 16)) {
        analyseDisplay();
    }
}

void Rf::analyseDisplay() {
    const int n = fftSize;
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    const platform::FftSpec* spec4 = platform::fftSpec(fftOrder + 2);
    const platform::FftSpec* segSpec = platform::fftSpec(kSegmentOrder);
    if (!spec || !spec4 || !segSpec) {
        return;
    }
    // The last N samples, oldest first, with ramps of N/8 samples at both ends.
    float* frame = interpolation_;
    for (int i = 0; i < n; ++i) {
        float w = 1.0f;
        if (i < n / 4) {
            w = std::min(1.0f, 8.0f * i / n);
        } else if (i >= n - n / 4) {
            w = std::min(1.0f, 8.0f * (n - i) / n);
        }
        frame[i] = compositeRing_[(ringPos_ + i) & fftMask] * w;
    }
    platform::fftForwardInPlace(spec, frame, fftWork);
    if (vectorPaths()) {
        zeroPadSpectrumSse2(n, 4, frame);
    } else {
        zeroPadSpectrum(n, 4, frame);
    }
    platform::fftInverseInPlace(spec4, frame, fftWork); // 4× rate, a quarter of the level

    const int m = std::min(modulatedLength, static_cast<int>(sizeof(displayRf_) / sizeof(float)));
    const double step = kDeviation / sampleRate * (-1.0 / 8192.0);
    double phase = 0.0;
    for (int i = 0; i < m && i < 4 * n; ++i) {
        displayRf_[i] = sineTable_[static_cast<int>(std::floor(4096.0 * phase)) & 4095];
        phase += 0.25 + frame[i] * step;
    }

    designMaskWeights(128, 2, static_cast<float>(sampleRate * kWidthPerHz));
    std::fill(std::begin(peak_), std::end(peak_), 0.0f);
    for (int s = n - 64; s < m + 64 - n; s += 8) {
        for (int k = 0; k < kSegment; ++k) {
            segmentA_[k] = gaussWindow[k] * displayRf_[s + k];
        }
        platform::fftForwardInPlace(segSpec, segmentA_, fftWork);
        for (int b = 0; b < kMaskBins; ++b) {
            const float p = segmentA_[2 * b] * segmentA_[2 * b] + segmentA_[2 * b + 1] * segmentA_[2 * b + 1];
            peak_[b] = std::max(peak_[b], p);
        }
    }
    const float scale = windowSum > 0.0f ? 2.0f / windowSum : 0.0f;
    for (int p = 0; p < kDisplayPoints; ++p) {
        const int j = displayIndex[p];
        const float g = displayFraction[p];
        float a = 0.0f, b = 0.0f;
        if (j >= 0) {
            a = std::sqrt(peak_[j]);
        }
        if (j >= -1) {
            b = std::sqrt(peak_[j + 1]);
        }
        const float v = (b * g + (1.0f - g) * a) * scale;
        raiseMax(spectrumCurrent_[p], v);
        raiseMax(spectrumHold_[p], v);
    }
    analysisCount_.fetch_add(1, std::memory_order_relaxed);
}

void Rf::prepareMaskWeights() {
    designMaskWeights(256, 1, static_cast<float>(sampleRate * kWidthPerHz));
}

void Rf::measureMaskExcess(int mode, const float* gain, const float* signal, float* envelope,
                           int phaseIndex, bool fine, int oversampling, float start, float taper) {
    const int m = std::min(modulatedLength, kModulatedFloats / 4);
    const int total = 4 * m;
    const platform::FftSpec* segSpec = platform::fftSpec(kSegmentOrder);
    if (!segSpec || sampleRate <= 0.0f || mode < 1 || mode > 3) {
        return;
    }
    if (mode != 2) {
        fourTimesRate = 4.0f * sampleRate; // the second half leaves it to the first
    }
    const int r0 = (static_cast<int>((0.5f - 0.5f * start) * total) / 512) * 512;
    const int r = mode == 3 ? r0 : std::max(r0, 256);
    int first, end;
    float* buffer;
    float* work;
    float* segment;
    switch (mode) {
    case 1:
        first = r, end = 2 * m, buffer = modulatedA_, work = fftWork, segment = segmentA_;
        break;
    case 2:
        first = 2 * m, end = total - r, buffer = modulatedB_, work = secondWork_, segment = segmentB_;
        break;
    default:
        first = r, end = total - r, buffer = modulatedA_, work = secondWork_, segment = segmentA_;
        break;
    }
    if (mode != 2) {
        prepareMaskWeights();
    }

    // Integer phase in 1/4,096 cycle: the carrier advances a quarter cycle per
    // sample, and full scale at gain 1 deviates it by 75 kHz.
    const double perUnit = kDeviation / sampleRate;
    int phase = 0;
    auto simulate = [&](int i, int from, float g) {
        buffer[i] = sineTable_[phase];
        phase = (phase + static_cast<int>(1024.0 - signal[from] * perUnit * g)) & 4095;
    };
    // Halves made circular read their extensions from their own far end, so
    // that neither reads what the other is writing.
    const bool circular = separateHalfEnvelopes;
    int segmentsFrom = first;
    if (mode == 2) {
        // The segments that cross into this half start 256 samples before it.
        for (int j = 0; j < 256; ++j) {
            const int i = 2 * m - 256 + j;
            simulate(i, circular ? total - 256 + j : i, gain[total - 256 + j]);
        }
        segmentsFrom = 2 * m - 256;
    }
    const bool vector = vectorPaths();
    if (vector) {
        // The steps of 64 samples at a time beforehand; only the phase's sum
        // stays serial.
        alignas(16) std::int32_t steps[64];
        alignas(16) std::int32_t phases[64];
        int i = first;
        for (; i + 64 <= end; i += 64) {
            acrossWidths(64, wide::phaseSteps<Lanes8>, base::phaseSteps<Lanes4>,
                         base::phaseSteps<Lanes1>, signal + i, gain + i, perUnit, &steps[0]);
            phase = phasesOfSteps(phase, steps, phases);
            for (int j = 0; j < 64; ++j) buffer[i + j] = sineTable_[phases[j]];
        }
        for (; i < end; ++i)
            simulate(i, i, gain[i]);
    } else {
        for (int i = first; i < end; ++i)
            simulate(i, i, gain[i]);
    }
    if (mode == 1) {
        for (int j = 0; j < 256 && end + j < total; ++j)
            simulate(end + j, circular ? j : end + j, gain[j]);
        end = std::min(end + 256, total);
    }

    // The two halves may run at the same time on two threads; each one resets
    // and raises only the envelope entries on its own side of 2M. Both
    // compute the segments that cross the middle, so every entry still sees
    // every segment that covers it, and no entry is written by both threads.
    int ownFrom = std::max(segmentsFrom / 16 - 16, 0);
    int ownTo = std::min(end / 16 + 16, kEnvelopeEntries);
    if (mode == 1 && !separateHalfEnvelopes) {
        ownTo = std::min(ownTo, 2 * m / 16);
    } else if (mode == 2 && !separateHalfEnvelopes) {
        ownFrom = std::max(ownFrom, 2 * m / 16);
    }
    for (int i = ownFrom; i < ownTo; ++i) envelope[i] = kEnvelopeFloor;

    const int hop = (fine ? 8 : 24) + (oversampling >= 3 ? 8 : 0);
    const int offset = fine ? 0 : (phaseIndex % 3) * 8;
    static constexpr int kDistance[16] = {7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    // The taper's weights of the 16 entries a segment covers are the same for
    // every segment: those over 0.3 raise their entries.
    float taperWeight[16];
    int raised[16], raisedCount = 0;
    for (int i = 0; i < 16; ++i) {
        taperWeight[i] = std::min(1.0f, (taper + 1.0f) / 2.0f - 0.13333334f * kDistance[i]);
        if (taperWeight[i] > 0.3f)
            raised[raisedCount++] = i;
    }
    std::uint64_t segments = 0;
    for (int q = segmentsFrom + offset; q <= end - kSegment; q += hop) {
        for (int k = 0; k < kSegment; ++k) segment[k] = gaussWindow[k] * buffer[q + k];
        platform::fftForwardInPlace(segSpec, segment, work);
        ++segments;
        float worst = 0.0f;
        for (int band = 0; band < 2; ++band) {
            const int lo = std::max(maskBands[2 * band], 0);
            const int hi = std::min(maskBands[2 * band + 1], kMaskBins);
            worst = worstWeightedPower(segment, maskWeight, lo, hi, worst);
        }
        if (worst > 1.0f) {
            const float e = std::sqrt(worst);
            for (int j = 0; j < raisedCount; ++j) {
                const int i = raised[j], at = q / 16 + i;
                if (at >= ownFrom && at < ownTo)
                    envelope[at] = std::max(envelope[at], taperWeight[i] * e);
            }
        }
    }
    segmentTransforms.fetch_add(segments, std::memory_order_relaxed);
}
