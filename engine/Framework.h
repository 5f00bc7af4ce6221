#pragma once
// The threaded block framework.
//
// The processing instance hands the framework one frame at a time. The
// framework gathers frames in its input rings and, whenever one hop of frames
// has arrived, hands the newest block (block length frames, the older part
// overlapping the previous block) to the next of up to seven chain threads in
// round-robin order. Each chain thread builds the block's five frames from its
// copy of the block descriptor, converts the block to the internal rate, runs
// the chain, and converts the result back for up to four output parts. The
// collect thread takes the blocks back in hand-out order and overlap-adds the
// parts into the output rings, writes the output routes and feeds the
// listeners; in place of each frame it is given, the framework returns the
// frame one block delay back in the processed output.
//
// Steady-state delay (pass-through chain, output mode 2), in input frames:
// inputBlockFrames - 1 + max(threads - 1, 0) x hop. A block is handed over
// when its last frame arrives, and the output read position is taken from the
// block collected one round earlier.
//
// With a thread count of 0 the chain-thread body and the collect body run
// inline on the submitting thread, without semaphores.
//
// Hand-offs, per chain thread t (counting semaphores, every wait timed):
//   free       1  submitter before handing t a block   <- t after taking it
//   wake       0  t waits for its block                <- submitter
//   done       0  collect waits for t's block          <- t (also on failure)
//   outputFree 1  t before writing its parts           <- collect after reading them
//   collected  1 (0 for t = 0) submitter after handing the block before t
//                                                      <- collect after reading t's parts
//   frameLock  1  t while it reconfigures its frames; the collect while it uses them
//
// Failures: a chain thread that throws is counted, its name goes into the
// last-activity text, its order slot is marked finished, its block is
// collected as silence and it is started again at the next hand-over. Every
// wait on another thread is timed; the submitter treats a thread that does
// not free or deliver its block in time as failed and lets audio go on. A
// failed collect thread is re-created by the submitter and resumes at the
// block it was collecting.

#include "audio_io/SCInstance.h"
#include "dsp/AlignedNew.h"
#include "engine/BlockDescriptor.h"
#include "engine/settings/PublishedVersions.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

class BS412;
class Calibrate;
class DftPlans;
class FrameworkChain;
class FrameworkOutputs;
class CompositeCodecFeed;
class Mpx;
class RDS;
class Tilt;
struct MultiplexSwitches;
struct OutputStageOptions;
struct CalibrateSettings;
struct TestToneSettings;
class Metering;
class OldSamples;
struct OldSamplesSet;
template <bool> class R128;
class SelfTest;
class TiltCorrection;
class SelfTestHarness;
struct SelfTestSettings;
class CollectListener;
struct FrameworkThreadContext;
struct OverlapFrame;

/// Sizes of one framework: the main instance or the low-latency instance.
struct FrameworkConfig {
    int threadSlots = 7;        ///< chain threads (thread count 0 .. threadSlots)
    int ringLength = 175616;    ///< frames of every ring (7 x the largest block)
    int orderSlots = 8;         ///< sequence numbers modulo this
    int slotRingLength = 25088; ///< per-thread ring of extra per-sample values
    bool smallWindows = false;  ///< 256-sample main window object
    std::uint32_t capacities[4] = {6272, 25088, 16384, 25088};
    bool lowLatency = false; ///< one output part only, route 1, no window flag
    const char* collectName = "Framework<LQLL>::Collect thread";
    /// Where the rate converters take their DFT set-ups for lengths that are
    /// not powers of two (owned by the caller, outliving the framework);
    /// without it such lengths are not converted (silence, reported).
    DftPlans* dftPlans = nullptr;

    static FrameworkConfig mainFramework() { return {}; }
    static FrameworkConfig lowLatencyFramework();
};

/// Per chain thread: the processing time and the gap before each of the last
/// 256 blocks (host-clock microseconds), for the load displays.
struct BlockTimingRecord {
    static constexpr int kEntries = 256;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    float gap = 0.0f;
    std::atomic<float> busy[kEntries] = {};
    std::atomic<float> gaps[kEntries] = {};
    std::atomic<std::int32_t> writeIndex{0};
};

