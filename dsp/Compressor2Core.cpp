// The per-slot gain core of the second-generation compressor (variant D):
// the level follower of every detection mode, specialised per call.
//
// One templated body per mode region is instantiated for every combination of
// the choices that hold for a whole call (range, plain or full loop, gated or
// ungated, saturating or linear detector, and the region's own variant), so
// the per-sample loop tests none of them. Only the two curve-option bits and
// the idle-drift switch are tested inside the loops.
//
// Reciprocals and square roots are exact operations here; the fast estimates
// the processor offers would change results only in the last bits.
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreGuards.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using namespace compressor2guards;

enum class Region { Peak, Rms, Symmetrical };

/// Values fixed for one call, formed once before the per-sample loop.
struct CallTerms {
    const float* detector;
    const float* releaseControl;
    const float* stepWeights;
    float* gains;
    const float* releaseTable;
    const float* logTable;
    const float* detectorCurve;
    const float* staticCurve;
    float curvePositionMax;
    float detectorGainMix, oneMinusMix, detectorCeiling;
    float gateThreshold, gateScale, gateSmoothing, oneMinusGateSmoothing;
    float idleDriftStep, idleDriftRate, idleBlendRise, idleLevel;
    bool idleDriftOn, curveBit0, curveBit1;
    float levelFloor, levelFloorSq, curveIndexScale, gainWindow, gainWindowInverse, outputLimit;
    float errorBlendFloor, negativeErrorScale, negativeVelocityScale, overshootLimit;
    float releaseIndexSlope, releaseIndexOffset;
    float attackVelocityDecay, attackStep, oneMinusAttackDecay, inverseOneMinusAttackDecay;
    float releaseRate, releaseRate2, releaseScale, releaseRateScaled;
    float releaseLimit, releaseBoostGain, releaseBoostSmoothing, releaseBoostSmoothingSq,
        releaseRampStep;
    float releaseCurveSetting, releaseCurveGain, logFloor;
    float outputCeiling, peakFactor, peakRelease;
};

/// The working copy of one slot's state while a piece runs.
struct Working {
    float level;
    BandChannelState s;
};

template <bool Saturating>
inline float detect(const CallTerms& t, float x, float dg) {
    const float mix = t.detectorGainMix * dg + t.oneMinusMix;
    if constexpr (Saturating) {
        const float u = std::max(x * dg, 1.0f);
        return (1.0f / u) * x * (mix * std::min(t.detectorCeiling, u));
    } else {
        return mix * x;
    }
}

/// The gate's new level and openness for the detected value `y`.
inline float gateStep(const CallTerms& t, float& gateLevel, float y) {
    gateLevel = y * t.oneMinusGateSmoothing + gateLevel * t.gateSmoothing;
    return std::min(std::max(gateLevel - t.gateThreshold, 0.0f) * t.gateScale, 1.0f);
}

/// The drift toward the idle level from `level` with release permission
/// `permission` and gate openness `gate`; updates the blend weight.
inline float idleDrift(const CallTerms& t, float level, float permission, float gate,
                       float& blend) {
    const float a = level * t.idleDriftStep;
    float d = (t.idleLevel - level) * (1.0f - permission) * t.idleDriftRate;
    d = std::min(d, a);
    d = std::max(d, -a);
    const float b = blend;
    blend = gate >= 0.99f ? 0.0f : std::min((1.0f - gate) * t.idleBlendRise + b, 1.0f);
    return level + d * b;
}

/// Curve tables at the level at the start of the sample, then the held
/// output gain written at `i`.
inline void curveAndOutput(const CallTerms& t, Working& w, float level, int i) {
    const float q = clampCurvePosition((1.0f / level) * t.curveIndexScale, t.curvePositionMax);
    w.s.detectorGain = interpolate(t.detectorCurve, q);
    w.s.curveGain = interpolate(t.staticCurve, q);
    const float c = w.s.curveGain * t.outputLimit;
    w.s.heldGain = std::max(std::min(w.s.heldGain, c * t.gainWindow), c * t.gainWindowInverse);
    t.gains[i] = std::min(w.s.heldGain * t.gainWindow, t.outputLimit);
}

