/*
 * Answers the core from member variables, so that its behaviour can be steered by writing a field
 * and observed by reading one. Plain members carry no synchronisation and must be settled before
 * other threads read them; the atomics may change at run time. Setters store into atomics that a
 * getter or a test reads back, and several calls just add to a counter. Whether a sound-card side
 * exists is decided once, in the constructor, from the ring in the setup.
 */
#pragma once
// The stand-in processing instance: every block comes back unchanged.
//
// Used while the program runs without its processing chain, and as the
// controllable instance of the application core's tests: every value the core
// reads is a public field, every call the core makes is counted.

#include "engine/ProcessingInstance.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class PassThroughOutputs;

/// A processing instance that passes audio through. Fields may be set by the
/// test or the owner before the threads that read them start; the flags that
/// the core changes while running are atomics.
class PassThroughInstance : public ProcessingInstance {
public:
    /// With a ring in `setup` the instance has a sound-card side that writes
    /// every block to the outputs.
    explicit PassThroughInstance(const InstanceSetup& setup = {});
    ~PassThroughInstance() override;

    // Null without a ring in the setup. The object stays owned by this instance, so the pointer
    // must not outlive it.
    SCInstance* soundCardInstance() override;

    void processInterleaved(float* samples, bool displayFlag, int frames, const float* second,
                            float sampleRate) override;
    void processSecondChainSample(bool firstOfBlock, float sample, float secondSample, float rate,
                                  float rate2) override;
    void processRdsSync(const float* multiplex, int frames, int channels, int sampleRate) override;
    void updateBlockConfiguration(float sampleRate) override;
    void applyInstanceSettings() override;
    void parseTimeSchedule() override;
    std::atomic<std::int32_t>& mainSampleBudget() override;
    std::atomic<std::int32_t>* secondSampleBudget() override {
        // The second chain's budget is offered only while secondChain is set, so a caller has to
        // check for null.
        return secondChain ? &secondBudget : nullptr;
    }

    std::int32_t sampleRate() const override;
    void setChannelCount(int count) override { channels.store(count); }
    void setMultiplexDecodingActive(bool active) override { multiplexDecoding.store(active); }
    FmAnalyserSettings fmAnalyserSettings() const override { return fmAnalyser; }
    // Reads and clears in one atomic step, so a request is taken by one caller only and none set
    // in between is lost. Two requests before a take count as one.
    bool takeForcedDisplayUpdate() override { return forcedDisplayUpdate.exchange(false); }
    void forceDisplayUpdate() override { forcedDisplayUpdate.store(true); }
    bool overloadWatchEnabled() const override { return overloadWatch; }
    float overloadThreshold() const override { return overloadLimit; }
    bool externalRds() const override { return externalRdsInput; }
    float qualitySetting() const override { return quality.load(); }
    std::uint32_t processingDelay() const override { return delay.load(); }
    LatencyValues latencyValues() const override { return latency; }
    void setLatencyReadouts(float mainLatency, float secondLatency, bool rdsSyncRan) override;

    std::int32_t processingThreadCount() const override { return threads; }
    std::int32_t mainBlockAdvance() const override { return blockAdvance; }
    bool hasSecondChain() const override { return secondChain; }
    std::int32_t secondChainMode() const override { return secondMode; }
    // The pointers returned by this and the other text getters point into the std::string members;
    // assigning to the member while a caller holds one can leave it dangling.
    const char* basePath() const override { return base.c_str(); }
    const char* settingsFilePath() const override { return settingsFile.c_str(); }
    bool saveOnExit() const override { return saveOnExitFlag.load(); }
    void setSaveOnExit(bool on) override { saveOnExitFlag.store(on); }
    void markNoSettingsFile() override { noSettingsFile.store(true); }
    void applyFirstStartSettings() override { firstStartApplied.fetch_add(1); }
    const char* instanceName() const override { return name.c_str(); }
    bool windowShown() const override { return shown.load(); }
    void setWindowShown(bool value) override { shown.store(value); }
    void setWindowOpen(bool open) override { windowOpen.store(open); }

    bool webInterfaceEnabled() const override { return webEnabled.load(); }
    std::uint32_t webPort() const override { return port.load(); }
    // Returned as a copy, so unlike the pointer getters the caller's text does not depend on the
    // member.
    std::string webWhitelist() const override { return whitelist; }
    bool rdsEncoderOn() const override { return rdsOn.load(); }
    UecpServerSettings uecpServer(int index) const override;
    bool uecpExtraServers() const override { return uecpExtras.load(); }
    bool uecpRestoreOnIdle() const override { return uecpRestore.load(); }
    void restoreConfiguredRds() override { rdsRestores.fetch_add(1); }

    bool watchedFileOn() const override { return watchedOn.load(); }
    const char* watchedFilePath() const override { return watchedPath.c_str(); }
    std::int32_t watchedFileScope() const override { return watchedScope; }
    bool scheduleOn() const override { return scheduleEnabled.load(); }
    std::int32_t scheduleScope() const override { return scheduleLoadScope; }
    // Reported as set and not derived from events: whoever fills the array sets eventCount as
    // well.
    std::int32_t scheduleEventCount() const override { return eventCount; }
    ScheduleEvent scheduleEvent(int index) const override;
    const char* schedulePresetName(int index) const override;
    std::int32_t forcedScheduleIndex() const override { return forcedIndex.load(); }
    void setScheduleCurrentIndex(std::int32_t index) override { scheduleCurrentIndex.store(index); }
    void setScheduleLoadResult(bool result, std::int32_t loadedIndex) override;

