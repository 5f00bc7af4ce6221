#pragma once
// What the second-generation compressor's gain cores share: the values fixed
// for one call, the working copy of a slot's state, the terms whose
// arithmetic the cores have in common, and the frame around the per-sample
// loop (start level and record, the split at the hop position, the stores).
// Each core keeps its own loop bodies and chooses their specialisations.
//
// Reciprocals and square roots are exact operations; the fast estimates the
// processor offers would change results only in the last bits.

#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreGuards.h"
#include "dsp/LaneWidths.h"

#include "platform/FloatModes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace compressor2core {

using namespace compressor2guards;

/// Values fixed for one call, formed once before the per-sample loop. Not
/// every core reads every field.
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
    bool idleDriftOn, curveBit0, curveBit1, detectorCurveBounded;
    float levelFloor, levelFloorSq, curveIndexScale, gainWindow, gainWindowInverse, outputLimit;
    float errorBlendFloor, negativeErrorScale, negativeVelocityScale, overshootLimit;
    float releaseIndexSlope, releaseIndexOffset;
    float attackVelocityDecay, attackStep, oneMinusAttackDecay, inverseOneMinusAttackDecay;
    float releaseRate, releaseRate2, releaseScale, releaseRateScaled;
    float releaseLimit, releaseBoostGain, releaseBoostSmoothing, releaseBoostSmoothingSq,
        releaseRampStep;
    float releaseCurveSetting, releaseCurveGain, logFloor;
    float outputCeiling, peakFactor, peakRelease;
    // Cores with a fixed release decay per slot (variant A).
    float releaseDecay, oneMinusReleaseDecay, releaseStepScaled, inverseReleaseScale;
    float logFloorCoupled;
    float holdRate, holdRise, holdFall;
    // Cores with an attack limit (variants B and C): the rise cap's gain
    // and term, the attack relief's speed and its square, 1 / attack rate.
    float attackLimitGain, attackLimitTerm, attackReliefSpeed, attackReliefSpeedSq,
        attackRateInverse;
};

/// The working copy of one slot's state while a piece runs.
///
/// Each loop body runs on its own copies of the call's terms and of this
/// record and writes the record back at its end: through the references, any
/// store to the gain buffer might alias them as far as the compiler can tell,
/// so it would reload the terms every sample and keep the state in memory,
/// where each store-to-load round trip lengthens the chain from one sample to
/// the next. The helpers the bodies call are inlined for the same reason (a
/// call would take the copies' address).
struct Working {
    float level;
    BandChannelState s;
};

using PieceFn = void (*)(const CallTerms&, Working&, int, int);
/// Two slots' loops over the same positions, side by side.
using PairFn = void (*)(const CallTerms&, Working&, const CallTerms&, Working&, int, int);

/// Several slots' loops over the same positions, one slot per vector lane
/// (`terms` and `working` hold one entry a lane).
using LanesFn = void (*)(const CallTerms* const* terms, Working* working, int, int);

/// The loops of one loop body (a type with a static, inlined `step` that
/// runs position `i` of one slot): alone, and for two slots at once. The two
/// slots' chains from sample to sample are independent, so the processor
/// overlaps them where one slot alone leaves it waiting on its own chain;
/// each slot keeps its operations and their order, so its results are the
/// ones it gets alone. A body with a vector form also runs four slots as the
/// lanes of vectors (`four`, else null), with the same operations in the
/// same order in each lane, and eight slots as two SSE2 vectors side by side
/// (`eightSse2`) or as one AVX2 vector (`eight`), and sixteen as two AVX2
/// vectors side by side (`sixteen`).
struct Loops {
    PieceFn one;
    PairFn two;
    LanesFn four;
    LanesFn eightSse2;
    LanesFn eight;
    LanesFn sixteen;
};

template <class Body> void runOne(const CallTerms& terms, Working& working, int from, int to) {
    const CallTerms t = terms; // local copies: see Working
    Working w = working;
    for (int i = from; i < to; ++i) {
        Body::step(t, w, i);
    }
    working = w;
}

template <class Body>
void runTwo(const CallTerms& termsA, Working& workingA, const CallTerms& termsB, Working& workingB,
            int from, int to) {
    const CallTerms ta = termsA, tb = termsB; // local copies: see Working
    Working wa = workingA, wb = workingB;
    for (int i = from; i < to; ++i) {
        Body::step(ta, wa, i);
        Body::step(tb, wb, i);
    }
    workingA = wa;
    workingB = wb;
}