/// Full loops: a negative error is softened while the release factor `keep`
/// would carry the velocity on anyway. The regions differ only in how a NaN
/// floor or error passes the test.
template <bool FloorNaNPasses, bool ErrorNaNPasses>
inline float blendNegativeError(const CallTerms& t, float e, float keep, float carried) {
    const bool floorBelow = FloorNaNPasses ? !(t.errorBlendFloor >= 1.0f) : t.errorBlendFloor < 1.0f;
    const bool negative = ErrorNaNPasses ? !(e >= 0.0f) : e < 0.0f;
    if (floorBelow && negative) {
        const float k = (1.0f - keep) * carried / e;
        if (k >= 0.0f && k < 1.0f) {
            e = e * (k * (1.0f - t.errorBlendFloor) + t.errorBlendFloor);
        }
    }
    return e;
}

/// Full loops: the overshoot term added to a rising step.
inline float overshoot(const CallTerms& t, float e, float keep, float carried) {
    if (e > 0.0f && t.overshootLimit > 0.0f) {
        return std::max((-carried - e + e / (1.0f - keep)) * t.overshootLimit, 0.0f);
    }
    return 0.0f;
}

/// Curve option bit 0: a negative error fades out as the static gain nears 1.
inline float fadeNegativeError(float e, float curveGain) {
    return std::max(e, 0.0f) + std::min(e, 0.0f) * std::sqrt(1.0f - curveGain);
}

/// The velocity before the slope limit: the carried velocity plus the error,
/// in the full loops with the shares of their negative parts removed.
template <bool Full> inline float unlimitedVelocity(const CallTerms& t, float carried, float e) {
    if constexpr (Full) {
        const float u = (carried - std::min(carried, 0.0f) * t.negativeErrorScale) + e;
        return u - std::min(u, 0.0f) * t.negativeVelocityScale;
    } else {
        return carried + e;
    }
}

/// The release ramp after a sample whose detected value is `y`: held down
/// near and above the level, then rising by its step up to 1.
inline float nextReleaseRamp(const CallTerms& t, float ramp, float level, float y) {
    return std::min(std::max(std::min(ramp, ((level - y) / level) * 100.0f), 0.0f) +
                        t.releaseRampStep,
                    1.0f);
}

/// The slope limit's base, scaled by 1 - curveGain with curve option bit 1.
inline float slopeLimitBase(const CallTerms& t, float curveGain) {
    return t.curveBit1 ? t.releaseLimit * (1.0f - curveGain) : t.releaseLimit;
}

/// The squared release boost after a sample whose velocity the slope limit
/// moved from `unlimited` to `limited`: it grows only while the limit cuts and
/// is capped by (0.01 x unlimited)^2 while that is negative, else 0.
inline float nextBoostSquared(const CallTerms& t, float boostSq, float level, float limited,
                              float unlimited) {
    const float cap = std::max(-0.01f * unlimited, 0.0f);
    const float inv = 1.0f / level;
    return std::min(cap * cap,
                    std::max(t.releaseBoostSmoothingSq * inv * inv *
                                     std::sqrt(std::max(limited - unlimited, 0.0f)) +
                                 (1.0f - t.releaseBoostSmoothingSq) * boostSq,
                             boostSq));
}

