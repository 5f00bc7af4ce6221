// The per-slot gain core of the second-generation compressor (variant D):
// the level follower of every detection mode, specialised per call.
//
// One templated body per mode region is instantiated for every combination of
// the choices that hold for a whole call (range, plain or full loop, gated or
// ungated, saturating or linear detector, and the region's own variant), so
// the per-sample loop tests none of them. Only the two curve-option bits and
// the idle-drift switch are tested inside the loops.
//
// The terms the cores share and the frame around the loop are in
// Compressor2CoreShared.h.
#include "dsp/Assertion.h"
#include "dsp/Compressor2.h"
#include "dsp/Compressor2CoreShared.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

using namespace compressor2core;

// Picks the family of loop bodies in choosePiece. It is a runtime value set once per call, so the
// per-sample code does not see it.
enum class Region { Peak, Rms, Symmetrical };

/// Modes 0 and 7 (ClearOnRise) and the default modes: a second-order follower
/// on the level itself.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool ClearOnRise> struct PeakPiece {
    // Advances the follower by one sample. L is the level on entry: every term below is computed
    // from it, the output is made from it, and w.level is replaced only at the end, so the output
    // at i does not yet contain the detector value at i.
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        const float L = w.level;
        BandChannelState& s = w.s;
        // Rational index of the level. With slope 1 and offset 1, a level of 1 gives 0.5 and a
        // level of 3 gives 0.75. It selects the release factor and, squared, scales the falling
        // step, so release speed depends on the level.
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
            // Shrinks only negative errors: with a scale of 0.2, e = -0.5 becomes -0.4, while a
            // positive e is unchanged.
            e = e - std::min(e, 0.0f) * t.negativeErrorScale;
        }
        float vr = s.levelVelocity;
        if constexpr (ClearOnRise) {
            // Drops leftover release velocity once the detector is above the level, so that it
            // does not delay the rise.
            if (e > 0.0f) {
                vr = std::max(vr, 0.0f);
            }
        }
        // One of the two products is zero, so a rising velocity decays by the attack factor and a
        // falling one by the level-dependent release factor.
        const float d = std::max(vr, 0.0f) * t.attackVelocityDecay + std::min(vr, 0.0f) * fr;
        float o = 0.0f;
        if constexpr (Full) {
            // The overshoot must see the blended error but not the fade by the curve gain that
            // follows, so keep this order.
            e = blendNegativeError<false, false>(t, e, fr, d);
            o = overshoot(t, e, fr, d);
        }
        if (t.curveBit0) {
            e = fadeNegativeError(e, s.curveGain);
        }
        const float u = unlimitedVelocity<Full>(t, d, e);
        float v = u;
        if constexpr (Lower) {
            // The ramp is advanced before the limit is formed, because the limit multiplies by
            // this sample's ramp but by the boost left from the previous sample.
            s.releaseRamp = nextReleaseRamp(t, s.releaseRamp, L, y);
            const float c = slopeLimitBase(t, s.curveGain);
            const float p = t.releaseRateScaled * r;
            const float limit =
                c * L * (1.0f / p) * (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            // Bounds the release velocity only. With a limit of 0.1, u = -0.3 becomes -0.1, while
            // -0.05 and any positive u pass unchanged.
            v = std::max(-limit, u);
            // Gets both the limited and the unlimited velocity; they differ only on samples where
            // the limit took effect.
            s.releaseBoost = nextReleaseBoost(t, s.releaseBoost, L, v, u);
        }
        // The overshoot moves the level but is left out of the stored velocity, so it does not
        // feed back into later samples.
        const float ve = v + o;
        // The release control and gate are in the falling term only, so a closed gate (0) freezes
        // release but leaves attack at full speed.
        const float step = std::max(ve, 0.0f) * t.attackStep +
                           std::min(ve, 0.0f) * r * r * t.releaseRateScaled * t.releaseRate2 * R;
        // The floor is applied before the idle drift, which therefore starts from a floored level.
        float next = std::max(L + step * t.stepWeights[i], t.levelFloor);
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, R, gate, s.idleBlend);
            }
        }
        s.levelVelocity = v;
        curveAndOutput(t, w, L, i);
        w.level = next;
    }
};