/// The framework as the sound-card layer sees it (SCFramework): the collect
/// lock, the sample budget (queued frames), the lock-missed flag with
/// BLOCK_COLLECT_RELEASED_EVENT, the lock-released semaphore (signalWake) and
/// the block latency the instance publishes.
class Framework : public AlignedNew<Framework>, public SCFrameworkState {
public:
    static constexpr int kMaxThreads = 7;
    static constexpr const char* kChainThreadName = "ProcessingChain Thread";

    /// Prepares the object (rings, semaphores, failure rings); no thread yet.
    /// `clock` times the blocks and the failure rings. Not for audio threads.
    explicit Framework(const FrameworkConfig& config = FrameworkConfig::mainFramework(),
                       const platform::Clock& clock = platform::SteadyClock::instance());
    /// Stops the threads when still running and frees everything.
    ~Framework() override;
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    /// Starts the collect thread and (main framework) creates thread 0's
    /// context and starts chain thread 0. False when the rings could not be
    /// allocated; the framework then returns every frame unchanged.
    bool init();

    /// One frame from the processing instance (audio worker only): `mainValues`
    /// and `secondValues` hold `channels` values of the pending descriptor;
    /// on return `mainValues` holds the frame's output by output mode.
    void submitFrame(float* mainValues, const float* secondValues);
    /// Whether the next submitFrame may hand a block over (audio worker
    /// only): the frame it takes completes a hop.
    bool nextFrameEndsHop() const { return framesSinceBlock_ + 1 >= latched_.inputHop(); }

    /// Lets pending blocks finish (timed), stops and joins every thread.
    /// Owner's thread only.
    void stop();

    const FrameworkConfig& config() const { return config_; }

    // ---- Written by the processing instance (audio worker) ----
    /// The chain run on every block; while null the chain threads do nothing.
    std::atomic<FrameworkChain*> chain{nullptr};
    /// Wanted chain threads, 0 .. threadSlots (clamped here too).
    std::atomic<std::int32_t> threadCount{1};
    /// The descriptor for the next block boundary (audio worker only).
    BlockDescriptor pendingDescriptor;
    /// 0 input unchanged, 1 silence, 2 delayed processed output.
    std::atomic<std::int32_t> outputMode{2};
    /// Scales the delayed frames of output mode 2 and every input-rate block.
    std::atomic<float> outputGain{0.0f};
    /// Gain of the output-rate output stage.
    std::atomic<float> multiplexInjectionGain{1.0f};
    /// The window flag handed to the frame builders (main framework).
    std::atomic<std::uint8_t> windowFlag{0};
    /// Route and meter consumers of the collect; set before the first frame.
    std::atomic<FrameworkOutputs*> outputs{nullptr};
    std::atomic<CollectListener*> listener{nullptr};

    /// Creates the output stage's two tilt-correction filters (main framework;
    /// allocates: construction time only).
    void createOutputBlocks();
    /// Block switches of the output stage, written by the instance at each
    /// block start: the FM tilt correction (two RC values in microseconds,
    /// 0 = off) and the transmitter calibration switch.
    std::atomic<bool> tiltSwitch{false};
    std::atomic<float> tiltValues[2] = {0.0f, 0.0f};
    std::atomic<bool> calibrationSwitch{false};
    /// The test tone that replaces the multiplex: on, its signal and its
    /// frequency, taken into the generator's settings by each output stage.
    std::atomic<bool> toneOn{false};
    std::atomic<std::int32_t> toneType{0};
    std::atomic<float> toneFrequency{1000.0f};
    /// The transmitter calibration curve and test selection (made by
    /// createOutputBlocks). The settings passes write its staged copy under
    /// the parameter set's settings lock and the instance's publishing step
    /// hands it over; each output-stage run holds one whole version.
    using CalibrationVersions = PublishedVersions<CalibrateSettings, 4>;
    CalibrationVersions* calibration = nullptr;

    /// The instance's rings of past samples, which the collect feeds and
    /// aligns to every collected block (main framework; null: none).
    std::atomic<OldSamplesSet*> pastRings{nullptr};
    /// The loudness meter the collect feeds while `loudnessSwitch` is on
    /// (made by init for the main framework).
    R128<true>* loudness = nullptr;
    std::atomic<bool> loudnessSwitch{false};
    /// The instance's multiplex power meter: fed with channel 0 of every
    /// output-rate block while the composite output is on, cleared otherwise.
    std::atomic<Metering*> multiplexMeter{nullptr};
    std::atomic<bool> compositeOutputSwitch{false};
    /// The RF display is on: the collect feeds the rings' first RF analyser.
    std::atomic<bool> rfSwitch{false};

