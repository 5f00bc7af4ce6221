/*
 * Plays a scripted set of test signals and, on the input side, recognises and measures them.
 * send() asks the SelfTest block for the current code, fills a block through sample() and then
 * advances the script time. check() transforms each input block, runs a state machine per channel
 * that waits for a marker, a steady tone and then quiet, and measures the step which that tone
 * announces. The two halves share the SelfTest block and the marker frequencies, but keep separate
 * state in the harness. Blocks must arrive in order, because oscillator phases, counters and
 * timers carry over from one to the next.
 */
#include "engine/SelfTestHarness.h"

#include "dsp/OverlapFrame.h"
#include "engine/BlockDescriptor.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Marker frequencies in Hz. sample() adds these five sines and check() looks for the same five
// peaks, so both sides must use this one table.
constexpr double kMarker[5] = {1234.0, 2098.0, 3333.0, 4208.0, 5319.0};
/// Largest transform the checking side makes (an input frame of 24,576 frames).
constexpr int kMaxLength = kMaxRateBlockFrames;

/// The soft square wave of phase p: sine-shaped edges, flat tops.
double softSquare(double p) {
    // The phase runs from 0 to 1 per cycle. The first edge reaches sin(pi / 2) = 1 at p = 0.025,
    // where the flat top begins, so the pieces join without a jump; the other edges meet their
    // flats in the same way.
    if (p < 0.025)
        return std::sin(kTwoPi * 10.0 * p);
    if (p < 0.475)
        return 1.0;
    if (p < 0.525)
        return std::sin(-20.0 * M_PI * p + 10.0 * M_PI);
    if (p < 0.975)
        return -1.0;
    return std::sin(20.0 * M_PI * p - 20.0 * M_PI);
}

} // namespace

// A failed allocation leaves a null pointer instead of throwing. The two extra floats hold the
// real and imaginary parts of the last bin of a real transform.
SelfTestHarness::SelfTestHarness()
    : buffer_(new (std::nothrow) float[kMaxLength + 2]),
      spectrum_(new (std::nothrow) float[kMaxLength + 2]) {
    for (auto& m : magnitude_)
        m.reset(new (std::nothrow) float[kMaxLength / 2 + 2]);
    // No script position equals -2, since send() returns on a negative item before comparing, so
    // the first item played always resets its oscillators.
    for (int p = 0; p < kParts; ++p)
        lastItem_[p] = lastStep_[p] = -2;
}

SelfTestHarness::~SelfTestHarness() {
    delete dft_;
}

float SelfTestHarness::sample(SelfTest& test, int part, int code, int c, int channels, double t,
                              double D, float rate, int L) {
    const double r = std::max(static_cast<double>(rate), 1.0);
    // The phase moves on only after the last channel, so all channels of one sample see the same
    // phase. Callers must therefore go through the channels in rising order for each sample.
    const bool last = c == channels - 1;
    double value = 0.0;
    double frequency = 0.0;
    if (code >= 1 && code <= 12) {
        const bool glitch = test.settings && test.settings->testType != 0;
        // Code 10, which send() forces in glitch mode, gives 10 * 187.5 = 1875 Hz there, against
        // 15000 Hz in the normal script.
        frequency = code * (glitch ? 187.5 : 1500.0);
        value = std::sin(kTwoPi * phase_[part]) * 4096.0;
    } else if (code == 13) {
        double* phases = test.burstPhases[part];
        // Each of the five sines has the same 4096 amplitude as the single tone of codes 1 to 12.
        // That lets check() compare the tone's spectral peak directly with the marker's.
        for (int k = 0; k < 5; ++k)
            value += std::sin(kTwoPi * phases[k]) * 4096.0;
        if (last) {
            for (int k = 0; k < 5; ++k) {
                phases[k] += kMarker[k] / r;
                if (phases[k] >= 1.0)
                    phases[k] -= 1.0;
            }
        }
        return static_cast<float>(value);
    } else if (code >= 17 && code <= 22) {
        // The offset keeps x above 0, so the sweep starts near 2.7 Hz and ends at 60000 Hz when t
        // reaches D. The lower bound on D avoids a division by zero.
        const double x = t / std::max(D, 1e-9) * 0.9975 + 0.0025;
        frequency = std::pow(60000.0, std::pow(x, 0.4));
        // Codes 17 to 20 double the amplitude at each step: 4096, 8192, 16384, 32768. Codes 21 and
        // 22 play at full level on channel 0 or channel 1 alone, and the other channels stay
        // silent.
        const double amplitude = code <= 20 ? 4096.0 * std::pow(2.0, code - 17) : 32768.0;
        const bool on = code <= 20 || (code == 21 && c == 0) || (code == 22 && c == 1);
        value = on ? std::sin(kTwoPi * phase_[part]) * amplitude : 0.0;
    } else if (code == 23 || code == 24) {
        const double x = t / std::max(D, 1e-9) * 0.995 + 0.005;
        frequency = std::pow(8000.0, std::sqrt(x));
        value = softSquare(phase_[part]) * (code == 23 ? 4096.0 : 32768.0);
    } else if (code == 25 || code == 26) {
        // The even bin of the frame nearest 5,000 Hz, for the noise measurement.
        const int bin = 2 * static_cast<int>(5000.0 * L / r / 2.0 + 0.5);
        frequency = bin * r / std::max(L, 1);
        value = std::sin(kTwoPi * phase_[part]) * 32768.0;
    } else {
        return 0.0f;
    }
    if (last) {
        phase_[part] += frequency / r;
        if (phase_[part] >= 1.0)
            phase_[part] -= std::floor(phase_[part]);
    }
    return static_cast<float>(value);
}

