// The per-slot gain core of the second-generation compressor that runs
// without a release-index mix and without an attack limit (variant A): the
// level follower of every detection mode with a fixed release decay per slot.
//
// Three templated bodies (the peak and averaging modes, the RMS modes, the
// symmetrical modes) are instantiated for every combination of the choices
// that hold for a call: limited or unlimited release, shaped or neutral
// error, gated or ungated, plain, saturating or drifting detector, and the
// body's own variants (a release dropped on a rise, the reversal hold, the
// coupled release floor). Inside the loops only the two curve-option bits,
// the idle-drift switch and the sample values are tested.
//
// The minimum and maximum of the loops' own terms give their second operand
// when either is NaN (lowerOf, higherOf); the operand orders below are
// chosen for that, so a NaN detector sample ends in the level floor rather
// than in the level.
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreShared.h"
#include "dsp/LaneOps.h"

#include <emmintrin.h>

namespace {

using namespace compressor2core;

/// Vector forms of the scalar minimum and maximum the loop bodies use, each
/// giving the scalar result in every lane, NaN and signed zeros included:
/// the vector instructions return their second operand when the comparison
/// fails, as lowerOf and higherOf do, while std::min(a, b) and std::max(a, b)
/// return their first one (laneMin and laneMax, dsp/LaneOps.h).
namespace lanes {

using V = __m128;

[[gnu::always_inline]] inline V lowerOf(V a, V b) {
    return _mm_min_ps(a, b);
}
[[gnu::always_inline]] inline V higherOf(V a, V b) {
    return _mm_max_ps(a, b);
}
using laneops::laneMax;
using laneops::laneMin;
using laneops::laneSelect;
[[gnu::always_inline]] inline V negate(V a) {
    return _mm_xor_ps(a, _mm_set1_ps(-0.0f));
}
[[gnu::always_inline]] inline V add(V a, V b) {
    return _mm_add_ps(a, b);
}
[[gnu::always_inline]] inline V sub(V a, V b) {
    return _mm_sub_ps(a, b);
}
[[gnu::always_inline]] inline V mul(V a, V b) {
    return _mm_mul_ps(a, b);
}
[[gnu::always_inline]] inline V div(V a, V b) {
    return _mm_div_ps(a, b);
}
[[gnu::always_inline]] inline V all(float v) {
    return _mm_set1_ps(v);
}

/// The field `m` of the four lanes' terms.
template <class T> [[gnu::always_inline]] inline V of(const T* const* t, float T::*m) {
    return _mm_setr_ps(t[0]->*m, t[1]->*m, t[2]->*m, t[3]->*m);
}
/// A mask of the lanes whose flag `m` is set.
template <class T> [[gnu::always_inline]] inline V whereSet(const T* const* t, bool T::*m) {
    return _mm_castsi128_ps(
        _mm_setr_epi32(t[0]->*m ? -1 : 0, t[1]->*m ? -1 : 0, t[2]->*m ? -1 : 0, t[3]->*m ? -1 : 0));
}
/// Position `i` of each lane's plane.
[[gnu::always_inline]] inline V at(const float* const* p, int i) {
    return _mm_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i]);
}
/// Each lane's value stored at position `i` of its plane.
[[gnu::always_inline]] inline void store(float* const* p, int i, V v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    for (int j = 0; j < 4; ++j) {
        p[j][i] = f[j];
    }
}
/// interpolate() in each lane's table at a position already inside it; both
/// tables are read at the same positions.
[[gnu::always_inline]] inline void interpolateBoth(const float* const* a, const float* const* b,
                                                   V position, V& fromA, V& fromB) {
    const __m128i k = _mm_cvttps_epi32(position);
    const V f = sub(position, _mm_cvtepi32_ps(k));
    const V g = sub(all(1.0f), f);
    alignas(16) int n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), k);
    fromA =
        add(mul(_mm_setr_ps(a[0][n[0]], a[1][n[1]], a[2][n[2]], a[3][n[3]]), g),
            mul(_mm_setr_ps(a[0][n[0] + 1], a[1][n[1] + 1], a[2][n[2] + 1], a[3][n[3] + 1]), f));
    fromB =
        add(mul(_mm_setr_ps(b[0][n[0]], b[1][n[1]], b[2][n[2]], b[3][n[3]]), g),
            mul(_mm_setr_ps(b[0][n[0] + 1], b[1][n[1] + 1], b[2][n[2] + 1], b[3][n[3] + 1]), f));
}

} // namespace lanes

