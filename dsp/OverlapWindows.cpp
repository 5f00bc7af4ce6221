/*
 * Builds the per-sample tables that weight overlapping frames: analysis and synthesis windows,
 * bounded reciprocals, tail normalisations and end ramps. Both window objects follow one path: a
 * rebuild returns at once if the cache matches, rejects a frame that does not fit, records the new
 * key, runs the shared build in borrowed scratch memory and derives its other tables from the
 * result. The 25-table object needs a successful init first, since its rebuild does nothing
 * without memory; the four-table set allocates in its constructor. Big buffers 0 to 2 of the
 * frame's pool must be free when a rebuild starts.
 */
#include "dsp/OverlapWindows.h"

#include "dsp/Assertion.h"
#include "dsp/ClipPrimitives.h"
#include "dsp/OverlapFrame.h"
#include "dsp/WindowMakers.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kTableSlack = 320;
constexpr double kEpsilon = 1e-10;

/// The order factor d: shorter transforms get wider floors under the windows
/// so that their reciprocals stay bounded.
double orderFactor(int order, bool frameWindows) {
    if (order <= 6)
        return frameWindows ? 8.0 : 12.0;
    switch (order) {
    case 7:
        return frameWindows ? 8.0 : 10.0;
    case 8:
        return 8.0;
    case 9:
        return 4.0;
    case 10:
        return 2.0;
    case 11:
        return 1.5;
    default:
        return 1.0;
    }
}

/// The floor of table 7.
double orderFloorE2(int order) {
    if (order <= 8)
        return 0.5;
    switch (order) {
    case 9:
        return 0.35;
    case 10:
        return 0.15;
    case 11:
        return 0.05;
    default:
        return 0.033;
    }
}

/// What the shared build leaves besides its four arrays.
struct SharedResult {
    double g = 0.0; ///< floor of the analysis window (0.001 x e)
};

