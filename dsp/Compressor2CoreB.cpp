// The per-slot gain core of the second-generation compressor that runs
// without a release-index mix and with an attack limit (variant B): the level
// follower of every detection mode with a fixed release decay per slot, whose
// rising velocity is capped in proportion to the level (or, in the
// power-domain modes, to its square).
//
// Three templated bodies (the peak and averaging modes, the RMS modes, and
// the symmetrical modes' body it shares with variant A,
// dsp/Compressor2SymmetricalBody.h) are instantiated for every combination of the choices
// that hold for a call: limited or unlimited release, shaped or neutral
// error, gated or ungated, the detector form, and the body's own variants (a
// release dropped on a rise, the reversal hold, the coupled release floor).
// Inside the loops only the two curve-option bits, the idle-drift switch and
// the sample values are tested.
//
// The attack limit lives in words 3 and 4 of the slot state: the relief that
// widens the cap after it has cut (its square in word 4 and the root in
// word 3 for the power-domain modes, the relief itself in word 3 for the
// peak and averaging modes). It runs in both release ranges; the release
// limit (words 1, 2 and 10) only in the limited one, as in variant A.
//
// The minimum and maximum of the loops' own terms give their second operand
// when either is NaN (lowerOf, higherOf).
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreShared.h"
#include "dsp/Compressor2SymmetricalBody.h"

namespace {

using namespace compressor2core;

/// Modes 0 and 7 (ClearOnRise) and the averaging modes: a second-order
/// follower on the level, its rising velocity capped at a share of it.
template <bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
struct PeakBodyB {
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
            if (0.0f < e) {
                a = higherOf(a, 0.0f);
            }
        }
        const float v = carriedVelocity(t, a);
        float extra = 0.0f;
        if constexpr (Shaped) {
            e = blendNegativeError<true, true>(t, e, t.releaseDecay, v);
            extra = overshoot(t, e, t.releaseDecay, v);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float u = unlimitedVelocity<Shaped>(t, v, e);
        float vel = capVelocity(attackCap(t, L, s.word3), u, extra);
        if constexpr (Limited) {
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, x);
            const float lim = t.inverseReleaseScale * L * k *
                              (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            vel = higherOf(-lim, vel);
            s.releaseBoost = nextReleaseBoost(t, s.releaseBoost, L, vel, u);
        }
        s.word3 = nextAttackRelief(t, s.word3, L, vel, u);
        s.levelVelocity = vel;
        const float sc = t.releaseControl[i] * q;
        float next = higherOf(L + levelStep(t, vel + extra, sc, i), t.levelFloor);
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, sc, q, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        w.level = next;
    }
};

