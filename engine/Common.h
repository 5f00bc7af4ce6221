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
// An enabled codec (InstanceStartOptions::codecEnabled) is created with the
// instance: its glue takes the multiplex blocks in block order, and the
// network interface queries ask the codec first. The rings' phase-rotation
// analyser stays null.
// The multiplex generator and the RDS encoder are their interfaces with the
// absent implementations (a mono composite, silent carriers;
// CommonMultiplex.cpp).
//
// Allocation: every aligned member is allocated 64-byte aligned; a failed
// allocation prints "Memory allocation of size %d failed." with its byte
// count, the member stays null and construction goes on. Every user of such a
// member checks it first, so the block it belongs to is simply off.

#include "audio_io/DriftController.h"
#include "codec/NetworkInterfaceList.h"
#include "dsp/AlignedNew.h"
#include "dsp/OverlapFrame.h"
#include "engine/BlockConfiguration.h"
#include "engine/FmAnalyserSettings.h"
#include "engine/FmTransmitterSwitches.h"
#include "engine/FftWorkSet.h"
#include "engine/FrameworkOutputs.h"
#include "engine/InstancePaths.h"
#include "engine/ScheduleSettings.h"
#include "engine/settings/AppSettings.h"
#include "engine/settings/CodecSettingsRecord.h"
#include "engine/settings/GeneralSettings.h"
#include "engine/settings/PublishedVersions.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CodecGlue;
class DftPlans;
class DisplayHistories;
class LowpassStream;
class Metering;
class OutputFilter;
class Framework;
class InstanceIo;
class ProcessingChain;
class RdsSynchroniser;
class RdsSyncSink;
namespace codec {
class KorvanQuadrel;
}
namespace chain {
struct ChainSettings;
}
struct OldSamplesSet;
class Tilt;
struct ProcessingSettings;
class MpxFeed;
class RDS;
class RdsGroupScheduler;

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
    float lowLatencyInput[kChannels] = {};
    float lowLatencySecond[kChannels] = {};
};

/// One of the 25 block records (three 64-bit words), published as a whole
/// from the pending to the live copy.
struct BlockRecord {
    std::atomic<std::uint64_t> words[3] = {};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

/// Which of the program's windows are wanted, for the whole process; the
/// first instance sets them when it is built (the main window wanted, the
/// two further windows not), the interface reads them.
struct WindowRequests {
    std::atomic<bool> mainWindowWanted{false};
    std::atomic<bool> otherWindowWanted[2] = {false, false};
};
WindowRequests& processWindowRequests();

/// What the publishing step hands the per-sample entry: a pending tilt value
/// and the flag that is set last.
struct InstanceStatusBlock {
    std::atomic<std::uint8_t> published{1};
    std::atomic<float> pendingTilt{1.0f};
};

/// The UECP (and ASCII RDS) command servers: their settings, shared by the
/// four servers, and the status the servers write. Settings scalars are
/// written by the settings pass and read by the servers and the
/// network-services configuration (relaxed atomics); the bind address and
/// whitelist texts go through setBinding/copyBinding.
struct UecpSettingsRecord {
    static constexpr int kServers = 4;
    static constexpr std::size_t kTextBytes = 1025;
    struct Server {
        std::atomic<bool> enabled{false};
        std::atomic<std::int32_t> port{4001};
        std::atomic<bool> udp{false};
        /// 0 UECP frames, any other value ASCII command lines.
        std::atomic<std::int32_t> protocol{0};
        /// The local address the server binds to (loopback unless set).
        char bindAddress[64] = "127.0.0.1";
        /// The peers it serves (the web whitelist's syntax and parser).
        char whitelist[kTextBytes] = "127.0.0.1/32";
        /// Moves whenever setBinding changes either text (a running server
        /// started with another value is restarted).
        std::atomic<std::uint32_t> bindingSerial{0};
        /// Written by the server: a client is being served; messages received.
        std::atomic<bool> active{false};
        std::atomic<std::int32_t> messageCount{0};
    };
    Server servers[kServers];
    /// Servers 1..3 may run besides server 0.
    std::atomic<bool> extraServers{false};
    /// The configured RDS data returns when the last client went idle.
    std::atomic<bool> restoreOnIdle{false};
    /// The address and service filters.
    std::atomic<bool> addressCheck{false};
    std::atomic<bool> siteOn[kServers] = {};
    std::atomic<std::int32_t> site[kServers] = {};
    std::atomic<bool> encoderOn[kServers] = {};
    std::atomic<std::int32_t> encoder[kServers] = {};
    std::atomic<std::int32_t> dsn{0}, psn{0};
    /// Refuses slow-labelling variants 0 and 7 from UECP.
    std::atomic<bool> protectSlowLabelling{false};

