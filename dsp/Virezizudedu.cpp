// The bass harmonics block: its derived quantities, the per-call frame and
// the classic variant (the Immersive Bass channel is VirezizudeduImmersive.cpp).
#include "dsp/Virezizudedu.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/SaturatedSine.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using saturation::kHalfPi;

/// The longest frame the block runs on (a packed spectrum of it fills a plane).
constexpr int kMaxFrame = 4096;

/// A tracker value that overflowed or is not a number restarts at 1.
float sane(float v) {
    if (!(v > -4e27f && v < 4e27f)) {
        return 1.0f;
    }
    return std::max(v, -3.9e27f);
}

/// The gain of bin k on a ramp.
inline float rampGain(int k, float cutoff, float slope) {
    return std::max(0.0f, 1.0f + (static_cast<float>(k) - cutoff) * slope);
}

/// The first bin of [from, to] from which a falling ramp's gain is 0, or
/// to + 1. The gain of a finite falling slope never rises again with k (each
/// rounding is monotonic), so the bins from there on are only scaled by 0.
int firstSilentBin(int from, int to, float cutoff, float slope) {
    if (from > to || !(slope < 0.0f) || !std::isfinite(slope) || !std::isfinite(cutoff)) {
        return to + 1;
    }
    const double guess = std::ceil(static_cast<double>(cutoff) - 1.0 / static_cast<double>(slope));
    int k = guess < from ? from : guess > to + 1 ? to + 1 : static_cast<int>(guess);
    while (k > from && rampGain(k - 1, cutoff, slope) == 0.0f) {
        --k;
    }
    while (k <= to && rampGain(k, cutoff, slope) > 0.0f) {
        ++k;
    }
    return k;
}

/// The level signal's passes: the crossfade over the history carried in
/// (wide overlap: kept as the new history), the same without one, and the
/// narrow overlap's samples within the overlap and after it.
enum class LevelKind { WideCarried, Wide, NarrowCarried, Narrow };

} // namespace

#define LANES_LOOPS_HEADER "dsp/VirezizudeduLoops.h"
#include "dsp/LaneLoops.h"

void Virezizudedu::ramp(float* bins, int from, int to, float cutoff, float slope) {
    int k = std::max(from, 0);
    if (to < (1 << 24) && k <= to) {
        // Each gain as rampGain() computes it (std::max(0, v): a NaN gives
        // 0); past the bin where the gain reaches 0 the bins are only
        // multiplied by it.
        const int silent = std::min(firstSilentBin(k, to, cutoff, slope), to + 1);
        k += acrossWidths(silent - k, wide::rampBins<Lanes8>, base::rampBins<Lanes4>,
                          base::rampBins<Lanes1>, bins + 2 * k, k, cutoff, slope);
        acrossWidths(2 * (to + 1 - k), wide::silence<Lanes8>, base::silence<Lanes4>,
                     base::silence<Lanes1>, bins + 2 * k);
        return;
    }
    for (; k <= to; ++k) {
        const float g = rampGain(k, cutoff, slope);
        bins[2 * k] *= g;
        bins[2 * k + 1] *= g;
    }
}

Virezizudedu::Virezizudedu(int immersive, const VirezizudeduSettings* s)
    : classic(immersive ? 0 : 1), settings(s) {
    Virezizudedu::reset();
}

void Virezizudedu::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        display.valueA[c].set(0.0f);
        display.valueB[c].set(0.0f);
        envelope[c] = 1.0f;
        tracker[c] = 1.0f;
        std::fill(history[c], history[c] + kPlaneFloats, 0.0f);
    }
    meterGain = 1.0f;
}