/// Modes 0 and 7 (ClearOnRise) and the averaging modes: a second-order
/// follower on the level.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
struct PeakBody {
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        constexpr Detector D = Saturating ? Detector::Saturating : Detector::Plain;
        const float L = w.level;
        BandChannelState& s = w.s;
        const float x = detectWith<D>(t, t.detector[i], s.detectorGain);
        float q = 1.0f;
        if constexpr (Gated) {
            q = gateStep(t, s.gateLevel, x);
        }
        float e = x - L;
        if constexpr (Shaped) {
            e = e - lowerOf(0.0f, e) * t.negativeErrorScale;
        }
        float a = s.levelVelocity;
        if constexpr (ClearOnRise) {
            if (e > 0.0f) {
                a = higherOf(a, 0.0f);
            }
        }
        const float v = carriedVelocity(t, a);
        float extra = 0.0f;
        if constexpr (Shaped) {
            e = blendNegativeError<false, false>(t, e, t.releaseDecay, v);
            extra = overshoot(t, e, t.releaseDecay, v);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float u = unlimitedVelocity<Shaped>(t, v, e);
        float vel = u;
        if constexpr (Limited) {
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, x);
            const float lim = t.inverseReleaseScale * L * k *
                              (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            vel = higherOf(-lim, u);
            s.releaseBoost = nextReleaseBoost(t, s.releaseBoost, L, vel, u);
        }
        s.levelVelocity = vel;
        const float sc = t.releaseControl[i] * q;
        float next = higherOf(L + levelStep(t, extra + vel, sc, i), t.levelFloor);
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, sc, q, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        w.level = next;
    }
};