/// The build both window objects share: the analysis window a, synthesis
/// window v, inverse analysis window c and raw shape b of a frame of N samples
/// with overlap ov, written head and mirrored tail. Real is the precision the
/// object computes in (double for the 25-table object, float for the set).
/// Borrows big-float buffers 0 and 1 (2 while shaping) of the pool.
template <typename Real>
SharedResult buildShared(ScratchPool* pool, float* crossfade, int N, int ov, Real scale, float* a,
                         float* v, float* c, float* b) {
    SharedResult result;
    const int hop = N - ov;
    // The fade ends at the frame centre at the latest, because the loop below computes the first
    // half and mirrors it. N 1024 with overlap 768 gives m 512.
    const int m = std::min(ov, N / 2);
    const bool wide = N < 2 * ov;

    float* P = claimbigf(pool, 0);
    float* R = claimbigf(pool, 1);
    // The plain crossfade is kept beside P, since the wide-overlap blend below needs both shapes.
    makeCrossfadeWindow(crossfade, N, m, false);
    makeCrossfadeWindow(P, N, m, wide);
    makeRaisedCosineWindow(R, N, m);

    Real e = wide ? Real(1) : Real(0);
    if (wide && N != 4 * hop) {
        // Overlaps wider than half a frame (other than 75 %) blend the squared
        // Hann shape towards the plain crossfade and then normalise the sum of
        // the shifted product windows to 1.5, so that the 2/3 below makes it 1.
        const Real r = Real(ov) / Real(N);
        // t runs from 0 at half overlap to 1 at a ratio of about 0.677 and stays there. At ratio
        // 0.5, e is 0 and P becomes the plain crossfade; once t is 1, e is 1 and the crossfade
        // drops out.
        const Real t = std::min(Real(5.6568) * r - Real(2.8284), Real(1));
        e = Real(0.5) - Real(0.5) * std::cos(Real(M_PI) * t);
        const Real p = std::pow(Real(2) * r - Real(0.5), e);
        for (int k = 0; k < N; ++k) {
            const Real shaped = std::pow(std::pow(Real(P[k]), p), e);
            P[k] = static_cast<float>(shaped * std::pow(Real(crossfade[k]), Real(1) - e));
        }
        // The gains get their own buffer because each sum reads P up to three hops to either side.
        // Scaling P in the same pass would feed changed values into later sums.
        float* G = claimbigf(pool, 2);
        for (int k = 0; k < N; ++k) {
            Real sum = 0;
            for (int j = -3; j <= 3; ++j) {
                const int i = k + j * hop;
                if (i >= 0 && i < N)
                    sum += Real(P[i]);
            }
            // A zero sum gives gain 0, which the next loop turns into zero windows instead of
            // dividing by it.
            G[k] = static_cast<float>(sum != Real(0) ? Real(1.5) / sum : Real(0));
        }
        for (int k = 0; k < N; ++k) {
            const Real gk = Real(G[k]);
            R[k] = static_cast<float>(gk != Real(0) ? Real(R[k]) / std::sqrt(gk) : Real(0));
            P[k] = static_cast<float>(Real(P[k]) * gk);
        }
        releasebigf(pool, 2);
    }

    // The floor is 0 for overlaps up to half a frame and at most 0.001 for wider ones.
    const Real g = Real(0.001) * e;
    const Real s = wide ? Real(2) / Real(3) : Real(1);
    if (N >= 2) {
        for (int k = 0; k < N / 2; ++k) {
            const Real raw = Real(R[k]);
            const Real ak = raw * (Real(1) - g) + g;
            // Dividing by the finished a, floor included, makes a times v equal s times P, so the
            // floor does not disturb the overlap-add sum.
            const Real vk = Real(P[k]) / ak * s;
            // Blending a with scale bounds the reciprocal: where a is 0 it reads 1 / scale, and
            // where a is 1 it reads 1. A scale of 0.2 therefore caps c at 5.
            const double ck = 1.0 / (double(ak) * (1.0 - double(scale)) + double(scale));
            const Real bk = Real(0.96) * raw + Real(0.04);
            const int tail = N - 1 - k;
            a[k] = a[tail] = static_cast<float>(ak);
            v[k] = v[tail] = static_cast<float>(vk);
            c[k] = c[tail] = static_cast<float>(ck);
            if (b)
                b[k] = b[tail] = static_cast<float>(bk);
        }
    }
    // P and R are last read in the loop above. Both buffers must go back here, or the next claim
    // reports them as in use.
    releasebigf(pool, 0);
    releasebigf(pool, 1);
    result.g = double(g);
    return result;
}

/// Sum of the product windows that the tail position k of the last frame
/// still receives from the frame itself.
double tailSum(const float* a, const float* v, int k, int N, int ov) {
    // The shifted terms stay inside the frame. With N 1024 and hop 256, tail position 256 adds the
    // products at 512 and 768, while position 900 has just its own.
    const int hop = N - ov;
    double sum = double(v[k]) * double(a[k]);
    if (2 * ov > N) {
        if (k + hop < N)
            sum += double(v[k + hop]) * double(a[k + hop]);
        if (k + 2 * hop < N)
            sum += double(v[k + 2 * hop]) * double(a[k + 2 * hop]);
    }
    return sum;
}

bool frameFits(const OverlapFrame& frame, std::uint32_t capacity) {
    // The bound on normOverlap keeps tailStart from going negative in the rebuilds, and the
    // crossfade bound protects the fixed array that the shared build fills. Length 0 passes, and
    // the loops then do nothing.
    return frame.length >= 0 && frame.overlap >= 0 && frame.overlap <= frame.length &&
           static_cast<std::uint32_t>(frame.length) <= capacity &&
           frame.length <= kWindowCrossfadeFloats && frame.normOverlap >= 0 &&
           frame.normOverlap <= frame.length;
}

} // namespace

// ---------------------------------------------------------------------------

