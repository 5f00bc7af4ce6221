#pragma once
// The processing instance as the application core drives it.
//
// The application core (start-up, workers, block entry, network services,
// scheduler, Model) reaches the processing instance only through this
// interface, so that it runs before the instance itself exists and with a
// stand-in in tests. `CommonInstance` (app/) wraps the real `Common`;
// `PassThroughInstance`, which a Model built without a factory takes,
// returns every block unchanged.
//
// Threads: the block entry members run on the audio worker (and on the
// application thread during the warm-up); the low-latency member on the
// low-latency worker; the rest on whichever thread the caller names. Getters
// read settings that other threads write: implementations keep them in
// atomics or in the published settings block.

#include "engine/FmAnalyserSettings.h"

#include <atomic>
#include <cstdint>
#include <string>

class Common;
class Param;
class SCConnection;
class SCInstance;
struct InstanceRing;

/// What the application thread hands to a new instance.
struct InstanceSetup {
    std::uint8_t flag = 1;
    /// The instance's sound-card connection (null without a sound-card layer).
    SCConnection* connection = nullptr;
    int instanceIndex = 0;
    /// The application's instance ring, which the instance's sound-card side
    /// names to the sound-card layer (null: no sound-card side).
    InstanceRing* ring = nullptr;
};

/// One event of the weekly preset schedule.
struct ScheduleEvent {
    std::uint8_t enabled = 0;
    std::uint32_t presetIndex = 0; ///< valid below 32
    /// day × 86400 + hour × 3600 + minute × 60, Monday 00:00 being 0.
    std::int32_t secondOfWeek = 0;
};

/// Most events the 32 schedule texts can produce (7 days each).
inline constexpr int kMaxScheduleEvents = 224;
/// Number of schedule entries (preset names).
inline constexpr int kScheduleEntries = 32;

/// Values behind the latency readouts of the block entry.
struct LatencyValues {
    bool lookAheadEnabled = false;
    float lookAheadLatency = 0.0f; ///< samples
    std::int32_t latencySetting = 0;
    float mainLatency = 0.0f;   ///< samples
    float secondLatency = 0.0f; ///< samples
    float mainOutputRatio = 1.0f;
    float secondOutputRatio = 1.0f;
};

/// The UECP server settings of one server slot.
struct UecpServerSettings {
    bool enabled = false;
    std::int32_t port = 0;
    bool udp = false;
    bool active = false; ///< a client controls the RDS data
    std::uint32_t binding = 0; ///< serial of its bind address and whitelist
};

class FmAnalyserTaps;
class RDS;
struct UecpSettingsRecord;

/// The states behind the state-driven popups of the per-frame preparation,
/// in the order the preparation handles them.
enum class WarningState {
    PnrContinuousLearning, ///< the dehummer on with continuous learning
    PresetUpgrade,         ///< the preset-upgrade marker (not 0: shown)
    PnrMismatch,           ///< 1 while the dehummer's analysis matches the settings
    StereoRdsRate,         ///< 0 when the FM output rate cannot carry the encoders
    DeclipperRate,         ///< the declipper runs at another rate than the input
    ButterworthDeemphasis, ///< the non-phase-linear de-emphasis option
    PipelineWarning,       ///< an external pipeline's warning (nothing raises it here)
    NoiseGate,             ///< the noise gate takes too much (the display update's detector)
    AgcLevel,              ///< the AGC does very little (detector)
    LowInput,              ///< the input stays low for a long time (detector)
    Bs412Level,            ///< the BS.412 limiter works hard (detector)
    ProcessorLoad,         ///< a chain thread above 90 % (detector)
    NormalOutputBuffer,    ///< the normal output's buffer off target for 10 s
    FmOutputBuffer,        ///< the FM output's buffer off target for 10 s
    NoAudio,               ///< a minute of silence at the input (detector)
    ScheduleEnabled,
    ControlPrecision, ///< the control-precision value (above 3: shown; nothing counts it here)
    CodecVersion0,    ///< FM and the codec on with stream version 0
    Count
};

/// The processing instance seen from the application core.
class ProcessingInstance {
public:
    virtual ~ProcessingInstance() = default;

    /// The real instance behind this one, or null for a stand-in.
    virtual Common* common() { return nullptr; }
    /// The instance as the sound-card layer sees it (its I/O block, the ring,
    /// its frameworks); null when it has no sound-card side.
    virtual SCInstance* soundCardInstance() { return nullptr; }