bool SelfTestHarness::send(SelfTest& test, int part, float* planes, int channels, int L, int O,
                           float rate) {
    if (part < 0 || part >= kParts || !test.settings)
        return false;
    // While sending is off the script position is held at its start, so switching it on plays from
    // the beginning.
    if (!test.settings->sendAudio) {
        test.stepIndex[part] = 1;
        test.itemIndex[part] = 0;
        test.itemTime[part] = 0.0f;
        return false;
    }
    if (test.itemIndex[part] < 0)
        return false; // the script has finished
    // A new item starts its time and its oscillators at 0.
    if (test.itemIndex[part] != lastItem_[part] || test.stepIndex[part] != lastStep_[part]) {
        lastItem_[part] = test.itemIndex[part];
        lastStep_[part] = test.stepIndex[part];
        phase_[part] = 0.0;
        for (double& p : test.burstPhases[part])
            p = 0.0;
    }
    // The code is read once per call, so a block carries a single code and the script can move on
    // only between blocks.
    int code = test.currentCode(part);
    if (test.settings->testType != 0)
        code = 10;
    const double D = test.codeDuration[std::clamp(code, 0, SelfTest::kCodeCount - 1)];
    const double start = test.itemTime[part];
    const int n = L - O;
    for (int i = 0; i < n; ++i) {
        const double t = start + i / std::max(static_cast<double>(rate), 1.0);
        for (int c = 0; c < channels; ++c) {
            planes[c * kPartStride + i] = sample(test, part, code, c, channels, t, D, rate, L);
        }
    }
    // Only the L - O new frames count as elapsed time: 4096 - 2048 frames at 48000 Hz advance the
    // script by about 42.7 ms.
    test.advanceOutput(part, static_cast<float>(n / std::max(static_cast<double>(rate), 1.0)));
    return true;
}