Virezizudedu::Derived Virezizudedu::derive(const OverlapFrame& frame) const {
    const VirezizudeduSettings& s = *settings;
    const float n = static_cast<float>(frame.length);
    const float rate = frame.sampleRate;
    const float r1 = std::max(rate, 1.0f);
    Derived q;
    q.f0 = std::max(s.inputLowpassHz * n / r1, 0.1f);
    q.f1 = std::max(s.outputLowpassHz * n / r1, 0.1f);
    q.k0 = std::max(s.outputHighpassHz * n / r1, 1.0f);
    const float b1 = std::max(std::pow(2.0f, -s.inputLowpassSlope / 6.0f), 1e-6f);
    const float x = std::pow(b1, -1.0f / q.f0);
    q.Q = x > 2.0f ? 0.0f : 2.0f - x;
    q.P = std::pow(q.Q, 2.0f / 3.0f);
    const float b2 = std::max(std::pow(2.0f, -s.outputLowpassSlope / 6.0f), 1e-6f);
    q.s1 = std::max(1.0f - std::pow(b2, -1.0f / q.f1), -1.0f);
    q.look = static_cast<int>(rate * 0.001f * s.lookaheadMs + 0.5f);
    q.d = std::max(s.softness, 0.01f);
    q.K = std::max(std::sin(std::min(1.0f / q.d, kHalfPi)) * q.d, 1e-10f);
    q.G = s.softness * s.softness * 6.25f * s.strength * s.levelScale;
    const int half = frame.length / 2;
    q.i0 = static_cast<int>(std::floor(q.f0));
    q.c0 = std::min(half, q.i0);
    q.i1 = static_cast<int>(std::floor(std::min(q.f0 * (1.0f + q.P / 2.0f), static_cast<float>(half))));
    q.r = q.P == 0.0f ? 1.0f
                      : std::clamp((q.f0 * (1.0f + q.P) - static_cast<float>(q.i1)) / (q.P * q.f0),
                                   0.0f, 1.0f);
    q.i2 = static_cast<int>(std::floor(q.f1));
    return q;
}

void Virezizudedu::process(const FftBuffers& fft, const OverlapFrame& frame, float* samples,
                           int channels, std::uint8_t* channelOrderToggle, int role) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    ScratchPool* pool = frame.pool;
    float* level = claim_ss(pool);
    float* work = claim_ss(pool);
    float* fundamentals = nullptr;
    float* state = nullptr;
    const bool immersive = !classic;
    if (immersive && settings && settings->cleanupAmount > 0.0f) {
        fundamentals = claim_ss(pool);
        state = claim_ss(pool);
    }
    const bool wantsCleanup = immersive && settings && settings->cleanupAmount > 0.0f;
    const bool buffers = level && work && (!wantsCleanup || (fundamentals && state));
    const bool cleanup = wantsCleanup && buffers && (role == 2 || role == 3);
    const bool runs = buffers && settings && spec && frame.windows && frame.length <= kMaxFrame;
    if (!runs) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
    }
    const Derived q = runs ? derive(frame) : Derived{};
    // The scratch buffers hold two planes: further channels are left alone.
    const int planes = runs ? std::clamp(channels, 0, 2) : 0;
    if (classic) {
        classicFrame(q, frame, samples, planes, channelOrderToggle, work, level);
    } else {
        forEachPlane(samples, planes, channelOrderToggle, [&](float* x, int c) {
            float* w = work + c * kPlaneFloats;
            platform::fftForward(spec, x, w, fftWork);
            immersiveChannel(q, frame, x, w, fundamentals ? fundamentals + c * kPlaneFloats : nullptr,
                             state ? state + c * kPlaneFloats : nullptr, cleanup, c);
        });
    }
    if (state)
        release_ss(pool, state);
    if (fundamentals)
        release_ss(pool, fundamentals);
    if (level)
        release_ss(pool, level);
    if (work)
        release_ss(pool, work);
}

