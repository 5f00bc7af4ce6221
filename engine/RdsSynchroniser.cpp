/*
 * Recovers clock, carrier and data from a multiplex sample by sample and hands the result to a
 * sink as phase records. Each sample passes through band filters to a clean clock tone, a sliding
 * correlator steers the clock phase by that tone, and the delayed band signal is demodulated with
 * a carrier derived from that phase. The records carry a second, smoother clock phase rather than
 * the tracked one. All state persists between process() calls, so one instance must see a single
 * stream in order. When the two frame lengths differ, data values pass through a small buffer and
 * are interpolated to the output rate.
 */
#include "engine/RdsSynchroniser.h"

#include "dsp/LowpassStream.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Radians: a thousandth of a turn to either side of the tested carrier phase.
constexpr float kProbe = 0.00628318591f;
// In carrier turns per sample; at 192,000 Hz the offset can therefore move by at most 0.8 turn a
// second.
constexpr float kOffsetStep = 4.16666671e-06f;
// Bounds the phase correction: the quadrature sum is divided by the correlator's magnitude, so one
// sample shifts the clock by at most 0.000021 turn whatever the signal level.
constexpr float kErrorGain = 2.0999998e-05f;
constexpr float kDataScale = 0.645161331f;
enum { kRdsBand, kClockBand, kClockSmooth, kInPhase, kQuadrature };
} // namespace

RdsSynchroniser::RdsSynchroniser() {
    // process() sums this ring at its first call, so the in-phase sum starts large (81 x 1,024 =
    // 82,944 at 192 kHz) and the phase error stays near zero until measured values have replaced
    // the presets.
    for (float& v : inPhaseRing)
        v = 1024.0f;
    static constexpr float kLower[5] = {54500.0f, 2175.0f, 2175.0f, 0.0f, 0.0f};
    static constexpr float kUpper[5] = {59500.0f, 2575.0f, 2575.0f, 4750.0f, 4750.0f};
    for (int i = 0; i < 5; ++i) {
        // A failed allocation leaves this filter null, which makes process() return before it
        // touches any state beyond the filters' rates.
        if (!buffers_[i].allocate())
            continue;
        filters_[i] = new LowpassStream(buffers_[i].data, buffers_[i].work);
        if (filters_[i]) {
            filters_[i]->lowerHz = kLower[i];
            filters_[i]->upperHz = kUpper[i];
        }
    }
}

RdsSynchroniser::~RdsSynchroniser() {
    for (int i = 0; i < 5; ++i) {
        // The filter goes first, because it was built on the buffers released next.
        delete filters_[i];
        buffers_[i].release();
    }
}

void RdsSynchroniser::emit(RdsSyncSink* sink, float q, float data) {
    if (!sink)
        return;
    RdsSyncRecord r;
    // The factors 8, 16 and 24 are whole numbers, so taking 1 off q when it wraps leaves these
    // tones without a jump.
    r.pilot = static_cast<float>(std::sin(kTwoPi * 8.0 * q));
    r.sub38Sin = static_cast<float>(std::sin(kTwoPi * 16.0 * q));
    r.sub38Cos = static_cast<float>(std::cos(kTwoPi * 16.0 * q));
    r.carrier57 = static_cast<float>(std::sin(kTwoPi * 24.0 * q + sink->carrier57Offset()));
    r.data = data;
    r.pilotPhase = 8.0f * q;
    sink->appendSyncRecord(r);
}

