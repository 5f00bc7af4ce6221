/*
 * Adds a delayed, gain-controlled copy of the side signal to the left channel and subtracts it
 * from the right. Each frame is turned into band-limited mid and side, a per-sample detector
 * derives a gain from them, and the scaled side goes into a ring buffer from which the delayed
 * copy is read. Successive frames overlap, so the detector state, the overlap stores and the write
 * position carry over from call to call and frames have to arrive in sequence. Detector results
 * past the hop are provisional, because the next frame covers those samples again.
 */
#include "dsp/StereoDelay.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
// The ring length is a power of two, so masking wraps an index in either direction: −1 becomes
// 16,383.
constexpr int kRingMask = StereoDelay::kRingLength - 1;

StereoDelay::Detector startState() {
    StereoDelay::Detector d;
    d.m1 = d.m2 = d.m3 = 1.0f;
    for (float& y : d.y) {
        y = 1.0f;
    }
    d.attenuation = d.wideFactor = 1.0f;
    // The gate in process() is this value minus 1, limited to 0 … 1, so 2 starts it fully open.
    d.narrowFactor = 2.0f;
    d.speedup = 0.0f;
    d.contrast = 1.0f;
    d.previousY0 = d.previousY1 = 1.0f;
    d.contrastMidTrack = d.contrastSideTrack = 1.0f;
    d.volume = 1.0f;
    return d;
}

/// A state value that has run away (or is not a number) starts again at 1.
inline void sane(float& v) {
    // Written as a negated range test because comparisons with NaN are false, which sends NaN into
    // the reset as well.
    if (!(v > -4e20f && v < 4e20f)) {
        v = 1.0f;
    }
}

} // namespace

StereoDelay::StereoDelay(const StereoDelaySettings* settings) : settings_(settings) {
    setFftGeometry(13);
    // The stores and the ring are cleared here because reset() leaves them as they are.
    std::memset(sideStore_, 0, sizeof sideStore_);
    std::memset(delayLine_, 0, sizeof delayLine_);
    std::memset(detectorStore_, 0, sizeof detectorStore_);
    std::memset(t1_, 0, sizeof t1_);
    std::memset(t2_, 0, sizeof t2_);
    std::memset(t3_, 0, sizeof t3_);
    StereoDelay::reset();
}

void StereoDelay::reset() {
    Audio::reset();
    snapshot = startState();
    actionGain = inputWidth = addedWidth = 1.0f;
    display.inputValue.set(1.0f);
    display.outputValue.set(1.0f);
    display.gain.set(1.0f);
}

int StereoDelay::delaySamples(float rate, float ms) {
    // The sign of ms is dropped here; process() uses it only to decide on the phase flip. At
    // 48,000 Hz, 10 ms gives 480 samples.
    const double d = std::floor(static_cast<double>(rate) * std::fabs(ms) * 0.001);
    return static_cast<int>(std::clamp(d, 0.0, static_cast<double>(kMaxDelay)));
}

int StereoDelay::lookaheadSamples(float rate, float ms) {
    const int l = std::max(static_cast<int>(ms * 0.001f * rate + 0.5f), 0);
    // At 44,100 Hz, 1 ms is 44.1 samples, rounded to 44 and then raised to 48. Negative times have
    // already become 0.
    return (l + 7) & ~7;
}

void StereoDelay::bandEdges(const StereoDelaySettings& s, int n, float rate, int edges[4]) {
    const float f[4] = {s.highpassStart, s.highpassEnd, s.lowpassStart, s.lowpassEnd};
    for (int i = 0; i < 4; ++i) {
        // With 4,096 points at 48,000 Hz, 200 Hz falls at 17.07 and becomes bin 17.
        const int b = static_cast<int>(f[i] * static_cast<float>(n) / rate + 0.5f);
        edges[i] = std::clamp(b, 0, n / 2);
    }
    // With both edges at 0, the first two loops of bandLimit() do not run, so short frames get no
    // high-pass.
    if (n < 512) {
        edges[0] = edges[1] = 0;
    }
}

