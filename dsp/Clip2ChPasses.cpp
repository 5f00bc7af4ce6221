// Composite clip passes of the two-channel engine: the 4x and 16x composite
// clips, the split into two circular halves and their merge, and the pass
// drivers the band engine and the multi-pass run call.
#include "dsp/Clip2Ch.h"

#include "dsp/Clip1Ch.h"
#include "dsp/ClipPrimitives.h"
#include "dsp/Mpx.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// Clamps the `group` oversampled samples of every base sample j in
/// [first, end) to ±thresholds[j]·level.
void clipGroups(float* signal, const float* thresholds, int first, int end, float level,
                int group) {
    for (int j = first; j < end; ++j) {
        const float l = thresholds[j] * level;
        float* x = signal + group * j;
        for (int k = 0; k < group; ++k)
            x[k] = std::clamp(x[k], -l, l);
    }
}

constexpr float kPi = 3.14159265358979f;

} // namespace

// ---------------------------------------------------------------------------
// The helper hand-over

bool Clip2Ch::splitWanted() const { return useHelperThread && helperSlot != nullptr; }

// ---------------------------------------------------------------------------
// Split halves

int Clip2Ch::halfEdgeLength() const {
    const int e = fftOrder < 10 ? 16 : fftOrder == 10 ? 24 : 32;
    return mpx && mpx->sidebandOn ? e << 1 : e;
}

int Clip2Ch::mergeHalfWidth() const {
    const int e = halfEdgeLength();
    return mpx && mpx->sidebandOn ? e / 2 : e / 4;
}

namespace {

/// w[k] = 1 up to h, a raised-cosine fall to 0 at e.
void edgeWindow(float* w, int e, int h) {
    for (int k = 0; k < e; ++k) {
        const float t = std::clamp(static_cast<float>(k - h) / static_cast<float>(e - h), 0.0f,
                                   1.0f);
        w[k] = 0.5f + 0.5f * std::cos(kPi * t);
    }
}

/// c[k + h] for k = −h .. h − 1: from 1 down to about 0.
void crossWindow(float* c, int h) {
    for (int k = -h; k < h; ++k)
        c[k + h] = 0.5f + 0.5f * std::cos(kPi * static_cast<float>(k + h) / (2.0f * h));
}

void blendEdges(float* x, int n, const float* w, int e, float* keepStart, float* keepEnd) {
    const int half = n / 2;
    for (int k = 0; k < e; ++k) {
        keepStart[k] = x[k];
        x[k] = w[k] * x[half + k] + (1.0f - w[k]) * x[k];
        keepEnd[k] = x[n - 1 - k];
        x[n - 1 - k] = w[k] * x[half - 1 - k] + (1.0f - w[k]) * x[n - 1 - k];
    }
}

/// The same blend at the ends of `half` taken from `whole` (n values each):
/// the half arrays carry at each half's wrapped end the values of the
/// samples that end holds, so a half closes on itself as its signal does.
void blendEdgesFrom(const float* whole, float* half, int n, const float* w, int e) {
    const int middle = n / 2;
    for (int k = 0; k < e; ++k) {
        half[k] = w[k] * whole[middle + k] + (1.0f - w[k]) * whole[k];
        half[n - 1 - k] = w[k] * whole[middle - 1 - k] + (1.0f - w[k]) * whole[n - 1 - k];
    }
}

void crossMiddle(float* x, int n, const float* c, int h) {
    const int half = n / 2;
    for (int k = -h; k < h; ++k) {
        const float y = k < 0 ? x[n + k] : x[half + k];
        const float z = k < 0 ? x[half + k] : x[k];
        const float g = c[k + h];
        x[half + k] = (1.0f - g) * y + g * z;
    }
}

} // namespace