/// PeakBody for four slots at once, one per vector lane: each lane runs the
/// body's operations in its order, a branch becoming a mask, so each slot
/// gets the floats it gets alone. The flags the body tests inside its loop
/// (curve option bits, idle drift) are masks per lane too.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
struct PeakLanes {
    static void run(const CallTerms* const* t, Working* w, int from, int to) {
        using namespace lanes;
        const V one = all(1.0f), zero = _mm_setzero_ps();
        const float* detector[4];
        const float* control[4];
        const float* weights[4];
        const float* detectorCurve[4];
        const float* staticCurve[4];
        float* gains[4];
        for (int j = 0; j < 4; ++j) {
            detector[j] = t[j]->detector;
            control[j] = t[j]->releaseControl;
            weights[j] = t[j]->stepWeights;
            detectorCurve[j] = t[j]->detectorCurve;
            staticCurve[j] = t[j]->staticCurve;
            gains[j] = t[j]->gains;
        }
        const V gainMix = of(t, &CallTerms::detectorGainMix);
        const V oneMinusMix = of(t, &CallTerms::oneMinusMix);
        const V ceiling = of(t, &CallTerms::detectorCeiling);
        const V gateSmoothing = of(t, &CallTerms::gateSmoothing);
        const V oneMinusGateSmoothing = of(t, &CallTerms::oneMinusGateSmoothing);
        const V gateThreshold = of(t, &CallTerms::gateThreshold);
        const V gateScale = of(t, &CallTerms::gateScale);
        const V negativeErrorScale = of(t, &CallTerms::negativeErrorScale);
        const V negativeVelocityScale = of(t, &CallTerms::negativeVelocityScale);
        const V releaseDecay = of(t, &CallTerms::releaseDecay);
        const V oneMinusKeep = sub(one, releaseDecay);
        const V attackDecay = of(t, &CallTerms::attackVelocityDecay);
        const V blendFloor = of(t, &CallTerms::errorBlendFloor);
        const V floorBelow = _mm_cmplt_ps(blendFloor, one);
        const V oneMinusBlendFloor = sub(one, blendFloor);
        const V overshootLimit = of(t, &CallTerms::overshootLimit);
        const V overshootOn = _mm_cmpgt_ps(overshootLimit, zero);
        const V releaseLimit = of(t, &CallTerms::releaseLimit);
        const V inverseReleaseScale = of(t, &CallTerms::inverseReleaseScale);
        const V boostGain = of(t, &CallTerms::releaseBoostGain);
        const V boostSmoothing = of(t, &CallTerms::releaseBoostSmoothing);
        const V oneMinusBoostSmoothing = sub(one, boostSmoothing);
        const V rampStep = of(t, &CallTerms::releaseRampStep);
        const V releaseStep = of(t, &CallTerms::releaseStepScaled);
        const V attackStep = of(t, &CallTerms::attackStep);
        const V levelFloor = of(t, &CallTerms::levelFloor);
        const V idleDriftStep = of(t, &CallTerms::idleDriftStep);
        const V idleDriftRate = of(t, &CallTerms::idleDriftRate);
        const V idleBlendRise = of(t, &CallTerms::idleBlendRise);
        const V idleLevel = of(t, &CallTerms::idleLevel);
        const V curveIndexScale = of(t, &CallTerms::curveIndexScale);
        const V positionMax = of(t, &CallTerms::curvePositionMax);
        const V outputLimit = of(t, &CallTerms::outputLimit);
        const V gainWindow = of(t, &CallTerms::gainWindow);
        const V gainWindowInverse = of(t, &CallTerms::gainWindowInverse);
        const V curveBit0 = whereSet(t, &CallTerms::curveBit0);
        const V curveBit1 = whereSet(t, &CallTerms::curveBit1);
        const V idleDriftOn = whereSet(t, &CallTerms::idleDriftOn);
        const bool anyBit0 = _mm_movemask_ps(curveBit0) != 0;
        const bool anyIdleDrift = _mm_movemask_ps(idleDriftOn) != 0;

        auto state = [&](float BandChannelState::*m) {
            return _mm_setr_ps(w[0].s.*m, w[1].s.*m, w[2].s.*m, w[3].s.*m);
        };
        V level = _mm_setr_ps(w[0].level, w[1].level, w[2].level, w[3].level);
        V velocity = state(&BandChannelState::levelVelocity);
        V boost = state(&BandChannelState::releaseBoost);
        V gateLevel = state(&BandChannelState::gateLevel);
        V detectorGain = state(&BandChannelState::detectorGain);
        V heldGain = state(&BandChannelState::heldGain);
        V curveGain = state(&BandChannelState::curveGain);
        V ramp = state(&BandChannelState::releaseRamp);
        V idleBlend = state(&BandChannelState::idleBlend);

        for (int i = from; i < to; ++i) {
            const V L = level;
            const V input = at(detector, i);
            const V mix = add(mul(gainMix, detectorGain), oneMinusMix);
            V x;
            if constexpr (Saturating) {
                const V u = laneMax(mul(input, detectorGain), one);
                x = mul(mul(div(one, u), input), mul(mix, laneMin(ceiling, u)));
            } else {
                x = mul(mix, input);
            }
            V q = one;
            if constexpr (Gated) {
                gateLevel = add(mul(x, oneMinusGateSmoothing), mul(gateLevel, gateSmoothing));
                q = laneMin(mul(laneMax(sub(gateLevel, gateThreshold), zero), gateScale), one);
            }
            V e = sub(x, L);
            if constexpr (Shaped) {
                e = sub(e, mul(lowerOf(zero, e), negativeErrorScale));
            }
            V a = velocity;
            if constexpr (ClearOnRise) {
                a = laneSelect(_mm_cmpgt_ps(e, zero), higherOf(a, zero), a);
            }
            const V v =
                add(mul(lowerOf(a, zero), releaseDecay), mul(higherOf(zero, a), attackDecay));
            V extra = zero;
            if constexpr (Shaped) {
                // blendNegativeError, then overshoot. The overshoot's quotient
                // is formed from the error before the blend, beside the
                // blend's own division rather than after it: a lane the blend
                // left alone has that error still, and one it changed has an
                // overshoot only where its error turned positive (a floor
                // below 0), which takes the quotient of the blended error.
                const V k = div(mul(oneMinusKeep, v), e);
                V quotient = div(e, oneMinusKeep);
                const V blend = _mm_and_ps(_mm_and_ps(floorBelow, _mm_cmplt_ps(e, zero)),
                                           _mm_and_ps(_mm_cmpge_ps(k, zero), _mm_cmplt_ps(k, one)));
                e = laneSelect(blend, mul(e, add(mul(k, oneMinusBlendFloor), blendFloor)), e);
                const V rising = _mm_cmpgt_ps(e, zero);
                if (_mm_movemask_ps(_mm_and_ps(blend, rising)) != 0) {
                    quotient = div(e, oneMinusKeep);
                }
                const V over = laneMax(mul(add(sub(negate(v), e), quotient), overshootLimit), zero);
                extra = _mm_and_ps(_mm_and_ps(rising, overshootOn), over);
            }
            if (anyBit0) {
                const V faded =
                    add(laneMax(e, zero), mul(laneMin(e, zero), _mm_sqrt_ps(sub(one, curveGain))));
                e = laneSelect(curveBit0, faded, e);
            }
            V u;
            if constexpr (Shaped) {
                const V w0 = add(sub(v, mul(laneMin(v, zero), negativeErrorScale)), e);
                u = sub(w0, mul(laneMin(w0, zero), negativeVelocityScale));
            } else {
                u = add(v, e);
            }
            V vel = u;
            if constexpr (Limited) {
                const V k = laneSelect(curveBit1, mul(releaseLimit, sub(one, curveGain)), releaseLimit);
                ramp = laneMin(
                    add(laneMax(laneMin(ramp, mul(div(sub(L, x), L), all(100.0f))), zero), rampStep),
                    one);
                const V lim =
                    mul(mul(mul(mul(inverseReleaseScale, L), k), add(mul(boostGain, boost), one)),
                        ramp);
                vel = higherOf(negate(lim), u);
                const V excess = laneMin(sub(u, vel), zero);
                boost = laneMin(laneMax(sub(mul(oneMinusBoostSmoothing, boost),
                                          mul(mul(boostSmoothing, div(one, L)), excess)),
                                      boost),
                               laneMax(mul(all(-0.01f), u), zero));
            }
            velocity = vel;
            const V sc = mul(at(control, i), q);
            const V z = add(extra, vel);
            const V step = mul(add(mul(mul(sc, releaseStep), lowerOf(z, zero)),
                                   mul(higherOf(zero, z), attackStep)),
                               at(weights, i));
            V next = higherOf(add(L, step), levelFloor);
            if constexpr (Gated) {
                if (anyIdleDrift) {
                    const V lim = mul(next, idleDriftStep);
                    V d = mul(mul(sub(idleLevel, next), sub(one, sc)), idleDriftRate);
                    d = laneMin(d, lim);
                    d = laneMax(d, negate(lim));
                    const V b = idleBlend;
                    const V rise =
                        _mm_andnot_ps(_mm_cmpge_ps(q, all(0.99f)),
                                      laneMin(add(mul(sub(one, q), idleBlendRise), b), one));
                    idleBlend = laneSelect(idleDriftOn, rise, idleBlend);
                    next = laneSelect(idleDriftOn, add(next, mul(d, b)), next);
                }
            }
            // curveAndOutput at the level at the start of the sample.
            const V position =
                higherOf(lowerOf(mul(div(one, L), curveIndexScale), positionMax), zero);
            interpolateBoth(detectorCurve, staticCurve, position, detectorGain, curveGain);
            const V c = mul(curveGain, outputLimit);
            heldGain = laneMax(laneMin(heldGain, mul(c, gainWindow)), mul(c, gainWindowInverse));
            store(gains, i, laneMin(mul(heldGain, gainWindow), outputLimit));
            level = next;
        }

        auto keep = [&](float BandChannelState::*m, V v) {
            alignas(16) float f[4];
            _mm_store_ps(f, v);
            for (int j = 0; j < 4; ++j) {
                w[j].s.*m = f[j];
            }
        };
        alignas(16) float f[4];
        _mm_store_ps(f, level);
        for (int j = 0; j < 4; ++j) {
            w[j].level = f[j];
        }
        keep(&BandChannelState::levelVelocity, velocity);
        keep(&BandChannelState::detectorGain, detectorGain);
        keep(&BandChannelState::heldGain, heldGain);
        keep(&BandChannelState::curveGain, curveGain);
        if constexpr (Limited) {
            keep(&BandChannelState::releaseBoost, boost);
            keep(&BandChannelState::releaseRamp, ramp);
        }
        if constexpr (Gated) {
            keep(&BandChannelState::gateLevel, gateLevel);
            keep(&BandChannelState::idleBlend, idleBlend);
        }
    }
};

