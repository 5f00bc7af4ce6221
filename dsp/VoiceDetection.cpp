#include "dsp/VoiceDetection.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"
#include "platform/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The sums below are four running sums of the lanes of Lanes4 at every
// width, added pairwise at the end: that order is the sums' definition, so
// they take the four-lane type itself, not a width of their own.
using L4 = lanes::Lanes4;

/// Level below which the mono test adapts more slowly (no setting changes it).
constexpr float kMonoLevelReference = 0.05f;

/// a / b, and 0 where b is 0 (silence leaves the relative levels at 0).
float ratio(float a, float b) { return b > 0.0f ? a / b : 0.0f; }

int bandBin(float hz, float fs) {
    const int bin = static_cast<int>(hz * VoiceDetection::kFrame / fs);
    return std::clamp(bin, 0, VoiceDetection::kFrame / 2);
}

/// Sum of |X|^2 over bins [from, to) of a packed spectrum, two bins (four
/// floats) at a time in four running sums.
float bandPower(const float* spectrum, int from, int to) {
    int k = from;
    float sum = 0.0f;
#if defined(__SSE2__)
    L4::V acc = L4::zero();
    for (; k + 2 <= to; k += 2) {
        const L4::V x = L4::load(spectrum + 2 * k);
        acc = L4::add(acc, L4::mul(x, x));
    }
    alignas(16) float lanes[4];
    L4::toLanes(acc, lanes);
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
    for (; k < to; ++k) {
        sum += spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
    }
    return sum;
}

/// The mono test's sums over bins [0, bins): |L|^2 + |R|^2 and |R - L|^2.
void stereoPowers(const float* l, const float* r, int bins, float& total, float& side) {
    int k = 0;
    total = side = 0.0f;
#if defined(__SSE2__)
    L4::V t = L4::zero(), d = L4::zero();
    for (; k + 2 <= bins; k += 2) {
        const L4::V a = L4::load(l + 2 * k), b = L4::load(r + 2 * k);
        const L4::V diff = L4::sub(b, a);
        t = L4::add(t, L4::add(L4::mul(a, a), L4::mul(b, b)));
        d = L4::add(d, L4::mul(diff, diff));
    }
    alignas(16) float lanes[8];
    L4::toLanes(t, lanes);
    L4::toLanes(d, lanes + 4);
    total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    side = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
#endif
    for (; k < bins; ++k) {
        const float lr = l[2 * k], li = l[2 * k + 1], rr = r[2 * k], ri = r[2 * k + 1];
        total += lr * lr + li * li + rr * rr + ri * ri;
        side += (rr - lr) * (rr - lr) + (ri - li) * (ri - li);
    }
}

/// Running sums of |X|^2 over one channel's band as bandPower takes them:
/// two bins (four floats) a step from `from`, then the bin left over.
struct BandSum {
    const float* x;
    int from, to, steps;
    BandSum(const float* spectrum, int lo, int hi)
        : x(spectrum), from(lo), to(hi), steps(hi - lo >= 2 ? (hi - lo) / 2 : 0) {}
};