void Clip2Ch::prepareHalves(const ChannelPair& pair, bool keepQuadrature) {
    const int n = fftSize;
    const int e = halfEdgeLength(), h = mergeHalfWidth();
    if (e != edgeKeyE_ || h != edgeKeyH_) {
        edgeKeyE_ = e;
        edgeKeyH_ = h;
        edgeWindow(halfEdgeWindow_, e, h);
        crossWindow(mergeWindow_, h);
    }
    float* x[2] = {pair.left, pair.right};
    for (int c = 0; c < 2; ++c)
        blendEdges(x[c], n, halfEdgeWindow_, e, edgeStart_[c], edgeEnd_[c]);
    if (!mpx)
        return;
    // The halves modulate and demodulate with the generator's half arrays.
    // Each half is transformed as a circle, so the subcarriers and the
    // stored component must close on themselves where the half's signal
    // does: at a half's wrapped end they take the values of the samples it
    // now holds (from the whole arrays, so every pass writes the same).
    // Otherwise the carrier jumps at the wrap, the products of the
    // demodulation are no longer removed by the way back, and each split
    // pass leaves an error at the middle of the block that the next one adds to.
    float w4[256];
    edgeWindow(w4, 4 * e, 4 * h);
    blendEdgesFrom(mpx->sine38, mpx->sine38Half, 4 * n, w4, 4 * e);
    blendEdgesFrom(mpx->cosine38, mpx->cosine38Half, 4 * n, w4, 4 * e);
    blendEdgesFrom(mpx->windowedComposite, mpx->windowedCompositeHalf, 4 * n, w4, 4 * e);
    if (keepQuadrature)
        blendEdges(mpx->quadrature, 4 * n, w4, 4 * e, quadStart_, quadEnd_);
}

void Clip2Ch::blendCurveEdges(float* curve) {
    const int e = halfEdgeLength(), h = mergeHalfWidth();
    float w[256], keepStart[256], keepEnd[256];
    edgeWindow(w, e, h);
    blendEdges(curve, fftSize, w, e, keepStart, keepEnd);
}

void Clip2Ch::mergeHalves(const ChannelPair& pair, const float* thresholds, bool keepQuadrature,
                          float limit) {
    const int n = fftSize;
    const int e = edgeKeyE_, h = edgeKeyH_;
    if (e <= 0 || !thresholds)
        return;
    float* x[2] = {pair.left, pair.right};
    for (int c = 0; c < 2; ++c)
        crossMiddle(x[c], n, mergeWindow_, h);

    // The block edges from their unblended values: both channels scaled so
    // that the composite of the edge sample fits the limit.
    const float* sine = mpx ? mpx->sine38 : nullptr;
    const float* stored = mpx ? mpx->windowedComposite : nullptr;
    auto repair = [&](int k, float l, float r) {
        const float L = thresholds[k] * limit;
        float clipped = 0.0f, plain = 0.0f;
        for (int j = 4 * k; j < 4 * k + 4; ++j) {
            const float s = (stored ? 4.0f * stored[j] : 0.0f) + (l + r) +
                            (sine ? sine[j] : 0.0f) * (l - r);
            clipped += std::clamp(s, -L, L);
            plain += s;
        }
        const float a = std::max(std::fabs(clipped), 1e-8f);
        const float b = std::max(std::fabs(plain), a);
        pair.left[k] = std::clamp(l * a / b, -L, L);
        pair.right[k] = std::clamp(r * a / b, -L, L);
    };
    for (int k = 0; k < e; ++k)
        repair(k, edgeStart_[0][k], edgeStart_[1][k]);
    for (int k = 0; k < e; ++k)
        repair(n - 1 - k, edgeEnd_[0][k], edgeEnd_[1][k]);

    if (keepQuadrature && mpx) {
        float c4[256];
        crossWindow(c4, 4 * h);
        crossMiddle(mpx->quadrature, 4 * n, c4, 4 * h);
        for (int k = 0; k < 4 * e; ++k) {
            const float a = thresholds[k / 4] * limit;
            const float b = thresholds[n - 1 - k / 4] * limit;
            mpx->quadrature[k] = std::clamp(quadStart_[k], -a, a);
            mpx->quadrature[4 * n - 1 - k] = std::clamp(quadEnd_[k], -b, b);
        }
    }
}

// ---------------------------------------------------------------------------
// Composite clips of one part

void Clip2Ch::down16To4(int part, int factor) {
    const PartRange r = partRange(part);
    const int m = r.length;
    int order = 0;
    while ((1 << order) < m)
        ++order;
    const int wide = order + (factor == 16 ? 4 : 3);
    if (!platform::fftSpec(wide) || !platform::fftSpec(order + 2))
        return;
    float* s = truncSpectrum_[r.lane];
    forward(wide, over16Composite + factor * r.first, s, r.work, r.lane);
    inverse(order + 2, s, over4Left + 4 * r.first, r.work, r.lane);
}