    // --- Block entry -----------------------------------------------------------
    /// Feeds `frames` interleaved frames sample by sample into the main chain
    /// and writes the delayed processed samples back in place. `second` is the
    /// second input's block or null. Audio worker.
    virtual void processInterleaved(float* samples, bool displayFlag, int frames,
                                    const float* second, float sampleRate) = 0;
    /// One sample into the low-latency chain. Low-latency worker.
    virtual void processSecondChainSample(bool firstOfBlock, float sample, float secondSample,
                                          float rate, float rate2) = 0;
    /// RDS synchronisation on an incoming multiplex.
    virtual void processRdsSync(const float* multiplex, int frames, int channels,
                                int sampleRate) = 0;
    /// Latches the block configuration of the main chain for `sampleRate`.
    virtual void updateBlockConfiguration(float sampleRate) = 0;
    /// Publishes the edited processing settings into the live settings.
    virtual void applyInstanceSettings() = 0;
    /// Retries publishes that had to wait for a free copy (every frame).
    virtual void publishPendingSettings() {}
    /// Turns the schedule texts into the weekly events.
    virtual void parseTimeSchedule() = 0;

    /// Sample budget of the main framework (frames queued for processing).
    virtual std::atomic<std::int32_t>& mainSampleBudget() = 0;
    /// Sample budget of the low-latency framework; null when there is no second chain.
    virtual std::atomic<std::int32_t>* secondSampleBudget() = 0;

    // --- Values the block entry reads and writes ---------------------------------
    virtual std::int32_t sampleRate() const = 0;
    virtual void setChannelCount(int channels) = 0;
    virtual void setMultiplexDecodingActive(bool active) = 0;
    virtual FmAnalyserSettings fmAnalyserSettings() const = 0;
    /// The analyser's displays for input 0 or 1; null when absent.
    virtual FmAnalyserTaps* fmAnalyserTaps(int input) { return nullptr; }
    /// One multiplex sample of `source` (0 main, 1 second input) through that
    /// source's tilt correction, feeding its raw and corrected display rings.
    virtual float tiltSample(int source, float sample) { return sample; }
    /// Returns the forced-display-update flag and clears it.
    virtual bool takeForcedDisplayUpdate() = 0;
    /// Clears the band histories of the main stage's two multiband
    /// compressors in every chain (after settings were uploaded).
    /// Application or web worker, under the settings lock.
    virtual void clearMultibandDisplayHistories() {}
    /// Clears one band-split block's display history (0 Multiband3, 1
    /// Multiband5, 2 NCME, 3 NCME bass, 4 microphone Multiband3) in every
    /// chain. Any thread.
    virtual void clearBandDisplayHistory(int /*section*/) {}
    /// Makes the next block refresh the displays.
    virtual void forceDisplayUpdate() = 0;
    virtual bool overloadWatchEnabled() const = 0;
    virtual float overloadThreshold() const = 0;
    /// The second input carries an external multiplex for the RDS encoder.
    virtual bool externalRds() const = 0;
    virtual float qualitySetting() const = 0;
    /// Current processing delay in samples (at least 2).
    virtual std::uint32_t processingDelay() const = 0;
    virtual LatencyValues latencyValues() const = 0;
    /// Writes the six main and two low-latency latency readouts.
    virtual void setLatencyReadouts(float mainLatency, float secondLatency, bool rdsSyncRan) = 0;

    // --- Start-up and shut-down --------------------------------------------------
    virtual std::int32_t processingThreadCount() const = 0;
    /// Block length minus overlap of the main chain, in samples.
    virtual std::int32_t mainBlockAdvance() const = 0;
    virtual bool hasSecondChain() const = 0;
    virtual std::int32_t secondChainMode() const = 0;
    /// The path the presets folder is derived from (the home folder and the
    /// settings file's name: the presets folder is this path and ".presets/").
    virtual const char* basePath() const = 0;
    /// This instance's settings file.
    virtual const char* settingsFilePath() const = 0;
    virtual bool saveOnExit() const = 0;
    virtual void setSaveOnExit(bool on) = 0;
    /// First start: no settings file was loaded.
    virtual void markNoSettingsFile() = 0;
    /// The processing defaults of a first start, under the two built-in
    /// presets (which load over them): declipper and natural dynamics off,
    /// bass clipper on with drive 1.26, final limiter pre-amplification 0.7.
    virtual void applyFirstStartSettings() = 0;
    /// Hands the codec its error-list parameter.
    virtual void setCodecErrorList(Param* errorList) {}
    /// The instance name (at most 30 characters) and the window-shown flag.
    virtual const char* instanceName() const = 0;
    virtual bool windowShown() const = 0;
    virtual void setWindowShown(bool shown) = 0;
    virtual void setWindowOpen(bool open) = 0;
    /// Publishes the native window handle to the application settings.
    virtual void setNativeWindow(void* handle) {}

