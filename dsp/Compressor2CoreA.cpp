// The per-slot gain core of the second-generation compressor that runs
// without a release-index mix and without an attack limit (variant A): the
// level follower of every detection mode with a fixed release decay per slot.
//
// Three templated bodies (the peak and averaging modes, the RMS modes, and
// the symmetrical modes' body it shares with variant B,
// dsp/Compressor2SymmetricalBody.h) are instantiated for every combination of the choices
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
#include "dsp/Compressor2PeakLoops.h"
#include "dsp/Compressor2SymmetricalBody.h"
#include "dsp/VectorPaths.h"

namespace {

using namespace compressor2core;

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

/// The loops of PeakBody with its vector forms.
template <bool Li, bool Sh, bool Ga, bool Sa, bool Cl> constexpr Loops peakLoops() {
    Loops loops = loopsOf<PeakBody<Li, Sh, Ga, Sa, Cl>>();
    loops.four = &compressor2peak::fourLanes<Li, Sh, Ga, Sa, Cl>;
    loops.eightSse2 = &compressor2peak::eightLanesSse2<Li, Sh, Ga, Sa, Cl>;
    loops.eight = &compressor2peak::eightLanesAvx2<Li, Sh, Ga, Sa, Cl>;
    loops.sixteen = &compressor2peak::sixteenLanesAvx2<Li, Sh, Ga, Sa, Cl>;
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
                                   ? loopsOf<
                                         SymmetricalBody<false, Li, Sh, Ga, Detector::Saturating,
                                                         true, false, true>>()
                                   : loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Plain,
                                                             true, false, true>>();
                    }
                    return saturating
                               ? loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Saturating,
                                                         true, false, false>>()
                               : loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Plain, true,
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
                                   ? loopsOf<
                                         SymmetricalBody<false, Li, Sh, Ga, Detector::Saturating,
                                                         false, Ho, true>>()
                                   : loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Plain,
                                                             false, Ho, true>>();
                    }
                    switch (detector) {
                    case Detector::Saturating:
                        return loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Saturating,
                                                       false, Ho, false>>();
                    case Detector::Drift:
                        return loopsOf<SymmetricalBody<false, Li, Sh, Ga, Detector::Drift, false,
                                                       Ho, false>>();
                    case Detector::Plain:
                        break;
                    }
                    return loopsOf<
                        SymmetricalBody<false, Li, Sh, Ga, Detector::Plain, false, Ho, false>>();
                });
            });
        });
    });
}

/// The terms and loops of one variant A call for slot `band` (coefficients
/// of `settingsBand`) of `channel`, formed in `call`; counts a rejected
/// release factor.
void formVariantACall(SlotCall& call, Compressor2& c, const float* detector,
                      std::uint32_t channel, const float* releaseControl, std::uint32_t band,
                      std::int32_t settingsBand, float releaseScale) {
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

    formFixedDecayCall(call, c, chooseBody(group, limited, !neutral, gated, det, hold, coupled),
                       detector, releaseControl, b, sb, static_cast<int>(channel), releaseScale,
                       unit, gated);
}

/// The same call as a value.
SlotCall variantACall(Compressor2& c, const float* detector, std::uint32_t channel,
                      const float* releaseControl, std::uint32_t band, std::int32_t settingsBand,
                      float releaseScale) {
    SlotCall call;
    formVariantACall(call, c, detector, channel, releaseControl, band, settingsBand,
                     releaseScale);
    return call;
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
        formVariantACall(calls[j], *this, k.detector, channel, k.releaseControl, k.band,
                         k.settingsBand, releaseScale);
    }
    runFour(*this, calls, static_cast<int>(channel), start, end, true);
}