    // ---- The multiplex side (main framework; the instance writes these at
    // every block start, the chain threads take them per block) ----
    /// The instance's multiplex generator, which carries the running pilot
    /// and RDS state from block to block (null: the thread's own does).
    std::atomic<Mpx*> sharedMpx{nullptr};
    /// The RDS encoder (null: no encoder, the carriers are silent).
    std::atomic<RDS*> rdsEncoder{nullptr};
    /// The composite codec's feed (null: no codec); the thread generators
    /// hand it their blocks while `codecOn` is set.
    std::atomic<CompositeCodecFeed*> codecFeed{nullptr};
    /// The block's multiplex switches.
    std::atomic<bool> multiplexOn{false};
    std::atomic<float> pilotLevel{0.0f};
    std::atomic<float> rdsLevel{0.0f};
    std::atomic<bool> rdsOn{false};
    /// The stereo encoder is on: pilot and subcarrier go into the arrays.
    std::atomic<bool> stereoOn{false};
    std::atomic<bool> thirdComponent{false};
    std::atomic<bool> secondSubSwitch{false};
    std::atomic<bool> codecOn{false};
    std::atomic<bool> compositeOn{false};
    /// Single-sideband stereo: switched on with its method (1 .. 4), and
    /// allowed while the composite clipper makes the multiplex.
    std::atomic<bool> sidebandOn{false};
    std::atomic<std::uint32_t> sidebandType{3};
    std::atomic<bool> sidebandAllowed{false};
    /// The composite clipper's multipath clipper, and its RF-mask measure
    /// (the mask limiter on while the FM multiplex is made).
    std::atomic<bool> multipathClipperOn{false};
    std::atomic<bool> maskClipperOn{false};
    std::atomic<bool> scaOn{false};
    std::atomic<bool> multiplexDisplay{false};
    /// (pilot + RDS injection) x 0.01, for the calibration tone's level.
    std::atomic<float> injectionFraction{0.0f};
    /// The block's switches as one record (chain threads).
    void loadMultiplexSwitches(MultiplexSwitches& sw) const;
    /// The output stage's calibration tone and test-signal generator (made
    /// by createOutputBlocks; its settings are written by the settings passes).
    Calibrate* toneGenerator = nullptr;
    /// Blocks handed to the composite codec (the generators count them).
    std::atomic<std::uint64_t> codecFeedCounter{0};
    /// Blocks whose pilot and RDS were prepared, and output-stage runs that
    /// carried the multiplex.
    std::atomic<std::uint64_t> preparedBlocks{0};
    std::atomic<std::uint64_t> multiplexBlocks{0};
    /// Blocks with the multiplex switch on that had no generator to build it
    /// (their output carries plain left and right).
    std::atomic<std::uint64_t> multiplexMissing{0};

    // ---- BS.412 metering and the FM output tilt (collect) ----
    /// BS.412 metering (B), stereo metering (S), multiplex metering (M) and
    /// the processing settings' meter source (flag F, value V).
    std::atomic<bool> bs412Metering{false};
    std::atomic<bool> stereoMetering{false};
    std::atomic<bool> multiplexMetering{false};
    std::atomic<bool> meterSourceFlag{false};
    std::atomic<std::int32_t> meterSourceValue{-1};
    /// The FM output tilt the collect runs on the output-rate block while
    /// `outputTiltSwitch` is on (null: none).
    std::atomic<Tilt*> outputTilt{nullptr};
    std::atomic<bool> outputTiltSwitch{false};
    /// Output-rate blocks the BS.412 meter measured, by path.
    std::atomic<std::uint64_t> bs412CompositeBlocks{0};
    std::atomic<std::uint64_t> bs412StereoBlocks{0};

    /// The sound-card self test's settings (written by the settings passes)
    /// and its block, made by a chain thread the first time sending or
    /// checking is on (main framework only).
    SelfTestSettings* selfTestSettings = nullptr;
    std::atomic<SelfTest*> selfTest{nullptr};
    /// The folder a report folder set from a remote view must resolve inside
    /// (the instance's home folder; set before the first block).
    char selfTestBaseFolder[256] = {};

