#pragma once
// The loop body of the second-generation compressor's symmetrical modes (9
// and 10), shared by the fixed-decay cores without an attack limit (variant
// A) and with one (variant B, AttackCapped).

#include "dsp/Compressor2CoreShared.h"

namespace compressor2core {

/// The capped velocity: min(cap, u), or with the overshoot term `o` > 0 the
/// part of u + o above the cap taken from the overshoot first. `o` returns
/// what is left of the overshoot for the level step.
inline float capVelocity(float cap, float u, float& o) {
    if (o > 0.0f) {
        const float T = (lowerOf(cap, u + o) - (u + o)) + o;
        o = higherOf(0.0f, T);
        return T < 0.0f ? T + u : u;
    }
    return lowerOf(cap, u);
}

/// Modes 9 and 10: the detector held at least at the level times the
/// release-curve setting, the error a difference of squares, the step
/// turned back into a level step through the slot's step table. Mode 10
/// (ClearOnRise) drops a release velocity when the detector rises; mode 9
/// has the reversal hold (Hold) and the window drift. Coupled loops (a
/// release factor other than 1) add the table's first entry and their own
/// quotient as floors of the step. With AttackCapped the rising velocity is
/// capped in proportion to the level's square, the relief that widens the
/// cap kept in words 3 and 4 of the slot state.
template <bool AttackCapped, bool Limited, bool Shaped, bool Gated, Detector D, bool ClearOnRise,
          bool Hold, bool Coupled>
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
        if constexpr (AttackCapped) {
            V = capVelocity(attackCap(t, L2, s.word3), u, extra);
        }
        float iL = 0.0f;
        if constexpr (Limited) {
            iL = 1.0f / L;
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, p);
            const float lim = t.inverseReleaseScale * L2 * k *
                              (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp;
            V = higherOf(-lim, V);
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
        if constexpr (AttackCapped) {
            s.word4 = nextAttackReliefSquared(t, s.word4, L, V, u);
        }
        if constexpr (Limited) {
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, V, u);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        if constexpr (AttackCapped) {
            s.word3 = std::sqrt(s.word4);
        }
        // The velocity carried to the next sample, rescaled to the new level
        // (before the idle drift moves it).
        if constexpr (Limited) {
            s.levelVelocity = (V * iL) * next;
        } else {
            s.levelVelocity = (next / L) * V;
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

} // namespace compressor2core