    /// Sets server `index`'s bind address and whitelist (cut to their sizes).
    void setBinding(int index, const char* bindAddress, const char* whitelist);
    /// Copies them out.
    void copyBinding(int index, std::string& bindAddress, std::string& whitelist) const;

private:
    mutable std::mutex bindingLock_;
};

/// Abstract base of the processing instance: the web-interface settings, the
/// instance's file locations and the operations the interface side calls.
class CommonBase : public AlignedNew<CommonBase> {
public:
    /// Creates the paths record (instance 0, no language yet) and the
    /// web-interface defaults (off, port 8080, "127.0.0.1/32").
    CommonBase();
    /// Deletes the paths record when the instance has not done so already.
    virtual ~CommonBase();
    CommonBase(const CommonBase&) = delete;
    CommonBase& operator=(const CommonBase&) = delete;

    /// Number of network interfaces, -1 when no list exists. Parameter passes.
    virtual std::int32_t getNetworkInterfaceCount() = 0;
    /// A copy of one interface's entry (index -1 when no list exists).
    virtual codec::NetworkInterfaceInfo getNetworkInterfaceInfo(std::int32_t index) = 0;
    /// Restarts views v, v + 1 and v + 2 of every ring of past samples.
    virtual void setOldSamplesValue(int view) = 0;
    /// Does nothing in every instance.
    virtual void noOp() = 0;

    /// The web interface switch and port: written by the settings pass,
    /// read by the audio worker at every block start.
    std::atomic<std::uint8_t> webEnabled{0};
    std::atomic<std::uint32_t> webPort{8080};
    /// Bytes of the whitelist text with its terminator.
    static constexpr std::size_t kWhitelistBytes = 1025;
    /// Replaces the whitelist text (cut to 1,024 bytes) under its lock.
    void setWhitelist(const char* text);
    /// Copies the whitelist text into `out` (`size` bytes) under its lock:
    /// the only way to read it, so no reader keeps a pointer into it.
    void copyWhitelist(char* out, std::size_t size) const;
    /// Owned; deleted by the instance's teardown (null afterwards).
    InstancePaths* paths = nullptr;

private:
    char whitelist_[kWhitelistBytes];
    mutable std::mutex whitelistLock_;
};

class Common : public AlignedNew<Common>, public CommonBase, public FrameworkOutputs {
public:
    // Both bases give aligned storage; the instance's own operators decide.
    using AlignedNew<Common>::operator new;
    using AlignedNew<Common>::operator delete;
    using AlignedNew<Common>::operator new[];
    using AlignedNew<Common>::operator delete[];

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
    /// Stops every thread of the instance before anything it uses is freed,
    /// then releases each member once (a member never created is skipped).
    ~Common() override;
    Common(const Common&) = delete;
    Common& operator=(const Common&) = delete;

    // ---- Audio worker ----
    /// `frames` interleaved frames of channelCount() samples, processed in place.
    void processInterleaved(float* samples, bool reconfigure, unsigned frames, const float* second,
                            float rate);
    /// One sample of `channel`; replaced by the processed sample of the same
    /// channel delivered at the previous frame.
    void processSample(float& sample, bool reconfigure, int channel, float rate, float second);
    /// The FM output switch as last applied to the I/O block: the FM output
    /// route asks for a multiplex.
    bool fmOutputSwitch() const;
    /// The multiplex is made whatever the outputs ask: the instance's own
    /// force flag, or the FM path on with "Force generate Composite even if
    /// no output" (the composite clipper and its meters then run without an
    /// FM output route).
    bool multiplexForcedNow() const;
    /// Hands the route rates to the I/O block: the FM output route (code 0)
    /// takes the multiplex rate, the other outputs and both inputs `rate`.
    void publishRouteRates(float rate);
    /// Re-derives the block configuration for `rate` and publishes it.
    void updateBlockConfiguration(float rate);