namespace {

/// The threshold recurrence of the classic saturation, one value at a time:
/// the peak follower e falls by a fixed factor unless the level ahead is
/// higher, and the tracker t moves toward e, the faster the further the level
/// lies below e. Returns the threshold.
inline float followStep(const Virezizudedu::Derived& q, float ahead, float level, float& e,
                        float& t) {
    e = std::max(std::fabs(ahead), 0.9999f * e);
    const float ratio = std::max(level / std::max(e, 1.0f), 0.001f);
    const float u = 0.0001f / ratio;
    t = (1.0f - u) * t + u * e;
    return std::max(t * q.d, 0.0001f);
}

/// The saturation of one sample against its threshold.
inline float saturateOne(const Virezizudedu::Derived& q, float y, float level, float theta) {
    const float z = std::clamp(level / theta, -kHalfPi, kHalfPi);
    return y * q.G * (theta * saturation::sine(z) / (q.K * level) - 1.0f);
}

/// Thresholds the vector form holds on the stack at a time.
constexpr int kStretch = 256;

/// saturateOne() of `count` samples, every value as it gives it, from the
/// tracker's values `thresholds`, which become the thresholds on the way:
/// θ = max(t · d, 0.0001) and the clamped angles a vector at a time, their
/// sines in one call, then the shape. `angles` is `count` floats of scratch.
void saturateRun(const Virezizudedu::Derived& q, int count, float* y, const float* a,
                 float* thresholds, float* angles) {
    acrossWidths(count, wide::angles<Lanes8>, base::angles<Lanes4>, base::angles<Lanes1>, q.d, a,
                 thresholds, angles);
    saturation::sines(angles, count);
    acrossWidths(count, wide::shape<Lanes8>, base::shape<Lanes4>, base::shape<Lanes1>, q.G, q.K, y,
                 a, thresholds, angles);
}

/// The classic saturation of `C` channels at once, every value as
/// followStep() and saturateOne() give it.
///
/// followStep() is two serial chains, the peak follower and the tracker's
/// multiply-add, with two divisions between them that depend on the
/// follower only. The frame goes in stretches of kStretch samples: the
/// divisions of a stretch go four at a time once its follower is known, and
/// then one loop runs the tracker of that stretch beside the follower of the
/// next, both channels side by side, so that the four chains' latencies
/// overlap; the stretch is then saturated four samples at a time. `eIn` and
/// `tIn` carry the state in; `stored` is where the state is kept for the
/// next frame (`kept`), the samples after it being taken again by that frame.
template <int C>
void saturateChannels(const Virezizudedu::Derived& q, int n, int stored, float* const* y,
                      const float* const* a, const float* eIn, const float* tIn, float* keptE,
                      float* keptT) {
    struct Span {
        int from, to;
        int length() const { return to - from; }
    };
    // The stretches of [0, stored) and [stored, n).
    Span spans[kMaxFrame / kStretch + 2];
    int count = 0;
    for (const Span part : {Span{0, stored}, Span{stored, n}}) {
        for (int i = part.from; i < part.to; i += kStretch) {
            spans[count++] = Span{i, std::min(i + kStretch, part.to)};
        }
    }
    float e[C], t[C];
    for (int c = 0; c < C; ++c) {
        e[c] = eIn[c];
        t[c] = tIn[c];
    }
    if (stored == 0) {
        std::copy(e, e + C, keptE);
        std::copy(t, t + C, keptT);
    }
    alignas(32) float env[C][kStretch];   // the follower, of the stretch next in line
    alignas(32) float rate[C][kStretch];  // 1 − u, then t, then θ
    alignas(32) float drift[C][kStretch]; // u · e
    alignas(32) float angles[kStretch];   // the saturation's angles and their sines

    // The follower at sample i reads the level at j = min(i + look, n − 1).
    // The levels are |v| + 1 (one that is not a number has no sign either),
    // so the follower takes them as std::fabs would leave them; the loop of
    // the two chains holds nothing else, the input energy being summed with
    // the output's.
    auto ahead = [&](int i) { return std::min(q.look + i, n - 1); };
    auto follow = [&](int j, int k) __attribute__((always_inline)) {
        for (int c = 0; c < C; ++c) {
            e[c] = std::max(a[c][j], 0.9999f * e[c]);
            env[c][k] = e[c];
        }
    };
    auto track = [&](int k) __attribute__((always_inline)) {
        for (int c = 0; c < C; ++c) {
            t[c] = rate[c][k] * t[c] + drift[c][k];
            rate[c][k] = t[c];
        }
    };

    if (count > 0) {
        for (int k = 0; k < spans[0].length(); ++k) {
            follow(ahead(spans[0].from + k), k);
        }
        if (spans[0].to == stored) {
            std::copy(e, e + C, keptE);
        }
    }
    for (int s = 0; s < count; ++s) {
        const Span here = spans[s];
        const Span next = s + 1 < count ? spans[s + 1] : Span{n, n};
        const int len = here.length();
        for (int c = 0; c < C; ++c) {
            acrossWidths(len, wide::trackerSteps<Lanes8>, base::trackerSteps<Lanes4>,
                         base::trackerSteps<Lanes1>, a[c] + here.from, env[c], rate[c], drift[c]);
        }
        const int both = std::min(len, next.length());
        // Up to `open` the look-ahead stays inside the frame, so the index
        // needs no clamp there.
        const int open = std::clamp(n - 1 - q.look - next.from, 0, both);
        int k = 0;
        for (; k < open; ++k) {
            follow(q.look + next.from + k, k);
            track(k);
        }
        for (; k < both; ++k) {
            follow(n - 1, k);
            track(k);
        }
        for (int m = k; m < next.length(); ++m) {
            follow(ahead(next.from + m), m);
        }
        for (int m = k; m < len; ++m) {
            track(m);
        }
        if (next.to == stored && next.length() > 0) {
            std::copy(e, e + C, keptE);
        }
        if (here.to == stored) {
            std::copy(t, t + C, keptT);
        }
        for (int c = 0; c < C; ++c) {
            saturateRun(q, len, y[c] + here.from, a[c] + here.from, rate[c], angles);
        }
    }
}

} // namespace