/// Modes 0 and 7 (ClearOnRise) and the default modes: a second-order follower
/// on the level itself.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool ClearOnRise>
void peakPiece(const CallTerms& t, Working& w, int from, int to) {
    float L = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float r = L * (1.0f / (t.releaseIndexSlope * L + t.releaseIndexOffset));
        const float fr = releaseFactorAt(t.releaseTable, r);
        const float y = detect<Saturating>(t, t.detector[i], s.detectorGain);
        float gate = 1.0f;
        float R = t.releaseControl[i];
        if constexpr (Gated) {
            gate = gateStep(t, s.gateLevel, y);
            R *= gate;
        }
        float e = y - L;
        if constexpr (Full) {
            e = e - std::min(e, 0.0f) * t.negativeErrorScale;
        }
        float vr = s.levelVelocity;
        if constexpr (ClearOnRise) {
            if (e > 0.0f) {
                vr = std::max(vr, 0.0f);
            }
        }
        const float d = std::max(vr, 0.0f) * t.attackVelocityDecay + std::min(vr, 0.0f) * fr;
        float o = 0.0f;
        if constexpr (Full) {
            e = blendNegativeError<false, false>(t, e, fr, d);
            o = overshoot(t, e, fr, d);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float u = unlimitedVelocity<Full>(t, d, e);
        float v = u;
        if constexpr (Lower) {
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, y);
            const float c = slopeLimitBase(t, s.curveGain);
            const float p = t.releaseRateScaled * r;
            const float limit =
                c * L * (1.0f / p) * (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            v = std::max(-limit, u);
            const float excess = std::min(u - v, 0.0f);
            s.releaseBoost = std::min(std::max((1.0f - t.releaseBoostSmoothing) * s.releaseBoost -
                                                   t.releaseBoostSmoothing * (1.0f / L) * excess,
                                               s.releaseBoost),
                                      std::max(-0.01f * u, 0.0f));
        }
        const float ve = v + o;
        const float step = std::max(ve, 0.0f) * t.attackStep +
                           std::min(ve, 0.0f) * r * r * t.releaseRateScaled * t.releaseRate2 * R;
        float next = std::max(L + step * t.stepWeights[i], t.levelFloor);
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, R, gate, s.idleBlend);
            }
        }
        s.levelVelocity = v;
        curveAndOutput(t, w, L, i);
        L = next;
    }
    w.level = L;
}

/// Modes 5 and 6, and mode 9 without its release table: a follower on the
/// level's square with an averaged error and an optional reversal hold.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool Hold>
void rmsPiece(const CallTerms& t, Working& w, int from, int to) {
    float L = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float y = detect<Saturating>(t, t.detector[i], s.detectorGain);
        const float L2 = L * L;
        const float rho = std::sqrt(y * y / L2) - t.outputCeiling;
        const float q = rho < 1.0f ? 1.0f : (rho > 10.0f ? 10.0f : rho);
        const float d = (y * y - L2) / q;
        s.errorAverage = t.peakRelease * d + (1.0f - t.peakRelease) * s.errorAverage;
        const float a = std::min(std::max(d, s.errorAverage), 0.0f) * (1.0f / L2);
        float drive = std::max(d, 0.0f) + std::min(d, 0.0f) * (1.0f + t.peakFactor * a * a);
        const float r = L * (1.0f / (t.releaseIndexSlope * L + t.releaseIndexOffset));
        const float tf = releaseFactorAt(t.releaseTable, r);
        const float C =
            std::max(s.levelVelocity, 0.0f) * t.attackVelocityDecay + std::min(s.levelVelocity, 0.0f) * tf;
        float g = 1.0f;
        if constexpr (Gated) {
            s.gateLevel = t.gateSmoothing * s.gateLevel + t.oneMinusGateSmoothing * y;
            g = std::min(std::max(s.gateLevel - t.gateThreshold, 0.0f) * t.gateScale, 1.0f);
        }
        float E = 0.0f;
        if constexpr (Full) {
            drive = drive - t.negativeErrorScale * std::min(drive, 0.0f);
            drive = blendNegativeError<false, true>(t, drive, tf, C);
            E = overshoot(t, drive, tf, C);
        }
        if (t.curveBit0) {
            drive = fadeNegativeError(drive, s.curveGain);
        }
        const float Q = unlimitedVelocity<Full>(t, C, drive);
        float v = Q;
        if constexpr (Lower) {
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, y);
            const float K = slopeLimitBase(t, s.curveGain);
            const float lambda = K * L2 * (1.0f / (t.releaseRateScaled * r)) *
                                 (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            v = std::max(-lambda, Q);
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, v, Q);
        }
        s.levelVelocity = v;
        const float D = v + E;
        const float dP = (std::max(D, 0.0f) * t.attackStep +
                          std::min(D, 0.0f) * r * r * t.releaseRate2 * t.releaseRateScaled *
                              t.releaseControl[i] * g) *
                         t.stepWeights[i];
        const float A = std::max(L2 + dP, t.levelFloorSq);
        float next = std::sqrt(A);
        if constexpr (Hold) {
            if (dP * drive < 0.0f) {
                next = L;
            }
        }
        if constexpr (Lower) {
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, t.releaseControl[i] * g, g, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        L = next;
    }
    w.level = L;
}