    // ---- Low-latency worker ----
    void processSecondChainSample(bool blockStart, float sample, float second, float inputRate,
                                  float rate);

    /// One multiplex sample of the main (0) or second (1) input through that
    /// input's tilt correction; the sample before and after it go into the
    /// input's tilt rings. Audio worker.
    float multiplexTilt(int source, float x);

    /// RDS synchronisation on a received multiplex: `count` samples, every
    /// `stride`-th float (the first channel of an interleaved block), at
    /// `rate`. Audio worker, for blocks above 120 kHz with a multiplex input.
    void processRdsSync(const float* samples, int count, int stride, float rate);

    // ---- Synchronisation thread ----
    /// The publishing step: pending block records, chain-thread counts and the
    /// stage switch become live; the status block is marked published; the
    /// records with published versions publish their staged copies.
    void applyInstanceSettings();
    /// Retries a publish that found no free copy (every frame; settings lock
    /// held). Never waits on an audio thread.
    void publishPendingSettings();
    /// Resets views v, v + 1 and v + 2 of every ring of past samples.
    void setOldSamplesValue(int view) override;

    // ---- Interface side ----
    /// The codec's interface count when a codec exists, else the own list's
    /// (loaded on first use), else -1.
    std::int32_t getNetworkInterfaceCount() override;
    /// The codec's entry, else the own list's (never loads it), else an entry
    /// with empty texts and index -1.
    codec::NetworkInterfaceInfo getNetworkInterfaceInfo(std::int32_t index) override;
    void noOp() override {}

    /// Start gain of the multiband AGC's bands: 0.01 x level / max(1,
    /// inputLevel x 32,768 x gain), clamped to 0 .. 0.01 (a NaN gives 0).
    static float agcBandStartGain(float level, float inputLevel, float gain);
    /// Hands a start gain to the multiband AGC of both chains; they adopt it
    /// before their next block. Once the first block was set up the AGC runs
    /// on its own gains and the call does nothing. Any thread; lock-free.
    void setAgcStartGain(float gain);

    // ---- FrameworkOutputs (collect threads) ----
    bool routeActive(int code) const override;
    void writeOutputBlock(int code, int channels, float* planes, int frames, int span,
                          int latency) override;
    void monitorOutputFill(int code, float elapsedSeconds) override;

    // ---- Members ----
    InstanceFolders folders;
    std::int32_t instanceNumber = 0;