void StereoDelay::bandLimit(float* x, const void* specPtr, int n, const int e[4]) const {
    const auto* spec = static_cast<const platform::FftSpec*>(specPtr);
    // The spectrum is n / 2 + 1 complex bins stored as pairs, so x needs room for n + 2 floats,
    // two more than its samples.
    platform::fftForwardInPlace(spec, x, fftWork);
    const float endLevel = settings_->lowpassEndLevel;
    auto scale = [x](int k, float g) {
        x[2 * k] *= g;
        x[2 * k + 1] *= g;
    };
    for (int k = 0; k < e[0]; ++k) {
        scale(k, 0.0f);
    }
    for (int k = e[0]; k < e[1]; ++k) {
        // The ramp reaches neither 0 nor 1: for edges 3 and 17, bin 3 gets 1/15, bin 16 gets
        // 14/15, and bin 17 is left alone.
        scale(k, static_cast<float>(k - e[0] + 1) / static_cast<float>(e[1] - e[0] + 1));
    }
    for (int k = e[2]; k < e[3]; ++k) {
        const float j = static_cast<float>(k - e[2] + 1);
        // Falls linearly from just under 1 to just above endLevel, which the next loop applies
        // from e[3] up to and including bin n / 2.
        scale(k, 1.0f - j * (1.0f - endLevel) / static_cast<float>(e[3] - e[2] + 1));
    }
    for (int k = e[3]; k <= n / 2; ++k) {
        scale(k, endLevel);
    }
    platform::fftInverseInPlace(spec, x, fftWork);
}

void StereoDelay::buildTables() {
    const StereoDelaySettings& s = *settings_;
    const float key[3] = {1.0f + s.attenuationRelease, s.attenuationAttack, s.switchOffSpeed};
    // The powers are recomputed only when one of the three rates changes. builtFrom_ starts at −1,
    // which non-negative rates do not match, so the first call fills the tables.
    if (key[0] == builtFrom_[0] && key[1] == builtFrom_[1] && key[2] == builtFrom_[2]) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        builtFrom_[i] = key[i];
    }
    // Entry i stands for a time step of i / 10 samples.
    for (int i = 0; i <= 200; ++i) {
        const double e = 0.1 * i;
        t1_[i] = static_cast<float>(std::pow(static_cast<double>(key[0]), e));
        // A one-pole coefficient stretched over e samples: with an attack of 0.01, entry 10 (one
        // sample) is 0.01 and entry 200 (twenty samples) is about 0.18.
        t2_[i] = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(key[1]), e));
        t3_[i] = static_cast<float>(1.0 - std::pow(1.0 - static_cast<double>(key[2]), e));
    }
}