/// Modes 9 and 10: a follower driven by the power error, its step shaped on a
/// logarithmic scale by the slot's step table. Mode 10 (ClearOnRise) drops a
/// release velocity when the detector rises; mode 9 adds the overshoot term
/// and, with a look-ahead, the reversal hold.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool ClearOnRise, bool Hold>
void symmetricalPiece(const CallTerms& t, Working& w, int from, int to) {
    float L = w.level;
    BandChannelState& s = w.s;
    for (int i = from; i < to; ++i) {
        const float r = L * (1.0f / (t.releaseIndexSlope * L + t.releaseIndexOffset));
        const float fr = releaseFactorAt(t.releaseTable, r);
        const float y = detect<Saturating>(t, t.detector[i], s.detectorGain);
        const float D = std::max(L * t.releaseCurveSetting, y);
        float gate = 1.0f;
        float R = t.releaseControl[i];
        if constexpr (Gated) {
            gate = gateStep(t, s.gateLevel, D);
            R *= gate;
        }
        const float L2 = L * L;
        float delta = D * D - L2;
        if constexpr (Full) {
            delta = delta - std::min(delta, 0.0f) * t.negativeErrorScale;
        }
        float vv = s.levelVelocity;
        if constexpr (ClearOnRise) {
            if (delta > 0.0f) {
                vv = std::max(vv, 0.0f);
            }
        }
        const float A = std::min(vv, 0.0f) * fr + std::max(vv, 0.0f) * t.attackVelocityDecay;
        float E = 0.0f;
        if constexpr (Full) {
            delta = blendNegativeError<true, true>(t, delta, fr, A);
            if constexpr (!ClearOnRise) {
                E = overshoot(t, delta, fr, A);
            }
        }
        if (t.curveBit0) {
            delta = fadeNegativeError(delta, s.curveGain);
        }
        const float B = unlimitedVelocity<Full>(t, A, delta);
        const float K = t.releaseRateScaled * r;
        float P = B;
        if constexpr (Lower) {
            const float H = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, D);
            const float J = H * L2 * (1.0f / K) * (s.releaseBoost * t.releaseBoostGain + 1.0f) *
                            s.releaseRamp;
            P = std::max(-J, B);
        }
        const float Pz = P + E;
        const float z = std::max((std::min(Pz, 0.0f) * (1.0f - fr) +
                                  std::max(Pz, 0.0f) * t.oneMinusAttackDecay) /
                                         L2 +
                                     2.0f,
                                 1.0f);
        const float V = std::max(logStepAt(t.logTable, z), t.logFloor);
        const float Z = r * t.releaseRate2 * K;
        const float sh = std::max(t.releaseCurveGain / Z,
                                  std::min(V, 0.0f) / (1.0f - fr) +
                                      std::max(V, 0.0f) * t.inverseOneMinusAttackDecay) *
                         L;
        const float step =
            (Z * R * std::min(sh, 0.0f) + std::max(sh, 0.0f) * t.attackStep) * t.stepWeights[i];
        float next = std::max(L + step, t.levelFloor);
        if constexpr (Hold) {
            if (step * delta < 0.0f) {
                next = L;
            }
        }
        if constexpr (Lower) {
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, P, B);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        s.levelVelocity = next * (P * (1.0f / L));
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, R, gate, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        L = next;
    }
    w.level = L;
}

using PieceFn = void (*)(const CallTerms&, Working&, int, int);

template <class F>
auto withBool(bool b, F&& f) {
    return b ? f(std::true_type{}) : f(std::false_type{});
}

