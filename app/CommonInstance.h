#pragma once
// The processing instance `Common` as the application core drives it.
//
// Wraps the engine's instance for the core (ProcessingInstance) and for the
// sound-card layer (SCInstance: the instance's I/O block, the application's
// instance ring, its two frameworks). Settings the instance does not keep yet
// read as off; the block entry then leaves their steps out.

#include "audio_io/SCInstance.h"
#include "engine/ProcessingInstance.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Common;
class FmAnalyserTaps;

class CommonInstance : public ProcessingInstance, public SCInstance {
public:
    /// Builds the instance (with its low-latency chain when `lowLatency`).
    /// Check valid(): a failed allocation leaves no instance.
    CommonInstance(const InstanceSetup& setup, bool lowLatency, bool hvdMode);
    ~CommonInstance() override;

    bool valid() const { return common_ != nullptr; }

    // --- ProcessingInstance --------------------------------------------------
    Common* common() override { return common_; }
    /// Null without the instance ring or when the instance's I/O block could
    /// not be allocated (the sound-card side then leaves the instance alone).
    SCInstance* soundCardInstance() override;
    void processInterleaved(float* samples, bool displayFlag, int frames, const float* second,
                            float sampleRate) override;
    void processSecondChainSample(bool firstOfBlock, float sample, float secondSample, float rate,
                                  float rate2) override;
    void processRdsSync(const float* multiplex, int frames, int channels,
                        int sampleRate) override;
    void updateBlockConfiguration(float sampleRate) override;
    void applyInstanceSettings() override;
    void publishPendingSettings() override;
    void parseTimeSchedule() override;
    std::atomic<std::int32_t>& mainSampleBudget() override;
    std::atomic<std::int32_t>* secondSampleBudget() override;

    std::int32_t sampleRate() const override;
    void setChannelCount(int channels) override;
    /// The decoded multiplex feeds the audio: the input tilt stays off.
    void setMultiplexDecodingActive(bool active) override;
    /// The instance's analyser settings; the main input's tilt is its input tilt switch.
    FmAnalyserSettings fmAnalyserSettings() const override;
    FmAnalyserTaps* fmAnalyserTaps(int input) override;
    float tiltSample(int source, float sample) override;
    bool takeForcedDisplayUpdate() override { return forcedDisplay_.exchange(false); }
    void forceDisplayUpdate() override { forcedDisplay_.store(true); }
    /// Both chains' main-stage multiband compressors.
    void clearMultibandDisplayHistories() override;
    void clearBandDisplayHistory(int section) override;
    bool overloadWatchEnabled() const override { return false; }
    float overloadThreshold() const override { return 0.0f; }
    bool externalRds() const override;
    /// The quality slider ("Audio quality"): it sets the frame overlap, so a
    /// change moves the processing delay.
    float qualitySetting() const override;
    std::uint32_t processingDelay() const override;
    LatencyValues latencyValues() const override;
    /// The delay of the output the display synchronisation setting names.
    float displayDelay() const override;
    /// Keeps the block entry's latency readouts (samples at the output
    /// rates) and whether the RDS synchroniser ran for the block. Audio worker.
    void setLatencyReadouts(float mainLatency, float secondLatency, bool rdsSyncRan) override;
    /// The readouts of the last block (0 before the first); any thread.
    float mainLatencyReadout() const { return mainLatencyReadout_.load(std::memory_order_relaxed); }
    float secondLatencyReadout() const {
        return secondLatencyReadout_.load(std::memory_order_relaxed);
    }
    bool rdsSyncRanLastBlock() const;

    std::int32_t processingThreadCount() const override;
    std::int32_t mainBlockAdvance() const override;
    bool hasSecondChain() const override;
    std::int32_t secondChainMode() const override;
    const char* basePath() const override;
    const char* settingsFilePath() const override;
    bool saveOnExit() const override { return saveOnExit_.load(); }
    void setSaveOnExit(bool on) override { saveOnExit_.store(on); }
    void markNoSettingsFile() override { noSettingsFile_.store(true); }
    void applyFirstStartSettings() override;
    const char* instanceName() const override { return ""; }
    bool windowShown() const override { return windowShown_.load(); }
    void setWindowShown(bool shown) override { windowShown_.store(shown); }
    void setWindowOpen(bool open) override { windowOpen_.store(open ? 1u : 0u); }
    /// The window-open flag of the application settings (set while the
    /// interface runs, from its start until the window is gone).
    bool windowOpen() const { return windowOpen_.load() != 0; }