/// stereoPowers over bins [0, bins) of `l` and `r` and bandPower of each of
/// `bands`, in one pass: every sum runs over its own bins in its own order,
/// side by side with the others, so each comes out as the separate loops
/// give it. `bins` is even and no band takes more steps than bins / 2.
void stepPowers(const float* l, const float* r, int bins, float& total, float& side,
                const BandSum (&bands)[4], float (&sums)[4]) {
#if defined(__SSE2__)
    L4::V t = L4::zero(), d = L4::zero();
    L4::V acc[4] = {t, t, t, t};
    for (int j = 0; 2 * j + 2 <= bins; ++j) {
        const L4::V a = L4::load(l + 4 * j), b = L4::load(r + 4 * j);
        const L4::V diff = L4::sub(b, a);
        t = L4::add(t, L4::add(L4::mul(a, a), L4::mul(b, b)));
        d = L4::add(d, L4::mul(diff, diff));
        for (int i = 0; i < 4; ++i) {
            if (j < bands[i].steps) {
                const L4::V x = L4::load(bands[i].x + 2 * (bands[i].from + 2 * j));
                acc[i] = L4::add(acc[i], L4::mul(x, x));
            }
        }
    }
    alignas(16) float lanes[4];
    L4::toLanes(t, lanes);
    total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    L4::toLanes(d, lanes);
    side = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (int i = 0; i < 4; ++i) {
        L4::toLanes(acc[i], lanes);
        float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        const float* x = bands[i].x;
        for (int k = bands[i].from + 2 * bands[i].steps; k < bands[i].to; ++k) {
            sum += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        }
        sums[i] = sum;
    }
#else
    stereoPowers(l, r, bins, total, side);
    for (int i = 0; i < 4; ++i) {
        sums[i] = bandPower(bands[i].x, bands[i].from, bands[i].to);
    }
#endif
}

} // namespace

VoiceDetection::VoiceDetection(const VoiceDetectionSettings* s) : settings(s) {
    for (int i = 0; i < kFrame; ++i) {
        hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * (i + 0.5) / kFrame));
    }
    VoiceDetection::reset();
}

void VoiceDetection::reset() {
    Audio::reset();
    std::memset(ring, 0, sizeof(ring));
    writePos = readPos = 0;
    stereoMeasure = 1.0f;
    for (int c = 0; c < 2; ++c) {
        vowelLevel[c] = sibilanceLevel[c] = 0.0f;
        vowelFloor[c] = sibilanceFloor[c] = 1.0f;
        sibilanceWithVowels[c] = vowelsWithSibilance[c] = 1.0f;
        speech[c] = 0.0f;
        lastAnticorrelation[c] = 1.0f;
    }
    meanVowelsWithSibilance = meanSibilanceWithVowels = meanAnticorrelation = 1.0f;
    meanSpeech = 0.0f;
    monoFactor = 0.0f;
    voiceValue = 0.0f;
}

void VoiceDetection::process(FftBuffers& fft, const OverlapFrame& frame, float* planes,
                             int channels) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    if (!settings || !planes || channels < 1 || frame.length < 1 || frame.length > 4096) {
        return;
    }
    const float* synthesis = frame.synthesisWindow();
    const float fs = frame.sampleRate;
    if (!synthesis || !(fs > 0.0f) || !platform::fftSpec(11)) {
        return;
    }
    bindFftBuffers(fft);
    channels = std::min(channels, 2);

    // 1. Rebuild the continuous input: the frame's head overlap-adds what the
    // previous frames left, the rest replaces the ring's old contents.
    const int overlap = std::clamp(frame.overlap, 0, frame.length);
    for (int c = 0; c < channels; ++c) {
        const float* x = planes + c * kPlaneFloats;
        float* r = ring[c];
        // In runs that do not wrap, so the loops stay plain.
        for (int i = 0; i < frame.length;) {
            const int at = (writePos + i) & (kRing - 1);
            const int end = std::min(i + (kRing - at), i < overlap ? overlap : frame.length);
            float* to = r + at;
            const float* w = synthesis + i;
            const float* in = x + i;
            const int n = end - i;
            if (i < overlap) {
                for (int j = 0; j < n; ++j)
                    to[j] += w[j] * in[j];
            } else {
                for (int j = 0; j < n; ++j)
                    to[j] = w[j] * in[j];
            }
            i = end;
        }
    }
    writePos = (writePos + static_cast<int>(frame.hop)) & (kRing - 1);

    // 2. Steps of 512 samples are due while the read position trails the
    // write position by more than 1,536 + 512 samples (the newest 1,536 are
    // not final yet: later frames still add to them).
    const int pending = (writePos + kRing - 1536 - readPos) % kRing;
    if (pending < kStep) {
        return;
    }
    float* frames = claim_ss(frame.pool);
    float* spectra = frames ? claim_ss(frame.pool) : nullptr;
    if (!spectra) {
        if (frames) {
            release_ss(frame.pool, frames);
        }
        skippedAnalyses.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    for (int step = pending / kStep; step > 0; --step) {
        analysisStep(frames, spectra, channels, fs);
    }
    release_ss(frame.pool, spectra);
    release_ss(frame.pool, frames);

    display.values[0].set(meanVowelsWithSibilance);
    display.values[1].set(meanSibilanceWithVowels);
    display.values[2].set(meanAnticorrelation);
    display.values[3].set(meanSpeech);
    display.values[4].set(monoFactor);
    display.values[5].set(voiceValue);
}

