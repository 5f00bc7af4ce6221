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
#include <emmintrin.h>

namespace {

constexpr float kSecondsPerMetre = 0.002915452f; // 1 / 343 m/s

/// The 13 settings a response is built from, in cache order.
void buildSettingsOf(const StereoReverbSettings& s, float out[13]) {
    const float values[13] = {s.microphoneDistance,    static_cast<float>(s.roomShape),
                              s.roomSize[0],           s.roomSize[1],
                              s.roomSize[2],           s.sourcePosition[0],
                              s.sourcePosition[1],     s.sourcePosition[2],
                              s.microphonePosition[0], s.microphonePosition[1],
                              s.microphonePosition[2], s.wallReflectiveness,
                              s.wallDispersion};
    std::copy(std::begin(values), std::end(values), out);
}

} // namespace

Reverb::Reverb(const StereoReverbSettings* settings, ReverbEqualizerSettings* equalizer,
               bool altSlots, bool convolverOnDemand)
    : settings_(settings), equalizerSettings_(equalizer) {
    std::memset(roomResponse, 0, sizeof roomResponse);
    setFftGeometry(12);
    streamLatency = 0;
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
    for (int i = 0; i < 13; ++i) {
        if (now[i] != cached_[i]) {
            return true;
        }
    }
    return false;
}

void Reverb::startBuild() {
    const StereoReverbSettings& s = *settings_;
    cachedRate_ = sampleRate;
    cacheMarker_ = kCacheMarker;
    float now[13];
    buildSettingsOf(s, now);
    std::copy(std::begin(now), std::end(now), cached_);

    const bool plate = s.roomShape == 1;
    const float x = s.roomSize[0], y = s.roomSize[1], z = s.roomSize[2];
    const float mean =
        plate ? 2.0f / (1.0f / x + 1.0f / y) : 3.0f / (1.0f / x + 1.0f / y + 1.0f / z);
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
        const float n = std::floor(343.0f / size) + 1.0f;
        return n >= kMaxImageIndex || !(n >= 0.0f) ? kMaxImageIndex : static_cast<int>(n);
    };
    limits_[0] = limit(x);
    limits_[1] = limit(y);
    limits_[2] = plate ? 0 : limit(z);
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
    const int xEnd = std::min(cube.x + kCubeSpan - 1, limits_[0]);
    const int yEnd = std::min(cube.y + kCubeSpan - 1, limits_[1]);
    const int zEnd = std::min(cube.z + kCubeSpan - 1, limits_[2]);
    // The mirror image of the microphone along one axis: odd images are flipped.
    auto image = [](int i, float sz, float m) {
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
                const float u = static_cast<float>(processRandom() & 65535) / 65536.0f;
                const float dd = d * (1.0f + s.wallDispersion * u);
                if (ix == 0 && iy == 0 && iz == 0) {
                    continue; // the direct sound is not part of the response
                }
                const float delay = rate * kSecondsPerMetre * (dd - d0_);
                if (!(delay < static_cast<float>(kResponseLength)) || !(dd > 0.0f)) {
                    continue;
                }
                // Rounding a delay just below the length would land one past the end.
                const int t = static_cast<int>(delay + 0.5f);
                if (t < 0 || t >= kResponseLength) {
                    continue;
                }
                const float spread = plate ? dd : dd * dd;
                roomResponse[t] +=
                    g0_ / spread * reflectionPowers_[std::abs(ix) + std::abs(iy) + std::abs(iz)];
            }
        }
    }
}