/// Modes 5 and 6, and mode 9 without its release table: a follower on the
/// level's square with an averaged error and an optional reversal hold.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool Hold> struct RmsPiece {
    // Works on squared quantities: error, velocity and limit are in power units, and the level
    // returns to a linear value only through the square root near the end.
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        const float L = w.level;
        BandChannelState& s = w.s;
        const float y = detect<Saturating>(t, t.detector[i], s.detectorGain);
        const float L2 = L * L;
        // Large jumps are tempered by dividing the power error by a ratio held to 1..10. With y =
        // 4, L = 1 and a ceiling of 1, rho is 3 and d becomes (16 - 1) / 3 = 5 instead of 15.
        const float rho = std::sqrt(y * y / L2) - t.outputCeiling;
        const float q = rho < 1.0f ? 1.0f : (rho > 10.0f ? 10.0f : rho);
        const float d = (y * y - L2) / q;
        // One-pole average in which peakRelease is the weight of the new error. It is updated
        // before its use below, so the current error already counts.
        s.errorAverage = t.peakRelease * d + (1.0f - t.peakRelease) * s.errorAverage;
        // Nonzero only when the current error and its average are both negative, so a brief dip
        // after a rise gets no extra push. With d = -0.5, average -0.2 and L2 = 1, a is -0.2; a
        // peakFactor of 5 then scales the negative error by 1.2, to -0.6.
        const float a = std::min(std::max(d, s.errorAverage), 0.0f) * (1.0f / L2);
        float drive = std::max(d, 0.0f) + std::min(d, 0.0f) * (1.0f + t.peakFactor * a * a);
        const float r = L * (1.0f / (t.releaseIndexSlope * L + t.releaseIndexOffset));
        const float tf = releaseFactorAt(t.releaseTable, r);
        const float C = std::max(s.levelVelocity, 0.0f) * t.attackVelocityDecay +
                        std::min(s.levelVelocity, 0.0f) * tf;
        float g = 1.0f;
        if constexpr (Gated) {
            // The gate opens linearly from 0 at the threshold to 1 at threshold + 1 / gateScale,
            // following a smoothed detector. It multiplies only the falling part of the step.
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
            // The power form of the release limit, hence L2 where the Peak body has L. It reads
            // the linear boost of the previous sample, which is refreshed further down.
            const float lambda = K * L2 * (1.0f / (t.releaseRateScaled * r)) *
                                 (t.releaseBoostGain * s.releaseBoost + 1.0f) * s.releaseRamp;
            v = std::max(-lambda, Q);
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, v, Q);
        }
        s.levelVelocity = v;
        const float D = v + E;
        const float dP =
            (std::max(D, 0.0f) * t.attackStep + std::min(D, 0.0f) * r * r * t.releaseRate2 *
                                                    t.releaseRateScaled * t.releaseControl[i] * g) *
            t.stepWeights[i];
        // The floor is applied in the power domain, so the argument of the square root cannot fall
        // below levelFloorSq however large the release step is.
        const float A = std::max(L2 + dP, t.levelFloorSq);
        float next = std::sqrt(A);
        if constexpr (Hold) {
            // The step and the error have opposite signs when leftover velocity or overshoot
            // carries the level past its target. The level then stays at L, while the stored
            // velocity keeps decaying. A product of exactly zero does not hold.
            if (dP * drive < 0.0f) {
                next = L;
            }
        }
        if constexpr (Lower) {
            // The boost is carried as a square and its root kept beside it, so both fields must be
            // updated together.
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, t.releaseControl[i] * g, g, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        w.level = next;
    }
};

/// Modes 9 and 10: a follower driven by the power error, its step shaped on a
/// logarithmic scale by the slot's step table. Mode 10 (ClearOnRise) drops a
/// release velocity when the detector rises; mode 9 adds the overshoot term
/// and, with a look-ahead, the reversal hold.
template <bool Lower, bool Full, bool Gated, bool Saturating, bool ClearOnRise, bool Hold>
struct SymmetricalPiece {
    // Computes a power velocity, passes it through the log table as a change relative to the
    // level, and applies the result as a linear step.
    [[gnu::always_inline]] static void step(const CallTerms& t, Working& w, int i) {
        const float L = w.level;
        BandChannelState& s = w.s;
        const float r = L * (1.0f / (t.releaseIndexSlope * L + t.releaseIndexOffset));
        const float fr = releaseFactorAt(t.releaseTable, r);
        const float y = detect<Saturating>(t, t.detector[i], s.detectorGain);
        // Limits how far below the level the detector can appear. With L = 2, a setting of 0.5 and
        // y = 0.2, D is 1 and the power error is -3 instead of -3.96. Gate and release ramp use
        // this raised value too.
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
            const float J =
                H * L2 * (1.0f / K) * (s.releaseBoost * t.releaseBoostGain + 1.0f) * s.releaseRamp;
            P = std::max(-J, B);
        }
        const float Pz = P + E;
        // The table argument is the weighted velocity relative to the squared level, shifted so
        // that no movement gives 2. The lower bound of 1 caps the relative fall at -1 before the
        // lookup.
        const float z = std::max(
            (std::min(Pz, 0.0f) * (1.0f - fr) + std::max(Pz, 0.0f) * t.oneMinusAttackDecay) / L2 +
                2.0f,
            1.0f);
        const float V = std::max(logStepAt(t.logTable, z), t.logFloor);
        const float Z = r * t.releaseRate2 * K;
        // The divisions undo the weights put on before the lookup. The Z in the bound cancels
        // against the Z in the falling step, so a negative releaseCurveGain limits the fall to
        // releaseCurveGain * R * L before the step weight: -0.01 with R = 1 and L = 2 allows
        // -0.02.
        const float sh =
            std::max(t.releaseCurveGain / Z, std::min(V, 0.0f) / (1.0f - fr) +
                                                 std::max(V, 0.0f) * t.inverseOneMinusAttackDecay) *
            L;
        const float step =
            (Z * R * std::min(sh, 0.0f) + std::max(sh, 0.0f) * t.attackStep) * t.stepWeights[i];
        float next = std::max(L + step, t.levelFloor);
        if constexpr (Hold) {
            // Compares the sign of the final shaped step with that of the error, so it must come
            // after the shaping and before the velocity is stored.
            if (step * delta < 0.0f) {
                next = L;
            }
        }
        if constexpr (Lower) {
            s.releaseBoostSquared = nextBoostSquared(t, s.releaseBoostSquared, L, P, B);
            s.releaseBoost = std::sqrt(s.releaseBoostSquared);
        }
        // Rescales the velocity by the change in level: with L = 2, next = 1 and P = -0.4, -0.2 is
        // stored. It uses the held level but must precede the idle drift, so that drift does not
        // alter the velocity.
        s.levelVelocity = next * (P * (1.0f / L));
        if constexpr (Gated) {
            if (t.idleDriftOn) {
                next = idleDrift(t, next, R, gate, s.idleBlend);
            }
        }
        curveAndOutput(t, w, L, i);
        w.level = next;
    }
};