    /// Latches the pending descriptor now when no frame of the next block has
    /// arrived yet (the instance's block-start publication).
    void latchIfBetweenBlocks();
    /// No handed block is being processed by a chain thread (submitter
    /// only: no block can be handed over meanwhile). The instance then
    /// changes the records the chain's blocks read.
    bool chainIdle() const {
        return chainDoneBlocks_.load(std::memory_order_acquire) ==
               handedBlocks_.load(std::memory_order_relaxed);
    }
    /// Waits (1 ms steps, at most `timeout`) until chainIdle(); false when
    /// the blocks in flight did not end in time or the framework stops.
    /// Submitter only; the chain threads end their blocks without it.
    bool waitChainIdle(std::chrono::milliseconds timeout);

    // ---- Shared with the sound-card layer (SCFrameworkState) ----
    // collectLock: held by the collect while it writes the output routes; the
    // sound-card side takes it around its transfers of output audio.
    /// Frames read by the sound-card layer and not yet processed (`queued`).
    std::atomic<std::int32_t>& sampleBudget = queued;
    /// Set by the sound-card side when it could not take the collect lock (`lockMissed`).
    std::atomic<bool>& eventRequested = lockMissed;
    /// Signalled by the sound-card side after it released the collect lock (`wake`).
    platform::Semaphore& lockReleased = wake;
    /// BLOCK_COLLECT_RELEASED_EVENT: signalled when the sound-card side got the lock.
    platform::Semaphore& collectReleasedEvent = collectReleased;
    /// The instance's latency in frames, handed to the sound-card side (`latency`).
    std::atomic<std::int32_t>& latencyFrames = latency;
    /// Asks the next frame to throw away the partial block (input restart;
    /// the sound-card side's `gatherRestart`).
    std::atomic<bool>& restartGatherRequest = gatherRestart;

    // ---- Read by the instance's display update ----
    std::atomic<bool> processed[kMaxThreads] = {};
    std::atomic<std::int32_t> lastProcessedThread{0};
    BlockTimingRecord timing[kMaxThreads];
    /// Failures of each chain thread (all time).
    std::atomic<std::uint32_t> failures[kMaxThreads] = {};
    /// Hand-overs (and frames refused while stopping).
    std::atomic<std::uint32_t> handOvers{0};
    /// Waits of the submitter that timed out.
    std::atomic<std::uint32_t> submitTimeouts{0};
    /// Times the collect thread was re-created.
    std::atomic<std::uint32_t> collectRestarts{0};
    /// Descriptors refused because a buffer would not hold the block.
    std::atomic<std::uint32_t> refusedDescriptors{0};

    /// The per-thread ring of extra per-sample values (the instance's SCA
    /// generator appends to the slot of the thread that gathers the block).
    float* slotRing(int thread) const;
    std::int32_t& slotRingWrite(int thread) { return slotWrite_[thread]; }
    /// Thread that gets the next block (the per-sample copy).
    int currentThread() const { return current_; }

    // ---- Time-outs (tests shorten them) ----
    std::chrono::milliseconds handOverTimeout{1000}; ///< free and collected waits
    std::chrono::milliseconds frameLockTimeout{1000};
    std::chrono::milliseconds outputFreeTimeout{1000};
    std::chrono::milliseconds drainTimeout{2000}; ///< stop: pending blocks

private:
    enum Sem { kFree, kWake, kDone, kOutputFree, kCollected, kFrameLock, kSemCount };
    static constexpr int kParts = 4;