void Reverb::imageRow(int xFirst, int xLast, int iy, int iz, float dy, float dz) {
    const StereoReverbSettings& s = *settings_;
    const bool plate = s.roomShape == 1;
    const int count = xLast - xFirst + 1;
    lastStepImages_ += count;
    // The row's dispersion draws, as many as the plain form makes one by one.
    std::int32_t draws[kCubeSpan];
    processRandomRun(draws, count);
    const float sx = s.roomSize[0];
    const __m128 size = _mm_set1_ps(sx);
    const __m128 even = _mm_set1_ps(microphone_[0]);
    const __m128 odd = _mm_set1_ps(sx - microphone_[0]);
    const __m128 source = _mm_set1_ps(source_[0]);
    const __m128 y2 = _mm_set1_ps(dy * dy);
    const __m128 z2 = _mm_set1_ps(dz * dz);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 dispersion = _mm_set1_ps(s.wallDispersion);
    const __m128 scale = _mm_set1_ps(65536.0f);
    const __m128 toSamples = _mm_set1_ps(sampleRate * kSecondsPerMetre);
    const __m128 reference = _mm_set1_ps(d0_);
    const __m128 gain = _mm_set1_ps(g0_);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i lowBits = _mm_set1_epi32(65535);
    const __m128i oddBit = _mm_set1_epi32(1);
    const int yzPower = std::abs(iy) + std::abs(iz);
    for (int at = 0; at < count; at += 4) {
        const int lanes = std::min(4, count - at);
        const int ix0 = xFirst + at;
        const __m128i ix = _mm_add_epi32(_mm_set1_epi32(ix0), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 isOdd = _mm_castsi128_ps(
            _mm_cmpeq_epi32(_mm_and_si128(ix, oddBit), oddBit));
        const __m128 offset = _mm_or_ps(_mm_and_ps(isOdd, odd), _mm_andnot_ps(isOdd, even));
        const __m128 dx = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(ix), size), offset),
                                     source);
        const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), y2), z2));
        alignas(16) std::int32_t drawn[4] = {0, 0, 0, 0};
        for (int j = 0; j < lanes; ++j) {
            drawn[j] = draws[at + j];
        }
        const __m128i r = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(drawn)),
                                        lowBits);
        const __m128 u = _mm_div_ps(_mm_cvtepi32_ps(r), scale);
        const __m128 dd = _mm_mul_ps(d, _mm_add_ps(one, _mm_mul_ps(dispersion, u)));
        const __m128 delay = _mm_mul_ps(toSamples, _mm_sub_ps(dd, reference));
        const __m128 spread = plate ? dd : _mm_mul_ps(dd, dd);
        alignas(16) float powers[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < lanes; ++j) {
            powers[j] = reflectionPowers_[std::abs(ix0 + j) + yzPower];
        }
        alignas(16) float delays[4], rounded[4], distances[4], values[4];
        _mm_store_ps(delays, delay);
        _mm_store_ps(rounded, _mm_add_ps(delay, half));
        _mm_store_ps(distances, dd);
        _mm_store_ps(values, _mm_mul_ps(_mm_div_ps(gain, spread), _mm_load_ps(powers)));
        // In image order, as the plain form adds them: two images may meet
        // on one tap.
        for (int j = 0; j < lanes; ++j) {
            if (ix0 + j == 0 && iy == 0 && iz == 0) {
                continue; // the direct sound is not part of the response
            }
            if (!(delays[j] < static_cast<float>(kResponseLength)) || !(distances[j] > 0.0f)) {
                continue;
            }
            const int t = static_cast<int>(rounded[j]);
            if (t < 0 || t >= kResponseLength) {
                continue;
            }
            roomResponse[t] += values[j];
        }
    }
}

void Reverb::buildStep() {
    const bool atOnce = settings_->buildAtOnce != 0;
    lastStepImages_ = 0;
    while (cubesDone_ < cubeCount_) {
        int pick = -1;
        if (atOnce) {
            pick = cubesDone_; // list order: the earlier cubes are all done
        } else {
            for (int i = 0; i < cubeCount_; ++i) {
                if (!cubes_[i].done && (pick < 0 || cubes_[i].bound < cubes_[pick].bound)) {
                    pick = i;
                }
            }
        }
        cubes_[pick].done = 1;
        ++cubesDone_;
        processCube(cubes_[pick]);
        if (!atOnce && lastStepImages_ > kImageBudget) {
            break;
        }
    }
    publishResponse();
}

void Reverb::publishResponse() {
    ImpulseFIR<16>& c = *convolver;
    c.headTaps = 0;
    c.tailTaps = kResponseLength - 1;
    for (int j = 0; j < kResponseLength; ++j) {
        c.kernel[j] = roomResponse[kResponseLength - 1 - j];
    }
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
        skipCount_ = 0;
        if (settingsChanged()) {
            startBuild();
            buildStep();
        } else if (cubesDone_ < cubeCount_) {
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
        convolver->process(buffers, frame, side, 1, channelOrder, settings_->directForm, 0.0f);
        if (equalizerSettings_ && equalizerSettings_->enabled) {
            postEqualizer->process(buffers, frame, side, 1, channelOrder);
        }
        for (int i = 0; i < f; ++i) {
            left[i] += wet * side[i];
            right[i] -= wet * side[i];
        }
        release_ss(frame.pool, side);
    } else {
        convolver->process(buffers, frame, planar, channels, channelOrder, settings_->directForm,
                           0.0f);
    }
}