    ScheduleSettings schedule;
    /// The composite codec's settings (the input/output settings pass writes
    /// them under the parameter set's settings lock; the codec reads them).
    CodecSettingsRecord codecSettings;
    /// Window and interface settings (configuration pages).
    AppSettings appSettings;
    GeneralSettings general;
    InstanceIo* io = nullptr;
    /// The DFT set-ups of the main framework's rate converters, made on a
    /// planning thread of their own (outlives mainFramework).
    DftPlans* dftPlans = nullptr;
    Framework* mainFramework = nullptr;
    Framework* secondFramework = nullptr;
    ProcessingChain* mainChain = nullptr;
    ProcessingChain* secondChain = nullptr;
    /// The processing settings block's versions (owned): a staged copy and
    /// four published copies, each with its defaults and its own band records.
    using SettingsVersions = PublishedVersions<ProcessingSettings, 4>;
    SettingsVersions* settingsVersions = nullptr;
    /// The staged copy: the settings passes write processing records only
    /// here, under the parameter set's settings lock; applyInstanceSettings
    /// publishes it. Never read by an audio thread (null when the versions
    /// could not be made).
    ProcessingSettings* processingSettings = nullptr;
    /// The records the main chain reads (owned; its blocks point into it).
    /// The audio worker copies the newest published version into it at a
    /// block start while no block of the main chain is in flight
    /// (latchChainSettings), so every block reads one whole version.
    chain::ChainSettings* chainSettings = nullptr;
    /// The low-latency chain's records, latched likewise by the low-latency
    /// worker from the same versions (null without that chain).
    chain::ChainSettings* secondChainSettings = nullptr;
    /// Block starts at which a newer version waited because blocks of the
    /// chain were still in flight (main, low-latency).
    std::atomic<std::uint64_t> deferredSettingsLatches[2] = {0, 0};
    /// Newest version latched into each chain's records (its audio worker).
    std::uint64_t latchedSettingsVersion[2] = {0, 0};
    /// Block starts a newer version may wait before the worker lets the
    /// blocks in flight finish (at most 50 ms) to latch it.
    static constexpr int kSettingsLatchPatience = 8;
    /// The audio side's step for chain `which` (0 main, 1 low-latency; its
    /// worker, at a block start): when a version newer than the one latched
    /// exists and no block of the chain is in flight, copies the newest
    /// version into the chain's records. Allocates and locks nothing. True
    /// when it copied.
    bool latchChainSettings(int which);
    OldSamplesSet* oldSamples = nullptr;
    DisplayHistories* histories = nullptr;
    /// The RDS synchronisation and where its records go (the RDS encoder's
    /// sync rings, from createMultiplexMembers to releaseMultiplexMembers;
    /// while the sink is null the records are dropped).
    RdsSynchroniser* rdsSync = nullptr;
    RdsSyncSink* rdsSyncSink = nullptr;
    /// The multiplex power meter the main framework's collect feeds.
    Metering* metering = nullptr;
    /// The FFT pairs of the instance's own blocks (owned; see FftWorkSet).
    FftWorkSet* fftWorkSet = nullptr;
    /// The audio low-passes and the band-limiting filters of the two SCA
    /// channels (null when their FFT pair is missing).
    LowpassStream* scaLowpass[2] = {};
    OutputFilter* scaFilter[2] = {};
    Tilt* tiltAnalysers[3] = {};
    UecpSettingsRecord* uecpSettings = nullptr;
    /// The interface list used while no codec exists (created empty).
    codec::NetworkInterfaceList* interfaces = nullptr;
    /// The composite codec and its feed (null unless the start options enable it).
    CodecGlue* codecGlue = nullptr;
    /// The codec object, or null.
    codec::KorvanQuadrel* codecObject() const;
    /// The processor's CPU options, from the start-up probe.
    FrameExchange exchange;
    /// Geometry of the main chain (internal frame, processing block) and of
    /// the low-latency chain; no window objects.
    OverlapFrame frames[3];
    BlockRecord pendingRecords[kBlockRecords];
    BlockRecord liveRecords[kBlockRecords];
    InstanceStatusBlock status;
    /// Held by every button and answer action for its whole run, so that no
    /// two actions overlap, whichever threads run them; a second action
    /// waits for the first to end. Recursive: an action may press another.
    std::recursive_mutex higherLevelActionMutex;