/// The specialised loop for one call's choices.
Loops choosePiece(Region region, bool lower, bool full, bool gated, bool saturating,
                  bool clearOnRise, bool hold) {
    // Each withBool turns a runtime flag into a type carrying a constant, which can then be a
    // template argument. Four flags give 16 combinations, times seven region variants, so 112
    // bodies are instantiated; a further flag here doubles that.
    return withBool(lower, [&](auto lo) {
        return withBool(full, [&](auto fu) {
            return withBool(gated, [&](auto ga) {
                return withBool(saturating, [&](auto sa) -> Loops {
                    constexpr bool Lo = decltype(lo)::value, Fu = decltype(fu)::value,
                                   Ga = decltype(ga)::value, Sa = decltype(sa)::value;
                    switch (region) {
                    case Region::Peak:
                        return clearOnRise ? loopsOf<PeakPiece<Lo, Fu, Ga, Sa, true>>()
                                           : loopsOf<PeakPiece<Lo, Fu, Ga, Sa, false>>();
                    case Region::Rms:
                        return hold ? loopsOf<RmsPiece<Lo, Fu, Ga, Sa, true>>()
                                    : loopsOf<RmsPiece<Lo, Fu, Ga, Sa, false>>();
                    case Region::Symmetrical:
                        break;
                    }
                    // ClearOnRise is tested first and hold is then ignored, as there is no
                    // Symmetrical variant with both.
                    if (clearOnRise) {
                        return loopsOf<SymmetricalPiece<Lo, Fu, Ga, Sa, true, false>>();
                    }
                    return hold ? loopsOf<SymmetricalPiece<Lo, Fu, Ga, Sa, false, true>>()
                                : loopsOf<SymmetricalPiece<Lo, Fu, Ga, Sa, false, false>>();
                });
            });
        });
    });
}

} // namespace

void Compressor2::cleanState(BandChannelState& state) {
    // Walks twelve consecutive floats starting at levelVelocity, so the order of the fields in
    // BandChannelState matters: moving or inserting one changes which default it receives below.
    float* w = &state.levelVelocity;
    for (int k = 0; k < 12; ++k) {
        const bool startsAtZero = k <= 4 || k == 8;
        // Values in range are kept, apart from a lower clamp. Others restart at 0 for indices 0 to
        // 4 and 8, and at 1 for the rest.
        w[k] = inStoredRange(w[k]) ? std::max(w[k], -3.9e27f) : (startsAtZero ? 0.0f : 1.0f);
    }
}

void Compressor2::reportHopBelowOne() {
    // fetch_add returns the count before the increment, so only the first call reports and later
    // ones are just counted. Relaxed order is enough because the counter guards no other data.
    if (hopBelowOneCalls.fetch_add(1, std::memory_order_relaxed) == 0) {
        reportAssertion("Compressor2: gain core called with a hop position below 1");
    }
}

