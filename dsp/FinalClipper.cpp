/*
 * Scales each channel plane in place, either by a plain gain or through a look-ahead limiter with
 * matched gains before and after it. The constructor allocates the limiter state, and process
 * falls back to the plain gain when that is missing. A process call settles geometry, gain and
 * channel order first, then takes the channels one after another. The limited path also feeds the
 * meters, whose history position the channels share.
 */
#include "dsp/FinalClipper.h"

#include "dsp/LookaheadLimiter.h"
#include "dsp/OverlapFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kMaxLength = 4096;

/// Index `i` of a circular block of `length` samples (any sign).
int wrap(int i, int length) {
    // In C++ the remainder of a negative index is zero or negative, so one added length brings it
    // into range: -1024 in a block of 4,096 becomes 3,072.
    const int r = i % length;
    return r < 0 ? r + length : r;
}

} // namespace

FinalClipper::FinalClipper(const FinalClipperSettings* s) : settings(s) {
    limiter_ = new (std::nothrow) LookaheadLimiterState;
    if (!limiter_) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(sizeof(LookaheadLimiterState)));
    } else {
        limiter_->setLookahead(kWorkingLength, kSubBlock);
    }
    reset();
}

FinalClipper::~FinalClipper() { delete limiter_; }

// Meter holds, history position and limiter state are left as they are.
void FinalClipper::reset() {
    Audio::reset();
    limiterActive = false;
    lastPreAmp = 1.0f;
}

void FinalClipper::process(const OverlapFrame& frame, float* planes, int channels,
                           std::uint8_t* toggle) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    if (!settings || !present) {
        return;
    }
    const FinalClipperSettings& s = *settings;
    sampleRate = frame.sampleRate;
    if (frame.order != fftOrder) {
        setFftGeometry(frame.order);
    }
    const int length = frame.length;
    const bool reduced = s.reducedCpu && !limiterBypass;

    bool limiting = false;
    float gain = s.preAmp;
    float volume = 1.0f;
    if (!s.enabled) {
        limiterActive = false;
    } else {
        limiting = (s.preLimiterOn || reduced) && !limiterBypass;
        volume = s.preLimiterVolume / std::max(0.01f, s.preAmp);
        limiterActive = true;
    }
    lastPreAmp = s.preAmp;
    if (ignorePreAmp) {
        gain = 1.0f;
    }
    outputGain = gain;

    const bool reverse = toggle && *toggle;
    // Flipped ahead of the range checks, so the order alternates even across skipped calls.
    if (toggle) {
        *toggle = reverse ? 0 : 1;
    }
    if (channels <= 0 || !planes) {
        return;
    }
    // Both sizes are bounded because the plain gain runs over fftSize and the limiter over length.
    if (length < 1 || length > kMaxLength || fftSize > kMaxLength) {
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A volume of zero would make the input gain below a division by zero.
    if (limiting && (!limiter_ || volume <= 0.0f)) {
        // Without its limiter the block still applies its gain.
        skipped_.fetch_add(1, std::memory_order_relaxed);
        limiting = false;
    }
    if (!limiting) {
        for (int i = 0; i < channels; ++i) {
            float* ch = planes + i * kPlane;
            for (int k = 0; k < fftSize; ++k) {
                ch[k] *= gain;
            }
        }
        return;
    }

    // The two gains multiply to the plain gain. With preAmp 2 and preLimiterVolume 1.75, volume is
    // 0.875, in about 1.143 and out 1.75, giving 2.
    const float in = 1.0f / volume;
    const float out = gain * volume;
    constexpr int half = kWorkingLength / 2;
    LookaheadLimiterState& st = *limiter_;
    for (int i = 0; i < channels; ++i) {
        const int c = reverse ? channels - 1 - i : i;
        float* ch = planes + c * kPlane;
        st.differenceMode = (s.difference && reduced) ? 1 : 0;
        st.setLookahead(kWorkingLength, kSubBlock);
        float g = 1.0f;
        // Prime with the block's last half and first half, so that the
        // limiter looks at the block as circular and is delayed onto index 0.
        for (int k = 0; k < kWorkingLength; ++k) {
            lookaheadLimitSample(st, &g, ch[wrap(k - half, length)] * in);
        }
        float smallest = 1e16f;
        // Reads stay 1,024 samples ahead of writes, so no input is overwritten before it is used.
        for (int k = 0; k < length - half; ++k) {
            ch[k] = lookaheadLimitSample(st, &g, ch[k + half] * in) * out;
            smallest = std::min(smallest, g);
        }
        // Silence pushes out the samples still delayed. A block of up to 1,024 samples runs
        // entirely here, so smallest stays 1e16 and the gain holds keep their values.
        for (int k = std::max(length - half, 0); k < length; ++k) {
            ch[k] = lookaheadLimitSample(st, &g, 0.0f) * out;
        }
        if (c < 2) {
            for (DisplayFloat& hold : display.minGain[c]) {
                hold.set(std::min(hold.get(), smallest));
            }
            if (limiterActive && metersOn) {
                recordPeaks(ch, c, length);
            }
        }
    }
}

void FinalClipper::recordPeaks(const float* ch, int c, int length) {
    constexpr int slots = FinalClipperDisplay::kHistorySlots;
    for (int k = 0; k < length; ++k) {
        const float a = std::fabs(ch[k]);
        for (DisplayFloat& hold : display.peakHold[c]) {
            hold.set(std::max(hold.get(), a));
        }
        // The sample that finds the count at 2,047 opens the next slot and is recorded there, so
        // slots turn over every 2,048 samples.
        if (historyCount < kHistorySlotSamples) {
            ++historyCount;
        } else {
            // The mask wraps 63 to 0 and needs a power-of-two slot count.
            historySlot = (historySlot + 1) & (slots - 1);
            display.peakHistory[0][historySlot].set(0.0f);
            display.peakHistory[1][historySlot].set(0.0f);
            historyCount = 0;
        }
        DisplayFloat& slot = display.peakHistory[c][historySlot];
        slot.set(std::max(slot.get(), a));
    }
}
