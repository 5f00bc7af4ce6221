// The per-slot gain core of the second-generation compressor (variant C): the
// level follower of every detection mode with a limited attack speed and a
// release-index mix.
//
// Against variant D the accumulated excess is capped relative to the level
// (the attack speed limit), and the cap widens through the attack relief
// that adapts to how hard the limit cuts (state words 3 and 4, shared with
// variant B). Everything else follows the same steps, through the terms the
// cores share (Compressor2CoreShared.h).
//
// One templated body per mode family is instantiated for every combination
// of the choices that hold for a whole call (limited or unlimited release,
// plain or full loop, gated or not, saturating detector or not, and the
// family's own variant), so the per-sample loop tests none of them. Only the
// two curve-option bits and the idle-drift switch are tested inside.
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreShared.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using namespace compressor2core;

/// 1 - d where a decay factor d divides: d is a float below 1.0, so 1 - d is
/// at least 2^-24; a table entry of 1.0 or more divides by that smallest step
/// instead of by 0.
inline float oneMinusDecay(float d) {
    return std::max(1.0f - d, 5.9604645e-8f);
}

/// Full loops: the overshoot term added to a rising excess `o` after a carry
/// `v` decayed by `d`.
inline float overshootTerm(const CallTerms& t, float o, float d, float v) {
    if (o > 0.0f && t.overshootLimit > 0.0f) {
        return std::max(((-v - o) + o / oneMinusDecay(d)) * t.overshootLimit, 0.0f);
    }
    return 0.0f;
}

/// Curve option bit 0: a negative excess fades out as the static gain nears
/// 1; a static gain above 1 fades it out completely instead of giving NaN.
inline float fadeNegativeExcess(float o, float curveGain) {
    return std::min(o, 0.0f) * std::sqrt(std::max(1.0f - curveGain, 0.0f)) + std::max(o, 0.0f);
}

/// The capped excess `y` carried on and the part `u` of the overshoot term
/// that the cap lets through, for the accumulated excess `e`, the overshoot
/// term `h` and the cap `lim`. A NaN cap (a NaN attack limit) cuts nothing.
template <bool Full> inline void capExcess(float e, float h, float lim, float& y, float& u) {
    if constexpr (Full) {
        if (h > 0.0f) {
            const float sum = e + h;
            const float q = (lowerOf(lim, sum) - sum) + h;
            y = q < 0.0f ? q + e : e;
            u = std::max(0.0f, q);
            return;
        }
    }
    y = lowerOf(lim, e);
    u = Full ? h : 0.0f;
}

/// The default modes and modes 0 and 7 (ClearOnRise): a follower on the
/// level itself whose accumulated excess is capped (attack) and, with a
/// limited release, floored.
template <bool Limited, bool Full, bool Gated, bool Saturating, bool ClearOnRise>
void linearPiece(const CallTerms& terms, Working& working, int from, int to) {
    const CallTerms t = terms; // local copies: see Working
    Working w = working;
    float E = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float a = E * (1.0f / (t.releaseIndexSlope * E + t.releaseIndexOffset));
        const float d = releaseFactorAt(t.releaseTable, a);
        const float L = detect<Saturating>(t, t.detector[i], s.detectorGain);
        float o = L - E;
        if constexpr (Full) {
            o = o - std::min(o, 0.0f) * t.negativeErrorScale;
        }
        float c = s.levelVelocity;
        if constexpr (ClearOnRise) {
            if (o > 0.0f) {
                c = std::max(c, 0.0f);
            }
        }
        const float v = std::min(c, 0.0f) * d + std::max(0.0f, c) * t.attackVelocityDecay;
        float h = 0.0f;
        if constexpr (Full) {
            o = blendNegativeError<false, false>(t, o, d, v);
            h = overshootTerm(t, o, d, v);
        }
        if (t.curveBit0) {
            o = fadeNegativeExcess(o, s.curveGain);
        }
        const float e = unlimitedVelocity<Full>(t, v, o);
        const float lim = attackCap(t, E, s.word3);
        float y, u;
        capExcess<Full>(e, h, lim, y, u);
        float carried = y;
        if constexpr (Limited) {
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, E, L);
            const float F = slopeLimitBase(t, s.curveGain) * E *
                            (1.0f / (t.releaseRateScaled * a)) *
                            (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            carried = std::max(-F, y);
            s.releaseBoost = nextReleaseBoost(t, s.releaseBoost, E, carried, e);
        }
        s.word3 = nextAttackRelief(t, s.word3, E, carried, e);
        float kappa = 1.0f;
        float sg = t.releaseControl[i];
        if constexpr (Gated) {
            kappa = gateStep(t, s.gateLevel, L);
            sg *= kappa;
        }
        const float n = u + carried;
        const float step = a * t.releaseRate2 * t.releaseRateScaled * a * sg * std::min(n, 0.0f) +
                           std::max(0.0f, n) * t.attackStep;
        float next = std::max(step * t.stepWeights[i] + E, t.levelFloor);
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, sg, kappa, s.idleBlend);
            }
        }
        s.levelVelocity = carried;
        curveAndOutput(t, w, E, i);
        E = next;
    }
    w.level = E;
    working = w;
}