template <class Body> constexpr Loops loopsOf() {
    return {&runOne<Body>, &runTwo<Body>, nullptr, nullptr, nullptr, nullptr};
}

using lanewidths::withBool;

/// The terms every core reads the same way, for `slot` (the per-slot
/// coefficients) and `band` (the gain buffer and release table) of `channel`,
/// set in `t`; its other fields are left as they are. In place, as a call's
/// terms are formed where the call is kept: a copy of the terms took longer
/// than forming them.
inline void formCommonTerms(CallTerms& t, const Compressor2& c, const float* detector,
                            const float* control, int band, int slot, int channel) {
    const Compressor2Settings& st = *c.settings;
    t.detector = detector + channel * Audio::kPlaneFloats;
    t.releaseControl = control;
    t.stepWeights = c.stepWeights;
    t.gains = c.bandGainBuffer[band] + channel * Audio::kPlaneFloats;
    t.releaseTable = c.releaseFactorTable[band];
    t.logTable = c.bandLogTable[slot];
    t.detectorCurve = c.detectorCurve;
    t.detectorCurveBounded = c.detectorCurveBounded;
    t.staticCurve = c.staticCurve;
    t.curvePositionMax = static_cast<float>(4 * c.curvePoints);
    t.detectorGainMix = c.detectorGainMix;
    t.oneMinusMix = 1.0f - c.detectorGainMix;
    t.detectorCeiling = c.detectorCeiling;
    t.gateThreshold = c.gateThreshold;
    t.gateScale = c.gateScale;
    t.gateSmoothing = c.gateSmoothing[slot];
    t.oneMinusGateSmoothing = 1.0f - c.gateSmoothing[slot];
    t.idleDriftStep = c.idleDriftStep;
    t.idleDriftRate = c.idleDriftRate;
    t.idleBlendRise = c.idleBlendRise;
    t.idleLevel = c.idleLevel[slot];
    t.idleDriftOn = c.idleDriftOn;
    t.curveBit0 = (c.curveOptions & 1u) != 0;
    t.curveBit1 = (c.curveOptions & 2u) != 0;
    t.levelFloor = c.levelFloor[slot];
    t.levelFloorSq = c.levelFloorSq[slot];
    t.curveIndexScale = c.curveIndexScale[slot];
    t.gainWindow = c.gainWindow[slot];
    t.gainWindowInverse = c.gainWindowInverse[slot];
    t.outputLimit = st.unityOutputLimit ? 1.0f : c.gainWindow[slot];
    t.errorBlendFloor = c.errorBlendFloor[slot];
    t.negativeErrorScale = c.negativeErrorScale;
    t.negativeVelocityScale = c.negativeVelocityScale;
    t.overshootLimit = c.overshootLimit;
    t.attackVelocityDecay = c.attackVelocityDecay[slot];
    t.attackStep = c.attackRate[slot] * c.attackCoef[slot];
    t.oneMinusAttackDecay = 1.0f - c.attackVelocityDecay[slot];
    t.releaseRate = c.releaseRate[slot];
    t.releaseRate2 = c.releaseRate2[slot];
    t.releaseLimit = c.releaseLimitCoeff[slot] * c.releaseLimitGain;
    t.releaseBoostGain = c.releaseBoostGain;
    t.releaseBoostSmoothing = c.releaseBoostSmoothing;
    t.releaseBoostSmoothingSq = c.releaseBoostSmoothingSq;
    t.releaseRampStep = c.releaseRampStep[slot];
    t.releaseCurveSetting = st.releaseCurveSetting;
    t.releaseCurveGain = c.releaseCurveGain[slot];
    t.outputCeiling = c.outputCeiling;
    t.peakFactor = c.peakFactor;
    t.peakRelease = c.peakRelease[slot];
    t.attackLimitGain = c.attackLimitGain;
    t.attackLimitTerm = c.attackLimitTerm;
    t.attackReliefSpeed = c.detectorScale;
    t.attackReliefSpeedSq = c.detectorScaleSq;
    t.attackRateInverse = c.attackRateInv[slot];
}

/// The same terms as a value, the fields they leave out zeros.
inline CallTerms commonTerms(const Compressor2& c, const float* detector, const float* control,
                             int band, int slot, int channel) {
    CallTerms t{};
    formCommonTerms(t, c, detector, control, band, slot, channel);
    return t;
}