    // ---- Settings (synchronisation thread writes, audio threads read) ----
    std::atomic<std::int32_t> channels{2};
    std::atomic<std::int32_t> soundCardSampleRate{44100};
    /// What the displays keep in step with: 0 the input, 1 the normal output,
    /// 2 the FM output, 3 the monitoring (low-latency) output.
    std::atomic<std::int32_t> displaySync{1};
    std::atomic<std::int32_t> chainThreadSetting{1};
    std::atomic<bool> inputTiltOn{false};
    /// The pre-amplification (b of the AGC band start gain).
    std::atomic<float> preAmp{1.0f};
    /// The AGC level and AGC start-up input level of the band start gain.
    std::atomic<float> agcLevel{0.0f};
    std::atomic<float> agcStartupInputLevel{0.0f};
    /// The multiband AGC takes its start gain when the instance is built.
    std::atomic<bool> bandGainsOn{true};
    /// True until the processing entry set up its first block: only then does
    /// a start gain still reach the multiband AGC (setAgcStartGain).
    std::atomic<bool> awaitingFirstBlock{true};
    std::atomic<std::int32_t> fftOrderSetting{12};
    /// The interface's frame rate ("Framerate", frames per second), taken
    /// from the application settings at each publish: the window's refresh
    /// and the meters' hold times read it without the settings lock.
    std::atomic<float> screenUpdateRate{60.0f};
    std::atomic<float> overlapSetting{1.0f};
    std::atomic<bool> reducedInternalRate{false};
    std::atomic<bool> automaticBandwidth{true};
    std::atomic<std::int32_t> fixedBandwidth{19000};
    /// The main chain's output band (Hz; 100,000: none), as its last block
    /// start worked it out: with the automatic bandwidth the internal rate
    /// may come down to twice it (and 1 kHz).
    std::atomic<float> lowpassFrequency{100000.0f};
    std::atomic<bool> latchedSwitchSetting{false};
    std::atomic<bool> wideFmBandwidth{false}; ///< one of the two FM settings that widen the band
    std::atomic<std::int32_t> generation{0};
    std::atomic<bool> narrowFlag{false};
    std::atomic<bool> overrideSetting{false};
    std::atomic<std::int32_t> overrideMode{6};
    std::atomic<bool> bypass{false};
    std::atomic<float> outputGain{1.0f};
    /// The post amplifier (outputGain) is held at or below 1.0 while set.
    std::atomic<bool> postAmpLimit{true};
    /// The Quick Adjust factors as the parameters set them (1.0: neutral).
    struct QuickAdjust {
        std::atomic<float> loudness{1.0f}, speed{1.0f}, density{1.0f}, lowsDensity{1.0f},
            lowsGain{1.0f}, midsDensity{1.0f}, midsGain{1.0f}, presenceDensity{1.0f},
            presenceGain{1.0f}, highsDensity{1.0f}, highsGain{1.0f}, deepBass{1.0f},
            bassHarmonics{1.0f};
    } quick;
    /// Forces the multiplex on whatever the FM page says (multiplexForcedNow).
    std::atomic<bool> multiplexForced{false};
    std::atomic<bool> fmPathActive{false};
    std::atomic<bool> fmPreemphasisOn{true};          ///< FM pre-emphasis on
    std::atomic<std::int32_t> fmPreemphasisTime{-1};  ///< the chosen pre-emphasis time (−1: none)
    std::atomic<std::int32_t> pnrAfterDeclipper{0};   ///< the dehummer's place (1: after the declipper)
    std::atomic<bool> stereoEncoding{false};
    std::atomic<bool> polarStereo{false};
    std::atomic<bool> rdsEncoding{false};
    std::atomic<float> pilotLevel{9.0f};
    std::atomic<bool> pilotMuted{false};
    std::atomic<float> rdsLevel{4.5f};
    std::atomic<bool> scaOn[2] = {false, false};
    std::atomic<float> scaLevel[2] = {10.0f, 10.0f}; ///< percent
    std::atomic<float> scaFrequency[2] = {67000.0f, 92000.0f};
    std::atomic<float> scaPhase[2] = {0.0f, 0.0f};
    std::atomic<bool> scaGeneration{false};
    std::atomic<std::int32_t> lookAheadFrames{0};
    /// The FM output's tilt correction in the collect (its `Tilt`, fed by
    /// the FM output tilt settings).
    std::atomic<bool> outputTiltOn{false};
    /// The output stage's own high-frequency tilt correction, with its own
    /// switch and time constant (the high tilt calibration settings); one
    /// switch per correction, so the FM output is never corrected twice.
    std::atomic<bool> highTiltOn{false};
    std::atomic<float> highTiltRc{0.0f};
    std::atomic<bool> calibrationOn{false};
    /// The output page's test tone: on, its signal (0..12) and its frequency (Hz).
    std::atomic<bool> testToneOn{false};
    std::atomic<std::int32_t> testToneType{0};
    std::atomic<float> testToneFrequency{1000.0f};
    std::atomic<bool> loudnessOn{false};
    /// The bandpass, old wideband compressor and clipper page settings the
    /// instance keeps (the highs, bass and clipper pages write them).
    struct BandpassAndClipperSettings {
        std::atomic<bool> bandpassOn{false};
        std::atomic<std::int32_t> highpassPhaseLinearMode{0};
        std::atomic<bool> highpassPreciseFilter{true};
        std::atomic<bool> highpassInSideChains{true};
        std::atomic<float> highpassSideChainOffset{3.5f};
        std::atomic<float> highpassSideChainOffsetBigStep{10.0f};
        std::atomic<bool> highpassPostFilter{true};
        std::atomic<bool> highpassPostFilterAvoidArtifacts{true};
        std::atomic<bool> lowpassBeforeProcessing{true};
        std::atomic<bool> singlebandAgcStyle{false};
        std::atomic<bool> spikeProtectionPreemphasis{false};
        std::atomic<float> spikeProtectionEmphasis{15.0f};
        std::atomic<bool> streamingDeemphasis{false};
        std::atomic<float> streamingEmphasis{0.0f};
        /// The advanced clipper's switch (loudnessOn above is the loudness
        /// meter's, set by the output pages).
        std::atomic<bool> advancedClipperOn{false};
        /// The advanced clipper's drive less 1 (0: the factory drive).
        std::atomic<float> clipperDriveOffset{0.0f};
        std::atomic<float> clipperNormalDrive{1.0f};
        std::atomic<bool> clipperOversampling{true};
        std::atomic<bool> clipperRemoveDc{false};
    } clipperPages;
    /// Set by a settings load that upgraded an older preset's bass protection
    /// (its smooth-slope key missing): the Model then shows the upgrade warning.
    std::atomic<std::uint32_t> presetUpgradeMarker{0};
    std::atomic<bool> compositeOutputOn{false};
    /// The RF analyser runs on the multiplex (the CPU-heavy monitoring is on).
    std::atomic<bool> rfDisplayOn{false};
    std::atomic<std::int32_t> secondChainOrder{8};
    std::atomic<std::int32_t> secondChainOverlapMode{0};
    /// Staged chain-thread counts (main in the low word, second in the high word).
    std::atomic<std::uint64_t> pendingThreadCounts{1};
    /// Staged sound-card synchronisation values (read back from the
    /// InstanceIo at construction, handed to it by applyInstanceSettings);
    /// switches 2 and 3 concern the low-latency chain.
    std::atomic<std::int32_t> stagedSyncNumber{0};
    std::atomic<float> stagedSyncLevel[3] = {0.0f, 0.0f, 0.0f};
    std::atomic<bool> stagedSyncSwitch[4] = {false, false, false, false};
    /// The staged (and published) switch of the low-latency output: while it
    /// is on the sound-card layer feeds the low-latency chain and opens its
    /// output route.
    static constexpr int kLowLatencyOutputSwitch = 2;
    std::atomic<std::uint8_t> pendingStageSwitch{0};