    struct ThreadSlot {
        FrameworkThreadContext* context = nullptr;
        platform::Thread thread;
        std::unique_ptr<platform::Semaphore> sem[kSemCount];
        BlockDescriptor descriptor;
        std::atomic<bool> blockPending{false};
        std::atomic<bool> busy{false};
        std::atomic<bool> restart{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> running{false};
        /// Written by the collect, read by the submitter after `collected`.
        std::atomic<std::int32_t> partRead[kParts] = {};
        /// A block of this thread has been collected (its read positions are real).
        std::atomic<bool> collectedOnce{false};
        std::int32_t blockSequence = 0;               ///< sequence of the block being processed
        std::atomic<std::int32_t> collectSequence{0}; ///< copied at block end for the collect
        std::atomic<std::int32_t> collectChannels{1}; ///< the block's channels, for the collect
        std::int32_t blockReadStart = 0;
        std::atomic<std::int32_t> dryRead{0};
        bool tilted = false;
        std::atomic<bool> tiltedForCollect{false};
        std::int32_t tiltedRun = 0;
        bool blockFailed = false; ///< this block is lost (set by its own thread)
        bool chainBound = false;  ///< the chain's prepareThread returned for this block
        std::atomic<bool> failedForCollect{
            false};                 ///< the block to collect is lost: collect silence
        bool freeSignalled = false; ///< this block's free was signalled
        bool frameLockHeld = false;
        bool outputFreeTaken = false;
        int outputFreeOwed = 0; ///< output-free signals still due for timed-out waits
        int collectedOwed = 0;  ///< collected signals still due for timed-out waits (submitter)
        std::atomic<bool> outputRateWanted{false};
        float* scaSamples = nullptr; ///< the block's SCA samples (copied at hand-over)
        std::int32_t scaCount = 0;
        std::uint64_t failureTimes[10] = {};
        std::int32_t failureIndex = 0;
        std::int32_t failureCount = 0;
        std::uint8_t framesBuiltFlag = 0;
        BlockDescriptor framesBuiltFor;
        bool framesBuilt = false;
    };

    bool createThreadContext(int t);
    bool startChainThread(int t);
    void chainThreadMain(int t);
    /// One block on thread t. Returns false when the thread should end (stop).
    bool runChainBlock(int t, bool threaded);
    void buildFrames(int t, bool threaded);
    void runInline();
    bool fitsFramework(const BlockDescriptor& d) const;
    void latchPending();
    void failChainBlock(int t, bool threaded);
    /// The SCA samples gathered for thread t's block (submitter, at hand-over).
    void takeScaSamples(int t);
    /// Pilot and RDS of the block (chain thread, between the chain's stages).
    void prepareMultiplex(int t, FrameworkChain* c);
    /// The multiplex part of the output stage's options.
    void multiplexOptions(int t, FrameworkChain* c, OutputStageOptions& options);
    /// The BS.412 meter, the multiplex power meter and the FM output tilt
    /// on the output-rate block in collectScratch_; returns whether the
    /// BS.412 meter measured it.
    bool meterOutputRateBlock(OldSamplesSet* rings, FrameworkChain* c, int frames, int channels,
                              const OverlapFrame& frame, int sequence);
    /// The meter block's BS.412 and multiplex power feed (step after the routes).
    void meterMeterBlock(FrameworkChain* c, int frames, int channels, const OverlapFrame& frame,
                         bool measured, bool outputRate);
    bool meterSourceMoved() const;
    /// The FM output tilt on the output-rate block, with its two display rings.
    void runOutputTilt(OldSamplesSet* rings, FrameworkOutputs* out, int frames, int channels,
                       const OverlapFrame& frame, int sequence);
    void countFailure(ThreadSlot& slot);

    void startCollectThread();
    void restartCollectIfFailed();
    /// Drains the blocks in flight and restarts the rotation (submitter).
    void changeThreadCount();
    bool waitCollected(int t);
    void collectThreadMain();
    void collectBlocks(bool threaded);
    void collectOne(int t, bool threaded);
    void failCollect(bool threaded);

    float* ring(int r) const { return rings_ + std::size_t(r) * 2 * config_.ringLength; }
    void ensureSelfTest();
    /// Block step before the input conversion: makes the self test when
    /// sending or checking is on, and checks the block's input (in block
    /// order across the chain threads) while checking is on.
    void runSelfTest(int t, int channels, FrameworkThreadContext& ctx, FrameworkChain* c);
    /// Appends collectScratch_'s channels 0 and 1 to two rings of past samples.
    void appendPlanes(OldSamples* left, OldSamples* right, int frames, int channels, int sequence);
    /// The output sinks, the loudness meter and (with `composite`) the
    /// composite sink and the multiplex power meter, from collectScratch_.
    void feedOutputRateConsumers(OldSamplesSet* rings, int frames, int channels,
                                 const OverlapFrame& frame, int sequence, bool composite = true);
    void overlapAdd(int ringIndex, int position, const float* planes, int channels, int length,
                    int overlap, bool silent);
    void readRing(int ringIndex, int position, int frames, int channels, float gain, float* out);
    /// readRing at the output gain: a gain that changed since the last block
    /// glides to its new value over this block instead of stepping at its
    /// first sample.
    void readRingAtOutputGain(int ringIndex, int position, int frames, int channels, float* out);
    bool waitTimed(platform::Semaphore& sem, std::chrono::milliseconds timeout);
    bool takeOutputFree(ThreadSlot& slot);
    bool waitUntilStop(platform::Semaphore& sem);
    int wrap(int position) const;

