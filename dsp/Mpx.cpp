/*
 * Turns left and right into an FM multiplex in place and back again, one part of a block at a
 * time. range() maps a part to its samples, transform order and lane; the lane selects the work
 * buffer and spectrum areas, which keeps parts 1 and 2 apart. decode() can leave the low-passed
 * quadrature difference in `quadrature`, and a later generate() puts it back on the cosine
 * carrier. The reference arrays, rate and frame have to be filled in before these calls. Where no
 * transform exists for a length, the filters leave the signal as it is and count the miss.
 */
#include "dsp/Mpx.h"

#include "dsp/LowpassStream.h"
#include "dsp/OverlapFrame.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Base-2 logarithm of n when n is a power of two, else -1: 8,192 gives 13, while 6,000 stops at
// 8,192 and gives -1.
int orderOf(int n) {
    int order = 0;
    while ((1 << order) < n)
        ++order;
    return (1 << order) == n ? order : -1;
}

} // namespace

Mpx::Mpx(float* firstWork, float* secondWork) {
    float* given[2] = {firstWork, secondWork};
    const std::size_t workBytes =
        sizeof(float) * std::max<std::size_t>(platform::fftWorkSize(), 64);
    for (int k = 0; k < 2; ++k) {
        work_[k] = given[k];
        if (!work_[k]) {
            work_[k] = static_cast<float*>(platform::alignedAllocZeroed(workBytes));
            // Only a buffer allocated here is marked as owned, so the destructor leaves the
            // caller's buffers alone.
            ownsWork_[k] = work_[k] != nullptr;
        }
    }
    // Flat gains let part 0 or 2 pass the spectrum unchanged if it runs before part 3 or 1 has
    // built a filter.
    std::fill(std::begin(wholeFilter), std::end(wholeFilter), 1.0f);
    std::fill(std::begin(halfFilter), std::end(halfFilter), 1.0f);
    std::memset(spectrumA_, 0, sizeof(spectrumA_));
    std::memset(spectrumB_, 0, sizeof(spectrumB_));
    // The low-pass binds only its work buffer (the first one here); it runs
    // on the preparing chain thread, never at the same time as part 0 or 1.
    rdsLowpass = new LowpassStream(nullptr, work_[0]); // aligned; null on failure
    if (!rdsLowpass) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(sizeof(LowpassStream)));
    } else {
        rdsLowpass->upperHz = kRdsCutoff;
        rdsLowpass->lowerHz = 0.0f;
    }
}

Mpx::~Mpx() {
    // The low-pass goes first because it is bound to work_[0], which may be freed below.
    delete rdsLowpass;
    rdsLowpass = nullptr;
    for (int k = 0; k < 2; ++k) {
        if (ownsWork_[k])
            platform::alignedFree(work_[k]);
    }
}

void Mpx::reset() {
    sidebandOn = false;
    multipathClipperOn = false;
    maskClipperOn = false;
    sidebandAllowed = false;
    clipperQuadrature = false;
    sidebandType = 3;
    mono = false;
    monoOverride = true;
    quadraturePresent = false;
    differenceCutoff = 16000.0f;
    // The arrays decay to pointers in this list, so the byte count is spelled out; only arrays of
    // kMaxSamples floats may be added.
    for (float* a : {sine38, cosine38, composite, rdsData, windowedComposite, sine38Half,
                     cosine38Half, windowedCompositeHalf, quadrature, overlapTail, overlapOutput})
        std::memset(a, 0, sizeof(float) * kMaxSamples);
    std::memset(carried, 0, sizeof(carried));
    carriedLength = 0;
}

// Fills r even when it returns false; the range is then empty and loops over it do nothing. For a
// total of 16,384, part 2 gets samples 8,192 to 16,383, order 13 and lane 1. An order of -1 marks
// a length that is not a power of two.
bool Mpx::range(int part, int total, Range& r) const {
    const int N = std::clamp(total, 0, kMaxSamples);
    r.lane = part >= 2 ? 1 : 0;
    if (part == 1 || part == 2) {
        r.s = part == 1 ? 0 : N / 2;
        r.e = part == 1 ? N / 2 : N;
    } else {
        r.s = 0;
        r.e = N;
    }
    r.n = r.e - r.s;
    r.order = r.n > 0 ? orderOf(r.n) : -1;
    return r.n > 0;
}

// A frame's length takes precedence over that of the latest generate or decode.
// lowpassDifference() sizes its transform from this, so a frame that is set has to match the
// length given to decode().
int Mpx::blockLength() const {
    if (frame && frame->length > 0)
        return std::min(frame->length, kMaxSamples);
    return lastLength_;
}