/// Modes 5 and 6, and mode 9 without its own path: a follower on the level's
/// square whose excess is divided by the level ratio, boosted below the
/// level, capped (attack) and, with a limited release, floored on the square;
/// with Hold the level keeps its value while its step and the excess
/// disagree in sign.
template <bool Limited, bool Full, bool Gated, bool Saturating, bool Hold>
void powerPiece(const CallTerms& terms, Working& working, int from, int to) {
    const CallTerms t = terms; // local copies: see Working
    Working w = working;
    float E = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float a = E * (1.0f / (t.releaseIndexSlope * E + t.releaseIndexOffset));
        const float g = releaseFactorAt(t.releaseTable, a);
        const float L = detect<Saturating>(t, t.detector[i], s.detectorGain);
        float kappa = 1.0f;
        float rho = t.releaseControl[i];
        if constexpr (Gated) {
            kappa = gateStep(t, s.gateLevel, L);
            rho *= kappa;
        }
        const float L2 = L * L, E2 = E * E;
        const float ratio = std::sqrt(L2 / E2) - t.outputCeiling;
        const float q = ratio < 1.0f ? 1.0f : (ratio > 10.0f ? 10.0f : ratio);
        float o = (L2 - E2) / q;
        s.errorAverage = t.peakRelease * o + (1.0f - t.peakRelease) * s.errorAverage;
        const float nu = (1.0f / E2) * std::min(std::max(o, s.errorAverage), 0.0f);
        o = std::max(o, 0.0f) + std::min(o, 0.0f) * (nu * nu * t.peakFactor + 1.0f);
        if constexpr (Full) {
            o = o - std::min(o, 0.0f) * t.negativeErrorScale;
        }
        const float c = s.levelVelocity;
        const float cd = std::min(c, 0.0f) * g + std::max(c, 0.0f) * t.attackVelocityDecay;
        float h = 0.0f;
        if constexpr (Full) {
            o = blendNegativeError<false, false>(t, o, g, cd);
            h = overshootTerm(t, o, g, cd);
        }
        if (t.curveBit0) {
            o = fadeNegativeExcess(o, s.curveGain);
        }
        const float acc = unlimitedVelocity<Full>(t, cd, o);
        const float cap = attackCap(t, E2, s.word3);
        float e, u;
        capExcess<Full>(acc, h, cap, e, u);
        const float G = t.releaseRateScaled * a;
        float r = e;
        if constexpr (Limited) {
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, E, L);
            r = std::max(-(slopeLimitBase(t, s.curveGain) * E2 * (1.0f / G) *
                           (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp),
                         e);
        }
        s.word4 = nextAttackReliefSquared(t, s.word4, E, r, acc);
        s.word3 = std::sqrt(s.word4);
        if constexpr (Limited) {
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, E, r, acc);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        const float y = u + r;
        const float D = t.stepWeights[i] * (std::max(y, 0.0f) * t.attackStep +
                                            std::min(y, 0.0f) * rho * a * t.releaseRate2 * G);
        float next = std::sqrt(std::max(E2 + D, t.levelFloorSq));
        if constexpr (Hold) {
            if (D * o < 0.0f) {
                next = E;
            }
        }
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, rho, kappa, s.idleBlend);
            }
        }
        s.levelVelocity = r;
        curveAndOutput(t, w, E, i);
        E = next;
    }
    w.level = E;
    working = w;
}