    // ---- Published and derived (audio worker) ----
    std::atomic<std::uint64_t> publishedThreadCounts{1};
    std::atomic<std::uint8_t> publishedStageSwitch{0};
    int publishedMainThreads() const;
    int publishedSecondThreads() const;
    /// The plan of the last reconfiguration and its FFT order.
    RatePlan plan;
    int planOrder = 12;
    /// What the warnings read of the plan from other threads: the chain's
    /// frame is shorter than the processing block (its rate reduced), the
    /// multiplex output carries the stereo or RDS encoder, and its rate.
    std::atomic<bool> planFrameReduced{false};
    std::atomic<bool> planEncodersOnMultiplex{false};
    std::atomic<float> planMultiplexRate{0.0f};
    /// The sample rate of the last reconfiguration and the rate the chain's
    /// frames run at (0 before the first one).
    std::atomic<float> planSampleRate{0.0f};
    std::atomic<float> planBlockRate{0.0f};
    /// The processing runs at the sound cards' own rate: no rate conversion
    /// inside the chain (and so before the first reconfiguration).
    bool runsAtCardRate() const {
        const float block = planBlockRate.load(std::memory_order_relaxed);
        return block <= 0.0f || block == planSampleRate.load(std::memory_order_relaxed);
    }
    /// What a count of samples at the block rate is at the sample rate
    /// (1 where the rates are equal or not known yet).
    float sampleRateOverBlockRate() const {
        const float block = planBlockRate.load(std::memory_order_relaxed);
        return block > 1.0f ? planSampleRate.load(std::memory_order_relaxed) / block : 1.0f;
    }
    std::atomic<std::int32_t> latency{2};
    std::atomic<bool> reconfigureRequest{true};
    bool overrideActive = false;
    std::int32_t processingMode = 1;
    bool latchedSwitch = false;
    float previousInjectionGain = 1.0f;
    /// The injection gain the BS.412 limiters divide their budget by.
    float budgetInjectionGain = 1.0f;
    /// The latched mode at that configuration (the output stage's gain follows it).
    bool budgetLatched = false;
    /// The start-up period after the band layout is re-spread: the entry
    /// counts frames up to the limit, and the chain runs its start-up
    /// switches while the count is below it. The count stays at
    /// kStartupNotStarted until the first frame; only the entry writes them.
    static constexpr std::int32_t kStartupNotStarted = 1920001;
    std::atomic<std::int32_t> startupCounter{kStartupNotStarted};
    std::int32_t startupLimit = 1920000;
    /// Asks the entry to restart the start-up period at its next frame: the
    /// band layout was re-spread. Nothing happens before the first frame.
    void requestStartupRestart() {
        if (startupCounter.load(std::memory_order_relaxed) != kStartupNotStarted)
            startupRestartRequest.store(true, std::memory_order_release);
    }
    /// The length of a start-up period at `sampleRate`: four seconds of
    /// frames (the rate truncated; 48 kHz for a negative rate), kept within
    /// 48,000 .. 1,920,000 frames.
    static std::int32_t startupLength(float sampleRate);
    std::atomic<bool> startupRestartRequest{false};
    std::int32_t framesWaiting = 0;