void Mpx::hilbert(const Range& r, const float* in, float* area) {
    // -j on every bin below Nyquist: (re, im) -> (im, -re). The rotated DC
    // value lands in the imaginary slot the inverse ignores, so no DC; the
    // Nyquist bin keeps its value.
    const platform::FftSpec* spec = platform::fftSpec(r.order);
    platform::fftForward(spec, in, area, work(r.lane));
    for (int k = 0; k < r.n / 2; ++k) {
        const float re = area[2 * k], im = area[2 * k + 1];
        area[2 * k] = im;
        area[2 * k + 1] = -re;
    }
    platform::fftInverseInPlace(spec, area, work(r.lane));
}

void Mpx::generate(int part, float* io, const float* right, int frames, int factor,
                   bool keepQuadrature) {
    generateCalls.fetch_add(1, std::memory_order_relaxed);
    if (!io || frames <= 0 || factor <= 0)
        return;
    // With right = left the sum is 2L and the difference 0, so no subcarrier appears. The loops
    // may alias R with io because each sample is read in full before it is stored.
    const float* R = right ? right : io;
    Range r;
    lastLength_ = std::min(frames * factor, kMaxSamples);
    const bool any = range(part, frames * factor, r);
    const float* sn = sineFor(part);
    const float* cs = cosineFor(part);
    const float* S = storedFor(part);

    if (mono && !monoOverride) {
        for (int i = r.s; i < r.e; ++i)
            io[i] = io[i] + R[i] + S[i];
    } else if (sidebandOn && sidebandAllowed && sidebandType == kHilbert) {
        // Take L - R = cos(w): its transform is sin(w), and cos(w) sin(c) - sin(w) cos(c) = sin(c
        // - w). A 1 kHz difference thus appears at 37 kHz only. Both transforms must finish before
        // the loop overwrites io.
        if (any && platform::fftSpec(r.order)) {
            // Lower sideband only: S + (L + R) + (L - R) sin + (H(R) - H(L)) cos.
            float* hl = spectrumA_[r.lane];
            float* hr = spectrumB_[r.lane];
            hilbert(r, io + r.s, hl);
            hilbert(r, R + r.s, hr);
            for (int i = r.s; i < r.e; ++i) {
                const int j = i - r.s;
                io[i] = S[i] + (io[i] + R[i]) + (io[i] - R[i]) * sn[i] + (hr[j] - hl[j]) * cs[i];
            }
        } else if (any) {
            missingTransforms.fetch_add(1, std::memory_order_relaxed);
            for (int i = r.s; i < r.e; ++i)
                io[i] = (io[i] + R[i]) + (io[i] - R[i]) * sn[i] + S[i];
        }
    } else {
        const bool filtered =
            sidebandOn && sidebandAllowed && sidebandType >= 1 && sidebandType <= 3;
        if (filtered) {
            for (int i = r.s; i < r.e; ++i)
                io[i] = (io[i] + R[i]) + (io[i] - R[i]) * sn[i];
            // S joins after the filter, so the gains between 20 and 56 kHz do not alter the stored
            // component.
            applySidebandFilter(part, io, frames * factor);
            for (int i = r.s; i < r.e; ++i)
                io[i] += S[i];
        } else if (keepQuadrature) {
            // Only plain double sideband carries the quadrature part; the mono and single-sideband
            // branches ignore keepQuadrature. Decoding q cos with 2 cos gives q plus a term at
            // twice the subcarrier, so it returns at its own level after the low-pass.
            quadraturePresent = true;
            for (int i = r.s; i < r.e; ++i)
                io[i] = (io[i] + R[i]) + (io[i] - R[i]) * sn[i] + cs[i] * quadrature[i] + S[i];
        } else {
            for (int i = r.s; i < r.e; ++i)
                io[i] = (io[i] + R[i]) + (io[i] - R[i]) * sn[i] + S[i];
        }
    }
    std::uint64_t bad = 0;
    for (int i = r.s; i < r.e; ++i) {
        if (!std::isfinite(io[i])) {
            io[i] = 0.0f;
            ++bad;
        }
    }
    if (bad)
        nonFiniteSamples.fetch_add(bad, std::memory_order_relaxed);
}

