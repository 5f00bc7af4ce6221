/*
 * Convolves audio with a room response computed from mirror images of the microphone. When a
 * setting or the sample rate changes, process() starts a new build, which cuts the grid of images
 * into cubes; each later call works through more cubes until all are done. Every step adds its
 * taps to roomResponse and then copies the whole of it, reversed, into the convolver's kernel, so
 * the reverb is heard while it is still filling in. startBuild() must come before any cube is
 * processed, because it sets the limits, positions and reflection powers the cubes use.
 */
#include "dsp/Reverb.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ProcessRandom.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr float kSecondsPerMetre = 0.002915452f; // 1 / 343 m/s
/// The response is convolved through the transform, never in direct form.
constexpr std::uint8_t kDirectForm = 0;

/// The 13 settings a response is built from, in cache order.
void buildSettingsOf(const StereoReverbSettings& s, float out[13]) {
    // Only values that shape the response belong here, since any difference in them restarts the
    // build. The wet gain is left out because it is applied at mixing time; the sample rate is
    // compared separately.
    const float values[13] = {s.microphoneDistance,    static_cast<float>(s.roomShape),
                              s.roomSize[0],           s.roomSize[1],
                              s.roomSize[2],           s.sourcePosition[0],
                              s.sourcePosition[1],     s.sourcePosition[2],
                              s.microphonePosition[0], s.microphonePosition[1],
                              s.microphonePosition[2], s.wallReflectiveness,
                              s.wallDispersion};
    std::copy(std::begin(values), std::end(values), out);
}

/// One row's images along x: the constants of the row and its results.
struct ImageRow {
    int xFirst;
    // The image with index i lies at i × size + even when i is even and at i × size + odd when it
    // is odd. y2 and z2 are squared offsets that stay constant along the row.
    float size, even, odd, source, y2, z2, dispersion, toSamples, reference, gain;
    bool plate;
    const std::int32_t* draws; ///< the row's dispersion draws, one an image
    const float* powers;       ///< each image's reflection power
    float* delays;             ///< delay in samples, as the plain pass forms it
    float* distances;          ///< dispersed distance
    float* values;             ///< the tap's gain times the reflection power
};

} // namespace

// The loops take a pointer to ImageRow, so the struct has to be declared above this include.
#define LANES_LOOPS_HEADER "dsp/ReverbLoops.h"
#include "dsp/LaneLoops.h"

Reverb::Reverb(const StereoReverbSettings* settings, ReverbEqualizerSettings* equalizer,
               bool altSlots, bool convolverOnDemand)
    : settings_(settings), equalizerSettings_(equalizer) {
    std::memset(roomResponse, 0, sizeof roomResponse);
    setFftGeometry(12);
    streamLatency = 0;
    // With on-demand construction there is no convolver yet, and process() returns before touching
    // the audio until provideConvolver() has built one.
    if (!convolverOnDemand) {
        convolver.build();
    }
    postEqualizer = new Equalizer(equalizer ? &equalizer->equalizer : nullptr, 2, altSlots);
    std::fill(std::begin(cached_), std::end(cached_), -1.0f);
    Reverb::reset();
}

Reverb::~Reverb() {
    delete static_cast<ImpulseFIR<16>*>(convolver);
    delete postEqualizer;
}

void Reverb::provideConvolver(const StereoReverbSettings& wanted) {
    if (wanted.enabled != 0) {
        convolver.build();
    }
}

// This class clears only its busy count. The response, the cube list and the cached settings stay,
// so a build under way carries on after a reset.
void Reverb::reset() {
    Audio::reset();
    busyCount_.store(0, std::memory_order_relaxed);
}

bool Reverb::settingsChanged() const {
    const StereoReverbSettings& s = *settings_;
    float now[13];
    buildSettingsOf(s, now);
    if (cacheMarker_ != kCacheMarker || cachedRate_ != sampleRate) {
        return true;
    }
    // Exact comparison is enough, because the cached values are copies made by the same
    // conversion.
    for (int i = 0; i < 13; ++i) {
        if (now[i] != cached_[i]) {
            return true;
        }
    }
    return false;
}

