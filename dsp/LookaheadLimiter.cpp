/*
 * Delays each sample by one ring length and scales it with a gain planned from the peaks still
 * waiting in the ring. setLookahead derives the ring, block and ramp lengths; lookaheadLimitSample
 * then runs once per sample on the same state. Each call swaps one sample in the ring and moves
 * the envelope one step, and a block boundary first records a peak and replans that step.
 */
#include "dsp/LookaheadLimiter.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr float kCeiling = 32767.0f;

// The mask also wraps negative positions: −1 gives 255.
int historyIndex(int i) { return i & (LookaheadLimiterState::kHistory - 1); }

} // namespace

void LookaheadLimiterState::setLookahead(int lookahead, int block) {
    // The largest power of two up to half the look-ahead, capped at kMaxRing, since positions wrap
    // by masking: 3,000 gives 1,024.
    int ring = 1;
    while (ring * 2 <= lookahead / 2 && ring * 2 <= kMaxRing) {
        ring *= 2;
    }
    block = std::clamp(block, 1, ring);
    lookaheadLength = lookahead;
    blockLength = block;
    smoothing = 1.0f / static_cast<float>(block);
    // At most 255, so that h − A never lands on slot h of the 256-entry history.
    const int ramp = std::clamp(lookahead / block / 2, 1, 255);
    attackBlocks = ramp;
    releaseBlocks = ramp;
    attackFactor = 1.0f / static_cast<float>(ramp);
    releaseFactor = 1.0f / static_cast<float>(ramp);
    if (ring - 1 != ringMask) {
        ringMask = ring - 1;
        std::fill(std::begin(delayRing), std::end(delayRing), 0.0f);
        std::fill(std::begin(peakHistory), std::end(peakHistory), 0.0f);
        blockCounter = -1;
        historyPosition = 0;
        envelope = 0.0f;
        envelopeStep = 0.0f;
        ringPosition = 0;
    }
}

// The planning at a block boundary turns the history of block peaks into a
// smooth envelope: each new peak pulls the entries before it up along a line
// (attack) and the peak A blocks back holds the entries after it up along a
// line (release); the envelope then heads for the highest planned level of
// the blocks still in the delay ring.
float lookaheadLimitSample(LookaheadLimiterState& s, float* gain, float x) {
    const float d = s.delayRing[s.ringPosition];
    s.delayRing[s.ringPosition] = x;
    float e = s.envelope;

    if (++s.blockCounter >= s.blockLength) {
        s.blockCounter = 0;
        float mx = 0.0f, mn = 0.0f;
        for (int j = 1; j <= s.blockLength; ++j) {
            const float v = s.delayRing[(s.ringPosition - j) & s.ringMask];
            mx = std::max(mx, v);
            mn = std::min(mn, v);
        }
        const float p = std::max(mx * s.positiveScale, -mn * s.negativeScale);
        const int h = s.historyPosition;
        float* hist = s.peakHistory;
        hist[historyIndex(h)] = p;

        const int a = s.attackBlocks;
        if (a >= 2) {
            // With A = 4 and p = 60,000 the line lo climbs 15,000 a block. A lower entry is lifted
            // to it; one between lo and hi, say 36,000 two blocks back, bends it to climb 12,000 a
            // block and still reach p.
            float lo = 0.0f, inc = p * s.attackFactor, hi = kCeiling;
            const float dh = (p - kCeiling) * s.attackFactor;
            for (int j = a - 1; j >= 1; --j) {
                float& v = hist[historyIndex(h - j)];
                lo += inc;
                hi += dh;
                if (lo >= v) {
                    v = lo;
                } else if (v < hi) {
                    inc = (p - v) / static_cast<float>(j);
                    lo = v;
                }
            }
        }

        const int b = h - a;
        const int r = s.releaseBlocks;
        if (r >= 2) {
            const float q = hist[historyIndex(b)];
            float lo = 0.0f, inc = q * s.releaseFactor, hi = kCeiling;
            const float dh = (q - kCeiling) * s.releaseFactor;
            for (int j = r - 1; j >= 1; --j) {
                float& v = hist[historyIndex(b + j)];
                lo += inc;
                hi += dh;
                if (v < lo) {
                    v = lo;
                } else if (v < hi) {
                    inc = (q - v) / static_cast<float>(j);
                    lo = v;
                }
            }
        }

        // When M = A·B, block b + 1 leaves the ring during the next B calls and b + 2 right after,
        // so the envelope must cover both.
        float planned = std::max({hist[historyIndex(b + 1)], hist[historyIndex(b + 2)], 0.0f});
        if (a >= 4) {
            for (int i = b + 3; i <= h - 1; ++i) {
                // Later blocks count only up to the present level: they hold off an early release
                // but cannot raise the envelope yet.
                planned = std::max(planned, std::min(hist[historyIndex(i)], e + kCeiling));
            }
        }
        const float target = std::max(0.0f, planned - kCeiling);
        s.envelopeStep = (target - e) * s.smoothing;
        s.historyPosition = historyIndex(h + 1);
    }

    e += s.envelopeStep;
    s.envelope = e;
    // An envelope of 32,767 gives 0.5, which brings a peak of 65,534 down to the ceiling.
    const float g = kCeiling / (e + kCeiling);
    if (gain) {
        *gain = g;
    }
    s.ringPosition = (s.ringPosition + 1) & s.ringMask;
    return s.differenceMode ? d - g * d : g * d;
}