void Mpx::buildSidebandFilter(float* filter, int n) const {
    const float k = static_cast<float>(n) / rate; // bins per Hz
    const float c = 38000.0f * k, w = 18000.0f * k;
    // A and B are the distances from 38 kHz, in Hz, where the transition starts and ends. Type 3
    // keeps the upper sideband to 48 kHz and has removed it by about 50.7 kHz. Halfway through,
    // the upper gain is √0.5 = 0.707 and the lower one 2 - 0.707 = 1.293.
    float A = 250.0f, B = 1000.0f;
    if (sidebandType == 2) {
        A = 500.0f;
        B = 12666.67f;
    } else if (sidebandType == 3) {
        A = 10000.0f;
        B = 12666.67f;
    }
    const float a = A * k, b = B * k;
    const int top = n / 2;
    // The cap of one bin past Nyquist makes a band that lies wholly above Nyquist an empty loop,
    // since the loops end at top or earlier.
    auto clampBin = [top](float x) { return std::clamp(static_cast<int>(x), 0, top + 1); };
    std::fill(filter, filter + n, 1.0f);
    // The upper sideband falls from 1 to 0 over the transition, then is
    // removed up to 56 kHz; the lower one rises to 2 so that a synchronous
    // decoder recovers the difference at its own level (the two gains at the
    // same distance from 38 kHz add up to 2).
    for (int i = clampBin(c + a) + 1; i <= std::min(clampBin(c + b), top); ++i) {
        const float x = std::clamp((c + a - static_cast<float>(i)) / (b - a) + 1.0f, 0.0f, 1.0f);
        filter[i] = std::sqrt(x);
    }
    for (int i = clampBin(c + b) + 1; i <= std::min(clampBin(c + w), top); ++i)
        filter[i] = 0.0f;
    for (int i = clampBin(c - w); i <= std::min(clampBin(c - b) - 1, top); ++i)
        filter[i] = 2.0f;
    const int t = clampBin(c - b);
    for (int i = t; i <= std::min(clampBin(c - a) - 1, top); ++i)
        filter[i] = 2.0f - std::sqrt(static_cast<float>(i - t) / (b - a));
}