    FrameworkConfig config_;
    const platform::Clock& clock_;
    ThreadSlot slots_[kMaxThreads];
    /// Owners of the framework's aligned buffers (the pointers below alias
    /// them), so a constructor that fails part way releases what it made.
    struct AlignedFloatsFree {
        void operator()(float* p) const noexcept { platform::alignedFree(p); }
    };
    using AlignedFloats = std::unique_ptr<float[], AlignedFloatsFree>;
    AlignedFloats ringsStore_, collectScratchStore_, slotRingsStore_, scaBlocksStore_;
    std::unique_ptr<SelfTestSettings> selfTestSettingsStore_;
    float* rings_ = nullptr; ///< six rings of ringLength stereo frames
    float* collectScratch_ = nullptr;
    /// A gain that glides to a changed value over a given number of samples
    /// (NaN until its first value, which it takes at once).
    struct GainGlide {
        float applied = std::numeric_limits<float>::quiet_NaN();
        float target = 0.0f;
        float step = 0.0f;
        /// The gain of the next sample, on its way to `to`, which it reaches
        /// `frames` samples after `to` first came.
        float next(float to, int frames) {
            if (applied != applied) {
                applied = target = to;
                step = 0.0f;
            } else if (to != target) {
                target = to;
                step = (to - applied) / static_cast<float>(std::max(frames, 1));
            }
            if (applied != target) {
                const float a = applied + step;
                applied = (step > 0.0f ? a >= target : a <= target) ? target : a;
            }
            return applied;
        }
    };
    GainGlide blockOutputGain_;  ///< the collect's input-rate blocks
    GainGlide sampleOutputGain_; ///< output mode 2 of submitFrame
    float* slotRings_ = nullptr;
    float* scaBlocks_ = nullptr; ///< per thread: the SCA samples of its block
    std::int32_t slotWrite_[kMaxThreads] = {};

    BlockDescriptor latched_;
    std::int32_t latchedThreadCount_ = 1;
    std::atomic<std::int32_t> chainSideThreadCount_{1};
    std::int32_t collectSideThreadCount_ = 1;
    std::int32_t current_ = 0;
    std::int32_t inputWrite_ = 0;
    std::int32_t blockStart_ = 0;
    std::int32_t framesSinceBlock_ = 0;
    std::int32_t partWrite_[kParts] = {};
    std::int32_t outputRead_[kParts] = {};
    std::int32_t sequenceCounter_ = 0;

    platform::Thread collectThread_;
    std::atomic<bool> collectFailed_{false};
    std::atomic<bool> collectRunning_{false};
    std::atomic<std::int32_t> collectNext_{0};       ///< thread whose block the collect takes next
    std::atomic<std::int32_t> collectRoundCount_{1}; ///< threads in the round being collected
    /// Keeps an inline collect and the collect thread apart while the thread
    /// count changes between 0 and more.
    std::mutex collectMutex_;
    /// The delayed frames come from collected output (not yet in the first round).
    bool outputValid_ = false;
    std::atomic<std::uint64_t> handedBlocks_{0};
    /// Handed blocks whose chain part has ended (processed or failed).
    std::atomic<std::uint64_t> chainDoneBlocks_{0};
    std::atomic<std::uint64_t> collectedBlocks_{0};
    bool collectLockHeld_ = false;
    bool collectFrameLocked_ = false;
    int collectingThread_ = -1;
    bool collectSignalled_ = false;

    SelfTestHarness* harness_ = nullptr;
    TiltCorrection* tilt_[2] = {};
    std::mutex selfTestCreation_;

    std::atomic<bool> stopFlag_{false};
    std::atomic<bool> stopping_{false};
    bool initialised_ = false;
    bool joined_ = false;
};