// Discards the response built so far and prepares a new build without processing any cube. The
// convolver keeps its old kernel until the next buildStep() publishes, which process() calls
// straight afterwards.
void Reverb::startBuild() {
    const StereoReverbSettings& s = *settings_;
    cachedRate_ = sampleRate;
    cacheMarker_ = kCacheMarker;
    float now[13];
    buildSettingsOf(s, now);
    std::copy(std::begin(now), std::end(now), cached_);

    const bool plate = s.roomShape == 1;
    const float x = s.roomSize[0], y = s.roomSize[1], z = s.roomSize[2];
    // The harmonic mean of the sides, with the height left out for a plate. A room of 4 × 6 × 12 m
    // gives 3 / 0.5 = 6 m.
    const float mean =
        plate ? 2.0f / (1.0f / x + 1.0f / y) : 3.0f / (1.0f / x + 1.0f / y + 1.0f / z);
    // The reference distance: an image this far away gets delay 0 and a spreading gain of 1. With
    // a mean of 6 m and a setting of 0.5, d0_ is 3 and g0_ is 9 for a room or 3 for a plate.
    d0_ = s.microphoneDistance * mean;
    g0_ = plate ? d0_ : d0_ * d0_;
    float direct = 0.0f;
    for (int a = 0; a < 3; ++a) {
        source_[a] = s.sourcePosition[a] * s.roomSize[a];
        microphone_[a] = s.microphonePosition[a] * s.roomSize[a];
        if (a < 2 || !plate)
            direct += (source_[a] - microphone_[a]) * (source_[a] - microphone_[a]);
    }
    display.sourceDistance.set(std::sqrt(direct));
    // About one second of sound travel along each axis (343 m/s).
    auto limit = [](float size) {
        // A 5 m side gives floor(68.6) + 1 = 69 images each way. The negated test on the next line
        // also sends a NaN to the maximum, and a zero size arrives there as infinity, so the cast
        // only sees values in range.
        const float n = std::floor(343.0f / size) + 1.0f;
        return n >= kMaxImageIndex || !(n >= 0.0f) ? kMaxImageIndex : static_cast<int>(n);
    };
    limits_[0] = limit(x);
    limits_[1] = limit(y);
    limits_[2] = plate ? 0 : limit(z);
    // An image counts |ix| + |iy| + |iz| reflections, so the table must reach the sum of the three
    // limits. With a reflectiveness of 0.8, the image (2, -1, 0) gets 0.8³ = 0.512.
    const int powers = limits_[0] + limits_[1] + limits_[2];
    float p = 1.0f;
    for (int k = 0; k <= powers; ++k) {
        reflectionPowers_[k] = p;
        p *= s.wallReflectiveness;
    }
    std::memset(roomResponse, 0, sizeof roomResponse);

    cubeCount_ = 0;
    cubesDone_ = 0;
    for (int z0 = -limits_[2]; z0 <= limits_[2]; z0 += kCubeSpan) {
        for (int y0 = -limits_[1]; y0 <= limits_[1]; y0 += kCubeSpan) {
            for (int x0 = -limits_[0]; x0 <= limits_[0]; x0 += kCubeSpan) {
                // Per axis, the nearer of the cube's two end images; the sum of the three is the
                // key by which buildStep() takes near cubes first. If the span were 4, x0 = -6 in
                // a 5 m room would give min(30, 15) = 15.
                const float ax = std::min(std::fabs(x0 * x), std::fabs((x0 + kCubeSpan - 1) * x));
                const float by = std::min(std::fabs(y0 * y), std::fabs((y0 + kCubeSpan - 1) * y));
                const float cz = std::min(std::fabs(z0 * z), std::fabs((z0 + kCubeSpan - 1) * z));
                cubes_[cubeCount_++] =
                    Cube{ax + by + cz, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                         static_cast<std::int16_t>(z0), 0};
            }
        }
    }
}