namespace {

/// The terms and loops of one variant D call for slot `band` (coefficients
/// of `settingsBand`) of `channel`.
SlotCall variantDCall(Compressor2& c, const float* detector, std::uint32_t channel,
                      const float* releaseControl, std::uint32_t band, std::int32_t settingsBand,
                      float releaseScale) {
    // Two indices are in play: b picks the slot whose state and gating apply, sb the coefficient
    // set, so one slot can run with another's settings.
    const Compressor2Settings& st = *c.settings;
    const int b = static_cast<int>(band);
    const int sb = settingsBand;
    releaseScale = sanitizeFactor(releaseScale);
    const float* control = releaseControl ? releaseControl : c.defaultReleaseControl();

    // The region of the mode and the region's own variant.
    const std::uint32_t mode = c.mode;
    Region region;
    bool clearOnRise = false, hold = false;
    // Mode 9 lands in Rms or Symmetrical depending on releaseTableOn, and holds only with a
    // look-ahead above 0. Modes not named here take the Peak loop without ClearOnRise.
    if (mode == 0 || mode == 7) {
        region = Region::Peak;
        clearOnRise = true;
    } else if (mode == 5 || mode == 6 || (mode == 9 && !c.releaseTableOn)) {
        region = Region::Rms;
        hold = c.lookahead > 0;
    } else if (mode == 9) {
        region = Region::Symmetrical;
        hold = c.lookahead > 0;
    } else if (mode == 10) {
        region = Region::Symmetrical;
        clearOnRise = true;
    } else {
        region = Region::Peak;
    }
    // The release limit is compiled in only below 49 dB: 48.9 selects it, 49 leaves it out along
    // with the ramp and boost updates.
    const bool lower = 49.0f > st.releaseLimitDb;
    // Plain or full: the regions of modes 5, 6 and 9 let a NaN overshoot gain
    // through toward the plain loop, the others toward the full loop; a NaN
    // blend floor always gives the plain loop.
    const bool powerRegion =
        region == Region::Rms || (region == Region::Symmetrical && !clearOnRise);
    // The two forms differ only for NaN, so merging them into one comparison would change which
    // loop such a gain selects.
    const bool gainPlain = powerRegion ? !(c.overshootGain > 1.01f) : c.overshootGain <= 1.01f;
    // All three conditions must hold for the plain loop: gain 1.0, limit 0 and blend floor 1.0
    // give it, while raising the gain alone to 1.2 gives the full one.
    const bool plain = gainPlain && c.overshootLimit <= 0.01f && !(c.errorBlendFloor[sb] < 1.0f);
    const bool gated = gatedLoops(c, b);

    SlotCall call;
    call.loops = choosePiece(region, lower, !plain, gated, saturatingLoops(c), clearOnRise, hold);
    CallTerms& t = call.terms;
    // This assigns the whole struct, so the fields specific to this variant must be set after it.
    t = commonTerms(c, detector, control, b, sb, static_cast<int>(channel));
    t.releaseIndexSlope = c.releaseIndexSlope;
    t.releaseIndexOffset = c.releaseIndexOffset[sb];
    t.inverseOneMinusAttackDecay = 1.0f / (1.0f - c.attackVelocityDecay[sb]);
    t.releaseScale = releaseScale;
    t.releaseRateScaled = c.releaseRate[sb] * releaseScale;
    // Exact comparison: a scale of 1 uses the band's releaseBalance, any other, such as 0.5, the
    // first entry of its log table.
    t.logFloor = releaseScale == 1.0f ? c.releaseBalance[sb] : c.bandLogTable[sb][0];
    call.band = b;
    call.slot = sb;
    call.gated = gated;
    return call;
}

} // namespace

// Terms and loop are rebuilt on each call, so a changed mode or setting takes effect at the next
// call, not within a running loop.
void Compressor2::processBandVariantD(const float* detector, std::uint32_t channel,
                                      const float* releaseControl, std::uint32_t start,
                                      std::int32_t end, std::uint32_t band,
                                      std::int32_t settingsBand, float releaseScale) {
    const SlotCall k =
        variantDCall(*this, detector, channel, releaseControl, band, settingsBand, releaseScale);
    runCall(*this, k.loops.one, k.terms, k.band, k.slot, static_cast<int>(channel), start, end,
            k.gated);
}

void Compressor2::processBandPairVariantD(const SlotArguments& first, const SlotArguments& second,
                                          std::uint32_t channel, std::uint32_t start,
                                          std::int32_t end, float releaseScale) {
    // Builds either slot's call from its own detector, control and indices, with the channel and
    // release scale common to both. It captures by reference, so it must not outlive this
    // function.
    auto makeCall = [&](const SlotArguments& k) {
        return variantDCall(*this, k.detector, channel, k.releaseControl, k.band, k.settingsBand,
                            releaseScale);
    };
    runSlotPair(*this, makeCall, first, second, channel, start, end, false);
}
