#pragma once
// The services of the processing instance and of the synchronisation passes
// that the parameter model and the parameter set call.
//
// Each hook is a pass-through until its owner installs the real operation
// (the Model does so when it builds the parameter set): predicates answer
// false, locks succeed, actions do nothing. Hooks run on the thread that calls
// them; they take whatever locks their owners need.

#include <atomic>
#include <cstdint>
#include <functional>

struct NoiseProfileStore;
struct GpsStatusView;

/// What the layout locks mirror of the processing instance.
struct LayoutSources {
    bool bassBoostOverride = false;
    double agcBands = 0;
    double agcStateFlag = 0;
    bool fmMultiplex = false;
};

struct ProcessingHooks {
    // --- Processing instance ------------------------------------------------
    /// The processing bypass switch: the instance's flag, read directly
    /// when set (every availability change reads it); else bypassActive
    /// answers, and an empty one means not bypassed.
    const std::atomic<bool>* bypassSwitch = nullptr;
    std::function<bool()> bypassActive;
    /// Locks the higher level action mutex; 0 on success.
    std::function<int()> lockActionMutex = [] { return 0; };
    std::function<void()> unlockActionMutex = [] {};
    /// Clears the display histories of the main chain's two Multiband3 blocks.
    std::function<void()> clearMultibandDisplayHistories = [] {};
    /// Clears one band-split block's display history (0 Multiband3, 1 Multiband5,
    /// 2 NCME, 3 NCME bass, 4 microphone Multiband3).
    std::function<void(int)> clearBandDisplayHistory = [](int) {};
    /// Restarts the loudness meter's integrated measurement.
    std::function<void()> resetLoudnessMeasurement = [] {};

    /// Restarts the per-sample settling count once processing has started
    /// (restartSettling() does the arithmetic on the instance's fields).
    std::function<void()> restartSettling = [] {};
    /// Publishes the edited processing settings to the live settings.
    std::function<void()> applyInstanceSettings = [] {};
    /// Re-parses the instance's weekly schedule texts.
    std::function<void()> parseTimeSchedule = [] {};
    /// Pushes the AGC start gain to the multiband AGC blocks when in use.
    std::function<void()> pushAgcStartGain = [] {};

    /// The instance's noise-profile store (null: none).
    std::function<NoiseProfileStore*()> noiseProfiles = [] { return static_cast<NoiseProfileStore*>(nullptr); };
    /// Writes the instance's preset-upgrade marker.
    std::function<void(std::uint32_t)> setPresetUpgradeMarker = [](std::uint32_t) {};
    /// The codec's stream feedback; false when there is no codec.
    std::function<bool(GpsStatusView&)> streamFeedback = [](GpsStatusView&) { return false; };
    /// Copies the codec's new operator messages into its error list.
    std::function<void()> copyCodecMessages = [] {};
    /// The instance's current sample rate and the rate it runs its blocks at.
    std::function<void(float&, float&)> blockRates = [](float& first, float& second) { first = second = 0.0f; };
    /// The instance values the layout locks follow.
    std::function<LayoutSources()> layoutSources = [] { return LayoutSources{}; };
    /// The main chain's output flag the bandpass warning reads.
    std::function<bool()> mainChainOutputFlag = [] { return true; };
    /// Whether the instance has its composite codec.
    std::function<bool()> hasCodec = [] { return false; };
    /// The codec's average stream bit rate in bits per second (negative:
    /// not enough data yet, and always without a codec).
    std::function<float()> averageBitrate = [] { return -1.0f; };

    // --- Synchronisation passes ------------------------------------------------
    /// ParSet::takeInstanceHooks runs them on the set's instance under its
    /// settings lock, as it points the action mutex, the bypass switch and
    /// the preset marker above at the instance; a test may put its own in.
    std::function<void()> modelToParams = [] {};
    std::function<void()> paramsToModel = [] {};
    std::function<void()> updateAvailability = [] {};
    std::function<void()> updateDependents = [] {};

    // --- Window ---------------------------------------------------------------
    /// Whether the main window is open without a border (the client size
    /// settings apply): false without a window host.
    std::function<bool()> windowBorderless = [] { return false; };
    /// Applies the zoom and the spacing scale to the main window; nothing
    /// without a window.
    std::function<void(float, float)> applyZoom = [](float, float) {};

    // --- Model ------------------------------------------------------------------
    /// Whether the frame step has drained the redraw queue at least once.
    std::function<bool()> redrawQueueDrainedOnce = [] { return false; };
};