/// Modes 5 and 6, and mode 9 without its release table: the follower steps
/// the level's square, with an attack slowdown on large overshoots, a
/// smoothed error that speeds up large releases, the reversal hold (Hold)
/// and the window drift (Drift detector, never with the shaped error).
template <bool Limited, bool Shaped, bool Gated, Detector D, bool Hold> struct RmsBodyB {
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        constexpr bool Shape = Shaped && D != Detector::Drift;
        const float L = w.level;
        BandChannelState& s = w.s;
        const float x = detectWith<D>(t, t.detector[i], s.detectorGain);
        const float P = L * L;
        const float X2 = x * x;
        const float r = std::sqrt(X2 / P) - t.outputCeiling;
        const float n = r < 1.0f ? 1.0f : (r > 10.0f ? 10.0f : r);
        float q = 1.0f;
        if constexpr (Gated) {
            s.gateLevel = t.gateSmoothing * s.gateLevel + t.oneMinusGateSmoothing * x;
        }
        float e = (X2 - P) / n;
        s.errorAverage = t.peakRelease * e + (1.0f - t.peakRelease) * s.errorAverage;
        const float m = lowerOf(higherOf(e, s.errorAverage), 0.0f) * (1.0f / P);
        e = higherOf(e, 0.0f) + (1.0f + t.peakFactor * (m * m)) * lowerOf(0.0f, e);
        if constexpr (Gated) {
            q = lowerOf(higherOf(s.gateLevel - t.gateThreshold, 0.0f) * t.gateScale, 1.0f);
        }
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
        float vel = capVelocity(attackCap(t, P, s.word3), b, extra);
        if constexpr (Limited) {
            const float k = slopeLimitBase(t, s.curveGain);
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, x);
            const float lim = t.inverseReleaseScale * P * k *
                              (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp;
            vel = higherOf(-lim, vel);
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, vel, b);
        }
        s.word4 = nextAttackReliefSquared(t, s.word4, L, vel, b);
        s.levelVelocity = vel;
        const float sc = t.releaseControl[i] * q;
        const float step = levelStep(t, vel + extra, sc, i);
        float next = std::sqrt(higherOf(P + step, t.levelFloorSq));
        if constexpr (Hold) {
            if (step * e < 0.0f) {
                next = L;
            }
        }
        if constexpr (Limited) {
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        s.word3 = std::sqrt(s.word4);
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

template <bool Li, bool Sh, bool Ga, Detector D>
Loops chooseSymmetrical(Group group, bool hold, bool coupled) {
    if (group == Group::Symmetrical10) {
        if constexpr (D == Detector::Drift) {
            return Loops{}; // mode 10 has no drift loops
        } else {
            return coupled ? loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, true, false, true>>()
                           : loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, true, false, false>>();
        }
    }
    if (coupled) {
        if constexpr (D == Detector::Drift) {
            return Loops{}; // the coupled mode 9 loops never drift
        } else {
            return hold ? loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, false, true, true>>()
                        : loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, false, false, true>>();
        }
    }
    return hold ? loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, false, true, false>>()
                : loopsOf<SymmetricalBody<true, Li, Sh, Ga, D, false, false, false>>();
}

/// The specialised loop for one call's choices. `detector` is Drift only
/// where the group has drift loops (RMS, and mode 9 uncoupled).
Loops chooseBodyB(Group group, bool limited, bool shaped, bool gated, Detector detector, bool hold,
                  bool coupled) {
    return withBool(limited, [&](auto li) {
        return withBool(shaped, [&](auto sh) {
            return withBool(gated, [&](auto ga) -> Loops {
                constexpr bool Li = decltype(li)::value, Sh = decltype(sh)::value,
                               Ga = decltype(ga)::value;
                const bool saturating = detector == Detector::Saturating;
                switch (group) {
                case Group::Peak:
                    return saturating ? loopsOf<PeakBodyB<Li, Sh, Ga, true, true>>()
                                      : loopsOf<PeakBodyB<Li, Sh, Ga, false, true>>();
                case Group::Averaging:
                    return saturating ? loopsOf<PeakBodyB<Li, Sh, Ga, true, false>>()
                                      : loopsOf<PeakBodyB<Li, Sh, Ga, false, false>>();
                case Group::Rms:
                    return withBool(hold, [&](auto ho) -> Loops {
                        constexpr bool Ho = decltype(ho)::value;
                        switch (detector) {
                        case Detector::Saturating:
                            return loopsOf<RmsBodyB<Li, Sh, Ga, Detector::Saturating, Ho>>();
                        case Detector::Drift:
                            return loopsOf<RmsBodyB<Li, Sh, Ga, Detector::Drift, Ho>>();
                        case Detector::Plain:
                            break;
                        }
                        return loopsOf<RmsBodyB<Li, Sh, Ga, Detector::Plain, Ho>>();
                    });
                case Group::Symmetrical9:
                case Group::Symmetrical10:
                    break;
                }
                switch (detector) {
                case Detector::Saturating:
                    return chooseSymmetrical<Li, Sh, Ga, Detector::Saturating>(group, hold,
                                                                               coupled);
                case Detector::Drift:
                    return chooseSymmetrical<Li, Sh, Ga, Detector::Drift>(group, hold, coupled);
                case Detector::Plain:
                    break;
                }
                return chooseSymmetrical<Li, Sh, Ga, Detector::Plain>(group, hold, coupled);
            });
        });
    });
}

/// The terms and loops of one variant B call for slot `band` (coefficients
/// of `settingsBand`) of `channel`; counts a rejected release factor.
SlotCall variantBCall(Compressor2& c, const float* detector, std::uint32_t channel,
                      const float* releaseControl, std::uint32_t band, std::int32_t settingsBand,
                      float releaseScale) {
    const Compressor2Settings& st = *c.settings;
    const int b = static_cast<int>(band);
    const int sb = settingsBand;
    const bool unit = takeReleaseScale(c, releaseScale);

    const Group group = fixedDecayGroup(c);
    const bool limited = 49.0f > st.releaseLimitDb;
    // The shaped error runs as soon as one of its terms leaves neutral (a
    // NaN term stays neutral), in every group alike.
    const bool shaped =
        c.overshootGain > 1.01f || c.overshootLimit > 0.01f || c.errorBlendFloor[sb] < 1.0f;
    const bool gated = gatedLoops(c, b);
    const bool symmetrical = group == Group::Symmetrical9 || group == Group::Symmetrical10;
    const bool coupled = symmetrical && !unit;
    const Detector det = fixedDecayDetector(c, group, coupled);
    const bool hold = c.lookahead > 0 && (group == Group::Rms || group == Group::Symmetrical9);
    return fixedDecayCall(c, chooseBodyB(group, limited, shaped, gated, det, hold, coupled),
                          detector, releaseControl, b, sb, static_cast<int>(channel), releaseScale,
                          unit, gated);
}

} // namespace

void Compressor2::processBandVariantB(const float* detector, std::uint32_t channel,
                                      const float* releaseControl, std::uint32_t start,
                                      std::int32_t end, std::uint32_t band,
                                      std::int32_t settingsBand, float releaseScale) {
    const SlotCall k =
        variantBCall(*this, detector, channel, releaseControl, band, settingsBand, releaseScale);
    runCall(*this, k.loops.one, k.terms, k.band, k.slot, static_cast<int>(channel), start, end,
            k.gated, true);
}

void Compressor2::processBandPairVariantB(const SlotArguments& first, const SlotArguments& second,
                                          std::uint32_t channel, std::uint32_t start,
                                          std::int32_t end, float releaseScale) {
    auto makeCall = [&](const SlotArguments& k) {
        return variantBCall(*this, k.detector, channel, k.releaseControl, k.band, k.settingsBand,
                            releaseScale);
    };
    runSlotPair(*this, makeCall, first, second, channel, start, end);
}