/// The loops of PeakBody with its vector form.
template <bool Li, bool Sh, bool Ga, bool Sa, bool Cl> constexpr Loops peakLoops() {
    Loops loops = loopsOf<PeakBody<Li, Sh, Ga, Sa, Cl>>();
    loops.four = &PeakLanes<Li, Sh, Ga, Sa, Cl>::run;
    return loops;
}

/// Modes 5 and 6, and mode 9 without its release table: the follower steps
/// the level's square, with an attack slowdown on large overshoots, a
/// smoothed error that speeds up large releases, the reversal hold (Hold)
/// and the window drift.
template <bool Limited, bool Shaped, bool Gated, Detector D, bool Hold> struct RmsBody {
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        constexpr bool Shape = Shaped && D != Detector::Drift;
        const float L = w.level;
        BandChannelState& s = w.s;
        const float x = detectWith<D>(t, t.detector[i], s.detectorGain);
        float q = 1.0f;
        if constexpr (Gated) {
            q = gateStep(t, s.gateLevel, x);
        }
        const float P = L * L;
        const float X2 = x * x;
        const float r = std::sqrt(X2 / P) - t.outputCeiling;
        const float n = r < 1.0f ? 1.0f : (r > 10.0f ? 10.0f : r);
        float e = (X2 - P) / n;
        s.errorAverage = e * t.peakRelease + s.errorAverage * (1.0f - t.peakRelease);
        const float m = lowerOf(higherOf(e, s.errorAverage), 0.0f) * (1.0f / P);
        e = higherOf(e, 0.0f) + (m * m * t.peakFactor + 1.0f) * lowerOf(0.0f, e);
        const float a = carriedVelocity(t, s.levelVelocity);
        float extra = 0.0f;
        if constexpr (Shape) {
            e = e - lowerOf(0.0f, e) * t.negativeErrorScale;
            e = blendNegativeError<false, false>(t, e, t.releaseDecay, a);
            extra = overshoot(t, e, t.releaseDecay, a);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float b = unlimitedVelocity<Shape>(t, a, e);
        float vel = b;
        if constexpr (Limited) {
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, x);
            const float lim = t.inverseReleaseScale * P * k *
                              (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp;
            vel = higherOf(-lim, b);
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, vel, b);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        s.levelVelocity = vel;
        const float sc = t.releaseControl[i] * q;
        const float step = levelStep(t, extra + vel, sc, i);
        const float P2 = higherOf(P + step, t.levelFloorSq);
        float next = std::sqrt(P2);
        if constexpr (Hold) {
            if (step * e < 0.0f) {
                next = L;
            }
        }
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, sc, q, s.idleBlend);
            }
        }
        lookUpCurves(t, w, L);
        if constexpr (D == Detector::Drift) {
            driftAndOutput(t, w, i);
        } else {
            holdAndOutput(t, w, i);
        }
        w.level = next;
    }
};