void Mpx::applySidebandFilter(int part, float* samples, int length) {
    Range r;
    if (!samples || !range(part, length, r))
        return;
    const platform::FftSpec* spec = platform::fftSpec(r.order);
    if (!spec || !(rate > 0.0f)) {
        missingTransforms.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const bool half = part == 1 || part == 2;
    float* filter = half ? halfFilter : wholeFilter;
    // Part 3 keeps the whole filter current, part 1 the half one; parts 0
    // and 2 use them as they stand.
    if (part == 3 || part == 1) {
        FilterKey& key = half ? halfKey : wholeKey;
        const FilterKey now{rate, static_cast<std::int32_t>(sidebandType), r.n};
        // The gains depend on rate, type and length alone, so they are rebuilt only when one of
        // these changes.
        if (key.rate != now.rate || key.type != now.type || key.length != now.length) {
            key = now;
            buildSidebandFilter(filter, r.n);
        }
    }
    const float k = static_cast<float>(r.n) / rate;
    const int top = r.n / 2;
    // Gains differ from 1 only between 20 and 56 kHz, so other bins need no multiplication.
    // Rounding outward to groups of eight just adds bins of gain 1: 8,192 points at 192 kHz give
    // bins 848 to 2,391.
    const int lo = std::clamp(static_cast<int>(38000.0f * k - 18000.0f * k) / 8 * 8, 0, top);
    const int hi = std::min(static_cast<int>(38000.0f * k + 18000.0f * k) / 8 * 8 + 7, top);
    float* spectrum = spectrumA_[r.lane];
    platform::fftForward(spec, samples + r.s, spectrum, work(r.lane));
    for (int i = lo; i <= hi; ++i) {
        spectrum[2 * i] *= filter[i];
        spectrum[2 * i + 1] *= filter[i];
    }
    platform::fftInverse(spec, spectrum, samples + r.s, work(r.lane));
}

void Mpx::decode(int part, float* io, float* rightOut, int frames, int factor, bool keepQuadrature,
                 bool quadratureOnly, float quadratureLimit) {
    if (!io || frames <= 0 || factor <= 0)
        return;
    Range r;
    lastLength_ = std::min(frames * factor, kMaxSamples);
    range(part, frames * factor, r);
    const float* sn = sineFor(part);
    const float* cs = cosineFor(part);
    const float* S = storedFor(part);
    float* right = rightOut ? rightOut : io;
    if (keepQuadrature && !mono) {
        quadraturePresent = true;
        for (int i = r.s; i < r.e; ++i) {
            const float d = io[i] - S[i];
            if (!quadratureOnly) {
                // With d = (L + R) + (L - R) sin, d sin contributes (L - R) / 2 at baseband, since
                // sin² averages 1/2. The sum is then L and the difference R, besides the terms
                // around the subcarrier and its double.
                io[i] = 0.5f * d + d * sn[i];
                right[i] = 0.5f * d - d * sn[i];
            }
            quadrature[i] = 2.0f * cs[i] * d;
        }
        lowpassDifference(part);
        // Limits of 0.707 and above skip the clip. Otherwise the bound follows the block window: a
        // limit of 0.5 at factor 4 gives about 5,793 where the window is 1. Clipping creates new
        // content above the cutoff, hence the second low-pass.
        if (quadratureLimit < 0.707f) {
            const float limit = quadratureLimit / static_cast<float>(factor) * 46340.95f;
            for (int i = r.s; i < r.e; ++i) {
                const float bound = (window ? window[i] : 1.0f) * limit;
                quadrature[i] = std::max(std::min(quadrature[i], bound), -bound);
            }
            lowpassDifference(part);
        }
    } else if (mono && !monoOverride) {
        for (int i = r.s; i < r.e; ++i) {
            const float d = io[i] - S[i];
            io[i] = 0.5f * d;
            right[i] = 0.5f * d;
        }
    } else {
        for (int i = r.s; i < r.e; ++i) {
            const float d = io[i] - S[i];
            io[i] = 0.5f * d + d * sn[i];
            right[i] = 0.5f * d - d * sn[i];
        }
    }
}

void Mpx::lowpassDifference(int part) {
    Range r;
    if (!range(part, blockLength(), r))
        return;
    const platform::FftSpec* spec = platform::fftSpec(r.order);
    if (!spec || !(rate > 0.0f)) {
        missingTransforms.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    float* spectrum = spectrumB_[r.lane];
    float* q = quadrature + r.s;
    platform::fftForward(spec, q, spectrum, work(r.lane));
    const int top = r.n / 2;
    // The cutoff bin is rounded to a multiple of 8: 16 kHz at 192 kHz and 16,384 points is bin
    // 1,365, giving 1,368. The taper then covers bins 1,348 to 1,367, with g falling from 20/21 to
    // 1/21 and its fourth root as the gain. Shorter transforms get a narrower taper, 16 bins at
    // 2,048 points.
    const int c8 =
        (static_cast<int>(static_cast<float>(r.n) * differenceCutoff / rate + 0.5f) + 4) / 8 * 8;
    const int taper = r.n < 2688 ? r.n / 128 : 20;
    const int start = std::max(c8 - taper, 0);
    float g = 1.0f;
    for (int j = start; j < std::min(c8, top + 1); ++j) {
        g -= 1.0f / static_cast<float>(c8 + 1 - start);
        const float f = std::sqrt(std::sqrt(std::max(g, 0.0f)));
        spectrum[2 * j] *= f;
        spectrum[2 * j + 1] *= f;
    }
    for (int j = std::max(c8, 0); j <= top; ++j) {
        spectrum[2 * j] = 0.0f;
        spectrum[2 * j + 1] = 0.0f;
    }
    platform::fftInverse(spec, spectrum, q, work(r.lane));
}

void Mpx::filterDifferenceOverlap(const float* fadeIn, const float* fadeOut) {
    if (!frame || !fadeIn || !fadeOut)
        return;
    const int n = std::min(frame->length, kMaxSamples);
    const int ov = std::clamp(frame->overlap, 0, n);
    const int h = n - ov;
    lowpassDifference(3);
    for (int i = 0; i < ov && h + i < n; ++i) {
        // The old tail must be read before this block's unfaded tail replaces it. The tail is
        // stored at its place within the block, so the positions line up when consecutive blocks
        // share length and overlap.
        overlapOutput[i] = fadeIn[i] * quadrature[i] + fadeIn[h + i] * overlapTail[h + i];
        overlapTail[h + i] = quadrature[h + i];
    }
    // For n = 16,384 and an overlap of 4,096, samples 4,096 to 12,287 are copied unweighted and
    // the rest fade out. With no overlap this loop copies the whole block.
    for (int i = ov; i < h; ++i)
        overlapOutput[i] = quadrature[i];
    if (ov > 0) {
        for (int i = h; i < n; ++i)
            overlapOutput[i] = fadeOut[i] * quadrature[i];
    }
}

void Mpx::feedCodec(const float*, const float*, int, int, bool, const float*) {}