    std::int32_t latencySetting() const override { return latencyMode; }
    // Fills exactly five bytes; the caller provides the room.
    void featureStates(std::uint8_t out[5]) const override;
    float screenUpdateRate() const override { return screenRate.load(); }
    std::uint8_t showSliderButtons() const override { return sliderButtons; }
    std::uint8_t displayMarginFlag() const override { return displayMargin; }
    bool multibandAgcInUse() const override { return agcInUse; }
    float agcLevelSetting() const override { return agcLevel; }
    float agcInputLevel() const override { return agcInput; }
    float agcInputGain() const override { return agcGain; }
    void setAgcStartGain(float gain) override;
    std::uint32_t warningState(WarningState which) const override {
        // There is no range check, so the argument must be a real state below WarningState::Count.
        return warnings[static_cast<std::size_t>(which)].load();
    }
    bool dehummerHasAnalysis() const override { return dehummerAnalysis.load(); }

    // --- Values read by the core (set before the threads start) --------------------
    InstanceSetup setup;
    // Used only without outputs; with them sampleRate() answers with the output state's processing
    // rate.
    std::int32_t rate = 44100;
    FmAnalyserSettings fmAnalyser;
    bool overloadWatch = false;
    float overloadLimit = 0.0f;
    bool externalRdsInput = false;
    LatencyValues latency;
    std::int32_t threads = 1;
    std::int32_t blockAdvance = 4096;
    bool secondChain = false;
    std::int32_t secondMode = 0;
    /// HOME/.lumivox.rc for both (relative to the working folder without HOME).
    std::string base;
    // Starts out equal to base but is a separate string, so changing one later leaves the other as
    // it was.
    std::string settingsFile;
    // Empty until set, in which case instanceName() gives an empty text and not null.
    std::string name;
    std::string whitelist = "127.0.0.1/32";
    std::string watchedPath;
    std::int32_t watchedScope = 0;
    std::int32_t scheduleLoadScope = 0;
    std::int32_t eventCount = 0;
    std::array<ScheduleEvent, kMaxScheduleEvents> events{};
    // Sized by kScheduleEntries and not kMaxScheduleEvents, which is why schedulePresetName()
    // checks against a different limit than scheduleEvent().
    std::array<std::string, kScheduleEntries> presetNames;
    std::array<UecpServerSettings, 4> uecp{};
    std::int32_t latencyMode = 0;
    // The size must match the five bytes that featureStates() copies out.
    std::array<std::uint8_t, 5> features{};
    std::uint8_t sliderButtons = 0;
    std::uint8_t displayMargin = 0;
    bool agcInUse = false;
    float agcLevel = 0.0f;
    float agcInput = 0.0f;
    float agcGain = 1.0f;
    /// The warning states (set in the constructor: the rate check and the
    /// dehummer match pass).
    std::array<std::atomic<std::uint32_t>, static_cast<std::size_t>(WarningState::Count)>
        warnings{};
    std::atomic<bool> dehummerAnalysis{false};

    // --- Values the core or other threads change while running ------------------------
    std::atomic<std::int32_t> mainBudget{0};
    std::atomic<std::int32_t> secondBudget{0};
    std::atomic<bool> forcedDisplayUpdate{false};
    std::atomic<float> quality{0.0f};
    std::atomic<std::uint32_t> delay{2};
    std::atomic<bool> saveOnExitFlag{false};
    std::atomic<bool> shown{false};
    std::atomic<bool> windowOpen{false};
    std::atomic<bool> webEnabled{false};
    std::atomic<std::uint32_t> port{8080};
    std::atomic<bool> rdsOn{false};
    std::atomic<bool> uecpExtras{false};
    std::atomic<bool> uecpRestore{false};
    std::atomic<bool> watchedOn{false};
    std::atomic<bool> scheduleEnabled{false};
    // Starts at -1, which is no valid index for scheduleEvent() or schedulePresetName().
    std::atomic<std::int32_t> forcedIndex{-1};
    std::atomic<float> screenRate{25.0f};
    std::atomic<int> channels{2};
    std::atomic<bool> multiplexDecoding{false};

    // --- What the core did (counters and last values, for tests) ------------------------
    std::atomic<int> blocksProcessed{0};
    // Adds up the frames of the blocks: two blocks of 4096 give 8192 here and 2 in
    // blocksProcessed.
    std::atomic<long> framesProcessed{0};
    // Counts the subset of blocks that came with the display flag set, so it is at most
    // blocksProcessed once processing is idle.
    std::atomic<int> displayBlocks{0};
    std::atomic<int> secondChainSamples{0};
    std::atomic<int> rdsSyncBlocks{0};
    std::atomic<int> blockConfigurations{0};
    std::atomic<float> lastConfiguredRate{0.0f};
    std::atomic<int> settingsPublished{0};
    std::atomic<int> schedulesParsed{0};
    std::atomic<int> firstStartApplied{0};
    std::atomic<bool> noSettingsFile{false};
    std::atomic<int> rdsRestores{0};
    // Starts at -1, so a test can tell a stored gain of 0 from no call at all.
    std::atomic<float> lastAgcStartGain{-1.0f};
    std::atomic<std::int32_t> scheduleCurrentIndex{-1};
    std::atomic<bool> scheduleLastResult{false};
    // Written before scheduleLoads rises, so read the count first and then this value.
    std::atomic<std::int32_t> scheduleLastLoaded{-1};
    std::atomic<int> scheduleLoads{0};
    // The two readouts are independent relaxed stores, so a reader may see a new main value beside
    // an old second one.
    std::atomic<float> mainLatencyReadout{0.0f};
    std::atomic<float> secondLatencyReadout{0.0f};

private:
    // Empty without a ring. Created in the constructor and never replaced, so pointers and
    // references into it stay good until the instance is destroyed.
    std::unique_ptr<PassThroughOutputs> outputs_;
};