/// Mode 10 (PeakRule) and mode 9 on its own path: a follower on the squared
/// excess over a detector held at or above the relative release distance,
/// its step read on a logarithmic scale from the slot's step table. Mode 10
/// drops a negative carry while the excess is positive; mode 9 keeps it and,
/// with Hold, keeps the level while its step and the excess disagree in sign.
template <bool Limited, bool Full, bool Gated, bool Saturating, bool PeakRule, bool Hold>
void logPiece(const CallTerms& terms, Working& working, int from, int to) {
    const CallTerms t = terms; // local copies: see Working
    Working w = working;
    float E = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float a = E * (1.0f / (t.releaseIndexSlope * E + t.releaseIndexOffset));
        const float g = releaseFactorAt(t.releaseTable, a);
        const float L = std::max(E * t.releaseCurveSetting,
                                 detect<Saturating>(t, t.detector[i], s.detectorGain));
        float kappa = 1.0f;
        float rho = t.releaseControl[i];
        if constexpr (Gated) {
            kappa = gateStep(t, s.gateLevel, L);
            rho *= kappa;
        }
        const float E2 = E * E;
        float o = L * L - E2;
        if constexpr (Full) {
            o = o - std::min(o, 0.0f) * t.negativeErrorScale;
        }
        float c = s.levelVelocity;
        if constexpr (PeakRule) {
            if (o > 0.0f) {
                c = std::max(c, 0.0f);
            }
        }
        const float cd = std::min(c, 0.0f) * g + std::max(c, 0.0f) * t.attackVelocityDecay;
        float h = 0.0f;
        if constexpr (Full) {
            o = blendNegativeError<false, false>(t, o, g, cd);
            h = overshootTerm(t, o, g, cd);
        }
        if (t.curveBit0) {
            o = fadeNegativeExcess(o, s.curveGain);
        }
        const float acc = unlimitedVelocity<Full>(t, cd, o);
        const float cap = attackCap(t, E2, s.word3);
        float e, u;
        capExcess<Full>(acc, h, cap, e, u);
        const float invE = 1.0f / E;
        float r = e;
        float K;
        if constexpr (Limited) {
            s.releaseRamp =
                std::min(std::max(std::min(s.releaseRamp, (E - L) * invE * 100.0f), 0.0f) +
                             t.releaseRampStep,
                         1.0f);
            const float G = t.releaseRateScaled * a;
            r = std::max(-(slopeLimitBase(t, s.curveGain) * E * E * (1.0f / G) *
                           (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp),
                         e);
            K = a * t.releaseRate2 * G;
        } else {
            K = (a * a) * (t.releaseRateScaled * t.releaseRate2);
        }
        s.word4 = nextAttackReliefSquared(t, s.word4, E, r, acc);
        s.word3 = std::sqrt(s.word4);
        if constexpr (Limited) {
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, E, r, acc);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        const float y2 = u + r;
        const float z = std::max(
            (std::min(y2, 0.0f) * (1.0f - g) + std::max(y2, 0.0f) * t.oneMinusAttackDecay) / E2 +
                2.0f,
            1.0f);
        const float l = std::max(logStepAt(t.logTable, z), t.logFloor);
        const float Y =
            std::min(l, 0.0f) / oneMinusDecay(g) + std::max(l, 0.0f) * t.inverseOneMinusAttackDecay;
        const float v = std::max(t.releaseCurveGain / K, Y) * E;
        const float delta =
            (K * rho * std::min(v, 0.0f) + std::max(v, 0.0f) * t.attackStep) * t.stepWeights[i];
        float held = std::max(E + delta, t.levelFloor);
        if constexpr (Hold) {
            if (delta * o < 0.0f) {
                held = E;
            }
        }
        float next = held;
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, held, rho, kappa, s.idleBlend);
            }
        }
        if constexpr (Limited) {
            s.levelVelocity = held * (r * invE);
        } else {
            s.levelVelocity = (held / E) * e;
        }
        curveAndOutput(t, w, E, i);
        E = next;
    }
    w.level = E;
    working = w;
}

