// The stereo image's loop over the bins above the bass ramp, written once
// against the lane types of platform/Lanes.h (see dsp/LaneWidths.h): every
// width gives each bin the floats plainBins() gives (std::min(a, b) is
// laneMin(a, b), std::max likewise).
//
// No include guard: built at every width through dsp/LaneLoops.h.

/// Bins k0 + [i, to), all above the bass ramp (every bin takes the same
/// branches, so a vector of bins goes at a time); the sums are added bin
/// after bin.
template <class L>
LANES_LOOPS_TARGET int imageBins(int i, int to, const BinStep* step, float* left, float* right,
                                 int k0, BinSums* sums) {
    using V = typename L::V;
    const BinStep& c = *step;
    const V zero = L::zero(), half = L::all(0.5f), one = L::all(1.0f), two = L::all(2.0f);
    const V guard = L::all(kGuard);
    const V minusRe = L::all(c.turns.minus.re), minusIm = L::all(c.turns.minus.im);
    const V plusRe = L::all(c.turns.plus.re), plusIm = L::all(c.turns.plus.im);
    const V a = L::all(c.a), kappa = L::all(c.kappa);
    const V sigma = L::all(c.sigma), sigmaUp = L::all(1.0f + c.sigma);
    const V cosT = L::all(c.cosT), sinT = L::all(c.sinT);
    auto mag = [&](V re, V im) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        // The guard under the root keeps silent bins from putting a zero into the divisions that
        // use this magnitude. plainMag omits it where the actual level is wanted.
        return L::sqrt(L::add(L::add(L::mul(re, re), L::mul(im, im)), guard));
    };
    // Captures, as a lambda without captures gets a function-pointer invoker
    // that does not carry the loop's target.
    auto plainMag = [&](V re, V im) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        return L::sqrt(L::add(L::mul(re, re), L::mul(im, im)));
    };
    auto scale = [](V f, V& re, V& im) __attribute__((always_inline)) LANES_LOOPS_TARGET {
        re = L::mul(f, re);
        im = L::mul(f, im);
    };
    // One row per running sum, with a value for each bin of the vector, so that the bins can be
    // added singly at the end.
    alignas(32) float terms[7][L::kLanes];
    // Takes whole vectors only and leaves a shorter remainder untouched.
    for (; i + L::kLanes <= to; i += L::kLanes) {
        const int k = k0 + i;
        V lRe, lIm, rRe, rIm;
        L::deinterleave(left + 2 * k, lRe, lIm);
        L::deinterleave(right + 2 * k, rRe, rIm);
        const V mRe = L::mul(half, L::add(lRe, rRe));
        const V mIm = L::mul(half, L::add(lIm, rIm));
        // Each channel is multiplied by its own complex factor before the two are added. Factors
        // of 1 and −1 would give the plain side (L − R) / 2.
        const V sRe = L::mul(half, L::add(L::sub(L::mul(minusRe, lRe), L::mul(minusIm, lIm)),
                                          L::sub(L::mul(plusRe, rRe), L::mul(plusIm, rIm))));
        const V sIm = L::mul(half, L::add(L::add(L::mul(minusRe, lIm), L::mul(minusIm, lRe)),
                                          L::add(L::mul(plusRe, rIm), L::mul(plusIm, rRe))));
        V magL = mag(lRe, lIm);
        V magR = mag(rRe, rIm);
        const V level = L::mul(half, L::add(magL, magR));
        const V magM = mag(mRe, mIm);
        // Measures phase disagreement weighted by level, leaving the guard aside: equal channels
        // of magnitude 1 give 0, opposite ones cancel in the mid and give 1.
        L::toLanes(L::mul(level, L::sub(one, L::div(magM, L::add(level, guard)))), terms[0]);
        L::toLanes(level, terms[1]);
        if (c.imageActive) {
            const V magS = mag(sRe, sIm);
            // Stays 0 until the side outweighs the mid, then grows to 1: magnitudes of 3 and 1
            // give a share of 0.75 and x = 0.5. The common direction p moves from mid to side
            // accordingly.
            const V x =
                L::mul(two, L::laneMax(zero, L::sub(L::div(magS, L::add(magS, magM)), half)));
            const V rest = L::sub(one, x);
            const V pRe = L::add(L::mul(rest, mRe), L::mul(x, sRe));
            const V pIm = L::add(L::mul(rest, mIm), L::mul(x, sIm));
            V q = zero;
            if (c.limitPhase) {
                // The per-bin tables are indexed by the absolute bin k, not by the loop's i.
                const V g = L::load(c.phaseAmount + k);
                const V r = L::div(magM, L::add(level, guard));
                const V u = L::sub(one, L::mul(r, r));
                const V mp = L::load(c.maxPhase + k);
                // The division runs in every lane, and select discards it where u does not exceed
                // mp. With u = 0.64 and mp = 0.32, h is 0.5.
                const V h = L::select(L::greater(u, mp), L::div(mp, u), one);
                const V v = L::laneMax(zero, L::mul(L::sub(a, r), kappa));
                q = L::mul(L::mul(g, L::sub(one, L::mul(v, v))), h);
            }
            const V inverse = L::div(one, mag(pRe, pIm));
            const V uRe = L::mul(inverse, pRe);
            const V uIm = L::mul(inverse, pIm);
            const V keep = L::sub(one, q);
            const V toL = L::mul(keep, magL);
            const V toR = L::mul(keep, magR);
            // q is the share of each channel's own phase that is kept: at 0 both channels take the
            // direction of p, at 1 they stay as they were.
            const V l2Re = L::add(L::mul(toL, uRe), L::mul(q, lRe));
            const V l2Im = L::add(L::mul(toL, uIm), L::mul(q, lIm));
            const V r2Re = L::add(L::mul(toR, uRe), L::mul(q, rRe));
            const V r2Im = L::add(L::mul(toR, uIm), L::mul(q, rIm));
            // Mixing two directions shortens the vector, so each channel is scaled back to its
            // former magnitude. Equal parts at right angles shrink to 0.71 and are raised by 1.41.
            const V fL = L::div(magL, mag(l2Re, l2Im));
            const V fR = L::div(magR, mag(r2Re, r2Im));
            lRe = L::mul(fL, l2Re);
            lIm = L::mul(fL, l2Im);
            rRe = L::mul(fR, r2Re);
            rIm = L::mul(fR, r2Im);
        }
        // Measured again after the image step, so the incoming width sums include its effect.
        magL = plainMag(lRe, lIm);
        magR = plainMag(rRe, rIm);
        L::toLanes(L::abs(L::sub(magL, magR)), terms[2]);
        L::toLanes(L::add(magL, magR), terms[3]);
        if (c.widthActive) {
            V w, wInverse;
            L::deinterleave(c.width + 2 * k, w, wInverse);
            const V sum = L::add(magL, magR);
            // Normalised level difference, from 0 for equal channels to 1 for a single one. The
            // select replaces the 0 / 0 of a silent bin with 0.
            const V d =
                L::select(L::greater(sum, zero), L::div(L::abs(L::sub(magL, magR)), sum), zero);
            V sh = L::laneMin(L::mul(w, d), one);
            // Bends the widening so that it does not saturate early: for a table pair of 2 and
            // 0.5, d = 0.2 gives 0.48 instead of 0.4, and d = 0.5 gives 0.75 instead of 1.
            const V wider = L::mul(sh, L::add(L::sub(two, sh), L::mul(L::sub(d, one), wInverse)));
            sh = L::select(L::greater(w, one), wider, sh);
            const V mu = L::mul(half, sum);
            const V leftLouder = L::atLeast(magL, magR);
            const V up = L::add(one, sh);
            const V down = L::sub(one, sh);
            // The louder channel gets (1 + sh) and the quieter (1 − sh) times the mean, which
            // keeps their sum: magnitudes 3 and 1 with sh = 0.25 become 2.5 and 1.5. On a tie sh
            // is 0, so the order does not matter.
            const V fL =
                L::div(L::mul(L::select(leftLouder, up, down), mu), L::add(magL, guard));
            const V fR =
                L::div(L::mul(L::select(leftLouder, down, up), mu), L::add(magR, guard));
            scale(fL, lRe, lIm);
            scale(fR, rRe, rIm);
        }
        if (c.levelMatch) {
            // magL and magR still date from before the width step. Both channels are brought to
            // the larger of them, so 3 and 1 both end at 3.
            const V m = L::laneMax(magL, magR);
            const V fL = L::div(m, L::add(plainMag(lRe, lIm), guard));
            const V fR = L::div(m, L::add(plainMag(rRe, rIm), guard));
            scale(fL, lRe, lIm);
            scale(fR, rRe, rIm);
        }
        magL = plainMag(lRe, lIm);
        magR = plainMag(rRe, rIm);
        L::toLanes(L::abs(L::sub(magL, magR)), terms[4]);
        if (c.rotationActive) {
            // Only the right channel is turned, which changes its phase against the left. The
            // temporary is needed because the next line still reads the old rRe.
            const V re = L::add(L::mul(rRe, cosT), L::mul(rIm, sinT));
            rIm = L::sub(L::mul(rIm, cosT), L::mul(rRe, sinT));
            rRe = re;
        }
        // The output sums are taken before the stereo-only step, so they do not reflect what it
        // removes.
        const V levelOut = L::mul(half, L::add(magL, magR));
        const V magOut = mag(L::mul(half, L::add(lRe, rRe)), L::mul(half, L::add(lIm, rIm)));
        L::toLanes(L::mul(levelOut, L::sub(one, L::div(magOut, L::add(levelOut, guard)))),
                   terms[5]);
        L::toLanes(levelOut, terms[6]);
        if (c.stereoOnlyActive) {
            // The smaller magnitude counts as common to both channels. With magnitudes 3 and 1, a
            // sigma of 1 leaves 2 and 0, while −1 brings both to 1.
            const V common = L::laneMin(magL, magR);
            V fL, fR;
            if (c.sigma > 0.0f) {
                fL = L::div(L::sub(magL, L::mul(sigma, common)), L::add(magL, guard));
                fR = L::div(L::sub(magR, L::mul(sigma, common)), L::add(magR, guard));
            } else {
                fL = L::div(L::add(L::mul(L::sub(magL, common), sigmaUp), common),
                            L::add(magL, guard));
                fR = L::div(L::add(L::mul(L::sub(magR, common), sigmaUp), common),
                            L::add(magR, guard));
            }
            scale(fL, lRe, lIm);
            scale(fR, rRe, rIm);
        }
        L::interleave(left + 2 * k, lRe, lIm);
        L::interleave(right + 2 * k, rRe, rIm);
        // Float addition depends on its order, so adding bin by bin gives the same totals at every
        // vector width.
        for (int j = 0; j < L::kLanes; ++j) {
            sums->phaseIn += terms[0][j];
            sums->level += terms[1][j];
            sums->widthIn += terms[2][j];
            sums->width += terms[3][j];
            sums->widthOut += terms[4][j];
            sums->phaseOut += terms[5][j];
            sums->levelOut += terms[6][j];
        }
    }
    // The first bin not processed, from which the caller can continue.
    return i;
}