namespace {

/// What the level signal's passes read and write: the unscaled inverse t,
/// its scale g, the scaled band y, the history h (read `hop` ahead of where
/// it is written), the level a and the windows.
struct LevelPass {
    const float* t;
    float g;
    float* y;
    float* h;
    float* a;
    const float* wa;
    const float* wb;
    const float* wc;
    int hop;
};


/// The samples [from, to) of pass `kKind`, each value as the plain loop
/// gives it (|v| clears the sign as std::fabs does).
template <LevelKind kKind>
void levelPassOf(const LevelPass& p, int from, int to) {
    acrossWidths(to - from, wide::levelPass<kKind, Lanes8>, base::levelPass<kKind, Lanes4>,
                 base::levelPass<kKind, Lanes1>, p.t + from, p.g, p.y + from, p.h + from,
                 p.a + from, p.wa + from, p.wb + from, p.wc + from, p.hop);
}

/// The output x + h · f of two channels, four samples at a time, with the
/// energies of their input and output summed on the way into `ein` and
/// `eout` (two floats each, 8-byte aligned): the four sums side by side in
/// one register, each taking its samples' squares in order, as the
/// one-sample loop does. Returns the samples done.
int addPair(float* const* x, const float* const* h, const float* f, int n, float* ein,
            float* eout) {
    // The four sums are one four-lane register whatever the width: each
    // takes its samples one after another.
    using L = Lanes4;
    const auto f0 = L::all(f[0]), f1 = L::all(f[1]);
    auto sums = L::zero(); // ein 0, ein 1, eout 0, eout 1
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const auto in0 = L::load(x[0] + i), in1 = L::load(x[1] + i);
        const auto out0 = L::add(in0, L::mul(L::load(h[0] + i), f0));
        const auto out1 = L::add(in1, L::mul(L::load(h[1] + i), f1));
        L::store(x[0] + i, out0);
        L::store(x[1] + i, out1);
        L::V squares[4] = {L::mul(in0, in0), L::mul(in1, in1), L::mul(out0, out0),
                           L::mul(out1, out1)};
        // Each register then holds one sample's four squares.
        L::transposeBlock(squares);
        for (const auto v : squares) {
            sums = L::add(sums, v);
        }
    }
    alignas(16) float lane[4];
    L::toLanes(sums, lane);
    ein[0] = lane[0];
    ein[1] = lane[1];
    eout[0] = lane[2];
    eout[1] = lane[3];
    return i;
}

} // namespace