/// The release factor of a call: NaN runs as 1.0; one that cannot scale a
/// release (0, negative, infinite) would make the coupled floor and the
/// release limit infinite or NaN, so it runs as 1.0 too and is counted.
/// True when the call runs with the unit factor.
inline bool takeReleaseScale(Compressor2& c, float& releaseScale) {
    if (releaseScale == releaseScale && !usableReleaseFactor(releaseScale)) {
        c.rejectedReleaseScales.fetch_add(1, std::memory_order_relaxed);
        releaseScale = 1.0f;
    }
    const bool unit = releaseScale == 1.0f || releaseScale != releaseScale;
    if (unit) {
        releaseScale = 1.0f;
    }
    return unit;
}

/// The terms of the cores with a fixed release decay per slot (variants A
/// and B) for slot `slot` at release factor `releaseScale`.
inline void fixedDecayTerms(const Compressor2& c, CallTerms& t, int slot, float releaseScale,
                            bool unit) {
    t.releaseDecay = c.releaseDecayBase[slot];
    t.oneMinusReleaseDecay = 1.0f - c.releaseDecayBase[slot];
    t.releaseScale = releaseScale * c.releaseRate[slot];
    t.releaseStepScaled = t.releaseScale * c.releaseRate2[slot];
    t.inverseReleaseScale = 1.0f / t.releaseScale;
    t.logFloor = unit ? c.releaseBalance[slot] : c.bandLogTable[slot][0];
    t.logFloorCoupled = c.releaseCurveGain[slot] / t.releaseStepScaled;
    t.holdRate = c.holdRate;
    t.holdRise = c.decayA;
    t.holdFall = c.decayB;
}

/// The detector form of a loop: the mixed curve gain, the saturating
/// detector, or the full curve gain whose loops let the held gain drift.
enum class Detector { Plain, Saturating, Drift };

/// The loop group of the cores with a fixed release decay (variants A and
/// B) for the compressor's mode: mode 9 without its release table runs the
/// RMS loops, every mode outside 0...10 the averaging ones.
enum class Group { Peak, Averaging, Rms, Symmetrical9, Symmetrical10 };

inline Group fixedDecayGroup(const Compressor2& c) {
    const std::uint32_t mode = c.mode;
    if (mode == 0 || mode == 7) {
        return Group::Peak;
    }
    if (mode == 5 || mode == 6 || (mode == 9 && !c.releaseTableOn)) {
        return Group::Rms;
    }
    if (mode == 9) {
        return Group::Symmetrical9;
    }
    return mode == 10 ? Group::Symmetrical10 : Group::Averaging;
}

template <Detector D>
[[gnu::always_inline]] inline float detectWith(const CallTerms& t, float x, float dg) {
    if constexpr (D == Detector::Drift) {
        return dg * x;
    } else {
        return detect<D == Detector::Saturating>(t, x, dg);
    }
}

/// The carried share of the last velocity, with a fixed release decay.
[[gnu::always_inline]] inline float carriedVelocity(const CallTerms& t, float a) {
    return lowerOf(a, 0.0f) * t.releaseDecay + higherOf(0.0f, a) * t.attackVelocityDecay;
}

/// The level step of a combined step `z` at release permission `permission`.
[[gnu::always_inline]] inline float levelStep(const CallTerms& t, float z, float permission,
                                              int i) {
    return (permission * t.releaseStepScaled * lowerOf(z, 0.0f) +
            higherOf(0.0f, z) * t.attackStep) *
           t.stepWeights[i];
}

/// The window drift of the held gain toward the static gain, then the output.
[[gnu::always_inline]] inline void driftAndOutput(const CallTerms& t, Working& w, int i) {
    const float c = w.s.curveGain * t.outputLimit;
    const float g0 = higherOf(lowerOf(c * t.gainWindow, w.s.heldGain), c * t.gainWindowInverse);
    const float mix = c * t.holdRate + (1.0f - t.holdRate) * g0;
    w.s.heldGain = higherOf(lowerOf(g0 * t.holdRise, lowerOf(mix, 1.0f)), t.holdFall * g0);
    t.gains[i] = lowerOf(w.s.heldGain * t.gainWindow, t.outputLimit);
}

/// The rise cap of the attack limit at `scale` (the level, or its square in
/// the power-domain loops) with the attack relief `relief`.
[[gnu::always_inline]] inline float attackCap(const CallTerms& t, float scale, float relief) {
    return scale * t.attackRateInverse * t.attackLimitGain * (relief * t.attackLimitTerm + 1.0f);
}