void Compressor2::processBandQuadGroupsVariantA(const QuadGroup* groups, int count,
                                                float releaseScale) {
    // With AVX2 four groups at a time as sixteen lanes, else two as eight,
    // where they share their positions and loops: the two vectors' chains
    // from sample to sample overlap. Each call is formed once, in the
    // groups' order, since forming one counts a rejected release factor: the
    // groups formed ahead and not taken by a run stay formed for the next.
    const bool avx2 = avx2Paths();
    constexpr int kAhead = 4;
    SlotCall calls[4 * kAhead];
    Compressor2* engines[kAhead];
    int channels[kAhead];
    int formed = 0; // groups from `i` on whose calls are formed
    auto form = [&](int slot, const QuadGroup& g) {
        engines[slot] = g.engine;
        channels[slot] = static_cast<int>(g.channel);
        for (int j = 0; j < 4; ++j) {
            const SlotArguments& k = g.slots[j];
            formVariantACall(calls[4 * slot + j], *g.engine, k.detector, g.channel,
                             k.releaseControl, k.band, k.settingsBand, releaseScale);
        }
    };
    // Whether the `n` groups from `i` run as the lanes of `lanes`.
    auto together = [&](int i, int n, LanesFn lanes) {
        if (!lanes || formed < n) {
            return false;
        }
        for (int g = 1; g < n; ++g) {
            if (groups[i + g].start != groups[i].start || groups[i + g].end != groups[i].end) {
                return false;
            }
        }
        return groupsRunAsLanes(engines, calls, n);
    };
    for (int i = 0; i < count;) {
        const int ahead = avx2 ? 4 : 2;
        for (; formed < ahead && i + formed < count; ++formed) {
            form(formed, groups[i + formed]);
        }
        const QuadGroup& a = groups[i];
        int ran = 1;
        if (avx2 && together(i, 4, calls[0].loops.sixteen)) {
            runGroups(engines, channels, calls, 4, calls[0].loops.sixteen, a.start, a.end, true);
            ran = 4;
        } else if (together(i, 2, avx2 ? calls[0].loops.eight : calls[0].loops.eightSse2)) {
            runGroups(engines, channels, calls, 2,
                      avx2 ? calls[0].loops.eight : calls[0].loops.eightSse2, a.start, a.end, true);
            ran = 2;
        } else {
            runFour(*engines[0], calls, channels[0], a.start, a.end, true);
        }
        // The groups formed beyond those that ran become the first.
        for (int g = ran; g < formed; ++g) {
            engines[g - ran] = engines[g];
            channels[g - ran] = channels[g];
            std::copy_n(calls + 4 * g, 4, calls + 4 * (g - ran));
        }
        formed -= ran;
        i += ran;
    }
}

void Compressor2::processSoloSlotsVariantA(const SoloSlot* slots, int count, float releaseScale) {
    // Each call formed once, in the slots' order (forming one counts a
    // rejected release factor), then taken in runs of the calls that can
    // share a loop with the first one not run yet.
    constexpr int kMost = 16;
    count = std::clamp(count, 0, kMost);
    SlotCall calls[kMost];
    Compressor2* engines[kMost];
    int channels[kMost];
    bool done[kMost] = {};
    for (int j = 0; j < count; ++j) {
        const SoloSlot& o = slots[j];
        formVariantACall(calls[j], *o.engine, o.slot.detector, o.channel, o.slot.releaseControl,
                         o.slot.band, o.slot.settingsBand, releaseScale);
        engines[j] = o.engine;
        channels[j] = static_cast<int>(o.channel);
    }
    const bool avx2 = avx2Paths();
    for (int j = 0; j < count; ++j) {
        if (done[j]) {
            continue;
        }
        // The lanes beside call j: the same loops with a vector form, the
        // same positions and hop, an error shaping that keeps its sign. A
        // hop below 1 is counted once per call, so spare lanes need a hop
        // of at least 1.
        const SlotCall& a = calls[j];
        const bool vector = a.loops.four != nullptr && shapingKeepsSign(a.terms) &&
                            engines[j]->hopPosition >= 1;
        int members[kMost];
        int n = 0;
        for (int k = j; k < count && vector; ++k) {
            if (!done[k] && calls[k].loops.four == a.loops.four && shapingKeepsSign(calls[k].terms) &&
                slots[k].start == slots[j].start && slots[k].end == slots[j].end &&
                engines[k]->hopPosition == engines[j]->hopPosition) {
                members[n++] = k;
            }
        }
        if (n < 2) {
            runCall(*engines[j], a.loops.one, a.terms, a.band, a.slot, channels[j], slots[j].start,
                    slots[j].end, a.gated, true);
            done[j] = true;
            continue;
        }
        for (int taken = 0; taken < n;) {
            const int left = n - taken;
            int width = 4;
            LanesFn lanes = a.loops.four;
            if (avx2 && left > 8 && a.loops.sixteen) {
                width = 16;
                lanes = a.loops.sixteen;
            } else if (left > 4 && (avx2 ? a.loops.eight : a.loops.eightSse2)) {
                width = 8;
                lanes = avx2 ? a.loops.eight : a.loops.eightSse2;
            }
            const int real = std::min(width, left);
            SlotCall laneCalls[kMost];
            Compressor2* laneEngines[kMost];
            int laneChannels[kMost];
            for (int l = 0; l < width; ++l) {
                const int k = members[taken + std::min(l, real - 1)];
                laneCalls[l] = calls[k];
                laneEngines[l] = engines[k];
                laneChannels[l] = channels[k];
            }
            runLanes(laneEngines, laneCalls, laneChannels, width, lanes, slots[j].start,
                     slots[j].end, true);
            taken += real;
        }
        for (int m = 0; m < n; ++m) {
            done[members[m]] = true;
        }
    }
}
