#pragma once
// L−R stereo reverb with a room response built by the image-source method.
//
// The reverberation of the side signal S = L − R is added to the left channel
// and subtracted from the right, which widens the image without touching the
// mid signal. The response comes from a box-shaped room (or a plate, without
// floor and ceiling): every mirror image of the microphone contributes one
// delayed, attenuated reflection. A change of the room or the rate restarts
// the build from an empty response; the images are processed in cubes of
// 48³ index positions, nearest cubes first and within a budget per call, so
// a settings change never stalls the audio.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"
#include "dsp/EnginePointer.h"
#include "dsp/Equalizer.h"
#include "dsp/ImpulseFIR.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The reverb's part of the processing settings.
struct StereoReverbSettings {
    std::uint8_t enabled = 0;        ///< read by the chain
    std::uint8_t hearDifference = 0; ///< read by the chain
    std::uint8_t buildAtOnce = 0;    ///< the whole response in one call, cubes in list order
    float microphoneDistance = 0.5f; ///< reference distance as a share of the room's mean size
    std::int32_t roomShape = 0;      ///< 0 room (3D), 1 plate (2D)
    float roomSize[3] = {15.0f, 10.0f, 2.5f};         ///< X, Y, Z in metres
    float sourcePosition[3] = {0.75f, 0.5f, 0.5f};    ///< fractions of X, Y, Z
    float microphonePosition[3] = {0.5f, 0.5f, 0.5f}; ///< fractions of X, Y, Z
    float wallReflectiveness = 0.7f;
    float wallDispersion = 0.0001f;
    float wetGain = 1.0f;
};

/// The settings that follow the reverb's record: the switch of its
/// equaliser, then the equaliser's own settings.
struct ReverbEqualizerSettings {
    std::uint8_t enabled = 0; ///< the equaliser shapes the reverberation
    EqualizerSettings equalizer;
};

/// What the reverb shows: the direct distance from the source to the
/// microphone in metres of the room it last started to build (0 before its
/// first build). Written by the chain thread, read by anyone.
struct ReverbDisplay {
    DisplayFloat sourceDistance{0.0f};
};

/// The reverb block, one per chain. Calls come from the chain threads that
/// run its chain; the chain hands it one block at a time.
class Reverb : public Audio {
public:
    static constexpr int kResponseLength = 61440;
    static constexpr int kMaxCubes = 10648; ///< 22 per axis
    static constexpr int kCubeSpan = 48;
    static constexpr int kImageBudget = 55296;
    static constexpr int kMaxImageIndex = 512;
    static constexpr int kCacheMarker = 65536;

    /// `settings` and `equalizer` are the two records of the processing
    /// settings (not owned); `altSlots` picks the equaliser's cache slot.
    /// Allocates the convolver (with `convolverOnDemand` only once
    /// provideConvolver is given a record that switches the reverb on) and
    /// the equaliser. Not for audio threads.
    Reverb(const StereoReverbSettings* settings, ReverbEqualizerSettings* equalizer, bool altSlots,
           bool convolverOnDemand = false);
    ~Reverb() override;

    /// Builds the convolver, if it is still missing, when `wanted` (a record
    /// about to be published to this block) switches the reverb on; it then
    /// stays. The settings side only, before it publishes `wanted`. Until
    /// it exists the block leaves its frames as they are.
    void provideConvolver(const StereoReverbSettings& wanted);

    /// Base reset and busyCount 0; the response, its build and the convolution stay.
    void reset() override;

    /// One frame in place. With two or more channels and `sideOnly` set the
    /// side reverberation is mixed into L and R; otherwise every channel is
    /// convolved and only the reverberation comes out.
    void process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar, int channels,
                 std::uint8_t* channelOrder, bool sideOnly);

    struct Cube {
        float bound;          ///< smallest summed axis distance of its images
        std::int16_t x, y, z; ///< first image index per axis
        std::uint8_t done;
    };

    /// Number of cubes and how many have been processed.
    int cubeCount() const { return cubeCount_; }
    int cubesDone() const { return cubesDone_; }
    const Cube& cube(int i) const { return cubes_[i]; }
    int imageLimit(int axis) const { return limits_[axis]; }
    /// Images processed by the last build step.
    int lastStepImages() const { return lastStepImages_; }

    alignas(64) float roomResponse[kResponseLength];
    EnginePointer<ImpulseFIR<16>> convolver; ///< null until built
    Equalizer* postEqualizer = nullptr;
    ReverbDisplay display;

private:
    bool settingsChanged() const;
    void startBuild();
    void buildStep();
    void processCube(const Cube& cube);
    /// Images xFirst .. xLast of one row of a cube, four at a time.
    void imageRow(int xFirst, int xLast, int iy, int iz, float dy, float dz);
    void publishResponse();

    const StereoReverbSettings* settings_;
    ReverbEqualizerSettings* equalizerSettings_;
    float cachedRate_ = -1.0f;
    std::int32_t cacheMarker_ = 0;
    float cached_[13];
    float d0_ = 0.0f;
    float g0_ = 0.0f;
    float source_[3] = {};
    float microphone_[3] = {};
    int limits_[3] = {};
    float reflectionPowers_[3 * kMaxImageIndex + 1] = {};
    Cube cubes_[kMaxCubes];
    int cubeCount_ = 0;
    int cubesDone_ = 0;
    int lastStepImages_ = 0;
    std::atomic<std::int32_t> busyCount_{0};
    std::int32_t skipCount_ = 0;
};
