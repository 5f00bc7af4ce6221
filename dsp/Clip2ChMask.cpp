// RF-mask limiting of the composite: the 16x pass that measures where the
// simulated RF spectrum of the clipped multiplex leaves the emission mask and
// limits the composite's slew there, the 8x pass without that stage, their
// schedules and the slew table.
#include "dsp/Clip2Ch.h"

#include "dsp/Clip1Ch.h"
#include "dsp/Mpx.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/Clip2ChMaskLoops.h"
#include "dsp/LaneLoops.h"

namespace {

int log2Of(int n) {
    int order = 0;
    while ((1 << order) < n)
        ++order;
    return order;
}

/// The 16x range the mask stage of a part covers: [begin, end) with the
/// storage index of sample n at (n & mask) | base.
struct SlewRange {
    int begin, end, mask, base;
};

int centreStart(float fraction, int total, int atLeastForHalf, int part) {
    int s = (static_cast<int>((0.5f - 0.5f * fraction) * static_cast<float>(total)) / 512) * 512;
    if (part != 3)
        s = std::max(s, atLeastForHalf);
    return std::max(s, 0);
}

SlewRange slewRange(int part, int n, float fraction) {
    const int total = 16 * n, half = 8 * n;
    const int s1 = centreStart(fraction, total, 256, part);
    switch (part) {
    case 1:
        return {s1, half + 256, half - 1, 0};
    case 2:
        return {half - 256, total - s1, half - 1, half};
    default:
        return {s1, total - s1, -1, 0};
    }
}

/// What the slew limiter takes for group g (16 samples): its threshold T,
/// the excess before, at and after it (each at least 1), the step gain G and
/// the table index per unit of the previous sample.
struct SlewGroup {
    float T, ep, en, ec1, G, invT;
    bool finiteGain;
};

SlewGroup slewGroup(const float* thresholds, const float* env, int g, float rateFactor,
                    float indexScale) {
    const float T = thresholds[g] * 4096.0f;
    const float before = g > 0 ? env[g - 1] : 1.0f;
    const float ec = env[g], after = env[g + 1];
    const bool over = before > 1.0f || ec > 1.0f || after > 1.0f;
    const float G = (over ? 1.0f : 0.01f) * ec * rateFactor;
    return {T,
            std::max(before, 1.0f),
            std::max(after, 1.0f),
            std::max(ec, 1.0f),
            G,
            T > 0.0f ? indexScale / (1.01f * T) : 0.0f,
            std::isfinite(G)};
}

} // namespace

/// One slew limiter over [begin, end): every sample of a group whose
/// neighbourhood exceeds the mask is divided by the excess to the power
/// `a` (1, 1/2, 1/4 or 0), and its step from the previous output is held within the table's
/// bounds (scaled by the excess).
///
/// The step's bounds are the table's, lo < 0 < hi, widened by a factor
/// s >= 1, so a sample strictly inside y + lo .. y + hi passes unchanged
/// whatever s is: that case skips the division that makes s, which is most
/// of the loop's serial work. Widening keeps the comparison (rounding is
/// monotone: y + s * lo <= y + lo and y + s * hi >= y + hi), so the result is
/// the full form's bit for bit. s is NaN only through an infinite gain,
/// bound or step (0 * inf, inf / inf); those take the full form.
void limitCompositeSlew(const float* thresholds, int begin, int end, float* composite, int mask,
                        int base, float* env, const float* table, float rateFactor,
                        float indexScale, float a, int total) {
    auto at = [&](int n) { return (n & mask) | base; };
    // Before sample 0 there is no earlier sample: start from the block's last
    // one, with no excess before it.
    float y = begin > 0 ? composite[at(begin - 1)] : composite[total - 1];
    for (int g = begin / 16; g < end / 16; ++g) {
        const auto [T, ep, en, ec1, G, invT, finiteGain] =
            slewGroup(thresholds, env, g, rateFactor, indexScale);
        y = std::clamp(y, -T, T);
        for (int j = 0; j < 16; ++j) {
            float* p = composite + at(16 * g + j);
            const float r = std::max({1.0f + static_cast<float>(16 - j) * (ep - 1.0f) / 16.0f,
                                      1.0f + static_cast<float>(j + 1) * (en - 1.0f) / 16.0f, ec1});
            float x = *p;
            if (a == 1.0f)
                x /= r;
            else if (a == 0.5f)
                x /= std::sqrt(r);
            else if (a != 0.0f)
                x /= std::sqrt(std::sqrt(r));
            const int k = std::clamp(static_cast<int>(y * invT + 0.5f), -512, 512);
            const float lo = table[2 * (k + 768)] * T, hi = table[2 * (k + 768) + 1] * T;
            const float dd = x - y;
            if (finiteGain && lo < 0.0f && lo >= -FLT_MAX && hi > 0.0f && hi <= FLT_MAX &&
                std::fabs(dd) <= FLT_MAX && y + lo < x && x < y + hi) {
                y = x;
                *p = y;
                continue;
            }
            const float b = std::clamp(dd, lo, hi);
            const float bg = b * G;
            const float s = dd == 0.0f || bg == 0.0f ? 1.0f : std::max(dd / bg, 1.0f);
            y = std::max(y + s * lo, std::min(y + s * hi, x));
            *p = y;
        }
    }
}