void VoiceDetection::analysisStep(float* frames, float* spectra, int channels, float fs) {
    const VoiceDetectionSettings& s = *settings;
    const platform::FftSpec* spec = platform::fftSpec(11);
    for (int c = 0; c < channels; ++c) {
        // Each channel's windowed frame is transformed before the next is
        // windowed: one frame buffer serves both and stays in cache.
        float* out = frames;
        const int first = std::min(kFrame, kRing - readPos); // before the ring wraps
        const float* from = ring[c] + readPos;
        for (int i = 0; i < first; ++i)
            out[i] = from[i] * hann[i];
        for (int i = first; i < kFrame; ++i)
            out[i] = ring[c][i - first] * hann[i];
        platform::fftForward(spec, out, spectra + c * kPlaneFloats, fftWork);
    }
    readPos = (readPos + kStep) & (kRing - 1);

    const float stepSeconds = static_cast<float>(kStep) / fs;
    const int vs = bandBin(s.vowelsStart, fs), ve = bandBin(s.vowelsStop, fs);
    const int ss = bandBin(s.sibilancesStart, fs), se = bandBin(s.sibilancesStop, fs);
    // With both tests on a stereo step takes all its sums in one pass.
    const bool anticorrelation = s.anticorrelationCheck;
    float bandSums[4];
    bool bandsSummed = false;
    float m = 1.0f;
    if (s.monoCheck) {
        if (channels < 2) {
            stereoMeasure = 0.0f;
        } else {
            float total = 0.0f, side = 0.0f;
            const float* l = spectra;
            const float* r = spectra + kPlaneFloats;
            if (anticorrelation && vectorPaths()) {
                const BandSum bands[4] = {{l, vs, ve}, {l, ss, se}, {r, vs, ve}, {r, ss, se}};
                stepPowers(l, r, kFrame / 2, total, side, bands, bandSums);
                bandsSummed = true;
            } else {
                stereoPowers(l, r, kFrame / 2, total, side);
            }
            const float t = std::sqrt(total) / 1024.0f;
            const float d = std::sqrt(side) / 1024.0f;
            const float weight = std::min(ratio(t, kMonoLevelReference), 1.0f);
            const float speed = stepSeconds / s.monoAdjustTime * weight;
            const float sideShare = ratio(d, t);
            const float voiceBelow = s.stereoVoiceBelow, musicAbove = s.stereoMusicAbove;
            if (!(voiceBelow == levelsFrom_[0] && musicAbove == levelsFrom_[1])) {
                levelsFrom_[0] = voiceBelow;
                levelsFrom_[1] = musicAbove;
                levels_[0] = std::pow(10.0f, voiceBelow / 20.0f);
                levels_[1] = std::pow(10.0f, musicAbove / 20.0f);
            }
            const float p1 = levels_[0];
            const float p2 = levels_[1];
            const float a = std::clamp(ratio(d, p2 * 32768.0f) - 1.0f, 0.0f, 1.0f);
            const float b = std::clamp(ratio(sideShare, p1) - 1.0f, 0.0f, 1.0f);
            stereoMeasure =
                std::min(std::max(stereoMeasure + speed * (2.0f * b - 1.0f), a * b), 1.0f);
        }
        monoFactor = 1.0f - stereoMeasure;
        m = monoFactor;
    }

    if (!anticorrelation) {
        voiceValue = m;
        return;
    }
    if (!(fs == decaysFrom_)) {
        const float k = 44100.0f / fs;
        decaysFrom_ = fs;
        decays_[0] = std::pow(0.9f, k);
        decays_[1] = std::pow(0.99f, k);
        decays_[2] = std::pow(0.99875f, k);
    }
    const float d1 = decays_[0];
    const float d2 = decays_[1];
    const float d3 = decays_[2];
    const float step = stepSeconds / s.anticorrelationAdjustTime;
    const float resultStep = stepSeconds / s.resultAdjustTime;
    float sumVws = 0.0f, sumSwv = 0.0f, sumY = 0.0f, sumSpeech = 0.0f;
    for (int c = 0; c < channels; ++c) {
        const float* x = spectra + c * kPlaneFloats;
        const float v = std::sqrt(bandsSummed ? bandSums[2 * c] : bandPower(x, vs, ve));
        const float sib = std::sqrt(bandsSummed ? bandSums[2 * c + 1] : bandPower(x, ss, se));
        vowelFloor[c] = d3 * vowelFloor[c] + 0.001f * v;
        vowelLevel[c] = std::max({0.1f * v + d1 * vowelLevel[c], d2 * vowelLevel[c],
                                  0.25f * vowelFloor[c]});
        // The vowel band feeds the sibilance floor too: sibilants are judged
        // against the voice's own loudness.
        sibilanceFloor[c] = d3 * sibilanceFloor[c] + 0.001f * v;
        sibilanceLevel[c] = std::max({0.075f * vowelLevel[c], 0.25f * sibilanceFloor[c],
                                      d2 * sibilanceLevel[c], 0.1f * sib + d1 * sibilanceLevel[c]});
        vowelLevel[c] = std::max(vowelLevel[c], 0.075f * sibilanceLevel[c]);

        const float rv = ratio(v, vowelLevel[c]);
        const float rs = ratio(sib, sibilanceLevel[c]) * s.sibilanceMultiplier;
        if (rv > s.vowelsThreshold) {
            const float t =
                std::min(ratio(rv - s.vowelsThreshold, 1.0f - s.vowelsThreshold), 1.0f) * step;
            sibilanceWithVowels[c] = t * rs + (1.0f - t) * sibilanceWithVowels[c];
        }
        if (rs > s.sibilancesThreshold) {
            const float t =
                std::min(ratio(rs - s.sibilancesThreshold, 1.0f - s.sibilancesThreshold), 1.0f) *
                step;
            vowelsWithSibilance[c] = t * rv + (1.0f - t) * vowelsWithSibilance[c];
        }
        const float y = std::max(vowelsWithSibilance[c], sibilanceWithVowels[c]);
        float direction = 0.0f;
        if (y < s.speechThreshold) {
            direction = 2.0f - 2.0f * ratio(y, s.speechThreshold);
        } else if (y > s.musicThreshold) {
            direction = -16.0f * std::min(y - s.musicThreshold, 1.0f);
        }
        speech[c] = std::clamp(speech[c] + direction * resultStep, 0.0f, 1.0f);
        lastAnticorrelation[c] = y;
        sumVws += vowelsWithSibilance[c];
        sumSwv += sibilanceWithVowels[c];
        sumY += y;
        sumSpeech += speech[c];
    }
    const float n = static_cast<float>(channels);
    meanVowelsWithSibilance = sumVws / n;
    meanSibilanceWithVowels = sumSwv / n;
    meanAnticorrelation = sumY / n;
    meanSpeech = sumSpeech / n;
    voiceValue = m * meanSpeech;
}