    bool webInterfaceEnabled() const override;
    std::uint32_t webPort() const override;
    std::string webWhitelist() const override;
    bool rdsEncoderOn() const override;
    UecpServerSettings uecpServer(int index) const override;
    bool uecpExtraServers() const override;
    bool uecpRestoreOnIdle() const override;
    void restoreConfiguredRds() override;
    RDS* rdsEncoder() override;
    UecpSettingsRecord* uecpStatusTable() override;

    bool watchedFileOn() const override;
    const char* watchedFilePath() const override;
    std::int32_t watchedFileScope() const override;
    bool scheduleOn() const override;
    std::int32_t scheduleScope() const override;
    std::int32_t scheduleEventCount() const override;
    ScheduleEvent scheduleEvent(int index) const override;
    const char* schedulePresetName(int index) const override;
    std::int32_t forcedScheduleIndex() const override;
    void setScheduleCurrentIndex(std::int32_t index) override;
    void setScheduleLoadResult(bool result, std::int32_t loadedIndex) override;

    /// The processing latency the settings pass wrote (the block order, 7 .. 12).
    std::int32_t latencySetting() const override;
    void featureStates(std::uint8_t out[5]) const override;
    float screenUpdateRate() const override;
    std::uint8_t showSliderButtons() const override { return 0; }
    std::uint8_t displayMarginFlag() const override { return 0; }
    bool multibandAgcInUse() const override;
    float agcLevelSetting() const override;
    float agcInputLevel() const override;
    float agcInputGain() const override;
    void setAgcStartGain(float gain) override;
    /// The warnings from the instance's own state: the plan of the last block
    /// configuration (multiplex rate, reduced frames), the settings behind
    /// them, and the detectors of the display update (input, AGC, noise gate,
    /// BS.412, load, output buffers). The pipeline warning and the control
    /// precision have no source in this program and read 0.
    std::uint32_t warningState(WarningState which) const override;
    /// Hands the codec its error-list parameter (a PKorvanKoekError).
    void setCodecErrorList(Param* errorList) override;
    bool dehummerHasAnalysis() const override;
    void clearDehummerTraining(bool microphone) override;
    void setOldSamplesValue(int view) override;

    // --- SCInstance -------------------------------------------------------------
    InstanceIo& io() override;
    InstanceRing& ring() override { return *ring_; }
    SCInstanceState& ioState() override { return ioState_; }
    SCFramework* mainFramework() override;
    SCFramework* lowLatencyFramework() override;
    void ioChanged() override;
    void inputStatusChanged(bool, bool) override {}

private:
    /// The input settings of the I/O block into the sound-card state: the
    /// gains and balance, the channel mode, the backup's silence level and
    /// time, and the drift control of the inputs and the normal output.
    void publishInputSettings(const InstanceIo& io);

    Common* common_ = nullptr;
    InstanceRing* ring_ = nullptr;
    SCInstanceState ioState_;
    /// The settings' sample rate and rate mode at the last applyInstanceSettings.
    std::int32_t appliedRate_ = -1;
    std::int32_t appliedRateMode_ = -1;
    std::unique_ptr<FmAnalyserTaps> analyserTaps_[2];
    std::atomic<std::int32_t> noBudget_{0};
    std::atomic<bool> forcedDisplay_{false};
    std::atomic<float> mainLatencyReadout_{0.0f};
    std::atomic<float> secondLatencyReadout_{0.0f};
    std::atomic<bool> saveOnExit_{false};
    std::atomic<bool> noSettingsFile_{false};
    std::atomic<bool> windowShown_{false};
    std::atomic<std::uint32_t> windowOpen_{0};
};