void Reverb::processCube(const Cube& cube) {
    const StereoReverbSettings& s = *settings_;
    const bool plate = s.roomShape == 1;
    const float size[3] = {s.roomSize[0], s.roomSize[1], s.roomSize[2]};
    const float rate = sampleRate;
    // The last cube along an axis may reach past the image limit, so its end is clipped here.
    const int xEnd = std::min(cube.x + kCubeSpan - 1, limits_[0]);
    const int yEnd = std::min(cube.y + kCubeSpan - 1, limits_[1]);
    const int zEnd = std::min(cube.z + kCubeSpan - 1, limits_[2]);
    // The mirror image of the microphone along one axis: odd images are flipped.
    auto image = [](int i, float sz, float m) {
        // For a 5 m side and a microphone at 2 m, image 1 lies at 5 + 3 = 8, image 2 at 12 and
        // image -1 at -2. The bit test also holds for negative odd indices.
        return static_cast<float>(i) * sz + ((i & 1) ? sz - m : m);
    };
    const bool vector = vectorPaths();
    for (int iz = cube.z; iz <= zEnd; ++iz) {
        const float dz = image(iz, size[2], microphone_[2]) - source_[2];
        for (int iy = cube.y; iy <= yEnd; ++iy) {
            const float dy = image(iy, size[1], microphone_[1]) - source_[1];
            if (vector && xEnd >= cube.x) {
                imageRow(cube.x, xEnd, iy, iz, dy, dz);
                continue;
            }
            for (int ix = cube.x; ix <= xEnd; ++ix) {
                ++lastStepImages_;
                const float dx = image(ix, size[0], microphone_[0]) - source_[0];
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                // u lies in [0, 1), so a dispersion of 0.1 lengthens the path by less than 10%.
                // The draw comes before any image is skipped, which keeps the number of draws
                // equal to that of the row form.
                const float u = static_cast<float>(processRandom() & 65535) / 65536.0f;
                const float dd = d * (1.0f + s.wallDispersion * u);
                if (ix == 0 && iy == 0 && iz == 0) {
                    continue; // the direct sound is not part of the response
                }
                const float delay = rate * kSecondsPerMetre * (dd - d0_);
                // Written as negated comparisons so that a NaN is dropped too. This must precede
                // the integer cast, which is undefined for values out of range, and the division
                // by dd.
                if (!(delay < static_cast<float>(kResponseLength)) || !(dd > 0.0f)) {
                    continue;
                }
                // Rounding a delay just below the length would land one past the end.
                const int t = static_cast<int>(delay + 0.5f);
                // The cast truncates towards zero, so delays down to just above -1.5 samples still
                // land on tap 0; images earlier than that are dropped.
                if (t < 0 || t >= kResponseLength) {
                    continue;
                }
                // Gain falls with distance for a plate and with its square for a room: at twice
                // d0_ it is 1/2 or 1/4, before the reflection power.
                const float spread = plate ? dd : dd * dd;
                roomResponse[t] +=
                    g0_ / spread * reflectionPowers_[std::abs(ix) + std::abs(iy) + std::abs(iz)];
            }
        }
    }
}

// Does the work of processCube()'s inner loop for a whole row: delays and gains are computed in
// lanes, then the taps are added one by one. The row may hold at most kCubeSpan images, the size
// of the local arrays; processCube() keeps to this by clipping xEnd.
void Reverb::imageRow(int xFirst, int xLast, int iy, int iz, float dy, float dz) {
    const StereoReverbSettings& s = *settings_;
    const int count = xLast - xFirst + 1;
    lastStepImages_ += count;
    // The row's dispersion draws, as many as the plain form makes one by one.
    std::int32_t draws[kCubeSpan];
    processRandomRun(draws, count);
    const int yzPower = std::abs(iy) + std::abs(iz);
    alignas(32) float powers[kCubeSpan], delays[kCubeSpan], distances[kCubeSpan], values[kCubeSpan];
    for (int j = 0; j < count; ++j) {
        powers[j] = reflectionPowers_[std::abs(xFirst + j) + yzPower];
    }
    const float sx = s.roomSize[0];
    const ImageRow row{.xFirst = xFirst,
                       .size = sx,
                       .even = microphone_[0],
                       .odd = sx - microphone_[0],
                       .source = source_[0],
                       .y2 = dy * dy,
                       .z2 = dz * dz,
                       .dispersion = s.wallDispersion,
                       .toSamples = sampleRate * kSecondsPerMetre,
                       .reference = d0_,
                       .gain = g0_,
                       .plate = s.roomShape == 1,
                       .draws = draws,
                       .powers = powers,
                       .delays = delays,
                       .distances = distances,
                       .values = values};
    acrossWidths(count, wide::imageValues<Lanes8>, base::imageValues<Lanes4>,
                 base::imageValues<Lanes1>, &row);
    // In image order, as the plain form adds them: two images may meet on
    // one tap.
    for (int j = 0; j < count; ++j) {
        if (xFirst + j == 0 && iy == 0 && iz == 0) {
            continue; // the direct sound is not part of the response
        }
        // The same tests as in processCube(), so both forms drop the same images.
        if (!(delays[j] < static_cast<float>(kResponseLength)) || !(distances[j] > 0.0f)) {
            continue;
        }
        // Rounding a delay just below the length would land one past the end.
        const int t = static_cast<int>(delays[j] + 0.5f);
        if (t < 0 || t >= kResponseLength) {
            continue;
        }
        roomResponse[t] += values[j];
    }
}