void Clip2Ch::clipComposite4x(int part, float* left, float* right, const float* thresholds,
                              bool keepQuadrature, float drive) {
    if (!mpx || !left || !right || !thresholds)
        return;
    const PartRange r = partRange(part);
    upsample4(part, left, right, over4Left, over4Right);
    mpx->generate(part, over4Left, over4Right, fftSize, 4, keepQuadrature);
    clipGroups(over4Left, thresholds, r.first, r.end, drive * 0.5f, 4);
    const float limit = fmSettings ? fmSettings->quadratureLimit : 0.1f;
    mpx->decode(part, over4Left, over4Right, fftSize, 4, keepQuadrature, false, limit);
    downsample4(part, ChannelPair{over4Left, over4Right}, left, right, false);
}

void Clip2Ch::clipComposite16x(int part, float* left, float* right, const float* thresholds,
                               bool keepQuadrature, float drive) {
    if (!mpx || !left || !right || !thresholds)
        return;
    const PartRange r = partRange(part);
    upsample4(part, left, right, over4Left, over4Right);
    mpx->generate(part, over4Left, over4Right, fftSize, 4, keepQuadrature);
    upsampleComposite(part, over4Left, over16Composite, 16, 0);
    clipGroups(over16Composite, thresholds, r.first, r.end, drive * 0.5f, 16);
    down16To4(part, 16);
    const float limit = fmSettings ? fmSettings->quadratureLimit : 0.1f;
    mpx->decode(part, over4Left, over4Right, fftSize, 4, keepQuadrature, false, limit);
    downsample4(part, ChannelPair{over4Left, over4Right}, left, right, false);
}

// ---------------------------------------------------------------------------
// Pass drivers

void Clip2Ch::finalClipPass(const ChannelPair& pair, const float* channelThr,
                            const float* compositeThr, bool perChannel, float drive) {
    if (!pair.left || !pair.right || !channelThr)
        return;
    if (perChannel) {
        Clip1Ch* engines[2] = {engineLeft, engineRight};
        float* x[2] = {pair.left, pair.right};
        for (int c = 0; c < 2; ++c) {
            if (engines[c])
                engines[c]->finalClip(x[c], channelThr, false, drive);
            else
                clipper::chosen::clampToEnvelope(fftSize, x[c], channelThr, drive, 1.0f, 1.0f);
        }
        return;
    }
    if (!splitWanted()) {
        clipComposite4x(3, pair.left, pair.right, channelThr, false, drive);
        return;
    }
    const float* halves = compositeThr ? compositeThr : channelThr;
    prepareHalves(pair, false);
    jobChannels = pair;
    jobThresholds = halves;
    jobKeepQuadrature = false;
    jobDrive = drive;
    splitAcrossHelper(kJobComposite4x, pair, [&] {
        clipComposite4x(1, pair.left, pair.right, halves, false, drive);
    });
    mergeHalves(pair, channelThr, false, drive);
}

void Clip2Ch::lawClipPass(const ChannelPair& pair, const float* channelThr,
                          const float* compositeThr, bool perChannel, int mode,
                          bool keepQuadrature, float drive, float channelRatio, float ratio,
                          float partialRatio) {
    if (!pair.left || !pair.right || !channelThr)
        return;
    if (perChannel) {
        Clip1Ch* engines[2] = {engineLeft, engineRight};
        float* x[2] = {pair.left, pair.right};
        for (int c = 0; c < 2; ++c) {
            if (engines[c])
                engines[c]->clipStep(x[c], channelThr, mode, false, false, drive, channelRatio,
                                     ratio);
            else
                clipper::chosen::clampToEnvelope(fftSize, x[c], channelThr, drive, 1.0f, 1.0f);
        }
        return;
    }
    jobChannels = pair;
    jobMode = static_cast<std::uint32_t>(mode);
    jobDrive = drive;
    jobRatio = ratio;
    jobRatio2 = partialRatio;
    jobKeepQuadrature = keepQuadrature;
    if (!splitWanted()) {
        jobThresholds = channelThr;
        clip4xPart(3);
        return;
    }
    jobThresholds = compositeThr ? compositeThr : channelThr;
    prepareHalves(pair, keepQuadrature);
    splitAcrossHelper(kJobClip4x, pair, [&] { clip4xPart(1); });
    mergeHalves(pair, channelThr, keepQuadrature, drive);
}

