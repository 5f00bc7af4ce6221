/*
 * Turns a stream of samples into a display waveform at four times the rate. Samples gather in one
 * of two block buffers; each full block is transformed, band-limited and transformed back, and the
 * result goes to the ring if one is attached and unlocked. The buffers swap roles after each
 * block: one takes new input while the other's spectrum buffer still holds the last output, whose
 * tail the next block fades out.
 */
#include "dsp/MpxWaveInterpolator.h"

#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Must be defined before LaneLoops.h, which builds the named loops as wide::copyFloats and
// base::copyFloats.
#define LANES_LOOPS_HEADER "dsp/MpxWaveInterpolatorLoops.h"
#include "dsp/LaneLoops.h"

MpxWaveInterpolator::MpxWaveInterpolator() {
    for (auto& s : spectrum) {
        s.assign(kOutput + 2, 0.0f);
    }
    // At least one float, so data() points at real storage even for a work size of zero.
    work.assign(std::max<std::size_t>(platform::fftWorkSize(), 1), 0.0f);
    taper[0].fill(1.0f);
    taper[1].fill(1.0f);
    for (int j = 0; j < kCrossfade; ++j) {
        // Sampled at half steps: b runs from 0.5 / 128 to 127.5 / 128, and each pair of weights
        // adds up to 1.
        const float b = (static_cast<float>(j) + 0.5f) / kCrossfade;
        crossfade[0][static_cast<std::size_t>(j)] = 1.0f - b;
        crossfade[1][static_cast<std::size_t>(j)] = b;
    }
}

void MpxWaveInterpolator::push(float sample) {
    const std::uint32_t run = inRangeCount.load(std::memory_order_relaxed);
    // NaN fails both comparisons and so restarts the count too.
    inRangeCount.store(sample > -32769.0f && sample < 32768.0f ? run + 1 : 1,
                       std::memory_order_relaxed);
    block[static_cast<std::size_t>(current)][static_cast<std::size_t>(fill)] = sample;
    if (++fill == kBlock) {
        fftOverlapAddBlock(*this);
        fill = kOverlap; // also after a skipped write, so the block never overruns
    }
}

namespace {

/// Writes `count` samples into the display ring, wrapping at its end.
void writeToRing(DisplayRing& ring, const float* samples, int count) {
    const bool vector = vectorPaths();
    int done = 0;
    while (done < count && ring.length > 0) {
        // At most up to the ring's end: with length 1,000 and position 900, 128 samples go as 100,
        // then 28 from the start.
        const int n = std::min(count - done, ring.length - ring.position);
        if (vector) {
            appendFloatsAligned(n, done, &ring.position, samples, ring.data);
        } else {
            appendFloats(n, done, &ring.position, samples, ring.data);
        }
        done += n;
        if (ring.position >= ring.length) {
            ring.position = 0;
            ++ring.wraps;
        }
    }
}

} // namespace

void fftOverlapAddBlock(MpxWaveInterpolator& ip) {
    using M = MpxWaveInterpolator;
    const int cur = ip.current;
    const int other = 1 - cur;
    float* block = ip.block[static_cast<std::size_t>(cur)].data();

    // The last 32 samples open the next block, untapered.
    std::memcpy(ip.block[static_cast<std::size_t>(other)].data(), block + M::kBlock - M::kOverlap,
                sizeof(float) * M::kOverlap);
    for (int j = 0; j < M::kOverlap; ++j) {
        block[j] *= ip.taper[0][static_cast<std::size_t>(j)];
        block[M::kBlock - M::kOverlap + j] *= ip.taper[1][static_cast<std::size_t>(j)];
    }

    const platform::FftSpec* forward = platform::fftSpec(8);
    const platform::FftSpec* inverse = platform::fftSpec(10);
    float* spectrum = ip.spectrum[static_cast<std::size_t>(cur)].data();
    if (forward == nullptr || inverse == nullptr) {
        ip.current = other; // no transforms prepared: nothing to draw
        ip.fill = M::kOverlap;
        return;
    }
    platform::fftForward(forward, block, spectrum, ip.work.data());
    // Bins 127 and up go, and the spectrum grows to 1,024 points: a 4x
    // interpolation of the band below the block's Nyquist frequency.
    std::fill(spectrum + 2 * 127, spectrum + M::kOutput + 2, 0.0f);
    platform::fftInverseInPlace(inverse, spectrum, ip.work.data());

    DisplayRing* ring = ip.target;
    // A locked ring misses this block's 896 samples, but the spectrum buffer is already filled, so
    // the next crossfade still has its predecessor.
    if (ring != nullptr && ring->data != nullptr && !ring->readerLocked.load()) {
        const float* previous = ip.spectrum[static_cast<std::size_t>(other)].data();
        float faded[M::kCrossfade];
        for (int j = 0; j < M::kCrossfade; ++j) {
            // Blocks start 224 inputs apart, 896 outputs, so previous[896 + j] and spectrum[j] are
            // the same instant.
            faded[j] = ip.crossfade[0][static_cast<std::size_t>(j)] * previous[896 + j] +
                       ip.crossfade[1][static_cast<std::size_t>(j)] * spectrum[j];
        }
        writeToRing(*ring, faded, M::kCrossfade);
        // Stops at output 895; the last 128 wait for the next block's fade.
        writeToRing(*ring, spectrum + M::kCrossfade, M::kOutputPerBlock - M::kCrossfade);
    }
    ip.current = other;
    ip.fill = M::kOverlap;
}

void appendFloatsAligned(int count, int start, std::int32_t* position, const float* source,
                         float* ring) {
    acrossWidths(count, wide::copyFloats<Lanes8>, base::copyFloats<Lanes4>,
                 base::copyFloats<Lanes1>, source + start, ring + *position);
    *position += count;
}

void appendFloats(int count, int start, std::int32_t* position, const float* source, float* ring) {
    base::copyFloats<Lanes1>(0, count, source + start, ring + *position);
    *position += count;
}
