// The clipper engine's low-band pass: level factor from the presence band,
// bass clipping with a release hold and a spectral constraint, the low-band
// split and the band's per-sample limit.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/Clip1ChLowBandLoops.h"
#include "dsp/LaneLoops.h"

namespace {

float sqrtOrZero(float v) {
    return v > 0.0f ? std::sqrt(v) : 0.0f;
}

} // namespace

int Clip1Ch::releaseIndex(const ReleaseHold& hold, int i, int holdLength) const {
    int p = (hold.position - fftSize - holdLength + i) % kReleaseRing;
    if (p < 0)
        p += kReleaseRing;
    return p;
}

void Clip1Ch::buildReleaseHold(ReleaseHold& hold, const float* u) {
    const int n = fftSize;
    const int ovl = std::clamp(descriptor->overlap, 0, n);
    const int ng = n / 8, og = ovl / 8;
    const float* oA = overlapWindowA;
    const float* oB = overlapWindowB;
    const float* w = thresholdWindow;
    // Group peaks at each group's middle sample, with the previous frame's tail carried in.
    if (descriptor->wideOverlap) {
        const int carried = std::max(ng - og, og);
        for (int j = 0; j < ng; ++j) {
            float v = u[8 * j + 4] * oA[8 * j + 4];
            if (j < carried && j + ng - og < ng)
                v += hold.carry[j + ng - og];
            hold.carry[j] = v;
            hold.peak[j] = v * oB[8 * j + 4];
        }
    } else {
        if (ovl >= 8) {
            for (int j = 0; j < og; ++j) {
                const int t = n - ovl + 8 * j + 4;
                hold.peak[j] = w[t] * hold.peak[ng - og + j] * oA[t] + u[8 * j + 4] * oA[8 * j + 4];
            }
        }
        for (int j = og; j < ng; ++j)
            hold.peak[j] = u[8 * j + 4] * weightWindow[8 * j + 4];
    }
    // The ring steps back over the rerun part, then the cascade of four peak
    // decays writes one envelope value per sample.
    int pos = hold.position - descriptor->normOverlap;
    pos %= kReleaseRing;
    if (pos < 0)
        pos += kReleaseRing;
    const double rho = std::pow(std::pow(2.0, -2.0 * releaseDecayRate), 1.0 / sampleRate);
    const float d[4] = {static_cast<float>(std::pow(rho, 16.0)),
                        static_cast<float>(std::pow(rho, 8.0)),
                        static_cast<float>(std::pow(rho, 4.0)), static_cast<float>(rho * rho)};
    float s[4];
    for (int l = 0; l < 4; ++l) {
        const float v = hold.cascade[l];
        s[l] = (v > -4e27f && v < 4e27f) ? v : 0.0f;
    }
    float saved[4] = {s[0], s[1], s[2], s[3]};
    int slot = pos;
    (vectorPaths() ? base::releaseCascadeLanes<Lanes4>
                   : base::releaseCascadeLanes<Lanes1>)(ng, og, hold.peak, d, s, saved, hold.ring,
                                                        kReleaseRing, slot);
    std::copy(saved, saved + 4, hold.cascade);
    hold.position = (pos + n) % kReleaseRing;
}