void Clip2Ch::safetyClip16xPass(const ChannelPair& pair, const float* channelThr) {
    if (!pair.left || !pair.right || !channelThr)
        return;
    if (!splitWanted()) {
        clipComposite16x(3, pair.left, pair.right, channelThr, false, 8192.0f);
        return;
    }
    const float* halves = compositeThresholds ? compositeThresholds : channelThr;
    prepareHalves(pair, false);
    jobChannels = pair;
    jobKeepQuadrature = false;
    jobDrive = 8192.0f;
    splitAcrossHelper(kJobComposite16x, pair, [&] {
        clipComposite16x(1, pair.left, pair.right, halves, false, 8192.0f);
    });
    mergeHalves(pair, channelThr, false, 32768.0f);
}

namespace {

/// |X_k| limited to reference_k (x factor_k) over `bins` bins; the
/// reference holds each bin's value in both of its floats.
void limitToReference(float* s, const float* reference, const float* factors, int bins) {
    for (int k = 0; k < bins; ++k) {
        const float re = s[2 * k], im = s[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        const float cap = reference[2 * k] * (factors ? factors[2 * k] : 1.0f);
        if (m > cap) {
            const float g = m > 0.0f ? cap / m : 0.0f;
            s[2 * k] = re * g;
            s[2 * k + 1] = im * g;
        }
    }
}

} // namespace

void Clip2Ch::spectralLimitPass(const ChannelPair& signal, const float* const reference[2],
                                const float* const factors[2], int bins, bool keepDc) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    if (!spec || !signal.left || !signal.right)
        return;
    auto one = [&](float* x, const float* ref, const float* f, float* work, int lane) {
        if (!ref)
            return;
        platform::fftForwardInPlace(spec, x, work);
        const float dc = x[0];
        limitToReference(x, ref, f, std::min(bins, fftSize / 2 + 1));
        if (keepDc)
            x[0] = dc;
        platform::fftInverseInPlace(spec, x, work);
        transforms[lane][fftOrder] += 2;
    };
    jobSpectrum[1] = signal.right;
    jobSpectrumRef[1] = reference[1];
    jobFactors[1] = factors ? factors[1] : nullptr;
    jobBins = bins;
    jobSpectrumFlag = keepDc;
    if (!splitWanted()) {
        one(signal.left, reference[0], factors ? factors[0] : nullptr, fftWork, 0);
        one(signal.right, reference[1], jobFactors[1], fftWork, 0);
        return;
    }
    jobCode = kJobSpectralLimit;
    // The right channel's input, kept (before the helper can start on it) in
    // case the helper does not answer.
    if (halfKeep_)
        std::memcpy(halfKeep_, signal.right, sizeof(float) * static_cast<std::size_t>(fftSize));
    if (!postJob()) {
        one(signal.left, reference[0], factors ? factors[0] : nullptr, fftWork, 0);
        runJobCode(jobCode);
        return;
    }
    one(signal.left, reference[0], factors ? factors[0] : nullptr, fftWork, 0);
    if (!awaitJob()) {
        lostHalves_.fetch_add(1, std::memory_order_relaxed);
        if (halfKeep_)
            std::memcpy(signal.right, halfKeep_, sizeof(float) * static_cast<std::size_t>(fftSize));
    }
}

void Clip2Ch::spectralLimitRight() {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    float* x = jobSpectrum[1];
    if (!spec || !x || !jobSpectrumRef[1])
        return;
    float* work = jobFftWork ? jobFftWork : ownWork_[1];
    platform::fftForwardInPlace(spec, x, work);
    const float dc = x[0];
    limitToReference(x, jobSpectrumRef[1], jobFactors[1], std::min(jobBins, fftSize / 2 + 1));
    if (jobSpectrumFlag)
        x[0] = dc;
    platform::fftInverseInPlace(spec, x, work);
    transforms[1][fftOrder] += 2;
}