/// The attack relief after a sample whose velocity the cap (and the release
/// limit) moved from `unlimited` to `limited`: it rises toward the relative
/// cut and never falls, capped by 0.01 x unlimited while that is positive,
/// else 0.
[[gnu::always_inline]] inline float nextAttackRelief(const CallTerms& t, float relief, float level,
                                                     float limited, float unlimited) {
    const float cut = higherOf(0.0f, unlimited - limited);
    return lowerOf(
        higherOf(t.attackReliefSpeed * (1.0f / level) * cut + (1.0f - t.attackReliefSpeed) * relief,
                 relief),
        higherOf(unlimited * 0.01f, 0.0f));
}

/// The squared attack relief of the power-domain loops: it grows only while
/// the cap cuts and is capped by (0.01 x unlimited)^2 while that is
/// positive, else 0.
[[gnu::always_inline]] inline float nextAttackReliefSquared(const CallTerms& t, float reliefSq,
                                                            float level, float limited,
                                                            float unlimited) {
    const float cap = higherOf(unlimited * 0.01f, 0.0f);
    const float inv = 1.0f / level;
    return lowerOf(cap * cap, higherOf(t.attackReliefSpeedSq * inv * inv *
                                               higherOf(0.0f, unlimited - limited) +
                                           (1.0f - t.attackReliefSpeedSq) * reliefSq,
                                       reliefSq));
}

/// Whether a core runs its gated loops: never with the owner's gate bypass;
/// otherwise always with a release control, and without one only on the
/// principal slot with a gate that is set.
inline bool gatedLoops(const Compressor2& c, int band) {
    if (c.bypassGate || c.chainBypassGate) {
        return false;
    }
    const Compressor2Settings& st = *c.settings;
    const bool nonPrincipal =
        c.subBandMode && band < c.subBandCount && band != (c.subBandCount - 1) / 2;
    return c.hasReleaseControl ||
           (!nonPrincipal && !(st.gateThresholdSetting <= 0.3f && st.common->gateTop <= 0.3f));
}

/// Whether the saturating detector (the limiter loops) runs.
inline bool saturatingLoops(const Compressor2& c) {
    const CompressorCommonSettings& k = *c.settings->common;
    return k.saturatingDetector && 2050000.0f > k.detectorLimit;
}

/// The detector form of the fixed-decay loops of `group`: window drift (a
/// NaN rate drifts) only without the saturating detector, in the RMS loops
/// and the uncoupled mode 9 ones.
inline Detector fixedDecayDetector(const Compressor2& c, Group group, bool coupled) {
    if (saturatingLoops(c)) {
        return Detector::Saturating;
    }
    if ((group == Group::Rms || (group == Group::Symmetrical9 && !coupled)) &&
        !(0.0f >= c.holdRate)) {
        return Detector::Drift;
    }
    return Detector::Plain;
}

template <bool Saturating>
[[gnu::always_inline]] inline float detect(const CallTerms& t, float x, float dg) {
    const float mix = t.detectorGainMix * dg + t.oneMinusMix;
    if constexpr (Saturating) {
        const float u = std::max(x * dg, 1.0f);
        return (1.0f / u) * x * (mix * std::min(t.detectorCeiling, u));
    } else {
        return mix * x;
    }
}

/// The gate's new level and openness for the detected value `y`.
[[gnu::always_inline]] inline float gateStep(const CallTerms& t, float& gateLevel, float y) {
    gateLevel = y * t.oneMinusGateSmoothing + gateLevel * t.gateSmoothing;
    return std::min(std::max(gateLevel - t.gateThreshold, 0.0f) * t.gateScale, 1.0f);
}

/// The drift toward the idle level from `level` with release permission
/// `permission` and gate openness `gate`; updates the blend weight.
[[gnu::always_inline]] inline float idleDrift(const CallTerms& t, float level, float permission,
                                              float gate, float& blend) {
    const float a = level * t.idleDriftStep;
    float d = (t.idleLevel - level) * (1.0f - permission) * t.idleDriftRate;
    d = std::min(d, a);
    d = std::max(d, -a);
    const float b = blend;
    blend = gate >= 0.99f ? 0.0f : std::min((1.0f - gate) * t.idleBlendRise + b, 1.0f);
    return level + d * b;
}

/// Both curve tables at `level` (the level at the start of the sample).
[[gnu::always_inline]] inline void lookUpCurves(const CallTerms& t, Working& w, float level) {
    const float q = clampCurvePosition((1.0f / level) * t.curveIndexScale, t.curvePositionMax);
    w.s.detectorGain = interpolate(t.detectorCurve, q);
    w.s.curveGain = interpolate(t.staticCurve, q);
}