/// Modes 9 and 10: the detector held at least at the level times the
/// release-curve setting, the error a difference of squares, the step
/// turned back into a level step through the slot's step table. Mode 10
/// (ClearOnRise) drops a release velocity when the detector rises; mode 9
/// has the reversal hold (Hold) and the window drift. Coupled loops (a
/// release factor other than 1) add the table's first entry and their own
/// quotient as floors of the step.
template <bool Limited, bool Shaped, bool Gated, Detector D, bool ClearOnRise, bool Hold,
          bool Coupled>
struct SymmetricalBody {
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        constexpr bool Shape = Shaped && D != Detector::Drift;
        const float L = w.level;
        BandChannelState& s = w.s;
        const float x = detectWith<D>(t, t.detector[i], s.detectorGain);
        const float p = higherOf(L * t.releaseCurveSetting, x);
        float q = 1.0f;
        if constexpr (Gated) {
            q = gateStep(t, s.gateLevel, p);
        }
        const float L2 = L * L;
        float e = p * p - L2;
        if constexpr (Shape) {
            e = e - lowerOf(0.0f, e) * t.negativeErrorScale;
        }
        float a = s.levelVelocity;
        if constexpr (ClearOnRise) {
            if (0.0f < e) {
                a = higherOf(a, 0.0f);
            }
        }
        const float v = carriedVelocity(t, a);
        float extra = 0.0f;
        if constexpr (Shape) {
            e = blendNegativeError<true, true>(t, e, t.releaseDecay, v);
            extra = overshoot(t, e, t.releaseDecay, v);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float u = unlimitedVelocity<Shape>(t, v, e);
        float V = u;
        float iL = 0.0f;
        if constexpr (Limited) {
            iL = 1.0f / L;
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, p);
            const float lim = t.inverseReleaseScale * L2 * k *
                              (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp;
            V = higherOf(-lim, u);
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, V, u);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        const float z = extra + V;
        const float g = (lowerOf(z, 0.0f) * t.oneMinusReleaseDecay +
                         higherOf(0.0f, z) * t.oneMinusAttackDecay) /
                        L2;
        float T = higherOf(logStepAt(t.logTable, higherOf(g + 2.0f, 1.0f)), t.logFloor);
        if constexpr (Coupled) {
            T = higherOf(T, t.logFloorCoupled);
        }
        const float sc = t.releaseControl[i] * q;
        const float step = levelStep(t, T * L, sc, i);
        float next = higherOf(L + step, t.levelFloor);
        if constexpr (Hold) {
            if (step * e < 0.0f) {
                next = L;
            }
        }
        // The velocity carried to the next sample, rescaled to the new level
        // (before the idle drift moves it).
        if constexpr (Limited) {
            s.levelVelocity = (V * iL) * next;
        } else {
            s.levelVelocity = (next / L) * u;
        }
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, sc, q, s.idleBlend);
            }
        }
        lookUpCurves(t, w, L);
        if constexpr (D == Detector::Drift) {
            driftAndOutput(t, w, i);
        } else {
            holdAndOutput(t, w, i);
        }
        w.level = next;
    }
};