enum class Family { Linear, Power, Log };

/// The specialised loop for one call's choices: `peakRule` for modes 0, 7
/// and 10, `hold` for the reversal hold of modes 5, 6 and 9.
PieceFn choosePiece(Family family, bool limited, bool full, bool gated, bool saturating,
                    bool peakRule, bool hold) {
    return withBool(limited, [&](auto li) {
        return withBool(full, [&](auto fu) {
            return withBool(gated, [&](auto ga) {
                return withBool(saturating, [&](auto sa) -> PieceFn {
                    constexpr bool Li = decltype(li)::value, Fu = decltype(fu)::value,
                                   Ga = decltype(ga)::value, Sa = decltype(sa)::value;
                    switch (family) {
                    case Family::Linear:
                        return peakRule ? &linearPiece<Li, Fu, Ga, Sa, true>
                                        : &linearPiece<Li, Fu, Ga, Sa, false>;
                    case Family::Power:
                        return hold ? &powerPiece<Li, Fu, Ga, Sa, true>
                                    : &powerPiece<Li, Fu, Ga, Sa, false>;
                    case Family::Log:
                        break;
                    }
                    if (peakRule) {
                        return &logPiece<Li, Fu, Ga, Sa, true, false>;
                    }
                    return hold ? &logPiece<Li, Fu, Ga, Sa, false, true>
                                : &logPiece<Li, Fu, Ga, Sa, false, false>;
                });
            });
        });
    });
}

} // namespace

void Compressor2::processBandVariantC(const float* detector, std::uint32_t channel,
                                      const float* releaseControl, std::uint32_t start,
                                      std::int32_t end, std::uint32_t band,
                                      std::int32_t settingsBand, float releaseScale) {
    const Compressor2Settings& st = *settings;
    const int b = static_cast<int>(band);
    const int sb = settingsBand;
    const float* control = releaseControl ? releaseControl : defaultReleaseControl();

    const bool unit = takeReleaseScale(*this, releaseScale);

    // The family of the mode; mode 9 without its own path runs the loops of
    // modes 5 and 6, every mode outside 0...10 the default ones.
    Family family = Family::Linear;
    bool peakRule = false;
    if (mode == 0 || mode == 7) {
        peakRule = true;
    } else if (mode == 5 || mode == 6 || (mode == 9 && !releaseTableOn)) {
        family = Family::Power;
    } else if (mode == 9) {
        family = Family::Log;
    } else if (mode == 10) {
        family = Family::Log;
        peakRule = true;
    }
    const bool hold = lookahead > 0;
    // A NaN release limit counts as unlimited, a NaN blend floor as >= 1.
    const bool limited = st.releaseLimitDb < 49.0f;
    const bool plain =
        overshootGain <= 1.01f && overshootLimit <= 0.01f && !(errorBlendFloor[sb] < 1.0f);
    const bool gated = gatedLoops(*this, b);
    const PieceFn piece =
        choosePiece(family, limited, !plain, gated, saturatingLoops(*this), peakRule, hold);

    CallTerms t = commonTerms(*this, detector, control, b, sb, static_cast<int>(channel));
    // The release-factor row is the slot's: the measured slot reads the row
    // prepared for the slot whose coefficients it shares.
    t.releaseTable = releaseFactorTable[sb];
    t.releaseIndexSlope = releaseIndexSlope;
    t.releaseIndexOffset = releaseIndexOffset[sb];
    t.releaseScale = releaseScale;
    t.releaseRateScaled = releaseRate[sb] * releaseScale;
    t.inverseOneMinusAttackDecay = 1.0f / (1.0f - attackVelocityDecay[sb]);
    t.logFloor = unit ? releaseBalance[sb] : bandLogTable[sb][0];
    runCall(*this, piece, t, b, sb, static_cast<int>(channel), start, end, gated);
}