/// The held gain at its window around the static gain, the output written at `i`.
[[gnu::always_inline]] inline void holdAndOutput(const CallTerms& t, Working& w, int i) {
    const float c = w.s.curveGain * t.outputLimit;
    w.s.heldGain = std::max(std::min(w.s.heldGain, c * t.gainWindow), c * t.gainWindowInverse);
    t.gains[i] = std::min(w.s.heldGain * t.gainWindow, t.outputLimit);
}

/// Curve tables at the level at the start of the sample, then the held
/// output gain written at `i`.
[[gnu::always_inline]] inline void curveAndOutput(const CallTerms& t, Working& w, float level,
                                                  int i) {
    lookUpCurves(t, w, level);
    holdAndOutput(t, w, i);
}

/// Full loops: a negative error is softened while the release factor `keep`
/// would carry the velocity on anyway. The regions differ only in how a NaN
/// floor or error passes the test.
template <bool FloorNaNPasses, bool ErrorNaNPasses>
[[gnu::always_inline]] inline float blendNegativeError(const CallTerms& t, float e, float keep,
                                                       float carried) {
    const bool floorBelow =
        FloorNaNPasses ? !(t.errorBlendFloor >= 1.0f) : t.errorBlendFloor < 1.0f;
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
[[gnu::always_inline]] inline float overshoot(const CallTerms& t, float e, float keep,
                                              float carried) {
    if (e > 0.0f && t.overshootLimit > 0.0f) {
        return std::max((-carried - e + e / (1.0f - keep)) * t.overshootLimit, 0.0f);
    }
    return 0.0f;
}

/// Curve option bit 0: a negative error fades out as the static gain nears 1.
[[gnu::always_inline]] inline float fadeNegativeError(float e, float curveGain) {
    return std::max(e, 0.0f) + std::min(e, 0.0f) * std::sqrt(1.0f - curveGain);
}

/// The velocity before the slope limit: the carried velocity plus the error,
/// in the full loops with the shares of their negative parts removed.
template <bool Full>
[[gnu::always_inline]] inline float unlimitedVelocity(const CallTerms& t, float carried, float e) {
    if constexpr (Full) {
        const float u = (carried - std::min(carried, 0.0f) * t.negativeErrorScale) + e;
        return u - std::min(u, 0.0f) * t.negativeVelocityScale;
    } else {
        return carried + e;
    }
}

/// The release ramp after a sample whose detected value is `y`: held down
/// near and above the level, then rising by its step up to 1.
[[gnu::always_inline]] inline float nextReleaseRamp(const CallTerms& t, float ramp, float level,
                                                    float y) {
    return std::min(
        std::max(std::min(ramp, ((level - y) / level) * 100.0f), 0.0f) + t.releaseRampStep, 1.0f);
}

/// The slope limit's base, scaled by 1 - curveGain with curve option bit 1.
[[gnu::always_inline]] inline float slopeLimitBase(const CallTerms& t, float curveGain) {
    return t.curveBit1 ? t.releaseLimit * (1.0f - curveGain) : t.releaseLimit;
}

/// The release boost after a sample whose velocity the slope limit moved
/// from `unlimited` to `limited`: it rises toward the relative cut and never
/// falls, capped by 0.01 x |unlimited| while that is negative, else 0.
[[gnu::always_inline]] inline float nextReleaseBoost(const CallTerms& t, float boost, float level,
                                                     float limited, float unlimited) {
    const float excess = std::min(unlimited - limited, 0.0f);
    return std::min(std::max((1.0f - t.releaseBoostSmoothing) * boost -
                                 t.releaseBoostSmoothing * (1.0f / level) * excess,
                             boost),
                    std::max(-0.01f * unlimited, 0.0f));
}

/// The squared release boost after a sample whose velocity the slope limit
/// moved from `unlimited` to `limited`: it grows only while the limit cuts and
/// is capped by (0.01 x unlimited)^2 while that is negative, else 0.
[[gnu::always_inline]] inline float nextBoostSquared(const CallTerms& t, float boostSq, float level,
                                                     float limited, float unlimited) {
    const float cap = std::max(-0.01f * unlimited, 0.0f);
    const float inv = 1.0f / level;
    return std::min(cap * cap, std::max(t.releaseBoostSmoothingSq * inv * inv *
                                                std::sqrt(std::max(limited - unlimited, 0.0f)) +
                                            (1.0f - t.releaseBoostSmoothingSq) * boostSq,
                                        boostSq));
}

/// The state a core call for slot `band` (coefficients of `slot`) of
/// `channel` starts from at `start`: the start level and the record it
/// continues from. A NaN hop level starts from the fallback, or with
/// `nanHopLevelTakesFloor` from the level floor.
inline Working startingState(const Compressor2& c, int band, int slot, int channel,
                             std::uint32_t start, bool nanHopLevelTakesFloor) {
    const int b = band, ch = channel;
    const float hopLevel = c.levelAtHop[b][ch], floor = c.levelFloor[slot];
    const float startValue = start != 0 ? c.bandLevel[b][ch]
                                        : (nanHopLevelTakesFloor ? higherOf(hopLevel, floor)
                                                                 : std::max(hopLevel, floor));
    Working w;
    w.level = inStoredRange(startValue) ? std::max(startValue, -3.9e27f)
                                        : std::max(4096.0f, c.levelFloor[slot]);
    w.s = start == 0 ? c.hopState[b][ch] : c.resumeState[b][ch];
    return w;
}

/// The positions of one core call over [`from`, `end`): split at the hop
/// position when it lies inside. A hop position below 1 is reported (once
/// per compressor, counted per call).
struct CallSpan {
    int from, hop, end, firstEnd;
    bool split;
    CallSpan(Compressor2& c, std::uint32_t start, std::int32_t last)
        : from(static_cast<int>(start)), hop(c.hopPosition), end(last) {
        if (hop < 1) {
            c.reportHopBelowOne();
        }
        split = from < hop && hop < end;
        firstEnd = split ? hop : end;
    }
};

/// The stores after a piece of a call that ended at `pieceEnd` (`first`: the
/// piece before the split): the hop's record, level and gated release
/// permission when the piece ends at the hop, the running record otherwise.
/// A hop position below 1 stores a release permission of 1.0 at the hop in
/// place of the value before the plane.
inline void storePiece(Compressor2& c, const CallTerms& t, const Working& w, int band, int channel,
                       const CallSpan& span, int pieceEnd, bool first, bool gated) {
    const int b = band, ch = channel, hop = span.hop;
    if (pieceEnd != 0 || hop == span.end) {
        (first && pieceEnd == hop ? c.hopState : c.resumeState)[b][ch] = w.s;
    }
    if (pieceEnd == hop) {
        c.levelAtHop[b][ch] = w.level;
        const float g =
            gated ? std::min(std::max(w.s.gateLevel - c.gateThreshold, 0.0f) * c.gateScale, 1.0f)
                  : 1.0f;
        c.releaseEnableAtHop[b][ch] = g * (hop >= 1 ? t.releaseControl[hop - 1] : 1.0f);
    }
}

/// The frame of one core call for slot `band` (coefficients of `slot`) of
/// `channel` over [`start`, `end`): the state it starts from
/// (startingState), the call split at the hop position, the stores after
/// each piece (storePiece), and the band level at return.
inline void runCall(Compressor2& c, PieceFn piece, const CallTerms& t, int band, int slot,
                    int channel, std::uint32_t start, std::int32_t end, bool gated,
                    bool nanHopLevelTakesFloor = false) {
    Working w = startingState(c, band, slot, channel, start, nanHopLevelTakesFloor);
    const CallSpan span(c, start, end);
    if (span.from < span.firstEnd) {
        piece(t, w, span.from, span.firstEnd);
    }
    storePiece(c, t, w, band, channel, span, span.firstEnd, true, gated);
    if (span.split) {
        piece(t, w, span.hop, span.end);
    }
    storePiece(c, t, w, band, channel, span, span.end, false, gated);
    c.bandLevel[band][channel] = w.level;
}

/// One core call for a slot: its terms, its loops and whether they are gated.
struct SlotCall {
    CallTerms terms;
    Loops loops;
    int band, slot;
    bool gated;
};

/// A fixed-decay (variant A or B) call of slot `band` (coefficients of
/// `slot`) of `channel` through `loops`, at release factor `releaseScale`
/// (`unit` when it runs as 1.0), formed in `call`.
inline void formFixedDecayCall(SlotCall& call, const Compressor2& c, Loops loops,
                               const float* detector, const float* releaseControl, int band,
                               int slot, int channel, float releaseScale, bool unit, bool gated) {
    call.loops = loops;
    const float* control = releaseControl ? releaseControl : c.defaultReleaseControl();
    formCommonTerms(call.terms, c, detector, control, band, slot, channel);
    fixedDecayTerms(c, call.terms, slot, releaseScale, unit);
    // The fields neither sets, zeros as in commonTerms: set one by one, as
    // zeroing the whole record first took longer than forming it.
    static_assert(sizeof(CallTerms) == 296,
                  "a field added to CallTerms is set here too (or by the two above)");
    call.terms.releaseIndexSlope = 0.0f;
    call.terms.releaseIndexOffset = 0.0f;
    call.terms.inverseOneMinusAttackDecay = 0.0f;
    call.terms.releaseRateScaled = 0.0f;
    call.band = band;
    call.slot = slot;
    call.gated = gated;
}

/// The same call as a value.
inline SlotCall fixedDecayCall(const Compressor2& c, Loops loops, const float* detector,
                               const float* releaseControl, int band, int slot, int channel,
                               float releaseScale, bool unit, bool gated) {
    SlotCall call;
    formFixedDecayCall(call, c, loops, detector, releaseControl, band, slot, channel,
                       releaseScale, unit, gated);
    return call;
}

/// Two core calls of `channel` over the same positions, as runCall would make
/// them one after the other: side by side when both run the same loops (the
/// slots share nothing), else one after the other.
inline void runPair(Compressor2& c, const SlotCall& a, const SlotCall& b, int channel,
                    std::uint32_t start, std::int32_t end, bool nanHopLevelTakesFloor) {
    if (a.loops.two != b.loops.two || a.band == b.band) {
        runCall(c, a.loops.one, a.terms, a.band, a.slot, channel, start, end, a.gated,
                nanHopLevelTakesFloor);
        runCall(c, b.loops.one, b.terms, b.band, b.slot, channel, start, end, b.gated,
                nanHopLevelTakesFloor);
        return;
    }
    Working wa = startingState(c, a.band, a.slot, channel, start, nanHopLevelTakesFloor);
    Working wb = startingState(c, b.band, b.slot, channel, start, nanHopLevelTakesFloor);
    const CallSpan span(c, start, end);
    if (span.hop < 1) {
        c.reportHopBelowOne(); // the second call's count
    }
    if (span.from < span.firstEnd) {
        a.loops.two(a.terms, wa, b.terms, wb, span.from, span.firstEnd);
    }
    storePiece(c, a.terms, wa, a.band, channel, span, span.firstEnd, true, a.gated);
    storePiece(c, b.terms, wb, b.band, channel, span, span.firstEnd, true, b.gated);
    if (span.split) {
        a.loops.two(a.terms, wa, b.terms, wb, span.hop, span.end);
    }
    storePiece(c, a.terms, wa, a.band, channel, span, span.end, false, a.gated);
    storePiece(c, b.terms, wb, b.band, channel, span, span.end, false, b.gated);
    c.bandLevel[a.band][channel] = wa.level;
    c.bandLevel[b.band][channel] = wb.level;
}

/// `count` core calls over the same positions, call j of channel
/// `channels[j]` of compressor `engines[j]`, as runCall would make them one
/// after the other, through `lanes` (one call a lane): the start states, the
/// split at the hop position and the stores. The calls' slots, channels or
/// compressors must differ, and the compressors must share their hop
/// position.
inline void runLanes(Compressor2* const* engines, const SlotCall* k, const int* channels, int count,
                     LanesFn lanes, std::uint32_t start, std::int32_t end,
                     bool nanHopLevelTakesFloor) {
    constexpr int kMost = 16;
    Working w[kMost];
    const CallTerms* terms[kMost];
    for (int j = 0; j < count; ++j) {
        w[j] = startingState(*engines[j], k[j].band, k[j].slot, channels[j], start,
                             nanHopLevelTakesFloor);
        terms[j] = &k[j].terms;
    }
    const CallSpan span(*engines[0], start, end);
    for (int j = 1; j < count && span.hop < 1; ++j) {
        engines[j]->reportHopBelowOne(); // the other calls' counts
    }
    if (span.from < span.firstEnd) {
        lanes(terms, w, span.from, span.firstEnd);
    }
    for (int j = 0; j < count; ++j) {
        storePiece(*engines[j], k[j].terms, w[j], k[j].band, channels[j], span, span.firstEnd, true,
                   k[j].gated);
    }
    if (span.split) {
        lanes(terms, w, span.hop, span.end);
    }
    for (int j = 0; j < count; ++j) {
        storePiece(*engines[j], k[j].terms, w[j], k[j].band, channels[j], span, span.end, false,
                   k[j].gated);
        engines[j]->bandLevel[k[j].band][channels[j]] = w[j].level;
    }
}

/// Whether the calling thread's arithmetic rounds to nearest and flushes
/// both subnormal operands and subnormal results to zero, or neither (the
/// two modes the processor runs in): then no arithmetic result is an
/// operand a product by 1 or a sum with +0 changes, and a sum with +0 is
/// never -0.
inline bool usualFloatMode() { return platform::nearestWithBothFlushesOrNone(); }

/// Whether a product of `v` by 1 gives `v` back in either of those modes: `v`
/// is neither a signalling NaN (quietened by the product) nor subnormal
/// (flushed with the operands).
inline bool productByOneKeeps(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
    const bool subnormal = bits != 0u && bits < 0x00800000u;
    const bool signalling = bits > 0x7F800000u && (bits & 0x00400000u) == 0u;
    return !subnormal && !signalling;
}

/// Whether the error shaping of `t` keeps the sign of every error: a
/// negative error scale that is finite and at most 1 leaves a positive
/// error the same float (less a zero) and a negative one at most 0 or NaN.
/// The vector forms rely on it (their rise test reads the unshaped error);
/// the scale the compressor forms always lies there.
inline bool shapingKeepsSign(const CallTerms& t) {
    return t.negativeErrorScale <= 1.0f &&
           t.negativeErrorScale >= -std::numeric_limits<float>::max();
}

/// Whether the four calls from `k` run the same loops with a vector form,
/// their slots differ and their shaping keeps the errors' signs.
inline bool runAsLanes(const SlotCall* k) {
    bool lanes = k[0].loops.four != nullptr && shapingKeepsSign(k[0].terms);
    for (int j = 1; j < 4; ++j) {
        lanes = lanes && k[j].loops.four == k[0].loops.four && shapingKeepsSign(k[j].terms);
        for (int m = 0; m < j; ++m) {
            lanes = lanes && k[j].band != k[m].band;
        }
    }
    return lanes;
}

/// Four core calls of `channel` over the same positions, as runCall would
/// make them one after the other: as the lanes of one vector loop when all
/// four run the same loops with a vector form and their slots differ, else
/// as two pairs (runPair).
inline void runFour(Compressor2& c, const SlotCall* k, int channel, std::uint32_t start,
                    std::int32_t end, bool nanHopLevelTakesFloor) {
    if (!runAsLanes(k)) {
        runPair(c, k[0], k[1], channel, start, end, nanHopLevelTakesFloor);
        runPair(c, k[2], k[3], channel, start, end, nanHopLevelTakesFloor);
        return;
    }
    Compressor2* const engines[4] = {&c, &c, &c, &c};
    const int channels[4] = {channel, channel, channel, channel};
    runLanes(engines, k, channels, 4, k[0].loops.four, start, end, nanHopLevelTakesFloor);
}

/// Whether `groups` groups of four calls from `k` (group g of compressor
/// `engines[g]`) run as the lanes of one loop: every call the same loops
/// with a vector form, each group's slots different, one hop position.
inline bool groupsRunAsLanes(Compressor2* const* engines, const SlotCall* k, int groups) {
    for (int g = 0; g < groups; ++g) {
        if (!runAsLanes(k + 4 * g) || k[4 * g].loops.four != k[0].loops.four ||
            engines[g]->hopPosition != engines[0]->hopPosition) {
            return false;
        }
    }
    return true;
}

/// `groups` groups of four core calls from `k` over the same positions, group
/// g of channel `channels[g]` of compressor `engines[g]` (the groups'
/// channels or compressors differ), as runFour would make them one group
/// after the other, as the lanes of `lanes` (groupsRunAsLanes holds).
inline void runGroups(Compressor2* const* engines, const int* channels, const SlotCall* k,
                      int groups, LanesFn lanes, std::uint32_t start, std::int32_t end,
                      bool nanHopLevelTakesFloor) {
    Compressor2* laneEngines[16];
    int laneChannels[16];
    for (int j = 0; j < 4 * groups; ++j) {
        laneEngines[j] = engines[j / 4];
        laneChannels[j] = channels[j / 4];
    }
    runLanes(laneEngines, k, laneChannels, 4 * groups, lanes, start, end, nanHopLevelTakesFloor);
}

/// The paired call of processBandPairVariantA, B and D: `makeCall(arguments)`
/// forms each slot's call.
template <class MakeCall>
void runSlotPair(Compressor2& c, MakeCall&& makeCall, const Compressor2::SlotArguments& first,
                 const Compressor2::SlotArguments& second, std::uint32_t channel,
                 std::uint32_t start, std::int32_t end, bool nanHopLevelTakesFloor = true) {
    const SlotCall a = makeCall(first);
    const SlotCall b = makeCall(second);
    runPair(c, a, b, static_cast<int>(channel), start, end, nanHopLevelTakesFloor);
}

} // namespace compressor2core