/// The specialised loop for one call's choices. `detector` is Drift only
/// where the group has drift loops (RMS, and mode 9 uncoupled).
Loops chooseBody(Group group, bool limited, bool shaped, bool gated, Detector detector, bool hold,
                 bool coupled) {
    return withBool(limited, [&](auto li) {
        return withBool(shaped, [&](auto sh) {
            return withBool(gated, [&](auto ga) -> Loops {
                constexpr bool Li = decltype(li)::value, Sh = decltype(sh)::value,
                               Ga = decltype(ga)::value;
                const bool saturating = detector == Detector::Saturating;
                switch (group) {
                case Group::Peak:
                    return saturating ? peakLoops<Li, Sh, Ga, true, true>()
                                      : peakLoops<Li, Sh, Ga, false, true>();
                case Group::Averaging:
                    return saturating ? peakLoops<Li, Sh, Ga, true, false>()
                                      : peakLoops<Li, Sh, Ga, false, false>();
                case Group::Symmetrical10:
                    if (coupled) {
                        return saturating
                                   ? loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Saturating, true,
                                                             false, true>>()
                                   : loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Plain, true,
                                                             false, true>>();
                    }
                    return saturating ? loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Saturating,
                                                                true, false, false>>()
                                      : loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Plain, true,
                                                                false, false>>();
                case Group::Rms:
                case Group::Symmetrical9:
                    break;
                }
                return withBool(hold, [&](auto ho) -> Loops {
                    constexpr bool Ho = decltype(ho)::value;
                    if (group == Group::Rms) {
                        switch (detector) {
                        case Detector::Saturating:
                            return loopsOf<RmsBody<Li, Sh, Ga, Detector::Saturating, Ho>>();
                        case Detector::Drift:
                            return loopsOf<RmsBody<Li, Sh, Ga, Detector::Drift, Ho>>();
                        case Detector::Plain:
                            break;
                        }
                        return loopsOf<RmsBody<Li, Sh, Ga, Detector::Plain, Ho>>();
                    }
                    if (coupled) {
                        return saturating
                                   ? loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Saturating,
                                                             false, Ho, true>>()
                                   : loopsOf<SymmetricalBody<Li, Sh, Ga, Detector::Plain, false, Ho,
                                                             true>>();
                    }
                    switch (detector) {
                    case Detector::Saturating:
                        return loopsOf<
                            SymmetricalBody<Li, Sh, Ga, Detector::Saturating, false, Ho, false>>();
                    case Detector::Drift:
                        return loopsOf<
                            SymmetricalBody<Li, Sh, Ga, Detector::Drift, false, Ho, false>>();
                    case Detector::Plain:
                        break;
                    }
                    return loopsOf<
                        SymmetricalBody<Li, Sh, Ga, Detector::Plain, false, Ho, false>>();
                });
            });
        });
    });
}