void Clip1Ch::clipLowBand(const float* x, float lowEdgeHz) {
    fittedBandSpectrum = nullptr;
    if (!canRun()) {
        ++refusedRuns;
        return;
    }
    const int n = fftSize, half = halfSize, order = fftOrder;
    const float fs = sampleRate;
    const float* w = thresholdWindow;
    const float* ww = weightWindow;
    float* y = bassWork;
    float* lp = lowPassWork;
    float* p = bandSignal;
    float* lim = limitCurve;
    const int segLength = std::min(n, 512);
    const int nseg = std::max(n / segLength, 1);
    float* a = segmentLevel;
    float* b = segmentEnergy;
    const float drive = std::max(driveLevel, 0.0001f);

    // 1. Presence statistics.
    const float r = highsDriveLevel / drive;
    // The presence bands are read once, unscaled, with the inverse's scale.
    auto segmentSums = [&](const float* sig, float scale, bool maxInto, float& energy) {
        float total = 0.0f;
        for (int k = 0; k < nseg; ++k) {
            // Four partial sums per segment.
            float pa[4] = {}, pb[4] = {};
            clipper::chosen::laneSquareSums(sig, ww, k * segLength, (k + 1) * segLength, pa, pb,
                                            scale);
            const float sa = (pa[0] + pa[1]) + (pa[2] + pa[3]);
            const float sb = (pb[0] + pb[1]) + (pb[2] + pb[3]);
            total += sb;
            if (maxInto) {
                a[k] = std::max(a[k], sa);
                b[k] = std::max(b[k], sb);
            } else {
                a[k] = sa;
                b[k] = sb;
            }
        }
        energy = total;
    };
    float e = 0.0f;
    if (highsDriveLevel >= driveLevel) {
        const int b400 = bandBin(400.0f), b600 = bandBin(600.0f);
        const int b5000 = bandBin(5000.0f), b6000 = bandBin(6000.0f);
        for (int k = 0; k <= half; ++k) {
            float g;
            if (k < b400) {
                g = 0.0f;
            } else if (k < b600) {
                g = static_cast<float>(k - b400) / static_cast<float>(b600 - b400 + 1);
            } else if (k < b5000) {
                g = 1.0f;
            } else if (k < b6000) {
                g = 1.0f - static_cast<float>(k - b5000) * (1.0f - r) /
                               static_cast<float>(b6000 - b5000 + 1);
            } else {
                g = r;
            }
            y[2 * k] = x[2 * k] * g;
            y[2 * k + 1] = x[2 * k + 1] * g;
        }
        float scale;
        const float* unscaled = inverseUnscaled(y, order, scale);
        segmentSums(unscaled, scale, false, e);
    } else {
        float scale;
        const float* unscaled = bandFilterUnscaled(x, y, 400.0f, 600.0f, 5000.0f, 6000.0f, scale);
        segmentSums(unscaled, scale, false, e);
        unscaled = bandFilterUnscaled(x, lp, 400.0f, 600.0f, -1.0f, -1.0f, scale);
        float e2 = 0.0f;
        segmentSums(unscaled, scale, true, e2);
        e = std::max(e, r * r * e2);
    }
    const float wSum = thresholdWindowTotal();
    if (n > 2 * segLength) {
        a[0] = a[1];
        a[nseg - 1] = a[nseg - 2];
    }

    // 2. Level factor.
    const float rms = wSum > 0.0f ? sqrtOrZero(e / wSum) : 0.0f;
    const float lf = std::min(std::max(1.0f - drive * rms / 32768.0f, levelFloor), levelCeiling);
    const float G = std::max(lf, 0.00001f);

    // 3. Segment levels, a value in [0, 1] per segment.
    float bMax = 1.0f;
    for (int k = 0; k < nseg; ++k)
        bMax = std::max(bMax, b[k]);
    if (levelCeiling > G) {
        for (int k = 0; k < nseg; ++k) {
            float v =
                1.0f - segmentDepth * drive * rms / 32768.0f * sqrtOrZero(a[k]) / std::sqrt(bMax);
            v = std::min(std::max(v, levelFloor), levelCeiling);
            a[k] = (std::max(v, G) - G) / (levelCeiling - G);
        }
    } else {
        std::fill(a, a + nseg, 0.0f);
    }

    // 4. The low-passed frame up to 800 Hz.
    bandFilterToTime(x, lp, 0.0f, 0.0f, lowEdgeHz + 500.0f, 800.0f);

    // 5. Bass crest.
    float g1 = G, g2 = levelCeiling;
    if (bassCrestAnalysis) {
        float scale, zMax, zMin;
        const float* unscaled = bandFilterUnscaled(x, y, 0.0f, 0.0f, 150.0f, 200.0f, scale);
        clipper::chosen::crestExtremes(unscaled, w, n, zMax, zMin, scale);
        const float lo = std::min(zMax, -zMin), hi = std::max(zMax, -zMin);
        const float ca = std::max(crestLow, lo);
        const float cb = std::min(std::max(crestHigh, hi), 1.05f * std::min(crestHigh, hi));
        crestLow = lo;
        crestHigh = hi;
        const float ratio = ca / cb + 0.025f;
        const float t = std::min(rms / 4096.0f, 1.0f);
        const float f = std::max(std::min(1.025f - t + t * std::min(ratio, 1.0f), 1.0f), 0.5f);
        const float low = std::min(levelFloor, levelCeiling);
        g1 = std::max(f * G, low);
        g2 = std::max(f * levelCeiling, low);
    }

    // 6. Bass clipping.
    const int holdLength = std::min(static_cast<int>(releaseSeconds * fs), kReleaseRing - 1);
    const float T = G * bassThresholdScale;
    // Where the bass clip ends on a limited spectrum, step 7 takes it in
    // place of a forward of the samples its inverse makes.
    bool lowMidKnown = false;
    if (!skipBassClip && 1.0f / T > 1.0f) {
        // lp's spectrum is step 4's filter of x, made again without the
        // forward of the samples step 4 turned it into.
        // The bins over the crossover's end are 0: the filter leaves them so.
        const int bLo = bandBin(bassSplitStartHz), bHi = bandBin(bassSplitEndHz);
        bandFilterSpectrum(x, y, 0.0f, 0.0f, lowEdgeHz + 500.0f, 800.0f, bHi + 1);
        y[1] = y[n + 1] = 0.0f;
        const float invT = 1.0f / T;
        auto rampFactor = [&](int k) {
            const float t = static_cast<float>(k - bLo) / static_cast<float>(bHi - bLo + 1);
            return (1.0f / ((1.0f - t) * T + t) - 1.0f) / (invT - 1.0f);
        };
        for (int k = bLo; k <= bHi; ++k) {
            const float f = rampFactor(k);
            y[2 * k] *= f;
            y[2 * k + 1] *= f;
        }
        float g = bLo + 1 > bHi ? 1.0f : rampFactor(bLo + 1);
        float aDepth = 0.0f, bDepth = 0.4f;
        if (descriptor->length > 0)
            aDepth = std::max(
                static_cast<float>(descriptor->hop) / static_cast<float>(descriptor->length) - 0.2f,
                0.0f);
        if (order <= 11) {
            aDepth *= std::pow(0.75f, static_cast<float>(12 - order));
            bDepth = 0.4f * std::pow(0.5f, static_cast<float>(12 - order));
        }
        const float m = std::max(aDepth, bDepth);
        for (int k = bLo; k >= 0; --k) {
            g = g * m + (1.0f - m);
            y[2 * k] *= g;
            y[2 * k + 1] *= g;
        }
        std::copy(y, y + n + 2, lowSpectrumCopy);
        {
            float scale;
            const float* unscaled = inverseUnscaled(y, order, scale);
            clipper::scaleAndSplit(unscaled, scale, y, lp, n);
        }

        float* d = trebleWork;
        float* u = mixWork;
        const float top = 32768.0f * T;
        for (int pass = 0; pass < bassClipPasses; ++pass) {
            // d takes the clipped copy, then what the clip removes (d − y),
            // in the sweep that uses it.
            clipper::chosen::clampToEnvelopeCopy(n, y, w, d, top, clipUpperFactor, clipLowerFactor);
            if (holdLength > 1) {
                if (pass == 0) {
                    acrossWidths(n, wide::removedAndSizeLanes<Lanes8>,
                                 base::removedAndSizeLanes<Lanes4>,
                                 base::removedAndSizeLanes<Lanes1>, d, y, u);
                    buildReleaseHold(releaseA, u);
                }
                // The ring is read from one position on, wrapping at most once.
                const int at = releaseIndex(releaseA, 0, holdLength);
                const int first = std::min(n, kReleaseRing - at);
                // ring + i is the envelope at sample i on either side of the wrap.
                auto apply = [&](int from, int to, const float* ring) {
                    if (pass == 0)
                        acrossWidthsFrom(from, to, wide::heldReleaseLanes<Lanes8, false>,
                                         base::heldReleaseLanes<Lanes4, false>,
                                         base::heldReleaseLanes<Lanes1, false>, d, y, w, ring);
                    else
                        acrossWidthsFrom(from, to, wide::heldReleaseLanes<Lanes8, true>,
                                         base::heldReleaseLanes<Lanes4, true>,
                                         base::heldReleaseLanes<Lanes1, true>, d, y, w, ring);
                };
                apply(0, first, releaseA.ring + at);
                apply(first, n, releaseA.ring + at - kReleaseRing);
            } else {
                for (int i = 0; i < n; ++i) {
                    d[i] -= y[i];
                    y[i] += d[i];
                }
            }
            if (pass + 1 < bassClipPasses) {
                forward(y, order);
                clipper::chosen::limitSpectrumToReference(n, y, lowSpectrumCopy, 1.0f);
                const float* sN = lowSpectrumCopy + n;
                const float magS = std::hypot(sN[0], sN[1]), magY = std::hypot(y[n], y[n + 1]);
                y[n] *= std::min((magS + 1e-8f) / (magY + 1e-8f), 1.0f);
                inverse(y, order);
            }
        }
        float* in = forwardInput(lp, order);
        acrossWidths(n, wide::sumLanes<Lanes8>, base::sumLanes<Lanes4>, base::sumLanes<Lanes1>, lp,
                     y, in);
        forwardStaged(in, lp, order);
        const float dc = lp[0];
        clipper::chosen::limitSpectrumToCurve(n, lp, spectralCeiling, 1.0f);
        if (keepDc)
            lp[0] = dc;
        clipper::copyAsForward(lp, p, n);
        lowMidKnown = true;
        inverse(lp, order);
    }

    // 7. Low-mid split: P is the band up to the bass crossover's end plus a ramp.
    if (!lowMidKnown)
        forward(lp, p, order);
    const float fhi = bassSplitEndHz;
    bandDegenerate =
        bandFilterInPlace(p, 0.0f, 0.0f, fhi, std::min(100.0f + fhi, order < 12 ? 500.0f : 450.0f));
    // The band's energy is summed as its samples are scaled and split off.
    float bandEnergy;
    // The band's spectrum goes on to the limit fitting of step 8, which
    // would otherwise transform the samples made of it.
    const bool bandKnown = clipMode <= 2;
    if (bandKnown) {
        clipper::copyAsForward(p, lowSpectrumCopy, n);
    }
    {
        float scale;
        const float* unscaled = inverseUnscaled(p, order, scale);
        bandEnergy = clipper::scaleAndSplitSquares(unscaled, scale, p, lp, n);
    }

    // 8. The band's limit curve in full-scale units. The segments' sweep
    // also moves the band on into y and takes its excess over the limit for
    // release hold B (step 9).
    float* excess = holdLength >= 2 ? mixWork : nullptr;
    bool segmentsSwept = false;
    const float upper = std::max(0.5f * levelCeiling + 0.5f, levelCeiling);
    if (clipMode > 2) {
        const float v = std::min(upper, 0.5f * (g1 + g2));
        for (int i = 0; i < n; ++i)
            lim[i] = w[i] * v;
    } else {
        const float ep = 1.0f + bandEnergy;
        float* q1 = limitCurveA;
        float* q2 = limitCurveB;
        // The band goes on unchanged into y (step 8's end): the fitting's
        // spectrum of it is y's, as an out-of-place forward of y gives it.
        const float* bandSpectrum = fitLimitCurvePair(p, y, q1, g2, q2, g1, ep, bandKnown);
        if (platform::fftForwardInPlaceCopies(platform::fftSpec(order)))
            fittedBandSpectrum = bandSpectrum;
        constexpr float kInv = 1.0f / 32768.0f;
        if (n <= 2 * segLength) {
            for (int i = 0; i < n; ++i)
                lim[i] = std::min(std::max(w[i] * g1, q2[i] * kInv), w[i] * upper);
        } else {
            // The first fitting is held to 32,768·g2·w where the segments
            // read it (the limit of the short frames reads the second only).
            const float top = 32768.0f * g2;
            // The segment length is a power of two (512, or N below it), so
            // multiplying by its reciprocal is the division, bit for bit.
            const float segStep = 1.0f / static_cast<float>(segLength);
            for (int s = 0; s < nseg; ++s) {
                const int i0 = s * segLength;
                float start = 0.0f, end = 0.0f;
                if (s >= 1) {
                    start = std::min(a[s], a[s - 1]);
                    if (s >= 2)
                        start = std::min(start, a[s - 2]);
                }
                if (i0 < n - segLength) {
                    end = std::min(a[s], a[s + 1]);
                    if (i0 < n - 2 * segLength)
                        end = std::min(end, a[s + 2]);
                }
                // The first segment holds its end level, the last its start
                // level, the others ramp from one to the other.
                const int to = i0 + segLength;
                if (s == 0 || s == nseg - 1)
                    acrossWidthsFrom(i0, to, wide::segmentLimitLanes<Lanes8, false>,
                                     base::segmentLimitLanes<Lanes4, false>,
                                     base::segmentLimitLanes<Lanes1, false>, i0, q1, q2, w, lim,
                                     top, g1, upper, s == 0 ? end : start, 0.0f, segStep, p, y,
                                     excess);
                else
                    acrossWidthsFrom(i0, to, wide::segmentLimitLanes<Lanes8, true>,
                                     base::segmentLimitLanes<Lanes4, true>,
                                     base::segmentLimitLanes<Lanes1, true>, i0, q1, q2, w, lim,
                                     top, g1, upper, start, end - start, segStep, p, y, excess);
            }
            segmentsSwept = true;
        }
    }
    if (!segmentsSwept)
        std::copy_n(p, n, y);

    // 9. Release hold B and the limit raise at rising levels.
    float maxRaise = 0.0f;
    if (holdLength >= 2) {
        float* u = mixWork;
        if (!segmentsSwept)
            for (int i = 0; i < n; ++i)
                u[i] = std::max(std::fabs(y[i]) - 32768.0f * lim[i], 0.0f);
        buildReleaseHold(releaseB, u);
        const int idx = levelRingIndex;
        levelRing[idx] = sqrtOrZero(bandEnergy);
        const int m = std::max(std::min(4096 / n, 15), 1);
        float recent = 1.0f, older = 1.0f;
        for (int k = 0; k < m; ++k) {
            recent += levelRing[(idx - k + 64) & 31];
            older += levelRing[(idx - m - 1 - k + 64) & 31];
        }
        levelRingIndex = (idx + 1) & 31;
        if (recent > 1.125f * older) {
            int at = releaseIndex(releaseB, 0, holdLength);
            for (int i = 0; i < n; ++i, at = at + 1 == kReleaseRing ? 0 : at + 1) {
                const float ex = u[i];
                const float held = releaseB.ring[at] * w[i];
                if (ex > held) {
                    const float dd = (ex - held) / 32768.0f;
                    const float room = limitBoostCeiling * w[i] - lim[i];
                    const float raise = room < 0.0f ? 0.0f : std::min(dd, room);
                    const float inc =
                        std::min(raise + limitRecovery * (lim[i] - w[i] * levelCeiling), raise);
                    lim[i] += inc;
                    maxRaise = std::max(maxRaise, std::min(ww[i], 4.0f) * inc);
                }
            }
        }
    }

    // 10. Outputs.
    lastBassLevel = g1;
    lastLimitLevel = g1 + maxRaise;
    ++passCounter;
}