/// The same, bit for bit. After a sample that came out unchanged the step's
/// bounds depend only on that sample, so for every sample of a group the
/// lane pass works out beforehand its divided value, the bounds a step from
/// it would have and whether the next sample comes out unchanged after it:
/// inside the bounds, or through the full form (a group without excess lets
/// nearly every step through that way). The serial loop then skips each run
/// of such samples whole and takes the full form from the first one that
/// changes (and at every group's first sample, where the previous value is
/// clamped).
void limitCompositeSlewLanes(const float* thresholds, int begin, int end, float* composite,
                             int mask, int base, float* env, const float* table, float rateFactor,
                             float indexScale, float a, int total) {
    auto at = [&](int n) { return (n & mask) | base; };
    float y = begin > 0 ? composite[at(begin - 1)] : composite[total - 1];
    alignas(32) float xs[20] = {}, los[16], his[16];
    alignas(32) std::int32_t ks[16];
    const bool eight = avx2Paths(), four = vectorPaths();
    auto bitsOf = [](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    for (int g = begin / 16; g < end / 16; ++g) {
        const auto [T, ep, en, ec1, G, invT, finiteGain] =
            slewGroup(thresholds, env, g, rateFactor, indexScale);
        y = std::clamp(y, -T, T);
        float* p = composite + at(16 * g); // a group is contiguous in either layout

        // Without excess around the group every r is 1, and x / 1 is x.
        const bool divides = a != 0.0f && (ep != 1.0f || en != 1.0f || ec1 != 1.0f);
        (eight  ? wide::slewDividedLanes<Lanes8>
         : four ? base::slewDividedLanes<Lanes4>
                : base::slewDividedLanes<Lanes1>)(p, divides, a, ep, en, ec1, invT, xs, ks);
        for (int j = 0; j < 16; ++j) {
            const int k = std::clamp(ks[j], -512, 512);
            los[j] = table[2 * (k + 768)] * T;
            his[j] = table[2 * (k + 768) + 1] * T;
        }
        unsigned passes = (eight  ? wide::slewPassesLanes<Lanes8>
                           : four ? base::slewPassesLanes<Lanes4>
                                  : base::slewPassesLanes<Lanes1>)(xs, los, his, G, finiteGain);
        passes &= 0x7fffu; // pairs j = 0 .. 14

        // Every sample starts as its divided value; the loop rewrites those
        // the bounds change.
        std::memcpy(p, xs, 16 * sizeof(float));
        bool unchanged = false; // y is xs[j - 1], bit for bit
        for (int j = 0; j < 16;) {
            float lo, hi;
            if (unchanged) {
                // The run of samples that come out unchanged from here.
                const int run = __builtin_ctz(~(passes >> (j - 1)));
                if (run > 0) {
                    j += run;
                    y = xs[j - 1];
                    if (j == 16)
                        break;
                }
                lo = los[j - 1];
                hi = his[j - 1];
            } else {
                const int k = std::clamp(static_cast<int>(y * invT + 0.5f), -512, 512);
                lo = table[2 * (k + 768)] * T;
                hi = table[2 * (k + 768) + 1] * T;
                const float x = xs[j];
                if (finiteGain && lo < 0.0f && lo >= -FLT_MAX && hi > 0.0f && hi <= FLT_MAX &&
                    std::fabs(x - y) <= FLT_MAX && y + lo < x && x < y + hi) {
                    y = x;
                    unchanged = true;
                    ++j;
                    continue;
                }
            }
            const float x = xs[j];
            const float dd = x - y;
            const float b = std::clamp(dd, lo, hi);
            const float bg = b * G;
            const float s = dd == 0.0f || bg == 0.0f ? 1.0f : std::max(dd / bg, 1.0f);
            y = std::max(y + s * lo, std::min(y + s * hi, x));
            p[j] = y;
            unchanged = bitsOf(y) == bitsOf(x);
            ++j;
        }
    }
}

// ---------------------------------------------------------------------------
// Schedules and weights

Clip2Ch::MaskSchedule Clip2Ch::maskSchedule(int i, int P, int s, int m, bool counted,
                                            std::uint8_t lightMode) {
    MaskSchedule out;
    out.measureNow = lightMode != 1;
    const unsigned d = static_cast<unsigned>(i - s);
    const int D = P - s;
    if (counted) {
        const int a = P < 9 ? 1 : P < 11 ? 2 : 3;
        const int k = P - a - s;
        const int count = m == 0 ? 1 : m == 1 ? (k + 2) / 2 : m == 2 ? (2 * k + 6) / 3 : k + 1;
        const int last = s + count - 1;
        if (s <= i && i <= last) {
            out.phase = static_cast<int>(d & 1u);
            out.dense = i == last;
            out.measureNow = true;
        }
        return out;
    }
    if (m == 0) {
        out.dense = d == 0;
        if (d == 0)
            out.measureNow = true;
        return out;
    }
    const unsigned J = (m == 1 || D <= 5) ? 2u : (m == 3 && D >= 8) ? 7u : 4u;
    out.phase = d < J ? static_cast<int>(d & 1u) : 0;
    out.dense = d == J;
    if (d <= J)
        out.measureNow = true;
    return out;
}

int Clip2Ch::limiterVariant(int i, int P, int s, bool lightMode) {
    const int D = P - s, d = i - s;
    const int j0 = D < 4 ? 100 : D == 5 ? 4 : std::max(D / 2, 5);
    if (d < j0 || lightMode)
        return 0;
    if (d == j0)
        return 1;
    if (d == j0 + 1)
        return 2;
    return 3;
}

float Clip2Ch::maskPassWeight(int P, int i) {
    const float fi = static_cast<float>(i);
    switch (P) {
    case 3:
        return (fi - 2.0f) * 0.6667f + 0.3333f;
    case 4:
        return (fi - 2.0f) * 0.5f + 0.3f;
    case 5:
        return (fi - 2.0f) * 0.7f - 0.2f;
    default:
        break;
    }
    static constexpr float kSlopes[] = {0.55f,  0.4f,   0.33333334f, 0.275f, 0.24f,  0.21f,
                                        0.21f,  0.19f,  0.175f,      0.165f, 0.155f, 0.145f,
                                        0.145f, 0.14f,  0.13333334f};
    if (P >= 6 && P <= 20) {
        const int offset = P <= 11 ? 3 : P <= 17 ? 4 : 5;
        return (fi - static_cast<float>(offset)) * kSlopes[P - 6] - 0.3f;
    }
    return 1.0f;
}

void Clip2Ch::buildSlewTable(int D) {
    float z = 1.0f;
    if (mpx && mpx->sidebandOn) {
        static constexpr float kZ[5] = {1.0f, 1.1f, 1.05f, 1.025f, 1.1f};
        z = mpx->sidebandType <= 4 ? kZ[mpx->sidebandType] : 1.0f;
    }
    const float c = forms.slewOffset * z, p = forms.slewExponent;
    const int n = std::max(D, 3);
    const float base = D <= 5 ? 0.6f : 0.707f;
    const float v = 0.3066038f / (std::pow(base, static_cast<float>(n)) + 1.0f);
    const float key[4] = {sampleRate * v, c, p, kSlewScale};
    if (std::equal(key, key + 4, slewTableKey))
        return;
    std::copy(key, key + 4, slewTableKey);
    const float L = sampleRate * v * kSlewScale / 192000.0f;
    const float norm = std::pow(1.0f + c, -p);
    for (int q = -256; q < 1280; ++q) {
        const float x = static_cast<float>(q - 512) / 256.0f + 1.0f / 512.0f;
        auto cost = [&](float d) {
            return std::fabs(d) * norm * std::pow(std::fabs(d + x) / 2.0f + c, p);
        };
        for (int dir = 0; dir < 2; ++dir) {
            const float step = dir == 0 ? -0.25f : 0.25f;
            float d = dir == 0 ? -0.5f : 0.5f;
            float scale = 1.0f;
            for (int t = 0; t < 16; ++t, scale *= 0.5f)
                d = cost(d) > L ? d - step * scale : d + step * scale;
            slewTable[2 * (q + 256) + dir] = d;
        }
    }
    // A jump in the up bounds (the cost's minimum moving past the search's
    // reach) would let large steps through above it: the table is capped at
    // the bound 32 pairs before the jump.
    float largest = 0.0f;
    int at = 0;
    for (int j = 1; j < 1024; ++j) {
        const float inc = slewTable[2 * (256 + j) + 1] - slewTable[2 * (256 + j - 1) + 1];
        if (inc > largest) {
            largest = inc;
            at = j;
        }
    }
    if (largest > 0.01f && at >= 33) {
        const float u = slewTable[2 * (224 + at) + 1];
        for (float& e : slewTable)
            e = std::clamp(e, -u, u);
    }
}

// ---------------------------------------------------------------------------
// Measuring

void Clip2Ch::prepareMaskStage(int pass, int passCount, bool measureA, bool measureB) {
    if (!rf)
        return;
    const Clip2ChSettings defaults;
    const Clip2ChSettings& fm = fmSettings ? *fmSettings : defaults;
    rf->sampleRate = 4.0f * sampleRate;
    if (rf->fftOrder != fftOrder) {
        rf->setFftGeometry(fftOrder);
        rf->analysisHop = 3 * fftSize / 4;
        rf->modulatedLength = 4 * fftSize;
    }
    rf->separateHalfEnvelopes = true;
    rf->maskLevel = fm.maskFarLimit;
    rf->maskOffset = fm.maskLevel - static_cast<float>(static_cast<std::int8_t>(fm.maskLightMode));
    if (fm.maskLightMode != 0) {
        rf->fourTimesRate = 16.0f * sampleRate;
        rf->designMaskWeights(128, 1, 8.125e-6f * sampleRate);
    } else {
        rf->prepareMaskWeights();
    }
    if ((measureA || measureB) && pass == firstMaskPass)
        buildSlewTable(passCount - firstMaskPass);
}

float* Clip2Ch::envelopeOf(int part) {
    return reductionEnvelopes + (part == 2 ? kEnvelopeSlots : 0);
}

void Clip2Ch::measureExcess(int part, int P, int i, const MaskSchedule& when) {
    const Clip2ChSettings defaults;
    const Clip2ChSettings& fm = fmSettings ? *fmSettings : defaults;
    if (fm.maskLightMode != 0) {
        lightAnalysis(part, when.phase, when.dense);
        return;
    }
    rf->measureMaskExcess(part, maskState, over16Composite, envelopeOf(part), when.phase,
                          when.dense, qualityLevel, blockFraction, maskPassWeight(P, i));
}

void Clip2Ch::lightAnalysis(int part, int phase, bool dense) {
    const int n = fftSize, total = 16 * n, half = 8 * n;
    const int lane = part == 2 ? 1 : 0;
    float* rfBuffer = lightRf_[lane];
    float* segment = lightSegment_[lane];
    const platform::FftSpec* spec = platform::fftSpec(7);
    if (!rfBuffer || !segment || !spec)
        return;
    const int s0 = centreStart(blockFraction, total, 128, part);
    int first = part == 2 ? half : s0;
    int end = part == 1 ? half : total - s0;

    // The carrier sits at a quarter of the 16x rate; the composite moves its
    // phase step.
    const float K = 4687.5f / std::max(sampleRate, 1.0f);
    int ph = 0;
    auto step = [&](int to, int from, int gainAt) {
        rfBuffer[to] = lightSine_[ph];
        ph = (ph + static_cast<int>(1024.0f - K * maskState[gainAt] * over16Composite[from])) &
             4095;
    };
    if (part == 2) {
        for (int j = 0; j < 128; ++j)
            step(half - 128 + j, total - 128 + j, half - 128 + j);
    }
    for (int x = first; x < end; ++x)
        step(x, x, x);
    if (part == 1) {
        for (int j = 0; j < 128; ++j)
            step(half + j, j, half + j);
        end = half + 128;
    }
    if (part == 2)
        first = half - 128;

    float* env = envelopeOf(part);
    for (int g = std::max(first / 16 - 16, 0); g < std::min(end / 16 + 16, 4112); ++g)
        env[g] = 0.04f;
    const int offset = dense ? 0 : 32 * phase;
    const int hop = (dense ? 32 : 64) + (qualityLevel >= 3 ? 8 : 0);
    const int work = lane;
    for (int t = first + offset; t <= end - 128; t += hop) {
        for (int k = 0; k < 128; ++k)
            segment[k] = rf->gaussWindow[k] * rfBuffer[t + k];
        platform::fftForwardInPlace(spec, segment, ownWork_[work]);
        ++transforms[lane][7];
        float worst = 0.0f;
        for (int band = 0; band < 2; ++band) {
            const int lo = std::max(rf->maskBands[2 * band], 0);
            const int hi = std::min(rf->maskBands[2 * band + 1], 64);
            for (int b = lo; b < hi; ++b) {
                const float p = segment[2 * b] * segment[2 * b] + segment[2 * b + 1] * segment[2 * b + 1];
                worst = std::max(worst, p * rf->maskWeight[b]);
            }
        }
        if (worst > 1.0f) {
            const float e = std::sqrt(worst);
            for (int g = t / 16; g < t / 16 + 8; ++g)
                env[g] = std::max(env[g], e);
        }
    }
}

void Clip2Ch::limitSlew(int part, int variant, const float* thresholds) {
    const SlewRange r = slewRange(part, fftSize, blockFraction);
    if (r.end - r.begin < 64 || !thresholds)
        return;
    float* env = envelopeOf(part);
    // The groups after the range see no excess.
    env[r.end / 16] = 0.01f;
    env[r.end / 16 + 1] = 0.01f;
    static constexpr float kPower[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    (vectorPaths() ? limitCompositeSlewLanes : limitCompositeSlew)(
        thresholds, r.begin, r.end, over16Composite, r.mask, r.base, env, slewTable,
        sampleRate * 5.2083335e-5f, 512.0f, kPower[variant & 3], 16 * fftSize);
}

// ---------------------------------------------------------------------------
// The passes

void Clip2Ch::lowpassChannels4x(int part) {
    const PartRange r = partRange(part);
    const int n = fftSize;
    const int order = log2Of(4 * r.length);
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (!spec)
        return;
    const float rate = std::max(sampleRate, 1.0f);
    const int q1 = static_cast<int>(17500.0f * n / rate) / 2;
    const int q2 = static_cast<int>(18700.0f * n / rate) / 2;
    const bool whole = part == 0 || part == 3;
    const int b1 = (whole ? 4 : 2) * q1, b2 = (whole ? 4 : 2) * q2;
    const int top = std::min((whole ? 8 : 4) * (n / 2), 4 * r.length);
    float* s = truncSpectrum_[r.lane];
    for (float* channel : {over4Left, over4Right}) {
        float* x = channel + 4 * r.first;
        forward(order, x, s, r.work, r.lane);
        if (b2 > b1) {
            const float d = 1.0f / static_cast<float>((b2 - b1) | 1);
            for (int k = b1; k < b2; k += 2) {
                const float g = static_cast<float>(b2 - k) * d;
                s[k] *= g;
                s[k + 1] *= g;
            }
        }
        for (int k = std::max(b2, 0); k <= top; ++k)
            s[k] = 0.0f;
        inverse(order, s, x, r.work, r.lane);
    }
}

void Clip2Ch::rfMaskPass(int part, bool outputFlag, const ChannelPair& channels,
                         const float* thresholds, int clipMode, int pass, int passCount,
                         bool measureA, bool measureB, bool mpxFlag, bool stopAfterDecode,
                         float drive, float ratio, float ratio2) {
    if (!mpx || !rf || !channels.left || !channels.right || !thresholds)
        return;
    const Clip2ChSettings defaults;
    const Clip2ChSettings& fm = fmSettings ? *fmSettings : defaults;
    upsample4(part, channels.left, channels.right, over4Left, over4Right);
    mpx->generate(part, over4Left, over4Right, fftSize, 4, mpxFlag);
    upsampleComposite(part, over4Left, over16Composite, 16, 0);
    clipOversampled(16, part, over16Composite, thresholds, clipMode, drive * 0.5f, ratio, ratio2);

    const int s = firstMaskPass;
    const bool measuring = measureA || measureB;
    if (measuring && pass >= s) {
        // The analyser settings, weights and slew table both halves read: a
        // split pass made them before it handed out the second half.
        if (part != 1 && part != 2)
            prepareMaskStage(pass, passCount, measureA, measureB);
        const int mode = measureB ? 2 : fm.scheduleMode;
        const MaskSchedule when =
            maskSchedule(pass, passCount, s, mode, rfMaskOn, fm.maskLightMode);
        if (when.measureNow) {
            measureExcess(part, passCount, pass, when);
            limitSlew(part, limiterVariant(pass, passCount, s, fm.maskLightMode != 0),
                      thresholds);
        }
    }

    down16To4(part, 16);
    mpx->decode(part, over4Left, over4Right, fftSize, 4, mpxFlag, stopAfterDecode,
                fm.quadratureLimit);
    if (stopAfterDecode)
        return;
    if (fm.channelClipOn) {
        lowpassChannels4x(part);
        Clip1Ch* engines[2] = {engineLeft, engineRight};
        float* x[2] = {over4Left, over4Right};
        const float d = drive * fm.channelClipDrive;
        for (int c = 0; c < 2; ++c)
            if (engines[c])
                engines[c]->clipStepOversampled4(part == 0 ? 3 : part, x[c], thresholds, clipMode,
                                                 true, d, d, ratio);
    }
    downsample4(part, ChannelPair{over4Left, over4Right}, channels.left, channels.right,
                outputFlag);
}

void Clip2Ch::compositePass8x(int part, bool outputFlag, float* left, float* right,
                              const float* thresholds, int clipMode, bool mpxFlag,
                              bool stopAfterDecode, float drive, float ratio, float ratio2) {
    if (!mpx || !left || !right || !thresholds)
        return;
    const Clip2ChSettings defaults;
    const Clip2ChSettings& fm = fmSettings ? *fmSettings : defaults;
    upsample4(part, left, right, over4Left, over4Right);
    mpx->generate(part, over4Left, over4Right, fftSize, 4, mpxFlag);
    upsampleComposite(part, over4Left, over16Composite, 8, 1);
    clipOversampled(8, part, over16Composite, thresholds, clipMode, drive * 0.5f, ratio, ratio2);
    down16To4(part, 8);
    mpx->decode(part, over4Left, over4Right, fftSize, 4, mpxFlag, stopAfterDecode,
                fm.quadratureLimit);
    if (!stopAfterDecode)
        downsample4(part, ChannelPair{over4Left, over4Right}, left, right, outputFlag);
}

// ---------------------------------------------------------------------------
// Whole or split

void Clip2Ch::runCompositePass8x(bool outputFlag, const ChannelPair& pair,
                                 const float* thresholds, int clipMode, bool mpxFlag, float drive,
                                 float ratio, float ratio2, bool stopAfterDecode) {
    if (!pair.left || !pair.right)
        return;
    if (!splitWanted()) {
        compositePass8x(3, outputFlag, pair.left, pair.right, thresholds, clipMode, mpxFlag,
                        stopAfterDecode, drive, ratio, ratio2);
        return;
    }
    const float* halves = compositeThresholds ? compositeThresholds : thresholds;
    prepareHalves(pair, mpxFlag);
    jobChannels = pair;
    jobThresholds = halves;
    jobDrive = drive;
    jobKeepQuadrature = mpxFlag;
    jobMode = static_cast<std::uint32_t>(clipMode);
    jobRatio = ratio;
    jobRatio2 = ratio2;
    jobStopAfterDecode = stopAfterDecode;
    splitAcrossHelper(kJobComposite8x, pair, [&] {
        compositePass8x(1, false, pair.left, pair.right, halves, clipMode, mpxFlag,
                        stopAfterDecode, drive, ratio, ratio2);
    });
    if (!stopAfterDecode)
        mergeHalves(pair, thresholds, mpxFlag, 2.0f * drive);
}

bool Clip2Ch::runMaskPass(const ChannelPair& pair, int clipMode, int pass, int passCount,
                          bool measureA, bool measureB, bool mpxFlag, float drive, float ratio,
                          float ratio2, float limit, bool spectrumOut) {
    if (!pair.left || !pair.right)
        return false;
    if (!splitWanted()) {
        rfMaskPass(3, spectrumOut, pair, channelThresholds, clipMode, pass, passCount, measureA,
                   measureB, mpxFlag, false, drive, ratio, ratio2);
        return spectrumOut;
    }
    const float* halves = compositeThresholds ? compositeThresholds : channelThresholds;
    prepareHalves(pair, mpxFlag);
    // The analyser's weights and the slew table are complete before the
    // second half can read them.
    if ((measureA || measureB) && pass >= firstMaskPass)
        prepareMaskStage(pass, passCount, measureA, measureB);
    jobChannels = pair;
    jobThresholds = halves;
    jobDrive = drive;
    jobKeepQuadrature = mpxFlag;
    jobMode = static_cast<std::uint32_t>(clipMode);
    jobPass = pass;
    jobInts[2] = passCount;
    jobMeasureA = measureA;
    jobMeasureB = measureB;
    jobRatio = ratio;
    jobRatio2 = ratio2;
    jobStopAfterDecode = false;
    splitAcrossHelper(kJobMaskPass, pair, [&] {
        rfMaskPass(1, false, pair, halves, clipMode, pass, passCount, measureA, measureB, mpxFlag,
                   false, drive, ratio, ratio2);
    });
    mergeHalves(pair, channelThresholds, mpxFlag, limit);
    return false;
}