bool WindowCache::matches(const OverlapFrame& frame, std::uint8_t f) const {
    // Sample rate and overlap ratio are not compared, because no table depends on them. A new
    // input to the tables must be added here and in store.
    return frame.length == length && frame.overlap == overlap && frame.normOverlap == normOverlap &&
           frame.order == order && f == flag;
}

void WindowCache::store(const OverlapFrame& frame, std::uint8_t f) {
    length = frame.length;
    overlap = frame.overlap;
    normOverlap = frame.normOverlap;
    order = frame.order;
    flag = f;
}

FrameWindows::FrameWindows(std::uint32_t cap) : capacity(cap) {
    // One zeroed block holds all four tables, each followed by the slack, so the destructor has a
    // single pointer to free.
    const std::size_t stride = std::size_t(cap) + kTableSlack;
    allocation = static_cast<float*>(platform::alignedAllocZeroed(4 * stride * sizeof(float)));
    if (allocation) {
        analysis = allocation;
        synthesis = allocation + stride;
        inverseAnalysis = allocation + 2 * stride;
        tailNorm = allocation + 3 * stride;
    }
}

FrameWindows::~FrameWindows() {
    platform::alignedFree(allocation);
}

void FrameWindows::rebuild(const OverlapFrame& frame, std::uint8_t flag) {
    if (cached.matches(frame, flag)) {
        return;
    }
    if (!allocation) {
        return;
    }
    // The check comes before the key is stored, so a rejected frame leaves the previous tables and
    // their key intact and is reported again on the next call.
    if (!frameFits(frame, capacity) || !frame.pool) {
        reportAssertion("FrameWindows: frame does not fit its window set");
        return;
    }
    cached.store(frame, flag);

    const int N = frame.length;
    const int ov = frame.overlap;
    const float d = static_cast<float>(orderFactor(frame.order, true));
    scale = 0.025f * d;
    const SharedResult shared = buildShared<float>(frame.pool, crossfade, N, ov, scale, analysis,
                                                   synthesis, inverseAnalysis, nullptr);
    float sum = 0.0f;
    for (int k = 0; k < N; ++k)
        sum += analysis[k];
    analysisSum = sum;

    // For order 9, d is 4, scale is 0.1 and q is 0.005.
    float q = 0.0125f * d * scale;
    if (N < 2 * ov)
        q = static_cast<float>(q / (1.0 + shared.g));
    const int tailStart = N - frame.normOverlap;
    for (int k = 0; k < tailStart; ++k)
        tailNorm[k] = 1.0f;
    for (int k = tailStart; k < N; ++k) {
        const float sigma = static_cast<float>(tailSum(analysis, synthesis, k, N, ov));
        // The factor is 1 where sigma is 1 and stays finite as sigma falls: with q 0.005 it
        // reaches 201 at sigma 0.
        tailNorm[k] = (1.0f + q) / (sigma + q);
    }
}

// ---------------------------------------------------------------------------

OverlapWindows::~OverlapWindows() {
    // Entry 0 holds the base address and owns the memory; entries 1 to 25 point into the same
    // block and must not be freed.
    platform::alignedFree(tables[0]);
}

bool OverlapWindows::init(bool small) {
    platform::alignedFree(tables[0]);
    // Cleared before the new allocation, so that a failed init leaves no stale pointer for the
    // destructor or a rebuild to use.
    for (auto& t : tables)
        t = nullptr;
    maxLength = small ? kSmallLength : kNormalLength;
    scale = 0.0f;
    cached = WindowCache{};
    // No ramp has length -1, so the next rebuild computes the ramp afresh.
    rampLength = -1;
    // Tables 1 to 3 take two floats per sample and the other 22 take one, which makes 28 lengths;
    // 25 slacks of 320 make the 8000.
    const std::size_t total = 28 * std::size_t(maxLength) + 8000;
    auto* memory = static_cast<float*>(platform::alignedAllocZeroed(total * sizeof(float)));
    if (!memory) {
        return false;
    }
    tables[0] = memory;
    float* cursor = memory;
    for (int k = 1; k <= kTableCount; ++k) {
        tables[k] = cursor;
        cursor += (k <= 3 ? 2 * std::size_t(maxLength) : std::size_t(maxLength)) + kTableSlack;
    }
    return true;
}

