#pragma once
// The processing instance.
//
// Common owns what the audio processing of one instance needs: its files,
// its settings as the synchronisation passes leave them, the two frameworks
// and the chains they run, the sound-card record shared with the sound-card
// layer, the rings of past samples and the weekly schedule. The audio worker
// feeds it one sample at a time (processInterleaved / processSample); at a
// reconfigure flag the block configuration is re-derived and published to the
// main framework, which returns each sample one block delay later.
//
// Settings and threads: the fields under "Settings" are written by the
// synchronisation thread and read by the audio worker without a lock, so
// each is a std::atomic (relaxed: every field stands on its own and is read
// again at the next reconfiguration). The groups that must change together
// (block records, chain-thread counts, the stage switch) are staged and made
// live only by applyInstanceSettings, the one publishing step; the block
// records are arrays of 64-bit atomics, the thread counts one 64-bit atomic.
//
// Members of later subsystems (RDS encoder, codec glue, multiplex generator,
// tilt and SCA filters, display histories) are not part of the instance yet;
// the steps that feed them are left out.

#include "dsp/AlignedNew.h"
#include "dsp/OverlapFrame.h"
#include "engine/BlockConfiguration.h"
#include "engine/FrameworkOutputs.h"
#include "engine/InstancePaths.h"
#include "engine/ScheduleSettings.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class DisplayHistories;
class Metering;
class Framework;
class InstanceIo;
class ProcessingChain;
class RdsSynchroniser;
class RdsSyncSink;
namespace chain {
struct ChainSettings;
}
struct OldSamplesSet;

/// What the application hands to a new instance (may be absent).
struct InstanceStartOptions {
    std::uint8_t codecEnabled = 0;
    std::uint64_t codecHostValue = 0;
    void* callbacks = nullptr;
    std::uint64_t ioValue = 0;
    std::int32_t instanceNumber = 0; ///< -1 leaves 0
    std::int32_t ioIndex = -1;
};

/// Per-sample values exchanged with the framework: 16 channels each.
struct FrameExchange {
    static constexpr int kChannels = 16;
    float input[kChannels] = {};
    float output[kChannels] = {};
    float second[kChannels] = {};
    float secondCopy[kChannels] = {};
    float lowLatencyInput[kChannels] = {};
    float lowLatencySecond[kChannels] = {};
};

/// One of the 25 block records (three 64-bit words), published as a whole
/// from the pending to the live copy.
struct BlockRecord {
    std::atomic<std::uint64_t> words[3] = {};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

/// Status the interface reads; the published flag is set last.
struct InstanceStatusBlock {
    std::atomic<std::int32_t> counter{0};
    std::atomic<std::uint8_t> published{1};
    std::atomic<float> pendingTilt{1.0f};
    std::atomic<float> instanceValue{10.0f};
};

class Common : public AlignedNew<Common>, public FrameworkOutputs {
public:
    static constexpr int kBlockRecords = 25;
    static constexpr int kNoiseTable = 4096;
    /// Largest channel count of the per-sample entry (the frame exchange).
    static constexpr int kMaxChannels = FrameExchange::kChannels;

    /// Builds the instance: paths from `home` (HOME, or null), the sound-card
    /// record, the main framework (and the low-latency one with
    /// `lowLatency`), the rings, then publishes the settings once. Starts the
    /// frameworks' collect threads. Application thread, before any audio.
    Common(const InstanceStartOptions* options, bool lowLatency, const char* home,
           bool hvdMode = false);
    /// Stops both frameworks before anything they use is freed.
    virtual ~Common();
    Common(const Common&) = delete;
    Common& operator=(const Common&) = delete;

    // ---- Audio worker ----
    /// `frames` interleaved frames of channelCount() samples, processed in place.
    void processInterleaved(float* samples, bool reconfigure, unsigned frames, const float* second,
                            float rate);
    /// One sample of `channel`; replaced by the processed sample of the same
    /// channel delivered at the previous frame.
    void processSample(float& sample, bool reconfigure, int channel, float rate, float second);
    /// Re-derives the block configuration for `rate` and publishes it.
    void updateBlockConfiguration(float rate);

    // ---- Low-latency worker ----
    void processSecondChainSample(bool blockStart, float sample, float second, float inputRate,
                                  float rate);

    /// RDS synchronisation on a received multiplex: `count` samples, every
    /// `stride`-th float (the first channel of an interleaved block), at
    /// `rate`. Audio worker, for blocks above 120 kHz with a multiplex input.
    void processRdsSync(const float* samples, int count, int stride, float rate);

    // ---- Synchronisation thread ----
    /// The publishing step: pending block records, chain-thread counts and the
    /// stage switch become live; the status block is marked published.
    void applyInstanceSettings();
    /// Resets views v, v + 1 and v + 2 of every ring of past samples.
    void setOldSamplesValue(int view);

    // ---- FrameworkOutputs (collect threads) ----
    bool routeActive(int code) const override;
    void writeOutputBlock(int code, int channels, float* planes, int frames, int span,
                          int latency) override;
    void monitorOutputFill(int code, float elapsedSeconds) override;

    // ---- Members ----
    InstancePaths paths;
    InstanceFolders folders;
    std::uint8_t webEnabled = 0;
    std::uint32_t webPort = 8080;
    char whitelist[1025] = "127.0.0.1/32";
    std::int32_t instanceNumber = 0;