// Processes cubes until the image budget is exceeded, or all that remain when buildAtOnce is set,
// and then publishes whatever has been gathered.
void Reverb::buildStep() {
    const bool atOnce = settings_->buildAtOnce != 0;
    lastStepImages_ = 0;
    while (cubesDone_ < cubeCount_) {
        int pick = -1;
        if (atOnce) {
            pick = cubesDone_; // list order: the earlier cubes are all done
        } else {
            // A linear search for the nearest cube still open. The strict comparison gives ties to
            // the earlier one in the list.
            for (int i = 0; i < cubeCount_; ++i) {
                if (!cubes_[i].done && (pick < 0 || cubes_[i].bound < cubes_[pick].bound)) {
                    pick = i;
                }
            }
        }
        cubes_[pick].done = 1;
        ++cubesDone_;
        processCube(cubes_[pick]);
        // Tested after a cube is finished, so each step makes progress even if one cube exceeds
        // the budget, and a step can overrun by part of a cube.
        if (!atOnce && lastStepImages_ > kImageBudget) {
            break;
        }
    }
    publishResponse();
}

// Needs an existing convolver, which process() checks before it starts a step.
void Reverb::publishResponse() {
    ImpulseFIR<16>& c = *convolver;
    c.headTaps = 0;
    c.tailTaps = kResponseLength - 1;
    for (int j = 0; j < kResponseLength; ++j) {
        // The kernel is stored in reverse: tap 0 of the response goes to the last entry.
        c.kernel[j] = roomResponse[kResponseLength - 1 - j];
    }
    // Raised once the kernel has been rewritten in full.
    c.kernelChanged = 1;
    c.streamLatency = 0;
}

void Reverb::process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                     int channels, std::uint8_t* channelOrder, bool sideOnly) {
    bindFftBuffers(buffers);
    setFrameGeometry(frame);
    if (!settings_ || !convolver || !postEqualizer) {
        return;
    }

    // A call that finds another call's check unfinished convolves with the
    // response it has; after ten such calls in a row it takes the check over.
    bool check = true;
    if (busyCount_.load(std::memory_order_acquire) > 0) {
        busyCount_.fetch_add(1, std::memory_order_acq_rel);
        if (skipCount_++ <= 9) {
            check = false;
        } else {
            busyCount_.store(1, std::memory_order_release);
        }
    } else {
        busyCount_.store(1, std::memory_order_release);
    }
    if (check) {
        // Cleared at every check, so only calls skipped in a row count towards taking over.
        skipCount_ = 0;
        if (settingsChanged()) {
            startBuild();
            buildStep();
        } else if (cubesDone_ < cubeCount_) {
            // The settings are unchanged but cubes are left, so the current build goes on from
            // where it stopped.
            buildStep();
        }
        busyCount_.fetch_sub(1, std::memory_order_acq_rel);
    }

    const int f = std::min(frame.length, kPlaneFloats);
    if (channels >= 2 && sideOnly) {
        const float wet = settings_->wetGain;
        float* side = claim_ss(frame.pool);
        if (!side) {
            return; // reported by the pool: the frame goes on dry
        }
        float* left = planar;
        float* right = planar + kPlaneFloats;
        for (int i = 0; i < f; ++i) {
            side[i] = left[i] - right[i];
        }
        convolver->process(buffers, frame, side, 1, channelOrder, kDirectForm, 0.0f);
        if (equalizerSettings_ && equalizerSettings_->enabled) {
            postEqualizer->process(buffers, frame, side, 1, channelOrder);
        }
        for (int i = 0; i < f; ++i) {
            // Adding to one channel what is taken from the other leaves left + right unchanged: a
            // wet side of 0.2 turns 1.0 and 0.5 into 1.2 and 0.3, still 1.5 in sum.
            left[i] += wet * side[i];
            right[i] -= wet * side[i];
        }
        release_ss(frame.pool, side);
    } else {
        // The wet gain and the equalizer take no part in this branch; the planes go through the
        // convolver alone.
        convolver->process(buffers, frame, planar, channels, channelOrder, kDirectForm,
                           0.0f);
    }
}