    // --- Network services and scheduler -------------------------------------------
    virtual bool webInterfaceEnabled() const = 0;
    virtual std::uint32_t webPort() const = 0;
    /// A copy of the whitelist text, taken under the whitelist's lock (the
    /// settings pass replaces it while servers read it). Any thread.
    virtual std::string webWhitelist() const = 0;
    /// FM processing and the RDS encoder are both on.
    virtual bool rdsEncoderOn() const = 0;
    virtual UecpServerSettings uecpServer(int index) const = 0;
    virtual bool uecpExtraServers() const = 0;
    virtual bool uecpRestoreOnIdle() const = 0;
    /// Returns the RDS encoder to its configured data (after the last UECP
    /// client went idle).
    virtual void restoreConfiguredRds() {}
    /// The RDS encoder the UECP servers change (null: none).
    virtual RDS* rdsEncoder() { return nullptr; }
    /// The UECP settings and status record the servers read and write.
    virtual UecpSettingsRecord* uecpStatusTable() { return nullptr; }

    virtual bool watchedFileOn() const = 0;
    virtual const char* watchedFilePath() const = 0;
    /// 0 loads into the audio and FM scope, 1 into the whole settings file.
    virtual std::int32_t watchedFileScope() const = 0;
    virtual bool scheduleOn() const = 0;
    virtual std::int32_t scheduleScope() const = 0;
    virtual std::int32_t scheduleEventCount() const = 0;
    virtual ScheduleEvent scheduleEvent(int index) const = 0;
    virtual const char* schedulePresetName(int index) const = 0;
    /// Preset index forced by the operator, −1 = none.
    virtual std::int32_t forcedScheduleIndex() const = 0;
    /// The schedule entry that applies now, −1 = none.
    virtual void setScheduleCurrentIndex(std::int32_t index) = 0;
    /// The result of the last scheduled load and the entry it loaded.
    virtual void setScheduleLoadResult(bool result, std::int32_t loadedIndex) = 0;

    // --- Model ---------------------------------------------------------------------
    /// The state behind a state-driven popup (see WarningState).
    virtual std::uint32_t warningState(WarningState which) const {
        // A missing block has no warning; the rate check passes.
        return which == WarningState::StereoRdsRate || which == WarningState::PnrMismatch ? 1 : 0;
    }
    /// Whether the dehummer has analysis data to compare with the settings.
    virtual bool dehummerHasAnalysis() const { return false; }
    /// "Clear training data" of the main (or the microphone) dehummer: both
    /// chains' blocks drop their history and profile at their next block.
    virtual void clearDehummerTraining(bool microphone) {}
    /// How far the displays of a view lag the processing, in seconds, by the
    /// display synchronisation setting.
    virtual float displayDelay() const { return 0.0f; }
    /// Per-view preparation of the rings of past samples (views v .. v + 2).
    virtual void setOldSamplesValue(int view) {}
    virtual std::int32_t latencySetting() const = 0;
    /// The five optional features' on states (FM pre-emphasis, BS.412, polar
    /// stereo, web interface, FM calibration).
    virtual void featureStates(std::uint8_t out[5]) const = 0;
    virtual float screenUpdateRate() const = 0;
    virtual std::uint8_t showSliderButtons() const = 0;
    virtual std::uint8_t displayMarginFlag() const = 0;
    /// Whether the multiband AGC is in use, and the three values of its start gain.
    virtual bool multibandAgcInUse() const = 0;
    virtual float agcLevelSetting() const = 0;
    virtual float agcInputLevel() const = 0;
    virtual float agcInputGain() const = 0;
    /// Hands the start gain to the multiband AGC of the main chain and, when
    /// it exists, of the second chain.
    virtual void setAgcStartGain(float gain) = 0;
};