    // ---- Multiplex side (CommonMultiplex.cpp) ----
    /// The multiplex generator and the RDS encoder, made by
    /// createMultiplexMembers and released by releaseMultiplexMembers (null
    /// outside them).
    MpxFeed* mpx = nullptr;
    RDS* rds = nullptr;
    /// The RDS encoder's group scheduler with its builders, texts and frame
    /// lists (the encoder's bit source and data); created and released with
    /// the encoder.
    RdsGroupScheduler* rdsScheduler = nullptr;
    /// The second input carries the SCA audio (its SCA mode).
    std::atomic<bool> scaInputMode{false};
    /// The second input carries the microphones (the built-in microphone
    /// processor): the microphone chain runs and is mixed into the programme.
    std::atomic<bool> microphoneInputMode{false};
    /// Input 2 as its settings use it: switched on, added to the main input
    /// or standing by as its backup. The sound-card layer takes them at the
    /// publish step.
    std::atomic<bool> secondInputOn{false};
    std::atomic<bool> secondInputAdded{false};
    std::atomic<bool> secondInputBackup{false};
    /// The multiplex generator's switches: the RDS third component, the
    /// second sub-switch and the window switch, the codec feed and the
    /// composite switch.
    std::atomic<bool> rdsThirdComponent{false};
    std::atomic<bool> mpxSecondSubSwitch{false};
    std::atomic<bool> mpxWindowSwitch{false};
    std::atomic<bool> codecFeedOn{false};
    std::atomic<bool> compositeSwitch{false};
    std::atomic<bool> multiplexDisplayOn{false};
    /// The application's entry analyses this block's input as an FM
    /// multiplex (the input tilt is then left to it).
    std::atomic<bool> fmAnalysisInput{false};
    /// The settings of that analyser.
    FmAnalyserSwitches fmAnalyser;
    /// The FM transmitter settings without a record of their own.
    FmTransmitterSwitches fmTransmitter;
    /// The second input carries a received multiplex for the RDS synchroniser.
    std::atomic<bool> externalRdsInput{false};
    /// The last block synchronised the RDS encoder to that multiplex (the
    /// block entry sets it per block; the RDS pages' availability reads it).
    std::atomic<bool> rdsSyncRan{false};
    /// The collect's meters (the BS.412 meter follows the limiter's switch
    /// at every block start): stereo metering, multiplex metering, and the
    /// processing settings' meter source (flag, value).
    std::atomic<bool> stereoMeteringOn{false};
    std::atomic<bool> multiplexMeteringOn{false};
    std::atomic<bool> meterSourceFlag{false};
    std::atomic<std::int32_t> meterSourceValue{-1};
    /// Settings behind the chain's per-block switches that no settings
    /// record of the chain holds: the FM-analysis de-emphasis type, the
    /// declipper's hold, the BS.412 limiter, the shared dynamics value and
    /// the instance's holds (the hear and difference buttons are
    /// general.hearAndDifference).
    /// The first heard place of the latest settings version the main chain
    /// latched (its hear record's; 99: none).
    std::atomic<std::int32_t> heardPlace{99};
    std::atomic<std::int32_t> fmAnalysisType{0}; ///< the analyser's de-emphasis: 0 50 µs, 1 75 µs, -1 none
    std::atomic<bool> declipHold{false};
    std::atomic<bool> bs412On{false};
    std::atomic<bool> singlebandHold{false};
    std::atomic<bool> stereoDelayHold{false};
    /// The all-phase, all-stereo and all-bass/highs switches and the early
    /// place of the FFT phase rotation.
    std::atomic<bool> allPhaseOn{true};
    std::atomic<bool> allStereoOn{true};
    std::atomic<bool> allBassHighsOn{true};
    std::atomic<bool> phaseRotatorEarly{true};
    /// Derived at the reconfiguration: the multiplex output is in use, the
    /// RDS generation rate.
    bool multiplexInUse = false;
    double rdsGenerationRate = 0.0;
    /// Derived at the reconfiguration for the settings passes: FM processing
    /// is on and the multiplex output is in use at 120 kHz or more (room for
    /// RDS); the output scope then shows the multiplex.
    std::atomic<bool> fmWaveShown{false};
    /// SCA samples generated (frames x steps) and steps without a filter.
    std::atomic<std::uint64_t> scaSamples{0};