/// The specialised loop for one call's choices.
PieceFn choosePiece(Region region, bool lower, bool full, bool gated, bool saturating,
                    bool clearOnRise, bool hold) {
    return withBool(lower, [&](auto lo) {
        return withBool(full, [&](auto fu) {
            return withBool(gated, [&](auto ga) {
                return withBool(saturating, [&](auto sa) -> PieceFn {
                    constexpr bool Lo = decltype(lo)::value, Fu = decltype(fu)::value,
                                   Ga = decltype(ga)::value, Sa = decltype(sa)::value;
                    switch (region) {
                    case Region::Peak:
                        return clearOnRise ? &peakPiece<Lo, Fu, Ga, Sa, true>
                                           : &peakPiece<Lo, Fu, Ga, Sa, false>;
                    case Region::Rms:
                        return hold ? &rmsPiece<Lo, Fu, Ga, Sa, true>
                                    : &rmsPiece<Lo, Fu, Ga, Sa, false>;
                    case Region::Symmetrical:
                        break;
                    }
                    if (clearOnRise) {
                        return &symmetricalPiece<Lo, Fu, Ga, Sa, true, false>;
                    }
                    return hold ? &symmetricalPiece<Lo, Fu, Ga, Sa, false, true>
                                : &symmetricalPiece<Lo, Fu, Ga, Sa, false, false>;
                });
            });
        });
    });
}

} // namespace

void Compressor2::cleanState(BandChannelState& state) {
    float* w = &state.levelVelocity;
    for (int k = 0; k < 12; ++k) {
        const bool startsAtZero = k <= 4 || k == 8;
        w[k] = inStoredRange(w[k]) ? std::max(w[k], -3.9e27f) : (startsAtZero ? 0.0f : 1.0f);
    }
}