void StereoDelay::process(const FftBuffers& fft, const OverlapFrame& frame, float* planar) {
    bindFftBuffers(fft);
    const OverlapWindows* win = frame.windows;
    // These limits make the hop at least 1 and the frame at most 4,096 points.
    if (!settings_ || !planar || !win || frame.order < 1 || frame.order > 12 ||
        frame.length != (1 << frame.order) || frame.overlap < 0 || frame.overlap >= frame.length) {
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    float* a = claim_ss(frame.pool);
    float* g = claim_ss(frame.pool);
    // Either claim may have succeeded alone, so each buffer is released on its own condition. The
    // detector, the stores and the write position have not moved yet.
    if (!a || !g || !spec || !fftWork) {
        if (g) {
            release_ss(frame.pool, g);
        }
        if (a) {
            release_ss(frame.pool, a);
        }
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    setFrameGeometry(frame);
    const StereoDelaySettings& s = *settings_;
    const float rate = frame.sampleRate;
    const int n = frame.length;
    const int ov = frame.overlap;
    const int hop = n - ov;
    const int d = delaySamples(rate, s.delayMs);

    // Mid and side, band-limited alike.
    float* mid = a;
    float* side = a + kPlane;
    float* left = planar;
    float* right = planar + kPlane;
    // Delays of 10 and −10 ms are equally long, but only the positive one can swap the sign of the
    // side.
    const bool flip = s.flipPhase && s.delayMs > 0.0f;
    for (int k = 0; k < n; ++k) {
        mid[k] = left[k] + right[k];
        side[k] = flip ? right[k] - left[k] : left[k] - right[k];
    }
    int edges[4];
    bandEdges(s, n, rate, edges);
    bandLimit(mid, spec, n, edges);
    bandLimit(side, spec, n, edges);
    buildTables();

    // The detector, from the state before this frame's hop.
    Detector st = snapshot;
    // Checked once per frame, so a bad value left by an earlier frame cannot persist in these
    // recursive followers.
    for (float* v : {&st.m1, &st.m2, &st.m3, &st.y[0], &st.y[1], &st.y[2], &st.y[3],
                     &st.attenuation, &st.wideFactor, &st.narrowFactor, &st.contrast,
                     &st.previousY0, &st.previousY1}) {
        sane(*v);
    }
    st.volume = 1.0f;
    const float sigma = std::clamp(s.secondarySpeedup, 1.0f, 1024.0f);
    const float r = 1.0f - s.peakRelease;
    // One step of the secondary followers equals sigma steps of the primary ones. With sigma 16
    // and an attack of 0.1, the secondary attack is 1 − 0.9^16, about 0.81.
    const float rs = std::pow(r, sigma);
    const float as = 1.0f - std::pow(1.0f - s.peakAttack, sigma);
    // In silence both width ratios tend to 1 / eps, which at the default is stopBelow itself (1 /
    // 50 = 0.02), so the narrow gate closes instead of reading silence as wide.
    const float eps = 1.0f / std::max(s.stopBelow, 0.01f);
    const float rho[4] = {1.0f - s.relativeVolumeRelease * s.detectionRelease,
                          1.0f - s.relativeVolumeRelease * s.detectionRelease,
                          1.0f - s.detectionRelease, rs};
    const float alpha[4] = {s.detectionAttack, s.detectionAttack, s.detectionAttack, as};
    const float* wa = win->analysis();
    const float* wv = win->synthesis();
    const float* wc = win->inverseAnalysisWindow();
    const float* wTail = win->tailWeightWindow();
    const bool wide = frame.wideOverlap;
    const int firstEnd = std::min(hop, ov);
    const int secondEnd = std::max(hop, ov);
    bool saved = false;
    for (int k = 0; k < n; ++k) {
        if (k == hop) {
            snapshot = st; // the next call starts from the state before frame position hop
            saved = true;
        }
        float dIn[2];
        for (int c = 0; c < 2; ++c) {
            const float x = c ? side[k] : mid[k];
            float* store = detectorStore_[c];
            if (wide) {
                float v = wv[k] * x;
                if (k < secondEnd) {
                    // The overlap sum shifts down by hop in place. The read at hop + k stays ahead
                    // of the write at k, so no entry is lost before it is used.
                    v += store[hop + k];
                }
                store[k] = v;
                dIn[c] = v * wTail[k];
            } else if (k < firstEnd) {
                // The head of the frame completes the weighted tail that the previous frame left
                // in the store.
                dIn[c] = wv[k] * x + store[k];
            } else if (k < secondEnd) {
                dIn[c] = x;
            } else {
                // The other half of this overlap comes only with the next frame, so the detector
                // uses a compensated value now and stores the weighted one for then.
                dIn[c] = wc[k] * x;
                store[k - hop] = wv[k] * x;
            }
        }
        const float pm = dIn[0] * dIn[0];
        const float ps = dIn[1] * dIn[1];
        // The follower decays by r and moves up only when the new power exceeds the decayed value:
        // from 1, a power of 101 at attack 0.1 lifts it to about 11.
        st.m1 = r * st.m1 + s.peakAttack * std::max(pm - r * st.m1, 0.0f);
        st.m2 = r * st.m2 + s.peakAttack * std::max(ps - r * st.m2, 0.0f);
        st.m3 = rs * st.m3 + as * std::max(pm - rs * st.m3, 0.0f);
        // The old values are kept because the steps below measure how much each follower rose in
        // this sample.
        const float y0 = st.y[0];
        const float y1 = st.y[1];
        const float y2 = st.y[2];
        const float p[4] = {pm, ps, pm, ps};
        for (int i = 0; i < 4; ++i) {
            st.y[i] = rho[i] * st.y[i] + alpha[i] * std::max(p[i] - rho[i] * st.y[i], 0.0f);
        }
        st.previousY0 = y0;
        st.previousY1 = y1;
        // Accumulates the relative rises of the third follower and lets them decay: a step from 99
        // to 199 adds 1.
        st.speedup = st.speedup * (1.0f - s.speedupDrop) +
                     std::max((st.y[2] + 1.0f) / (y2 + 1.0f) - 1.0f, 0.0f);
        const float keep = 1.0f - s.detectionRelease;
        // With a steady level the track sinks to half the follower, giving a ratio of 0.5 and no
        // contrast below. A rising level pushes the ratio towards 1.
        st.contrastMidTrack = std::max(std::max(st.y[0] - y0, 0.0f) +
                                           std::max(0.5f * st.y[0], st.contrastMidTrack * keep),
                                       1e-9f);
        st.contrastSideTrack = std::max(std::max(st.y[1] - y1, 0.0f) +
                                            std::max(0.5f * st.y[1], st.contrastSideTrack * keep),
                                        1e-9f);
        const float qm = std::min(st.contrastMidTrack / std::max(0.1f, st.y[0]), 1.0f);
        const float qs = std::min(st.contrastSideTrack / std::max(0.1f, st.y[1]), 1.0f);
        // The weaker channel decides: ratios of 0.75 give 0.65 for mid and 1 (capped from 1.25)
        // for side at the defaults, so 0.65 is taken. The old contrast decays slowly and acts as a
        // floor.
        st.contrast = std::max(std::min({(2.0f * qm - 1.0f) * s.contrastMid, 1.0f,
                                         (2.0f * qs - 1.0f) * s.contrastSide}),
                               st.contrast * (1.0f - s.contrastRelease));
        const float sy3 = std::sqrt(st.y[3]);
        const float sm1 = std::sqrt(st.m1);
        const float sm2 = std::sqrt(st.m2);
        const float sm3 = std::sqrt(st.m3);
        // Side over mid is taken from the fast and the slow followers, and the smaller ratio
        // counts.
        const float width = std::min((sy3 + 1.0f) / (sm3 + eps), (sm2 + 1.0f) / (sm1 + eps));
        const float enhanced =
            std::min((sy3 * s.level + 1.0f) / (sm3 + eps), (sm2 * s.level + 1.0f) / (sm1 + eps));
        const float stepIndex = 10.0f * std::min(st.speedup * s.speedupMultiplier + 1.0f, 20.0f);
        // Ten table entries make one sample, so 10 is normal speed and 200 is twenty times as
        // fast. A speed-up of 0.5 gives index 15.
        const int ix = std::clamp(static_cast<int>(stepIndex + 0.5f), 10, 200);
        // Recovers by multiplication up to 1, then is pulled towards threshold / enhanced: at a
        // threshold of 0.33 and an enhanced width of 0.66 the target is 0.5.
        st.attenuation = std::min(st.attenuation * t1_[ix], 1.0f);
        st.attenuation -=
            std::max(st.attenuation - s.threshold / std::max(enhanced, s.threshold), 0.0f) *
            t2_[ix];
        const float t3 = t3_[ix];
        // The target is 1 at the threshold and 0 at stopAbove. With the defaults, a width of 0.495
        // lies halfway and gives 0.5.
        st.wideFactor = std::clamp(((s.threshold - width) / std::max(s.stopAbove - s.threshold,
                                                                      0.1f) + 1.0f) * t3 +
                                       st.wideFactor * (1.0f - t3),
                                   0.0f, 1.0f);
        // The gate opens between one and two times stopBelow, 0.02 to 0.04 by default. Letting the
        // state rise to 3 delays the fade when the programme turns narrow.
        st.narrowFactor = std::min(std::min(width / std::max(s.stopBelow, 0.001f), 24.0f) * t3 +
                                       st.narrowFactor * (1.0f - t3),
                                   3.0f);
        st.volume = std::min(st.contrast, 1.0f) * s.volumeEffect + (1.0f - s.volumeEffect);
        // The side was formed as a full difference, without halving, which the 0.5 makes up for.
        g[k] = std::clamp(st.narrowFactor - 1.0f, 0.0f, 1.0f) * st.volume * 0.5f * s.level *
               st.wideFactor * st.attenuation;
    }
    // Without overlap the hop equals n, so the loop never reaches it and the final state is the
    // one to keep.
    if (!saved) {
        snapshot = st;
    }

    // A second-order smoothing of the gain, restarted every call (its two
    // coefficients differ slightly, so it settles just below its input).
    if (n > 1) {
        float y = g[0];
        float u = 0.05f * (0.025f - 0.024999976f) * g[0];
        for (int k = 1; k < n; ++k) {
            u = 0.05f * (0.025f * g[k] - 0.024999976f * y) + 0.95f * u;
            y += u;
            g[k] = y;
        }
    }
    const int look = std::min(lookaheadSamples(rate, s.lookaheadMs), n);
    for (int k = 0; k < n; ++k) {
        // Taking the smaller of the present and the later gain starts a reduction before its cause
        // arrives. Near the frame's end the last gain stands in.
        const float ahead = k < n - look ? g[k + look] : g[n - 1];
        side[k] *= std::min(g[k], ahead);
    }

    // Into the delay line, and the delayed side out into both channels.
    int w = writePosition_;
    auto ring = [this](int i) -> float& { return delayLine_[i & kRingMask]; };
    if (!wide) {
        const float* tailFade = win->tailFadeWindow();
        for (int k = 0; k < hop; ++k) {
            if (k < ov) {
                // Cross-fades the previous frame's tail with this frame's head. The tail is stored
                // unweighted and gets its window here.
                ring(w) = wv[hop + k] * sideStore_[hop + k] + wv[k] * side[k];
                sideStore_[hop + k] = side[hop + k];
            } else {
                ring(w) = side[k];
            }
            // Read after the write above, so a delay of 0 picks up the sample just stored.
            const float add = wa[k] * ring(w - d);
            left[k] += add;
            right[k] -= add;
            ++w;
        }
        for (int k = hop; k < n; ++k) {
            // Provisional: the next frame writes these places again.
            ring(w + (k - hop)) = side[k] * tailFade[k];
            const float add = wa[k] * ring(w + (k - hop) - d);
            left[k] += add;
            right[k] -= add;
        }
    } else {
        const float* heavy = win->heavyOverlapWindow();
        for (int k = 0; k < hop; ++k) {
            ring(w + k) += wv[k] * side[k];
        }
        w += hop;
        const int m = std::max(n - ov, ov);
        for (int k = hop; k < m; ++k) {
            ring(w - hop + k) += wv[k] * side[k];
        }
        for (int k = m; k < n; ++k) {
            // Earlier frames have not reached these places, so they are assigned; adding would mix
            // in samples from the ring's previous lap.
            ring(w - hop + k) = wv[k] * side[k];
        }
        for (int k = 0; k < n; ++k) {
            // The window is indexed by the frame position being read, k − d: with d = 480, k =
            // 1,000 uses entry 520. Reads from before the frame use entry 0.
            const float add = wa[k] * heavy[std::max(k - d, 0)] * ring(w - hop + k - d);
            left[k] += add;
            right[k] -= add;
        }
    }
    writePosition_ = w & kRingMask;

    // The meters use the state at the hop, not the provisional one from the frame's tail.
    const Detector& sn = snapshot;
    actionGain = std::clamp(sn.narrowFactor - 1.0f, 0.0f, 1.0f) * sn.wideFactor * sn.attenuation;
    inputWidth = (std::sqrt(sn.m2) + 1.0f) / (std::sqrt(sn.m1) + 1.0f);
    addedWidth = s.level * sn.volume * actionGain * inputWidth;
    display.gain.set(actionGain);
    display.inputValue.set(inputWidth);
    display.outputValue.set(addedWidth);
    release_ss(frame.pool, g);
    release_ss(frame.pool, a);
}