void Virezizudedu::classicBand(const Derived& q, const OverlapFrame& frame, float* w, float* a,
                               int c) {
    const int n = frame.length;
    const int overlapLength = frame.overlap;
    const int hop = n - overlapLength;
    const OverlapWindows& windows = *frame.windows;

    // The band below the input cut-off, its inverse scaled where the level
    // signal reads it: y = t · g, kept in w for the saturation (and past
    // the frame's length for the transform that follows it).
    ramp(w, q.i0 + 1, n / 2, q.f0, q.P - 1.0f);
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const float* t = platform::fftInverseUnscaled(spec, w, fftWork);
    const float g = platform::fftInverseScale(spec);
    float* y = w;
    for (int i = n; i < fftSize; ++i) {
        y[i] = t[i] * g;
    }

    // The level signal: the overlap-added windowed band. Each sample stands
    // on its own (the history is read ahead of where it is written), so the
    // vector forms take a register at a time, every value as the plain loop
    // does.
    const LevelPass p{t,
                      g,
                      y,
                      history[c],
                      a,
                      windows.crossfadeWindow(),
                      windows.alternateFlooredInverse(),
                      windows.heavyOverlapWindow(),
                      hop};
    if (frame.wideOverlap) {
        const int m = std::min(std::max(overlapLength, hop), n);
        levelPassOf<LevelKind::WideCarried>(p, 0, m);
        levelPassOf<LevelKind::Wide>(p, m, n);
    } else {
        const int o = std::min(overlapLength, n);
        levelPassOf<LevelKind::NarrowCarried>(p, 0, o);
        levelPassOf<LevelKind::Narrow>(p, o, n);
    }
}

int Virezizudedu::storedSamples(const OverlapFrame& frame) {
    // The samples after these are taken again, from the stored state, by the
    // next frame.
    return std::clamp(frame.length - frame.normOverlap, 0, frame.length);
}

void Virezizudedu::classicSaturate(const Derived& q, int n, int stored, float* y, const float* a,
                                   float* thresholds, int c) {
    // Sine saturation against a threshold that follows the level with a
    // look-ahead; y becomes what the saturation changes.
    float e = sane(envelope[c]);
    float t = sane(tracker[c]);
    for (int i = 0; i < n; ++i) {
        if (i == stored) {
            envelope[c] = e;
            tracker[c] = t;
        }
        thresholds[i] = followStep(q, a[std::min(q.look + i, n - 1)], a[i], e, t);
    }
    if (stored == n) {
        envelope[c] = e;
        tracker[c] = t;
    }
    for (int i = 0; i < n; ++i) {
        y[i] = saturateOne(q, y[i], a[i], thresholds[i]);
    }
}

const float* Virezizudedu::classicHarmonics(const Derived& q, const OverlapFrame& frame,
                                           float* w) {
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    platform::fftForwardInPlace(spec, w, fftWork);
    ramp(w, q.i2 + 1, frame.length / 2 - 1, q.f1, q.s1);
    return platform::fftInverseUnscaled(spec, w, fftWork);
}

void Virezizudedu::showLevels(int c, int n, float ein, float eout) {
    const float inv = 1.0f / static_cast<float>(n);
    display.valueA[c].set(std::max(display.valueA[c].get(), std::sqrt(ein * inv) / 65536.0f));
    display.valueB[c].set(std::max(display.valueB[c].get(), std::sqrt(eout * inv) / 65536.0f));
}

