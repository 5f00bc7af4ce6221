#pragma once
// Test material for the clipper engine: speech-like bursts, music-like noise
// with tones, and bass-heavy and treble-heavy programme, all at a given peak
// on the ±32,768 scale.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace cliptest {

/// Scales `v` so that its largest magnitude is `peak`.
inline void normalise(std::vector<float>& v, float peak) {
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::fabs(x));
    if (m > 0.0f)
        for (float& x : v)
            x *= peak / m;
}

/// Voiced syllables: a 120-180 Hz pulse train through two formant
/// resonators, under a syllable envelope of about 4 Hz with short pauses,
/// plus a little fricative noise.
inline std::vector<float> speech(int n, float rate, float peak, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    double phase = 0.0;
    float y1[2] = {0, 0}, y2[2] = {0, 0};
    const float formant[2] = {700.0f, 1800.0f};
    for (int i = 0; i < n; ++i) {
        const double t = i / static_cast<double>(rate);
        const double pitch = 150.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
        phase += pitch / rate;
        float excitation = 0.0f;
        if (phase >= 1.0) {
            phase -= 1.0;
            excitation = 1.0f;
        }
        float voiced = 0.0f;
        for (int f = 0; f < 2; ++f) {
            const float r = 0.97f;
            const float c =
                2.0f * r * std::cos(2.0f * static_cast<float>(M_PI) * formant[f] / rate);
            const float y = excitation + c * y1[f] - r * r * y2[f];
            y2[f] = y1[f];
            y1[f] = y;
            voiced += y;
        }
        const double syllable = std::sin(2.0 * M_PI * 4.0 * t);
        const float env = static_cast<float>(std::max(syllable, 0.0));
        v[i] = env * voiced + 0.05f * env * u(rng);
    }
    normalise(v, peak);
    return v;
}

/// Pink-ish noise with three steady tones (220, 1,320 and 3,960 Hz).
inline std::vector<float> musicWithTones(int n, float rate, float peak, unsigned seed = 3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    float b0 = 0, b1 = 0, b2 = 0;
    for (int i = 0; i < n; ++i) {
        const float w = u(rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        const float t = i / rate;
        v[i] = (b0 + b1 + b2 + 0.1848f * w) + 2.0f * std::sin(2.0f * float(M_PI) * 220.0f * t) +
               1.0f * std::sin(2.0f * float(M_PI) * 1320.0f * t) +
               0.5f * std::sin(2.0f * float(M_PI) * 3960.0f * t);
    }
    normalise(v, peak);
    return v;
}

/// A 55 Hz bass line with its harmonics and a kick every half second, over quiet noise.
inline std::vector<float> bassHeavy(int n, float rate, float peak, unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        const float t = i / rate;
        const float kickT = std::fmod(t, 0.5f);
        const float kick = std::exp(-kickT * 18.0f) * std::sin(2.0f * float(M_PI) * 60.0f * kickT);
        v[i] = std::sin(2.0f * float(M_PI) * 55.0f * t) +
               0.5f * std::sin(2.0f * float(M_PI) * 110.0f * t) + 1.5f * kick + 0.05f * u(rng);
    }
    normalise(v, peak);
    return v;
}

/// Cymbal-like noise above 5 kHz (differenced noise) with a 7 kHz tone.
inline std::vector<float> trebleHeavy(int n, float rate, float peak, unsigned seed = 9) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    float prev = 0.0f, prev2 = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float w = u(rng);
        const float t = i / rate;
        v[i] = (w - 2.0f * prev + prev2) + 0.8f * std::sin(2.0f * float(M_PI) * 7000.0f * t) +
               0.2f * std::sin(2.0f * float(M_PI) * 300.0f * t);
        prev2 = prev;
        prev = w;
    }
    normalise(v, peak);
    return v;
}

} // namespace cliptest