void OverlapWindows::rebuild(const OverlapFrame& frame, std::uint8_t flag) {
    if (cached.matches(frame, flag)) {
        return;
    }
    if (!tables[0]) {
        return;
    }
    if (!frameFits(frame, maxLength) || !frame.pool) {
        reportAssertion("OverlapWindows: frame does not fit its window object");
        return;
    }
    cached.store(frame, flag);

    const int N = frame.length;
    const int ov = frame.overlap;
    const int half = N / 2;
    const double d = orderFactor(frame.order, false);
    const double dScale = 0.025 * d;
    scale = static_cast<float>(dScale);
    // Longer transforms have a smaller d, so w1 shrinks with order while w2 and w3 grow. Order 8
    // gives d 8, dScale 0.2 and w1 0.0002.
    const double rho = 1.0 / std::sqrt(d);
    const double w1 = 2.5e-5 * d;
    const double w2 = 0.075 * rho;
    const double w3 = 0.025 * rho;
    const double e2 = orderFloorE2(frame.order);
    double q = 0.0125 * d * dScale;

    float* a = tables[4];
    float* v = tables[5];
    float* c = tables[6];
    float* b = tables[16];
    const SharedResult shared =
        buildShared<double>(frame.pool, crossfade, N, ov, dScale, a, v, c, b);
    if (N < 2 * ov)
        q /= 1.0 + shared.g;

    double sum = 0.0;
    for (int k = 0; k < N; ++k)
        sum += a[k];
    analysisSum = static_cast<float>(sum);
    outputLaneSum = clipper::sumOf(a, N);
    outputLaneLength = N;

    for (int k = 0; k < N; ++k) {
        const double ak = a[k];
        const double bk = b[k];
        const double ck = c[k];
        const bool head = k < half;
        // Each value is written twice so that one index step covers a pair of interleaved samples.
        tables[1][2 * k] = tables[1][2 * k + 1] = static_cast<float>(ck);
        tables[2][2 * k] = tables[2][2 * k + 1] = static_cast<float>(1.0 / ck);
        tables[3][2 * k] = tables[3][2 * k + 1] = static_cast<float>(ak);
        tables[7][k] = static_cast<float>(1.0 / (ak * (1.0 - e2) + e2));
        // The tail has a much lower floor than the head: at order 8 the reciprocal may reach 5000
        // there, against 5 in the head.
        tables[8][k] = static_cast<float>(head ? ck : 1.0 / (ak * (1.0 - w1) + w1));
        tables[9][k] = static_cast<float>(ak / bk);
        tables[10][k] = static_cast<float>(bk / ak);
        tables[11][k] = static_cast<float>(1.0 / ck);
        tables[12][k] = static_cast<float>(1.0 / std::max(kEpsilon, ak));
        tables[13][k] = static_cast<float>(1.0 / (0.9999 * ak + 0.0001));
        tables[14][k] = static_cast<float>(ak);
        // Tables 14 and 15 start as copies of a and table 12, because the end ramps below rewrite
        // them while the originals stay as they are.
        tables[15][k] = tables[12][k];
        tables[17][k] = static_cast<float>(std::max(kEpsilon, ak));
        tables[18][k] = static_cast<float>(1.0 / (bk * (1.0 - dScale) + dScale));
        tables[19][k] = static_cast<float>(1.0 / (bk * (1.0 - w2) + w2));
        tables[20][k] = static_cast<float>(1.0 / std::max(kEpsilon, bk));
        tables[21][k] = static_cast<float>(ck);
        tables[25][k] = static_cast<float>(head ? 1.0 : ak / (ak * (1.0 - w3) + w3));
    }
    // Table 21 fades to silence at both ends; a frame of 64 samples or fewer
    // has no middle left, so it is silent throughout.
    const int edge = std::min(32, N);
    for (int k = 0; k < edge; ++k) {
        tables[21][k] = 0.0f;
        tables[21][N - 1 - k] = 0.0f;
    }

    const int tailStart = N - frame.normOverlap;
    for (int k = 0; k < tailStart; ++k) {
        tables[22][k] = tables[23][k] = tables[24][k] = 1.0f;
    }
    for (int k = tailStart; k < N; ++k) {
        const double sigma = tailSum(a, v, k, N, ov);
        // All three factors are 1 where sigma is 1. They differ in how far they rise as sigma
        // falls: at order 8 without wide overlap, table 23 tends to 51 (q 0.02) and table 24 to 6
        // (dScale 0.2).
        tables[22][k] = static_cast<float>(1.0 / sigma);
        tables[23][k] = static_cast<float>((1.0 + q) / (sigma + q));
        tables[24][k] = static_cast<float>((1.0 + dScale) / (sigma + dScale));
    }

    double tailEnergy = 0.0;
    for (int k = half; k < N; ++k)
        tailEnergy += double(tables[25][k]) * double(tables[25][k]);
    // Table 25 is 1 throughout the head, so the head adds half to the energy. With N 1024 and tail
    // energy 256 the means are 0.75 and 0.5, giving about 1.155 for the frame and 1.414 for the
    // tail.
    const double allArg = N > 0 ? (tailEnergy + half) / N : 0.0;
    const double tailArg = half > 0 ? tailEnergy / half : 0.0;
    inverseRms = allArg > 0.0 ? static_cast<float>(1.0 / std::sqrt(allArg)) : 0.0f;
    tailInverseRms = tailArg > 0.0 ? static_cast<float>(1.0 / std::sqrt(tailArg)) : 0.0f;

    // End ramps of tables 14 and 15: both ends start at the frame-centre value
    // and blend into the window over L - H samples. A window flag of 2 or more
    // would push the ramp past its table, so it counts as 1 here.
    const int rampFlag = std::min<int>(flag, 1);
    int L = frame.order <= 9 ? 16 : frame.order == 10 ? 24 : 32;
    L <<= rampFlag;
    // The hold is a quarter of the ramp for flag 0 and half of it for flag 1: orders up to 9 give
    // L 16 with H 4, or L 32 with H 16. H is taken before L is cut to half the frame, so it can
    // exceed L in very short frames.
    const int H = L >> (2 - rampFlag);
    L = std::min(L, half);
    // The ramp depends on L and H alone, so it survives rebuilds that change just the windows.
    if (L != rampLength || H != rampHold) {
        rampLength = L;
        rampHold = H;
        for (int i = 0; i < L; ++i) {
            // The test L > H avoids a division by zero; without a fade part, each weight is 1.
            // With L 16 and H 4, the weight at i 10 is 0.5.
            const double x = L > H ? std::clamp(double(i - H) / double(L - H), 0.0, 1.0) : 0.0;
            ramp[i] = i < H ? 1.0f : static_cast<float>(0.5 + 0.5 * std::cos(M_PI * x));
        }
    }
    for (int t : {14, 15}) {
        float* x = tables[t];
        for (int i = 0; i < L; ++i) {
            const float r = ramp[i];
            // L is at most half, so this line writes in the first half and the next one in the
            // second. At i 0 the weight is 1, and the end samples take the values at half and half
            // - 1.
            x[i] = r * x[half + i] + (1.0f - r) * x[i];
            x[N - 1 - i] = r * x[half - 1 - i] + (1.0f - r) * x[N - 1 - i];
        }
    }
}
