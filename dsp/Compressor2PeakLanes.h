// The vector form of variant A's peak and averaging body (PeakBody in
// dsp/Compressor2CoreA.cpp), written once against the lane operations of
// dsp/Compressor2Lanes.h. Each lane runs the body's operations in its order,
// a branch becoming a mask, so each slot gets the floats it gets alone; the
// flags the body tests inside its loop (curve option bits, idle drift) are
// masks per lane too. Where every lane's terms allow, a shaping by scales of
// 0 and the products by a gain window of 1 are left out: shortened forms
// that give the same floats (see shortFormHolds), the shaping checked as it runs.
//
// No include guard: each width's file (dsp/Compressor2PeakWidth.h) includes
// it with COMPRESSOR2_LANES_TARGET empty (the SSE2 widths) or set to
// LUMIVOX_AVX2 (the AVX2 width), in a namespace of its own
// (COMPRESSOR2_LANES_NAMESPACE). A function's target comes from where it is
// defined, so only this form's functions carry the AVX2 target; the shared
// headers' inline functions stay as every other file compiles them.

namespace COMPRESSOR2_LANES_NAMESPACE {

using namespace compressor2core;

/// Twice the lanes of `H` as two of its vectors side by side: lanes 0 to
/// H::kLanes - 1 in `lo`, the rest in `hi`. The two vectors' chains from
/// sample to sample are independent, so the processor overlaps them where
/// one vector alone leaves it waiting on its own chain.
template <class H> struct Twice {
    using U = typename H::V;
    struct V {
        U lo, hi;
    };
    static constexpr int kLanes = 2 * H::kLanes;

#define COMPRESSOR2_TWICE_1(name)                                                                  \
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V name(V a) {                           \
        return {H::name(a.lo), H::name(a.hi)};                                                     \
    }
#define COMPRESSOR2_TWICE_2(name)                                                                  \
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V name(V a, V b) {                      \
        return {H::name(a.lo, b.lo), H::name(a.hi, b.hi)};                                         \
    }
    COMPRESSOR2_TWICE_1(sqrt)
    COMPRESSOR2_TWICE_1(negate)
    COMPRESSOR2_TWICE_1(whole)
    COMPRESSOR2_TWICE_2(add)
    COMPRESSOR2_TWICE_2(sub)
    COMPRESSOR2_TWICE_2(mul)
    COMPRESSOR2_TWICE_2(div)
    COMPRESSOR2_TWICE_2(lowerOf)
    COMPRESSOR2_TWICE_2(higherOf)
    COMPRESSOR2_TWICE_2(laneMin)
    COMPRESSOR2_TWICE_2(laneMax)
    COMPRESSOR2_TWICE_2(both)
    COMPRESSOR2_TWICE_2(unless)
    COMPRESSOR2_TWICE_2(less)
    COMPRESSOR2_TWICE_2(greater)
    COMPRESSOR2_TWICE_2(atLeast)
    COMPRESSOR2_TWICE_2(differ)
#undef COMPRESSOR2_TWICE_1
#undef COMPRESSOR2_TWICE_2

    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V all(float v) {
        return {H::all(v), H::all(v)};
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V zero() {
        return {H::zero(), H::zero()};
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V select(V mask, V a, V b) {
        return {H::select(mask.lo, a.lo, b.lo), H::select(mask.hi, a.hi, b.hi)};
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static bool any(V mask) {
        return H::any(mask.lo) || H::any(mask.hi);
    }
    template <class F> [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V fromLanes(F&& f) {
        return {H::fromLanes(f), H::fromLanes([&](int j) { return f(j + H::kLanes); })};
    }
    template <class F>
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V maskFromLanes(F&& f) {
        return {H::maskFromLanes(f), H::maskFromLanes([&](int j) { return f(j + H::kLanes); })};
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static void toLanes(V v, float* out) {
        H::toLanes(v.lo, out);
        H::toLanes(v.hi, out + H::kLanes);
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V split(V position, int* whole) {
        return {H::split(position.lo, whole), H::split(position.hi, whole + H::kLanes)};
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static void
    neighbours(const float* const* t, const int* n, V& at, V& next) {
        H::neighbours(t, n, at.lo, next.lo);
        H::neighbours(t + H::kLanes, n + H::kLanes, at.hi, next.hi);
    }
    static constexpr int kBlock = H::kBlock;
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static void columns(const float* const* p,
                                                                        int i, V* out) {
        U lo[kBlock], hi[kBlock];
        H::columns(p, i, lo);
        H::columns(p + H::kLanes, i, hi);
        for (int s = 0; s < kBlock; ++s) {
            out[s] = {lo[s], hi[s]};
        }
    }
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static void
    storeColumns(const V* in, float* const* p, int i) {
        U lo[kBlock], hi[kBlock];
        for (int s = 0; s < kBlock; ++s) {
            lo[s] = in[s].lo;
            hi[s] = in[s].hi;
        }
        H::storeColumns(lo, p, i);
        H::storeColumns(hi, p + H::kLanes, i);
    }
};

template <class O, bool Limited, bool Shaped, bool Gated, bool Saturating, bool ClearOnRise>
struct PeakLanes {
    using V = typename O::V;
    static constexpr int N = O::kLanes;

    /// The field `m` of the lanes' terms.
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V of(const CallTerms* const* t,
                                                                float CallTerms::*m) {
        return O::fromLanes([&](int j) { return t[j]->*m; });
    }
    /// The mask of the lanes whose flag `m` is set.
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V whereSet(const CallTerms* const* t,
                                                                      bool CallTerms::*m) {
        return O::maskFromLanes([&](int j) { return t[j]->*m; });
    }
    /// The word `m` of the lanes' records.
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V state(const Working* w,
                                                                   float BandChannelState::*m) {
        return O::fromLanes([&](int j) { return w[j].s.*m; });
    }
    /// The lanes of `v` back into the word `m` of their records.
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static void
    keep(Working* w, float BandChannelState::*m, V v) {
        alignas(32) float f[N];
        O::toLanes(v, f);
        for (int j = 0; j < N; ++j) {
            w[j].s.*m = f[j];
        }
    }
    /// Position `i` of each lane's plane.
    [[gnu::always_inline]] COMPRESSOR2_LANES_TARGET static V at(const float* const* p, int i) {
        return O::fromLanes([&](int j) { return p[j][i]; });
    }
    /// The positions `from` … `to` of every lane, the lanes' states
    /// written back at the end.
    COMPRESSOR2_LANES_TARGET static void run(const CallTerms* const* t, Working* w, int from,
                                             int to) {
        if constexpr (Shaped) {
            if (shortFormHolds(t, w, from, to) && pass<true>(t, w, from, to)) {
                return;
            }
        }
        pass<false>(t, w, from, to);
    }

    /// Whether the shortened form (pass<true>) gives the full form's floats
    /// wherever no shaping meets -inf, in the float modes the processor runs
    /// in (see usualFloatMode). Scales of +0 (an overshoot gain of 1): each
    /// shaping t - min(t, 0) x 0 is t + 0, but where t is -inf (a NaN then),
    /// and without the blend and the fade an error plus 0 is never -0, so
    /// the velocity's sum needs neither shaping. A gain window and output
    /// limit of 1 leave every product by them the float it was: the curve
    /// gain is an arithmetic result, and the held gain one or its start,
    /// which must then be neither a signalling NaN nor subnormal. Running
    /// again in the full form needs the planes read as they came: no lane's
    /// gains may lie over them.
    COMPRESSOR2_LANES_TARGET static bool shortFormHolds(const CallTerms* const* t, const Working* w,
                                                        int from, int to) {
        const auto overlaps = [from, to](const float* a, const float* b) {
            const auto at = [](const float* p, int i) {
                return reinterpret_cast<std::uintptr_t>(p) + sizeof(float) * i;
            };
            return at(a, from) < at(b, to) && at(b, from) < at(a, to);
        };
        bool holds = usualFloatMode();
        for (int j = 0; j < N && holds; ++j) {
            const CallTerms& k = *t[j];
            holds = std::bit_cast<std::uint32_t>(k.negativeErrorScale) == 0u &&
                    std::bit_cast<std::uint32_t>(k.negativeVelocityScale) == 0u &&
                    !(k.errorBlendFloor < 1.0f) && !k.curveBit0 && k.gainWindow == 1.0f &&
                    k.gainWindowInverse == 1.0f && k.outputLimit == 1.0f &&
                    productByOneKeeps(w[j].s.heldGain);
            for (int m = 0; m < N && holds; ++m) {
                holds = !overlaps(k.gains, t[m]->detector) &&
                        !overlaps(k.gains, t[m]->releaseControl) &&
                        !overlaps(k.gains, t[m]->stepWeights);
            }
        }
        return holds;
    }

    /// One run of the positions, in the shortened form with `Short`: false
    /// (the states and gains then to be formed again in the full form, the
    /// states as they came) where a shortened shaping met -inf.
    template <bool Short>
    [[gnu::noinline]] COMPRESSOR2_LANES_TARGET static bool pass(const CallTerms* const* t,
                                                                Working* w, int from, int to) {
        const V one = O::all(1.0f), zero = O::zero();
        const float* detector[N];
        const float* control[N];
        const float* weights[N];
        const float* detectorCurve[N];
        const float* staticCurve[N];
        float* gains[N];
        for (int j = 0; j < N; ++j) {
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
        const V oneMinusKeep = O::sub(one, releaseDecay);
        const V zeroReleaseShare = O::mul(zero, releaseDecay);
        const V attackDecay = of(t, &CallTerms::attackVelocityDecay);
        const V blendFloor = of(t, &CallTerms::errorBlendFloor);
        const V floorBelow = O::less(blendFloor, one);
        const V oneMinusBlendFloor = O::sub(one, blendFloor);
        // Only a lane whose floor lies below 1 ever blends its error.
        const bool anyBlend = O::any(floorBelow);
        const V overshootLimit = of(t, &CallTerms::overshootLimit);
        const V overshootOn = O::greater(overshootLimit, zero);
        const V releaseLimit = of(t, &CallTerms::releaseLimit);
        const V inverseReleaseScale = of(t, &CallTerms::inverseReleaseScale);
        const V boostGain = of(t, &CallTerms::releaseBoostGain);
        const V boostSmoothing = of(t, &CallTerms::releaseBoostSmoothing);
        const V oneMinusBoostSmoothing = O::sub(one, boostSmoothing);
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
        const bool anyBit0 = O::any(curveBit0);
        const bool anyIdleDrift = O::any(idleDriftOn);

        V level = O::fromLanes([&](int j) { return w[j].level; });
        V velocity = state(w, &BandChannelState::levelVelocity);
        V boost = state(w, &BandChannelState::releaseBoost);
        V gateLevel = state(w, &BandChannelState::gateLevel);
        V detectorGain = state(w, &BandChannelState::detectorGain);
        V heldGain = state(w, &BandChannelState::heldGain);
        V curveGain = state(w, &BandChannelState::curveGain);
        V ramp = state(w, &BandChannelState::releaseRamp);
        V idleBlend = state(w, &BandChannelState::idleBlend);
        // The mix of the detector gain is that gain itself with a mix of 1
        // (1 x g + 0) and 1 with a mix of 0 (0 x g + 1) wherever every
        // detector gain is finite and not -0: so it is where every lane's
        // gain starts above 0 and below 1e30 and its curve's entries lie
        // there too (an interpolation of them weighs them by at least +0).
        // The detected value then no longer waits on the mix's arithmetic
        // after the curve's reads, or with a mix of 0 on the reads at all.
        const V allLanes = O::less(zero, one);
        const auto everyLane = [&](V mask) __attribute__((always_inline)) COMPRESSOR2_LANES_TARGET {
            return !O::any(O::unless(mask, allLanes));
        };
        const bool unitOvershootLimit = !O::any(O::differ(overshootLimit, one));
        bool bounded = everyLane(
            O::both(O::greater(detectorGain, zero), O::less(detectorGain, O::all(1e30f))));
        bool mixOfOne = true, mixOfZero = true;
        for (int j = 0; j < N; ++j) {
            bounded = bounded && t[j]->detectorCurveBounded;
            mixOfOne = mixOfOne && t[j]->detectorGainMix == 1.0f;
            mixOfZero = mixOfZero && t[j]->detectorGainMix == 0.0f;
        }
        const bool mixIsGain = bounded && mixOfOne;
        const bool mixIsOne = bounded && mixOfZero;
        // No level is ever -0 where no lane starts at -0 and every floor is
        // +0 or above (1 / floor above 0): each next level is the floor
        // or above it, and the idle drift adds to that a change, a sum
        // that is never -0. A level other than -0 is the same after a step
        // of +0 or -0, and the floor replaces a NaN step whatever its bits,
        // so the step may take its cheaper form when the attack step is
        // finite as well (its product with 0 then being a zero).
        const V notMinusZero =
            O::greater(O::div(one, level), O::all(-std::numeric_limits<float>::infinity()));
        const V floorAtLeastPlusZero = O::greater(O::div(one, levelFloor), zero);
        const V finiteAttack = O::less(O::sub(attackStep, attackStep), one);
        const bool cheapStep =
            everyLane(O::both(O::both(notMinusZero, floorAtLeastPlusZero), finiteAttack));

        // The curves' entries at the last sample's whole positions, and
        // those positions: while no lane's whole position moves, the next
        // sample interpolates between the same entries, so its fractions
        // need neither the conversion nor the reads. (-1 is no position.)
        // The fraction's complement 1 - f is (whole + 1) - position: f is
        // exact, so both round the same difference once, and the second
        // need not wait for f.
        V heldWhole = O::all(-1.0f), heldNext = zero;
        // The lowest value the shortened shapings met (NaN passes it by).
        V lowest = zero;
        V detectorAt = zero, detectorNext = zero, staticAt = zero, staticNext = zero;

        // One position of every lane: the detector, release control and step
        // weight at the position in, the output gain out.
        auto sample = [&](const V input, const V permission, const V weight)
            __attribute__((always_inline)) COMPRESSOR2_LANES_TARGET {
            const V L = level;
            V mix;
            if (mixIsGain) {
                mix = detectorGain;
            } else if (mixIsOne) {
                mix = one;
            } else {
                mix = O::add(O::mul(gainMix, detectorGain), oneMinusMix);
            }
            V x;
            if constexpr (Saturating) {
                const V u = O::laneMax(O::mul(input, detectorGain), one);
                x = O::mul(O::mul(O::div(one, u), input), O::mul(mix, O::laneMin(ceiling, u)));
            } else {
                x = O::mul(mix, input);
            }
            V q = one;
            if constexpr (Gated) {
                gateLevel =
                    O::add(O::mul(x, oneMinusGateSmoothing), O::mul(gateLevel, gateSmoothing));
                q = O::laneMin(
                    O::mul(O::laneMax(O::sub(gateLevel, gateThreshold), zero), gateScale), one);
            }
            V e = O::sub(x, L);
            // The shaping keeps the sign of every error (see
            // shapingKeepsSign), so the rise's test and the overshoot's
            // quotient, which only a rising lane keeps, take the error
            // before the shaping and need not wait for it.
            const V unshaped = e;
            // The shaped error where the unshaped one is at most 0 (or NaN),
            // which is where the blend can change it: the blend's division
            // starts from it before the shaping's choice is made.
            V negativeShaped = e;
            if constexpr (Shaped) {
                negativeShaped = O::sub(e, O::mul(e, negativeErrorScale));
                if constexpr (Short) {
                    e = O::add(e, zero);
                } else {
                    e = O::sub(e, O::mul(O::lowerOf(zero, e), negativeErrorScale));
                }
            }
            const auto carried = [&](V a) __attribute__((always_inline)) COMPRESSOR2_LANES_TARGET {
                return O::add(O::mul(O::lowerOf(a, zero), releaseDecay),
                              O::mul(O::higherOf(zero, a), attackDecay));
            };
            V v = carried(velocity);
            // The blend's numerator is the velocity carried without a rise
            // in every lane: the blend changes only a negative error, and a
            // rise (a positive one) is what would have changed the velocity.
            // So the division starts from the error itself rather than
            // after the choice its sign makes.
            const V keptShare = O::mul(oneMinusKeep, v);
            if constexpr (ClearOnRise) {
                // Both carried velocities come from the last velocity alone,
                // so they are ready before the error, whose sign then only
                // chooses between them. carried() of a velocity held at 0
                // or above: its lower part is always +0 and its higher part
                // the velocity itself.
                const V onRise =
                    O::add(zeroReleaseShare, O::mul(O::higherOf(velocity, zero), attackDecay));
                v = O::select(O::greater(unshaped, zero), onRise, v);
            }
            V extra = zero;
            if constexpr (Shaped) {
                // blendNegativeError, then overshoot. The overshoot's quotient
                // is formed from the error before the blend, beside the
                // blend's own division rather than after it: a lane the blend
                // left alone has that error still, and one it changed has an
                // overshoot only where its error turned positive (a floor
                // below 0), which takes the quotient of the blended error.
                V quotient = O::div(unshaped, oneMinusKeep);
                if (anyBlend) {
                    const V k = O::div(keptShare, negativeShaped);
                    const V blend = O::both(O::both(floorBelow, O::less(e, zero)),
                                            O::both(O::atLeast(k, zero), O::less(k, one)));
                    e = O::select(blend,
                                  O::mul(e, O::add(O::mul(k, oneMinusBlendFloor), blendFloor)), e);
                    if (O::any(O::both(blend, O::greater(e, zero)))) {
                        quotient = O::div(e, oneMinusKeep);
                    }
                }
                const V rising = O::greater(e, zero);
                // A limit of 1 leaves its product the same float.
                const V sum = O::add(O::sub(O::negate(v), e), quotient);
                const V over =
                    O::laneMax(unitOvershootLimit ? sum : O::mul(sum, overshootLimit), zero);
                extra = O::both(O::both(rising, overshootOn), over);
            }
            if (anyBit0) {
                const V faded =
                    O::add(O::laneMax(e, zero),
                           O::mul(O::laneMin(e, zero), O::sqrt(O::sub(one, curveGain))));
                e = O::select(curveBit0, faded, e);
            }
            V u;
            if constexpr (Shaped) {
                if constexpr (Short) {
                    u = O::add(v, e);
                    lowest = O::lowerOf(unshaped, O::lowerOf(v, O::lowerOf(u, lowest)));
                } else {
                    const V w0 =
                        O::add(O::sub(v, O::mul(O::laneMin(v, zero), negativeErrorScale)), e);
                    u = O::sub(w0, O::mul(O::laneMin(w0, zero), negativeVelocityScale));
                }
            } else {
                u = O::add(v, e);
            }
            V vel = u;
            if constexpr (Limited) {
                const V k = O::select(curveBit1, O::mul(releaseLimit, O::sub(one, curveGain)),
                                      releaseLimit);
                ramp = O::laneMin(O::add(O::laneMax(O::laneMin(ramp, O::mul(O::div(O::sub(L, x), L),
                                                                            O::all(100.0f))),
                                                    zero),
                                         rampStep),
                                  one);
                const V lim = O::mul(O::mul(O::mul(O::mul(inverseReleaseScale, L), k),
                                            O::add(O::mul(boostGain, boost), one)),
                                     ramp);
                vel = O::higherOf(O::negate(lim), u);
                const V excess = O::laneMin(O::sub(u, vel), zero);
                boost = O::laneMin(
                    O::laneMax(O::sub(O::mul(oneMinusBoostSmoothing, boost),
                                      O::mul(O::mul(boostSmoothing, O::div(one, L)), excess)),
                               boost),
                    O::laneMax(O::mul(O::all(-0.01f), u), zero));
            }
            velocity = vel;
            const V sc = O::mul(permission, q);
            const V z = O::add(extra, vel);
            const V release = O::mul(sc, releaseStep);
            V step;
            if (cheapStep) {
                // The step's sum with one of its two products chosen by the
                // sign of z, the other being a zero: equal to the sum but
                // for the sign of a zero and the bits of a NaN, neither of
                // which the next level sees (see cheapStep). A release
                // term whose product with 0 is NaN makes the attack's
                // product NaN, as it makes the sum.
                const V attack = O::add(attackStep, O::mul(release, zero));
                step = O::mul(O::select(O::less(z, zero), O::mul(release, z), O::mul(z, attack)),
                              weight);
            } else {
                step = O::mul(O::add(O::mul(release, O::lowerOf(z, zero)),
                                     O::mul(O::higherOf(zero, z), attackStep)),
                              weight);
            }
            V next = O::higherOf(O::add(L, step), levelFloor);
            if constexpr (Gated) {
                if (anyIdleDrift) {
                    const V lim = O::mul(next, idleDriftStep);
                    V d = O::mul(O::mul(O::sub(idleLevel, next), O::sub(one, sc)), idleDriftRate);
                    d = O::laneMin(d, lim);
                    d = O::laneMax(d, O::negate(lim));
                    const V b = idleBlend;
                    const V rise = O::unless(
                        O::atLeast(q, O::all(0.99f)),
                        O::laneMin(O::add(O::mul(O::sub(one, q), idleBlendRise), b), one));
                    idleBlend = O::select(idleDriftOn, rise, idleBlend);
                    next = O::select(idleDriftOn, O::add(next, O::mul(d, b)), next);
                }
            }
            // curveAndOutput at the level at the start of the sample.
            const V position =
                O::higherOf(O::lowerOf(O::mul(O::div(one, L), curveIndexScale), positionMax), zero);
            const V whole = O::whole(position);
            if (O::any(O::differ(whole, heldWhole))) {
                alignas(32) int n[N];
                O::split(position, n);
                O::neighbours(detectorCurve, n, detectorAt, detectorNext);
                O::neighbours(staticCurve, n, staticAt, staticNext);
                heldWhole = whole;
                heldNext = O::add(whole, one);
            }
            const V f = O::sub(position, heldWhole);
            const V g = O::sub(heldNext, position);
            detectorGain = O::add(O::mul(detectorAt, g), O::mul(detectorNext, f));
            curveGain = O::add(O::mul(staticAt, g), O::mul(staticNext, f));
            level = next;
            if constexpr (Short) {
                heldGain = O::laneMax(O::laneMin(heldGain, curveGain), curveGain);
                return O::laneMin(heldGain, outputLimit);
            }
            const V c = O::mul(curveGain, outputLimit);
            heldGain = O::laneMax(O::laneMin(heldGain, O::mul(c, gainWindow)),
                                  O::mul(c, gainWindowInverse));
            return O::laneMin(O::mul(heldGain, gainWindow), outputLimit);
        };

        // The planes are read and written a block of positions at a time,
        // each block turned between positions and lanes with shuffles, where
        // reading and writing a position's lanes one by one took more
        // instructions than the sample's own arithmetic.
        // The release control of a slot without one is the plane of ones.
        bool unitControl = true;
        for (int j = 0; j < N; ++j) {
            unitControl = unitControl && control[j] == Compressor2::defaultReleaseControl();
        }
        constexpr int B = O::kBlock;
        int i = from;
        for (; i + B <= to; i += B) {
            V inputs[B], controls[B], weightsAt[B], out[B];
            O::columns(detector, i, inputs);
            if (unitControl) {
                std::fill_n(controls, B, one);
            } else {
                O::columns(control, i, controls);
            }
            O::columns(weights, i, weightsAt);
            for (int s = 0; s < B; ++s) {
                out[s] = sample(inputs[s], controls[s], weightsAt[s]);
            }
            O::storeColumns(out, gains, i);
        }
        for (; i < to; ++i) {
            alignas(32) float out[N];
            O::toLanes(sample(at(detector, i), at(control, i), at(weights, i)), out);
            for (int j = 0; j < N; ++j) {
                gains[j][i] = out[j];
            }
        }
        if constexpr (Short) {
            if (O::any(O::less(lowest, O::all(-std::numeric_limits<float>::max())))) {
                return false;
            }
        }

        alignas(32) float f[N];
        O::toLanes(level, f);
        for (int j = 0; j < N; ++j) {
            w[j].level = f[j];
        }
        keep(w, &BandChannelState::levelVelocity, velocity);
        keep(w, &BandChannelState::detectorGain, detectorGain);
        keep(w, &BandChannelState::heldGain, heldGain);
        keep(w, &BandChannelState::curveGain, curveGain);
        if constexpr (Limited) {
            keep(w, &BandChannelState::releaseBoost, boost);
            keep(w, &BandChannelState::releaseRamp, ramp);
        }
        if constexpr (Gated) {
            keep(w, &BandChannelState::gateLevel, gateLevel);
            keep(w, &BandChannelState::idleBlend, idleBlend);
        }
        return true;
    }
};

} // namespace COMPRESSOR2_LANES_NAMESPACE