void Compressor2::processBandVariantD(const float* detector, std::uint32_t channel,
                                      const float* releaseControl, std::uint32_t start,
                                      std::int32_t end, std::uint32_t band,
                                      std::int32_t settingsBand, float releaseScale) {
    const Compressor2Settings& st = *settings;
    const CompressorCommonSettings& k = *st.common;
    const int b = static_cast<int>(band);
    const int sb = settingsBand;
    const int ch = static_cast<int>(channel);
    releaseScale = sanitizeFactor(releaseScale);
    const float* control = releaseControl ? releaseControl : defaultReleaseControl();

    // The region of the mode and the region's own variant.
    Region region;
    bool clearOnRise = false, hold = false;
    if (mode == 0 || mode == 7) {
        region = Region::Peak;
        clearOnRise = true;
    } else if (mode == 5 || mode == 6 || (mode == 9 && !releaseTableOn)) {
        region = Region::Rms;
        hold = lookahead > 0;
    } else if (mode == 9) {
        region = Region::Symmetrical;
        hold = lookahead > 0;
    } else if (mode == 10) {
        region = Region::Symmetrical;
        clearOnRise = true;
    } else {
        region = Region::Peak;
    }
    const bool lower = 49.0f > st.releaseLimitDb;
    // Plain or full: the regions of modes 5, 6 and 9 let a NaN overshoot gain
    // through toward the plain loop, the others toward the full loop; a NaN
    // blend floor always gives the plain loop.
    const bool powerRegion = region == Region::Rms || (region == Region::Symmetrical && !clearOnRise);
    const bool gainPlain = powerRegion ? !(overshootGain > 1.01f) : overshootGain <= 1.01f;
    const bool plain = gainPlain && overshootLimit <= 0.01f && !(errorBlendFloor[sb] < 1.0f);
    const bool nonPrincipal = subBandMode && b < subBandCount && b != (subBandCount - 1) / 2;
    bool gated;
    if (bypassGate || chainBypassGate) {
        gated = false;
    } else {
        gated = hasReleaseControl ||
                (!nonPrincipal && !(st.gateThresholdSetting <= 0.3f && k.gateTop <= 0.3f));
    }
    const bool saturating = k.saturatingDetector && 2050000.0f > k.detectorLimit;
    const PieceFn piece = choosePiece(region, lower, !plain, gated, saturating, clearOnRise, hold);

    CallTerms t{};
    t.detector = detector + ch * kPlaneFloats;
    t.releaseControl = control;
    t.stepWeights = stepWeights;
    t.gains = bandGainBuffer[b] + ch * kPlaneFloats;
    t.releaseTable = releaseFactorTable[b];
    t.logTable = bandLogTable[sb];
    t.detectorCurve = detectorCurve;
    t.staticCurve = staticCurve;
    t.curvePositionMax = static_cast<float>(4 * curvePoints);
    t.detectorGainMix = detectorGainMix;
    t.oneMinusMix = 1.0f - detectorGainMix;
    t.detectorCeiling = detectorCeiling;
    t.gateThreshold = gateThreshold;
    t.gateScale = gateScale;
    t.gateSmoothing = gateSmoothing[sb];
    t.oneMinusGateSmoothing = 1.0f - gateSmoothing[sb];
    t.idleDriftStep = idleDriftStep;
    t.idleDriftRate = idleDriftRate;
    t.idleBlendRise = idleBlendRise;
    t.idleLevel = idleLevel[sb];
    t.idleDriftOn = idleDriftOn;
    t.curveBit0 = (curveOptions & 1u) != 0;
    t.curveBit1 = (curveOptions & 2u) != 0;
    t.levelFloor = levelFloor[sb];
    t.levelFloorSq = levelFloorSq[sb];
    t.curveIndexScale = curveIndexScale[sb];
    t.gainWindow = gainWindow[sb];
    t.gainWindowInverse = gainWindowInverse[sb];
    t.outputLimit = st.unityOutputLimit ? 1.0f : gainWindow[sb];
    t.errorBlendFloor = errorBlendFloor[sb];
    t.negativeErrorScale = negativeErrorScale;
    t.negativeVelocityScale = negativeVelocityScale;
    t.overshootLimit = overshootLimit;
    t.releaseIndexSlope = releaseIndexSlope;
    t.releaseIndexOffset = releaseIndexOffset[sb];
    t.attackVelocityDecay = attackVelocityDecay[sb];
    t.attackStep = attackRate[sb] * attackCoef[sb];
    t.oneMinusAttackDecay = 1.0f - attackVelocityDecay[sb];
    t.inverseOneMinusAttackDecay = 1.0f / (1.0f - attackVelocityDecay[sb]);
    t.releaseRate = releaseRate[sb];
    t.releaseRate2 = releaseRate2[sb];
    t.releaseScale = releaseScale;
    t.releaseRateScaled = releaseRate[sb] * releaseScale;
    t.releaseLimit = releaseLimitCoeff[sb] * releaseLimitGain;
    t.releaseBoostGain = releaseBoostGain;
    t.releaseBoostSmoothing = releaseBoostSmoothing;
    t.releaseBoostSmoothingSq = releaseBoostSmoothingSq;
    t.releaseRampStep = releaseRampStep[sb];
    t.releaseCurveSetting = st.releaseCurveSetting;
    t.releaseCurveGain = releaseCurveGain[sb];
    t.logFloor = releaseScale == 1.0f ? releaseBalance[sb] : bandLogTable[sb][0];
    t.outputCeiling = outputCeiling;
    t.peakFactor = peakFactor;
    t.peakRelease = peakRelease[sb];

    // Start value of the level and the record it continues from.
    const float startValue = start == 0 ? std::max(levelAtHop[b][ch], levelFloor[sb]) : bandLevel[b][ch];
    Working w;
    w.level = inStoredRange(startValue) ? std::max(startValue, -3.9e27f)
                                        : std::max(4096.0f, levelFloor[sb]);
    w.s = start == 0 ? hopState[b][ch] : resumeState[b][ch];

    const int from = static_cast<int>(start);
    const int hop = hopPosition;
    const bool split = from < hop && hop < end;
    const int firstEnd = split ? hop : end;
    auto finishPiece = [&](int pieceEnd, bool first) {
        if (pieceEnd != 0 || hop == end) {
            (first && pieceEnd == hop ? hopState : resumeState)[b][ch] = w.s;
        }
        if (pieceEnd == hop) {
            levelAtHop[b][ch] = w.level;
            const float g =
                gated ? std::min(std::max(w.s.gateLevel - gateThreshold, 0.0f) * gateScale, 1.0f)
                      : 1.0f;
            releaseEnableAtHop[b][ch] = g * (hop >= 1 ? control[hop - 1] : 1.0f);
        }
    };
    if (from < firstEnd) {
        piece(t, w, from, firstEnd);
    }
    finishPiece(firstEnd, true);
    if (split) {
        piece(t, w, hop, end);
    }
    finishPiece(end, false);
    bandLevel[b][ch] = w.level;
}