    /// The mode bytes the display statistics hand the meters, from the
    /// settings that choose the blocks they read: 0 the FM output (its level
    /// bars and the multiplex lanes of the output meters), 1 the FM
    /// pre-emphasis (with 0: the smart de-esser), 4 the single-band stage's
    /// AGC style. 2 and 3 stay clear: no setting selects them.
    void displayModes(std::uint8_t (&mode)[5]) const;

private:
    /// The construction steps in their order.
    void construct(const InstanceStartOptions* options, const char* home, bool hvdMode);
    /// The low-latency framework and chain (construction only, on the
    /// builder thread or, when it could not start, the constructing one).
    void buildLowLatencyChain();
    void createCodec(const InstanceStartOptions& options);
    void releaseCodec();
    /// Builds the chains' block engines the staged records run that are
    /// still missing (settings side, settings lock held, before a publish).
    void provideChainEngines();
    /// The generator, the encoder, the tilt analysers and the framework's
    /// output blocks (construction only); their release (teardown, after
    /// the frameworks stopped).
    void createMultiplexMembers();
    void releaseMultiplexMembers();
    /// The tilt analysers' rate, the RDS encoder, the SCA filters' bands
    /// (the block configuration, G.1 and G.13).
    void configureMultiplex(float rate);
    /// The multiplex and meter switches for the main framework (block start).
    void publishMultiplex(Framework& fw);
    /// The chain's per-block switches from the settings records (block start;
    /// CommonSwitches.cpp).
    void publishChainSwitches();
    /// The low-latency chain's per-block switches, for its frames of
    /// 2^`order` samples at `rate` after a decimation by `decimation`
    /// (low-latency block start).
    void publishSecondChainSwitches(int order, int decimation, float rate);
    /// What the main entry's block start last derived, for the low-latency
    /// block start on its own thread: the processing mode the override
    /// passes (1: none) and whether the start-up period runs.
    std::atomic<std::int32_t> mainProcessingMode{1};
    std::atomic<bool> mainStartupPeriod{false};
    /// The input tilt of channel 0 or 1 (per-sample entry).
    float inputTilt(int channel, float x);
    /// The SCA subcarriers of one frame into the current thread's slot ring.
    void generateSca();

    /// The SCA filters, the meter and the rings of past samples with their
    /// analysers (construction only).
    void createAnalysisMembers();
    /// The teardown: stops and joins every thread, then releases each member
    /// that exists and sets it to null (also after a failed construction).
    void releaseMembers();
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
    void countStartupFrame(float rate);
    /// The frame's values of channels 0 and 1 for the input rings (the raw
    /// input and twice the corrected input of each), added to the batch as
    /// the frame ends.
    void writeInputRings();
    /// The batch into the rings (the entry's call ends with it, and it goes
    /// before every frame that may hand a block over, whose snapshot of the
    /// rings' write index then counts every frame before it).
    void flushInputRings();
    float ringInput_[2] = {0.0f, 0.0f};
    float ringCorrected_[2] = {0.0f, 0.0f};
    std::uint32_t ringChannels_ = 0; ///< bit c: channel c's values wait for writeInputRings
    static constexpr int kRingBatch = 64;
    float ringBatchInput_[2][kRingBatch] = {};
    float ringBatchCorrected_[2][kRingBatch] = {};
    std::uint32_t ringBatchChannels_ = 0; ///< bit c: the batch holds channel c's values
    int ringBatchFrames_ = 0;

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
    int deferredInARow_[2] = {0, 0};
};