/// The terms and loops of one variant A call for slot `band` (coefficients
/// of `settingsBand`) of `channel`; counts a rejected release factor.
SlotCall variantACall(Compressor2& c, const float* detector, std::uint32_t channel,
                      const float* releaseControl, std::uint32_t band, std::int32_t settingsBand,
                      float releaseScale) {
    const Compressor2Settings& st = *c.settings;
    const int b = static_cast<int>(band);
    const int sb = settingsBand;

    const bool unit = takeReleaseScale(c, releaseScale);

    const Group group = fixedDecayGroup(c);
    const bool limited = 49.0f > st.releaseLimitDb;
    // Neutral shaping: a NaN overshoot gain passes in the power-domain groups
    // and fails in the peak and averaging ones; a NaN hold factor passes and
    // a NaN overshoot limit fails everywhere.
    const bool powerGroup = group != Group::Peak && group != Group::Averaging;
    const bool gainNeutral = powerGroup ? !(c.overshootGain > 1.01f) : c.overshootGain <= 1.01f;
    const bool neutral =
        gainNeutral && c.overshootLimit <= 0.01f && !(c.errorBlendFloor[sb] < 1.0f);
    const bool gated = gatedLoops(c, b);
    const bool coupled = (group == Group::Symmetrical9 || group == Group::Symmetrical10) && !unit;
    const Detector det = fixedDecayDetector(c, group, coupled);
    const bool hold = c.lookahead > 0;

    return fixedDecayCall(c, chooseBody(group, limited, !neutral, gated, det, hold, coupled),
                          detector, releaseControl, b, sb, static_cast<int>(channel), releaseScale,
                          unit, gated);
}

} // namespace

void Compressor2::processBandVariantA(const float* detector, std::uint32_t channel,
                                      const float* releaseControl, std::uint32_t start,
                                      std::int32_t end, std::uint32_t band,
                                      std::int32_t settingsBand, float releaseScale) {
    const SlotCall k =
        variantACall(*this, detector, channel, releaseControl, band, settingsBand, releaseScale);
    runCall(*this, k.loops.one, k.terms, k.band, k.slot, static_cast<int>(channel), start, end,
            k.gated, true);
}

void Compressor2::processBandPairVariantA(const SlotArguments& first, const SlotArguments& second,
                                          std::uint32_t channel, std::uint32_t start,
                                          std::int32_t end, float releaseScale) {
    auto makeCall = [&](const SlotArguments& k) {
        return variantACall(*this, k.detector, channel, k.releaseControl, k.band, k.settingsBand,
                            releaseScale);
    };
    runSlotPair(*this, makeCall, first, second, channel, start, end);
}

void Compressor2::processBandQuadVariantA(const SlotArguments* slots, std::uint32_t channel,
                                          std::uint32_t start, std::int32_t end,
                                          float releaseScale) {
    SlotCall calls[4];
    for (int j = 0; j < 4; ++j) {
        const SlotArguments& k = slots[j];
        calls[j] = variantACall(*this, k.detector, channel, k.releaseControl, k.band,
                                k.settingsBand, releaseScale);
    }
    runFour(*this, calls, static_cast<int>(channel), start, end, true);
}