    ScheduleSettings schedule;
    InstanceIo* io = nullptr;
    Framework* mainFramework = nullptr;
    Framework* secondFramework = nullptr;
    ProcessingChain* mainChain = nullptr;
    ProcessingChain* secondChain = nullptr;
    /// The settings records both chains read (owned; written by the passes).
    chain::ChainSettings* chainSettings = nullptr;
    OldSamplesSet* oldSamples = nullptr;
    DisplayHistories* histories = nullptr;
    /// The RDS synchronisation and where its records go (the RDS encoder's
    /// sync rings; null until the encoder exists: the records are dropped).
    RdsSynchroniser* rdsSync = nullptr;
    RdsSyncSink* rdsSyncSink = nullptr;
    /// The multiplex power meter the main framework's collect feeds.
    Metering* metering = nullptr;
    FrameExchange exchange;
    /// Geometry of the main chain (internal frame, processing block) and of
    /// the low-latency chain; no window objects.
    OverlapFrame frames[3];
    BlockRecord pendingRecords[kBlockRecords];
    BlockRecord liveRecords[kBlockRecords];
    InstanceStatusBlock status;
    std::recursive_mutex higherLevelActionMutex;

    // ---- Settings (synchronisation thread writes, audio threads read) ----
    std::atomic<std::int32_t> channels{2};
    std::atomic<std::int32_t> fftOrderSetting{12};
    std::atomic<float> overlapSetting{1.0f};
    std::atomic<bool> reducedInternalRate{false};
    std::atomic<bool> standardRates{false};
    std::atomic<bool> automaticBandwidth{true};
    std::atomic<std::int32_t> fixedBandwidth{19000};
    std::atomic<float> lowpassFrequency{15000.0f};
    std::atomic<bool> latchedSwitchSetting{false};
    std::atomic<bool> wideFmBandwidth{false}; ///< one of the two FM settings that widen the band
    std::atomic<std::int32_t> generation{0};
    std::atomic<bool> narrowFlag{false};
    std::atomic<bool> overrideSetting{false};
    std::atomic<std::int32_t> overrideMode{6};
    std::atomic<bool> bypass{false};
    std::atomic<float> outputGain{1.0f};
    std::atomic<bool> multiplexOutputRequested{false}; ///< the FM output route wants a multiplex
    std::atomic<bool> multiplexForced{false};
    std::atomic<bool> fmPathActive{false};
    std::atomic<bool> stereoEncoding{false};
    std::atomic<bool> polarStereo{false};
    std::atomic<bool> rdsEncoding{false};
    std::atomic<float> pilotLevel{9.0f};
    std::atomic<bool> pilotMuted{false};
    std::atomic<float> rdsLevel{4.0f};
    std::atomic<bool> scaOn[2] = {false, false};
    std::atomic<float> scaLevel[2] = {10.0f, 10.0f};
    std::atomic<std::int32_t> lookAheadFrames{0};
    std::atomic<bool> outputTiltOn{false};
    std::atomic<float> outputTiltRc{0.0f};
    std::atomic<bool> calibrationOn{false};
    std::atomic<bool> loudnessOn{false};
    std::atomic<bool> compositeOutputOn{false};
    std::atomic<bool> rfDisplayOn{false};
    std::atomic<std::int32_t> secondChainOrder{8};
    std::atomic<std::int32_t> secondChainOverlapMode{0};
    /// Staged chain-thread counts (main in the low word, second in the high word).
    std::atomic<std::uint64_t> pendingThreadCounts{1};
    std::atomic<std::uint8_t> pendingStageSwitch{0};

    // ---- Published and derived (audio worker) ----
    std::atomic<std::uint64_t> publishedThreadCounts{1};
    std::atomic<std::uint8_t> publishedStageSwitch{0};
    int publishedMainThreads() const;
    int publishedSecondThreads() const;
    /// The plan of the last reconfiguration and its FFT order.
    RatePlan plan;
    int planOrder = 12;
    std::atomic<std::int32_t> latency{2};
    std::atomic<bool> reconfigureRequest{true};
    bool overrideActive = false;
    std::int32_t processingMode = 1;
    bool latchedSwitch = false;
    float previousInjectionGain = 1.0f;
    MultiplexBudget multiplexBudget;
    std::int32_t startupCounter = 1920001;
    std::int32_t startupLimit = 1920000;
    std::int32_t framesWaiting = 0;

private:
    void blockStartPublication(float rate);
    void rdsSyncThreadMain();

    /// The "RdsSyncThread": it waits for work until it is told to stop
    /// (processRdsSync runs on the audio worker itself).
    struct RdsSyncThreadState {
        platform::Thread thread;
        platform::Semaphore wake{0};
        platform::Semaphore done{1};
        std::atomic<bool> stop{false};
    };
    RdsSyncThreadState rdsThread_;
    void displayStatistics();
    void writeInputRings(int channel, float x, float y);

    float noiseSecond_[kNoiseTable];
    std::int32_t noiseSecondPos_ = 0;
    float noiseMain_[kNoiseTable];
    std::int32_t noiseMainPos_ = 0;
    float frameNoise_ = 0.0f;
    float secondNoise_ = 0.0f;
    int secondChannel_ = 0;
    BlockConfiguration configuration_;
    bool lowLatency_ = false;
    // Change check of the configuration.
    bool kept_ = false;
    float keptOverlap_ = 0.0f, keptRate_ = 0.0f, keptMinimum_ = 0.0f;
    int keptOrder_ = 0, keptChannels_ = 0;
    bool keptReduced_ = false, keptBelow12_ = false;
};