void SelfTestHarness::check(SelfTest& test, const float* planes, int channelCount,
                            const OverlapFrame& frame, const std::tm& now) {
    if (!test.settings || !test.settings->checkAudio)
        return;
    const int N = frame.length;
    if (N < 8 || N > kMaxLength || !buffer_ || !spectrum_)
        return;
    const float r = std::max(frame.sampleRate, 1.0f);
    const float blockTime = static_cast<float>(frame.hop) / r;
    const int half = N / 2;
    const int channels = std::min(channelCount, static_cast<int>(SelfTest::kMeasuredChannels));
    // The length is stored even if the allocation fails, so a failed size is not tried again until
    // the transform size changes.
    if (N != dftLength_) {
        delete dft_;
        dft_ = new (std::nothrow) platform::RealDft(N);
        dftLength_ = N;
    }
    if (!dft_ || !dft_->valid())
        return;

    const bool glitchMode = test.settings->testType != 0;
    // Glitch mode needs no marker: step 10 is made active again on each block, before the
    // transform, so that the choice of window below already sees it.
    if (glitchMode) {
        test.activeStep = 10;
        test.stepActive = 1;
    }
    const float* window = frame.analysisWindow();
    float fftPeak[2] = {}, timePeak[2] = {}, frequency[2] = {};
    for (int c = 0; c < channels; ++c) {
        const float* x = planes + c * kPartStride;
        // Steps 10 and 11 measure a tone that fits the frame exactly, so they go without the
        // window, which would spread it over neighbouring bins.
        const bool plain = test.stepActive && (test.activeStep == 10 || test.activeStep == 11);
        float peak = 0.0f;
        for (int i = 0; i < N; ++i) {
            // The peak is taken from the raw samples, before the window lowers them, because it
            // serves as the time-domain level.
            peak = std::max(peak, std::abs(x[i]));
            buffer_[i] = (window && !plain) ? x[i] * window[i] : x[i];
        }
        timePeak[c] = peak;
        dft_->forward(buffer_.get(), spectrum_.get());
        float* m = magnitude_[c].get();
        auto power = [&](int b) {
            return static_cast<double>(spectrum_[2 * b]) * spectrum_[2 * b] +
                   static_cast<double>(spectrum_[2 * b + 1]) * spectrum_[2 * b + 1];
        };
        m[0] = 0.0f;
        for (int b = 1; b <= half - 2; ++b) {
            // Each magnitude joins the power of a bin and its two neighbours, so a tone lying
            // between two bins shows nearly the same level as one on a bin. The ends of the range
            // are set to zero for lack of usable neighbours.
            m[b] = static_cast<float>(std::sqrt(power(b - 1) + power(b) + power(b + 1)));
        }
        m[half - 1] = 0.0f;
        int best = 0;
        for (int b = 1; b < half; ++b)
            if (m[b] > m[best])
                best = b;
        fftPeak[c] = m[best];
        frequency[c] = static_cast<float>(best) * r / static_cast<float>(N);
    }

    // Recognition of the marker, the step tone and the quiet after it.
    for (int c = 0; c < channels; ++c) {
        Channel& s = state[c];
        const float* m = magnitude_[c].get();
        const float P = fftPeak[c];
        int kf[5];
        bool marker = P > 0.0f;
        for (int k = 0; k < 5; ++k) {
            // Expected marker bins: at N = 4096 and r = 48000, 1234 Hz gives 105.3, so bin 105.
            // Each must exceed half the block's peak, and one at or above half the spectrum rules
            // the marker out.
            kf[k] = static_cast<int>(N * kMarker[k] / r + 0.5);
            if (kf[k] >= half || !(m[kf[k]] > 0.5f * P))
                marker = false;
        }
        if (marker) {
            // Everything more than three bins away from the five peaks must stay below a quarter
            // of the peak, so broadband sound or music does not pass as a marker.
            for (int b = 0; b < half && marker; ++b) {
                bool near = false;
                for (int k = 0; k < 5; ++k)
                    near |= b >= kf[k] - 3 && b <= kf[k] + 3;
                if (!near && !(m[b] < 0.25f * P))
                    marker = false;
            }
        }
        if (marker) {
            // The level is compared with the previous block's. The first marker block compares
            // with 0 and leaves the count at 0, so a count of 9 takes ten steady marker blocks in
            // a row.
            s.markerCount = std::abs(P - s.markerLevel) < 0.1f * P ? s.markerCount + 1 : 0;
            s.markerLevel = P;
        } else {
            s.markerCount = 0;
            s.markerLevel = 0.0f;
            if (s.markerSeen) {
                // After a marker, a tone counts only at the marker's own level, within 10 %, and
                // within two bins of the previous block's frequency. One block that differs
                // restarts the count.
                if (std::abs(P - s.keptMarkerLevel) < 0.1f * P &&
                    std::abs(frequency[c] - s.toneFrequency) < 2.0f * r / N) {
                    ++s.toneCount;
                    s.toneLevelSum += timePeak[c];
                } else {
                    s.toneCount = 0;
                    s.toneLevelSum = 0.0f;
                }
                s.toneFrequency = frequency[c];
                s.markerTimer -= blockTime;
                if (s.markerTimer < 0.0f)
                    s.markerSeen = false;
            } else if (s.toneSeen) {
                // Quiet means below a quarter of the marker level. The count is not reset by a
                // louder block, so the four quiet blocks need not be adjacent.
                if (P < 0.25f * s.quietReference) {
                    if (++s.quietCount >= 4) {
                        const int step = SelfTest::stepFromFrequency(s.toneFrequency);
                        if (step >= 0) {
                            test.stepActive = 1;
                            test.stepTimer = 0.0f;
                            test.activeStep = step;
                            // printedStep is shared by the channels, so when several recognise the
                            // same step its heading is written once.
                            if (step != printedStep) {
                                printedStep = step;
                                test.headingWritten = 0;
                                test.appendStep(step);
                            }
                        }
                    }
                }
                s.toneTimer -= blockTime;
                if (s.toneTimer < 0.0f)
                    s.toneSeen = false;
            }
        }
        // This branch runs again on each further marker block, so the 1.5 s allowed for the tone
        // start when the marker ends. A confirmed marker also stops the step in progress.
        if (s.markerCount >= 9) {
            s.markerSeen = true;
            s.toneCount = 0;
            s.keptMarkerLevel = s.markerLevel;
            s.markerTimer = 1.5f;
            test.stepActive = 0;
        } else if (s.toneCount >= 9) {
            // The averaged time-domain peak becomes the reference level for the report, while the
            // quiet test keeps using the marker's spectral level. Recognition then has 1.5 s to
            // find the quiet.
            s.markerSeen = false;
            s.toneLevel = s.toneLevelSum / static_cast<float>(s.toneCount);
            s.toneCount = 0;
            s.toneSeen = true;
            s.quietCount = 0;
            s.quietReference = s.keptMarkerLevel;
            s.toneTimer = 1.5f;
        }
    }

    // Measurement of the active step.
    if (test.stepActive) {
        // The loudest channel sets the levels, so a silent channel does not spoil the reference of
        // the others.
        float M = 0.0f, P = 0.0f, T = 0.0f;
        for (int c = 0; c < channels; ++c) {
            M = std::max(M, state[c].keptMarkerLevel);
            P = std::max(P, fftPeak[c]);
            T = std::max(T, state[c].toneLevel);
        }
        const int step = test.activeStep;
        SelfTestChannelResult results[SelfTest::kMeasuredChannels];
        auto residueOutside = [&](int c, int lo, int hi) {
            const float* m = magnitude_[c].get();
            double sum = 0.0;
            for (int b = 0; b < half; ++b)
                if (b < lo || b > hi)
                    sum += static_cast<double>(m[b]) * m[b];
            return static_cast<float>(std::sqrt(sum));
        };
        // Rows are held back until the signal reaches a quarter of the marker level. Without a
        // marker, as glitch mode allows, M is 0 and this holds at once.
        if (P >= 0.25f * M)
            test.levelSeen = 1;
        const float reference = std::max(T, 1e-6f);
        if (step == 1) {
            test.startReport(now);
        } else if (step >= 2 && step <= 9) {
            for (int c = 0; c < channels; ++c) {
                const int k = static_cast<int>(frequency[c] * N / r);
                // The excluded band is the wider of 16 bins and 30 %: k = 100 leaves out bins 70
                // to 130, and k = 20 leaves out bins 4 to 36.
                const int lo = std::min(k - 16, static_cast<int>(0.7 * k));
                const int hi = std::max(k + 16, static_cast<int>(1.3 * k));
                // The report takes one reference factor; the FFT level is
                // relative to the marker level M, so the fundamental and its
                // residue are handed over scaled by T / M (their ratio stays).
                const float toM = M > 0.0f ? reference / M : 0.0f;
                results[c] = {frequency[c], timePeak[c], fftPeak[c] * toM,
                              residueOutside(c, lo, hi) * toM};
            }
            if (test.levelSeen)
                test.appendSweepRow(step, channels, results, 1.0f / reference);
        } else if ((step == 10 || step == 11)) {
            for (int c = 0; c < channels; ++c) {
                const int k = static_cast<int>(frequency[c] * N / r);
                const float* m = magnitude_[c].get();
                double sum = 0.0;
                // Bins 0 to 2 and the seven bins around the tone are left out of the noise sum.
                // The part below the tone exists only from k = 7, where it is bin 3 alone.
                if (k - 3 >= 4)
                    for (int b = 3; b <= k - 4; ++b)
                        sum += static_cast<double>(m[b]) * m[b];
                for (int b = k + 4; b < half; ++b)
                    sum += static_cast<double>(m[b]) * m[b];
                results[c] = {frequency[c], timePeak[c], fftPeak[c],
                              static_cast<float>(std::sqrt(sum))};
            }
            if (glitchMode) {
                if (test.reportPath.empty())
                    test.startReport(now);
                bool over = false;
                for (int c = 0; c < channels; ++c) {
                    const float ratio =
                        results[c].residue * 100.0f / std::max(results[c].fundamental, 1e-6f);
                    // The residue is a percentage of the fundamental, and one channel over the
                    // threshold is enough to write a row for all channels.
                    over |= ratio > test.settings->glitchThreshold;
                }
                if (test.levelSeen && over) {
                    test.appendGlitchRow(now, channels, results);
                }
            } else if (test.levelSeen) {
                test.appendNoiseRow(step, channels, results, 1.0f / reference);
            }
        } else if (step == 12) {
            test.finishReport();
        }
        test.stepTimer += blockTime;
        // Step numbers lie 15 below their script codes, so step 2 is timed by code 17 and step 10
        // by code 25. Glitch mode ignores the duration and keeps measuring.
        const int code = std::clamp(15 + step, 0, SelfTest::kCodeCount - 1);
        if (!glitchMode && test.stepTimer >= test.codeDuration[code]) {
            test.stepActive = 0;
            test.levelSeen = 0;
        }
    }
    // Runs on blocks without an active step too, so pending report text does not wait for the next
    // measurement.
    test.serviceReportFlush();
}