void RdsSynchroniser::process(const float* samples, int count, int stride, float rate,
                              int frameLength, int blockFrames, RdsSyncSink* sink) {
    for (auto* f : filters_) {
        if (!f)
            return; // a filter could not be made: no synchronisation
        f->streamRate = rate;
    }
    // Written as a negation so that a NaN rate is turned away too.
    if (count <= 0 || !(rate > 0.0f))
        return;
    // N = rate / 2,375: one clock period. The rings hold 81 entries (up to
    // 192,375 Hz); a higher rate uses the whole ring instead of running past it.
    const int N = std::clamp(static_cast<int>(rate * 0.000421052624f + 0.5f), 1, kRing);
    const std::int64_t counted = static_cast<std::int64_t>(sampleCounter) + count;
    // The running sums gather float rounding errors, so they are rebuilt from the rings after
    // about 16.7 million samples (some 87 s at 192 kHz), and also when the window length changes.
    // The ring index must then be brought below the new length.
    if (sampleCounter == 0 || counted > 0xFFFFFF || N != windowLength) {
        windowLength = N;
        sampleCounter = 1;
        inPhaseSum = quadratureSum = 0.0f;
        for (int i = 0; i < N; ++i) {
            inPhaseSum += inPhaseRing[i];
            quadratureSum += quadratureRing[i];
        }
        ringIndex %= N;
    } else {
        sampleCounter = static_cast<std::int32_t>(counted);
    }
    const float inc = 2375.0f / rate;
    // Lengths of zero or less also count as direct, which keeps them out of the divisions and
    // remainders below.
    const bool direct = frameLength == blockFrames || frameLength <= 0 || blockFrames <= 0;
    const float F = static_cast<float>(frameLength);
    const float B = static_cast<float>(blockFrames);

    for (int runStart = 0; runStart < count; runStart += kRun) {
        const int n = std::min(kRun, count - runStart);
        float increments = 0.0f;
        if (!direct) {
            // The previous run's last value moves to slot 0, so that interpolation can cross the
            // boundary between runs.
            interpolation[0] = interpolation[std::max(0, lastRun_)];
            position %= blockFrames;
        }
        for (int j = 0; j < n; ++j) {
            const float sample = samples[static_cast<std::size_t>(runStart + j) * stride];
            // 1. The RDS band, and the same signal 16,384 samples earlier.
            const float x = delayRing[delayIndex];
            const float y1 = filters_[kRdsBand]->process(sample);
            // The old entry was read just before this write; in the other order the delay would
            // vanish. At 192 kHz it is about 85 ms.
            delayRing[delayIndex] = y1;
            delayIndex = (delayIndex + 1) % kDelay;
            // 2. A clean 2,375 Hz tone from the squared envelope.
            const float y2 = filters_[kClockBand]->process(y1 * y1);
            // Only the tone's sign is kept, so its strength does not reach the correlator; the
            // filter then rounds the square wave again.
            const float c = filters_[kClockSmooth]->process(y2 >= 0.0f ? 1.0f : -1.0f);
            // 3.
            clockPhase += inc;
            if (clockPhase >= 1.0f)
                clockPhase -= 1.0f;
            outputClockPhase += inc;
            if (outputClockPhase >= 1.0f)
                outputClockPhase -= 1.0f;
            // 4. The correlator over one clock period.
            const float re = static_cast<float>(std::sin(kTwoPi * clockPhase)) * c;
            const float im = static_cast<float>(std::cos(kTwoPi * clockPhase)) * c;
            // Adding the new product and taking off the one from N samples ago keeps a full-period
            // sum at constant cost.
            inPhaseSum += re - inPhaseRing[ringIndex];
            quadratureSum += im - quadratureRing[ringIndex];
            inPhaseRing[ringIndex] = re;
            quadratureRing[ringIndex] = im;
            ringIndex = (ringIndex + 1) % N;
            // 5., 6.
            const float err =
                quadratureSum * kErrorGain /
                std::sqrt(inPhaseSum * inPhaseSum + 1.0f + quadratureSum * quadratureSum);
            // Gate from the quadrature to in-phase ratio: 0.5 or less gives 1, 0.55 gives 0.5, and
            // 0.6 or more gives 0, which mutes the data and stops steering the output clock.
            const float g = std::clamp(6.0f - 10.0f * lockRatio, 0.0f, 1.0f);
            // 7., 8. Early/late search of the carrier phase.
            const float p = clockPhase + err;
            const double theta = (carrierOffset + 24.0 * p) * kTwoPi;
            early = 0.999f * early +
                    0.001f * std::abs(x * static_cast<float>(std::sin(theta - kProbe)));
            onTime = 0.999f * onTime + 0.001f * std::abs(x * static_cast<float>(std::sin(theta)));
            late =
                0.999f * late + 0.001f * std::abs(x * static_cast<float>(std::sin(theta + kProbe)));
            // The offset moves only when the three levels rise or fall strictly across the probes;
            // with the middle one highest, or on a tie, it stays.
            if (early > onTime && onTime > late)
                carrierOffset -= kOffsetStep;
            if (early < onTime && onTime < late)
                carrierOffset += kOffsetStep;
            // 9.
            smoothedError = 0.9999f * smoothedError + 0.0001f * err;
            // The tracked clock takes the raw correction, the output clock only the smoothed and
            // gated one, so jitter in the tracking barely reaches the emitted tones.
            clockPhase = p;
            outputClockPhase += g * smoothedError;
            increments += g * smoothedError;
            // 10., 11., 12. Demodulation, levels and the data value.
            const double phi = (carrierOffset + 24.0 * p) * kTwoPi;
            const float I = filters_[kInPhase]->process(static_cast<float>(std::sin(phi)) * x);
            const float Q =
                filters_[kQuadrature]->process(static_cast<float>(std::sin(phi + M_PI / 2)) * x);
            inPhaseLevel = 0.9999f * inPhaseLevel + 0.0001f * std::abs(I);
            quadratureLevel = 0.9999f * quadratureLevel + 0.0001f * std::abs(Q);
            // The floors prevent a division by zero. Without a signal both levels sit at the
            // floor, the ratio drifts towards 1 and the gate closes.
            lockRatio = 0.99999f * lockRatio + 0.00001f * std::max(quadratureLevel, 0.00001f) /
                                                   std::max(inPhaseLevel, 0.00001f);
            peak = std::max(0.6f * std::abs(I), 0.9999f * peak + 0.0001f * std::abs(I));
            const float data = I * kDataScale * g / std::max(peak, 1.0f);
            if (direct) {
                emit(sink, outputClockPhase, data);
            } else {
                interpolation[1 + j] = data;
            }
        }
        if (direct)
            continue;
        // Resampled records: one per B units of the position, F units a sample.
        interpolation[1 + n] = 0.0f;
        lastRun_ = n;
        // The remainder is carried to the next run so that the number of records does not drift.
        // With lengths 1,024 and 1,500, a full run gives 262,144 / 1,500 = 174 records and carries
        // 1,144; the next gives 175.
        const std::int64_t total = static_cast<std::int64_t>(frameLength) * n - position + carry;
        const int outputs = static_cast<int>(total / blockFrames);
        carry = static_cast<std::int32_t>(total % blockFrames);
        for (int o = 0; o < outputs; ++o) {
            const int idx = position / frameLength;
            const float frac = static_cast<float>(position % frameLength) / F;
            const float data = (1.0f - frac) * interpolation[idx] + frac * interpolation[idx + 1];
            // The output rate is rate x F / B, hence this step; the clock corrections summed over
            // the run are spread evenly over its records.
            resampledClockPhase +=
                B * 2375.0f / (F * rate) + increments / static_cast<float>(outputs);
            if (resampledClockPhase >= 1.0f)
                resampledClockPhase -= 1.0f;
            emit(sink, resampledClockPhase, data);
            position += blockFrames;
        }
    }
}