void Virezizudedu::classicFrame(const Derived& q, const OverlapFrame& frame, float* samples,
                                int channels, std::uint8_t* channelOrderToggle, float* work,
                                float* level) {
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const int n = frame.length;
    const int stored = storedSamples(frame);
    if (!vectorPaths()) {
        forEachPlane(samples, channels, channelOrderToggle, [&](float* x, int c) {
            float* w = work + c * kPlaneFloats;
            platform::fftForward(spec, x, w, fftWork);
            classicBand(q, frame, w, level, c);
            classicSaturate(q, n, stored, w, level, level + kPlaneFloats, c);
            const float* harmonics = classicHarmonics(q, frame, w);
            const float g = platform::fftInverseScale(spec);
            float ein = 0.0f, eout = 0.0f;
            for (int i = 0; i < n; ++i) {
                const float in = x[i];
                const float out = in + harmonics[i] * g;
                x[i] = out;
                ein += in * in;
                eout += out * out;
            }
            showLevels(c, n, ein, eout);
        });
        return;
    }
    // The vector form takes the channels side by side, so each channel's
    // level signal has a plane of its own.
    int order[2] = {0, 1};
    int count = 0;
    forEachPlane(samples, channels, channelOrderToggle,
                 [&](float*, int c) { order[count++] = c; });
    float* x[2];
    float* y[2];
    const float* a[2];
    float e[2] = {}, t[2] = {}, keptE[2] = {}, keptT[2] = {};
    for (int k = 0; k < count; ++k) {
        const int c = order[k];
        x[k] = samples + c * kPlaneFloats;
        y[k] = work + c * kPlaneFloats;
        float* plane = level + c * kPlaneFloats;
        a[k] = plane;
        platform::fftForward(spec, x[k], y[k], fftWork);
        classicBand(q, frame, y[k], plane, c);
        e[k] = sane(envelope[c]);
        t[k] = sane(tracker[c]);
    }
    if (count == 2) {
        saturateChannels<2>(q, n, stored, y, a, e, t, keptE, keptT);
    } else if (count == 1) {
        saturateChannels<1>(q, n, stored, y, a, e, t, keptE, keptT);
    }
    // Each channel's harmonics, unscaled: the second channel's inverse goes
    // to the thread's inverse scratch, so the first one's samples are
    // scaled into its own plane first.
    const float* harmonics[2] = {};
    float factor[2] = {};
    for (int k = 0; k < count; ++k) {
        envelope[order[k]] = keptE[k];
        tracker[order[k]] = keptT[k];
        harmonics[k] = classicHarmonics(q, frame, y[k]);
        factor[k] = platform::fftInverseScale(spec);
        if (k + 1 < count && harmonics[k] != y[k]) {
            acrossWidths(n, wide::scaled<Lanes8>, base::scaled<Lanes4>, base::scaled<Lanes1>,
                         harmonics[k], factor[k], y[k]);
            // v · 1 is v.
            harmonics[k] = y[k];
            factor[k] = 1.0f;
        }
    }
    // The output and the energies of input and output, the channels' sums
    // side by side.
    auto add = [&](auto channelCount) {
        constexpr int kChannels = decltype(channelCount)::value;
        alignas(8) float ein[kChannels] = {}, eout[kChannels] = {};
        int i = 0;
        if constexpr (kChannels == 2) {
            i = addPair(x, harmonics, factor, n, ein, eout);
        }
        for (; i < n; ++i) {
            for (int k = 0; k < kChannels; ++k) {
                const float in = x[k][i];
                const float out = in + harmonics[k][i] * factor[k];
                x[k][i] = out;
                ein[k] += in * in;
                eout[k] += out * out;
            }
        }
        for (int k = 0; k < kChannels; ++k) {
            showLevels(order[k], n, ein[k], eout[k]);
        }
    };
    if (count == 2) {
        add(std::integral_constant<int, 2>{});
    } else if (count == 1) {
        add(std::integral_constant<int, 1>{});
    }
}
