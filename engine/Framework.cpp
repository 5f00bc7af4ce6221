#include "engine/Framework.h"

#include "dsp/Assertion.h"
#include "dsp/Calibrate.h"
#include "dsp/Metering.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/R128.h"
#include "dsp/Rf.h"
#include "dsp/ScratchPool.h"
#include "engine/DftPlans.h"
#include "engine/DownsampleBlock.h"
#include "engine/FrameworkChain.h"
#include "engine/FrameworkOutputs.h"
#include "engine/FrameworkThreadContext.h"
#include "engine/OldSamplesSet.h"
#include "engine/SelfTestHarness.h"
#include "engine/TiltCorrection.h"
#include "platform/AlignedAlloc.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr int kMainInputRing = 0;
constexpr int kSecondInputRing = 1;
constexpr int kOutputRateRing = 2;
constexpr int kOutputRateAltRing = 3;
constexpr int kMeterRing = 4;
constexpr int kProcessedRing = 5;
constexpr int kRingCount = 6;

/// Ten failures of one thread within this many process-clock ticks (600 s)
/// stop raising the process-wide failure count.
constexpr std::uint64_t kFailureWindow = 600000000ull;

/// Polling step of waits that only end at a stop (an idle thread is normal).
constexpr std::chrono::milliseconds kIdleStep{100};

/// One run of a block's overlap-add into an interleaved stereo ring: the
/// first `added` frames add the block onto what the ring holds (the previous
/// block's tail), the rest replace it; a silent block adds and writes zeros.
/// Both channels of a frame are written together, so each loop walks the
/// ring's memory once and in order (the collect signals the submitter only
/// after the last part, on every block's path).
template <int kChannels, bool kSilent>
void overlapAddRun(float* __restrict dst, const float* __restrict left,
                   const float* __restrict right, int added, int run) {
    for (int k = 0; k < added; ++k) {
        dst[2 * k] = dst[2 * k] + (kSilent ? 0.0f : left[k]);
        if constexpr (kChannels == 2)
            dst[2 * k + 1] = dst[2 * k + 1] + (kSilent ? 0.0f : right[k]);
    }
    for (int k = added; k < run; ++k) {
        dst[2 * k] = kSilent ? 0.0f : left[k];
        if constexpr (kChannels == 2)
            dst[2 * k + 1] = kSilent ? 0.0f : right[k];
    }
}

/// One run of an interleaved stereo ring into planes: channel 0 into `left`
/// and, with two channels, channel 1 into `right`, scaled by `gain` when
/// kScaled (a plain copy keeps every value as it is, denormals included).
/// Both channels of a frame are read together, in the ring's order.
template <bool kScaled>
void planesFromRing(const float* __restrict src, float* __restrict left, float* __restrict right,
                    int channels, int run, float gain = 1.0f) {
    if (channels >= 2) {
        for (int k = 0; k < run; ++k) {
            left[k] = kScaled ? gain * src[2 * k] : src[2 * k];
            right[k] = kScaled ? gain * src[2 * k + 1] : src[2 * k + 1];
        }
    } else {
        for (int k = 0; k < run; ++k)
            left[k] = kScaled ? gain * src[2 * k] : src[2 * k];
    }
}

} // namespace

FrameworkConfig FrameworkConfig::lowLatencyFramework() {
    FrameworkConfig c;
    c.threadSlots = 3;
    c.ringLength = 3072;
    c.orderSlots = 4;
    c.slotRingLength = 1024;
    c.smallWindows = true;
    c.capacities[0] = 256;
    c.capacities[1] = 1024;
    c.capacities[2] = 1024;
    c.capacities[3] = 1024;
    c.lowLatency = true;
    return c;
}

Framework::Framework(const FrameworkConfig& config, const platform::Clock& clock)
    : config_(config), clock_(clock) {
    config_.threadSlots = std::clamp(config_.threadSlots, 1, kMaxThreads);
    // Rings the processing and collect threads write all through.
    const auto floats = [](std::size_t count) {
        return AlignedFloats(
            static_cast<float*>(platform::alignedAllocResident(sizeof(float) * count)));
    };
    ringsStore_ = floats(std::size_t(kRingCount) * 2 * std::size_t(config_.ringLength));
    collectScratchStore_ = floats(2 * std::size_t(kPartStride));
    slotRingsStore_ = floats(std::size_t(config_.threadSlots) * std::size_t(config_.slotRingLength));
    scaBlocksStore_ = floats(std::size_t(config_.threadSlots) * std::size_t(config_.slotRingLength));
    rings_ = ringsStore_.get();
    collectScratch_ = collectScratchStore_.get();
    slotRings_ = slotRingsStore_.get();
    scaBlocks_ = scaBlocksStore_.get();
    const std::int64_t now = clock_.nowMicros();
    for (int t = 0; t < kMaxThreads; ++t) {
        ThreadSlot& slot = slots_[t];
        static constexpr int kInitial[kSemCount] = {1, 0, 0, 1, 1, 1};
        for (int s = 0; s < kSemCount; ++s) {
            int initial = kInitial[s];
            if (s == kCollected && t == 0)
                initial = 0;
            slot.sem[s] = std::make_unique<platform::Semaphore>(initial);
        }
        for (auto& f : slot.failureTimes)
            f = static_cast<std::uint64_t>(now);
        if (scaBlocks_ && t < config_.threadSlots)
            slot.scaSamples = scaBlocks_ + std::size_t(t) * config_.slotRingLength;
        timing[t].endTime = now;
    }
    latched_ = pendingDescriptor;
    if (!config_.lowLatency) {
        selfTestSettingsStore_ = std::make_unique<SelfTestSettings>();
        selfTestSettings = selfTestSettingsStore_.get();
    }
}

Framework::~Framework() {
    stop();
    delete harness_;
    delete loudness;
    delete tilt_[0];
    delete tilt_[1];
    delete calibration;
    delete toneGenerator;
    delete selfTest.load();
    for (ThreadSlot& slot : slots_)
        delete slot.context;
    // The semaphores, the aligned buffers and the self-test settings release
    // themselves after this body, once every thread has stopped.
}

bool Framework::init() {
    if (initialised_)
        return rings_ != nullptr;
    initialised_ = true;
    if (!rings_ || !collectScratch_ || !slotRings_)
        return false;
    if (config_.dftPlans) {
        // The first blocks convert at once: the geometry latched so far has
        // its set-ups before any block runs.
        DownsampleBlock::requestDfts(*config_.dftPlans, latched_);
        config_.dftPlans->settle(std::chrono::seconds(2));
    }
    if (!config_.lowLatency) {
        loudness = new R128<true>;
        createThreadContext(0);
    }
    startCollectThread();
    return true;
}

float* Framework::slotRing(int thread) const {
    return slotRings_ ? slotRings_ + std::size_t(thread) * config_.slotRingLength : nullptr;
}

int Framework::wrap(int position) const {
    const int r = config_.ringLength;
    position %= r;
    return position < 0 ? position + r : position;
}

bool Framework::takeOutputFree(ThreadSlot& slot) {
    // A wait that timed out earlier still has its signal coming from the
    // collect: absorb it first, or the thread would write its next parts
    // while the collect still reads the previous ones.
    while (slot.outputFreeOwed > 0) {
        if (!slot.sem[kOutputFree]->waitFor(outputFreeTimeout))
            return false;
        --slot.outputFreeOwed;
    }
    if (slot.sem[kOutputFree]->waitFor(outputFreeTimeout))
        return true;
    ++slot.outputFreeOwed;
    return false;
}

bool Framework::waitTimed(platform::Semaphore& sem, std::chrono::milliseconds timeout) {
    return sem.waitFor(timeout);
}

bool Framework::waitUntilStop(platform::Semaphore& sem) {
    while (!stopFlag_.load(std::memory_order_acquire)) {
        if (sem.waitFor(kIdleStep))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Thread contexts and chain threads

bool Framework::createThreadContext(int t) {
    ThreadSlot& slot = slots_[t];
    if (slot.context)
        return true;
    slot.context = FrameworkThreadContext::create(config_.smallWindows, config_.capacities,
                                                  config_.dftPlans);
    if (!slot.context)
        return false;
    slot.blockPending = false;
    slot.restart = false;
    return startChainThread(t);
}

bool Framework::startChainThread(int t) {
    ThreadSlot& slot = slots_[t];
    slot.failed = false;
    slot.running = true;
    if (!slot.thread.start(kChainThreadName, [this, t] { chainThreadMain(t); })) {
        slot.running = false;
        slot.restart = true; // try again at the next hand-over
        return false;
    }
    return true;
}

void Framework::chainThreadMain(int t) {
    ThreadSlot& slot = slots_[t];
    try {
        for (;;) {
            if (!waitUntilStop(*slot.sem[kWake]))
                break;
            if (stopFlag_.load(std::memory_order_acquire))
                break;
            runChainBlock(t, true);
            chainDoneBlocks_.fetch_add(1, std::memory_order_release);
            slot.sem[kDone]->signal();
            if (stopFlag_.load(std::memory_order_acquire))
                break;
        }
    } catch (...) {
        failChainBlock(t, true);
        chainDoneBlocks_.fetch_add(1, std::memory_order_release);
    }
    slot.running = false;
}

void Framework::countFailure(ThreadSlot& slot) {
    // Ten most recent failure times: a thread that keeps failing stops
    // raising the process-wide count once ten failures fall within 600 s.
    const auto now = static_cast<std::uint64_t>(clock_.nowMicros());
    const int index = slot.failureIndex;
    slot.failureTimes[index] = now;
    slot.failureIndex = (index + 1) % 10;
    const std::uint64_t oldest = slot.failureTimes[slot.failureIndex];
    const bool suppressed = slot.failureCount >= 10 && (now - oldest) < kFailureWindow;
    slot.failureCount += 1;
    if (!suppressed)
        errorCount.fetch_add(1, std::memory_order_relaxed);
}

void Framework::failChainBlock(int t, bool threaded) {
    ThreadSlot& slot = slots_[t];
    setLastErrorText(kChainThreadName);
    failures[t].fetch_add(1, std::memory_order_relaxed);
    slot.failed = true;
    // Nothing may stay waiting for this block: its order slot counts as
    // finished, its frame lock and free semaphore are released, and the
    // collect gets its done signal and takes the block as silence.
    FrameworkChain* c = chain.load(std::memory_order_acquire);
    if (c) {
        c->orders.finishBlock(slot.blockSequence);
    }
    if (slot.frameLockHeld) {
        slot.sem[kFrameLock]->signal();
        slot.frameLockHeld = false;
    }
    if (!slot.freeSignalled) {
        slot.blockPending = false;
        slot.freeSignalled = true;
        slot.sem[kFree]->signal();
    }
    if (threaded && !slot.outputFreeTaken) {
        // Wait until the collect is done with this thread's previous parts,
        // which keeps the output-free count right for the restarted thread.
        slot.outputFreeTaken = takeOutputFree(slot);
    }
    slot.failedForCollect = true;
    slot.collectSequence = slot.blockSequence;
    slot.collectChannels = std::clamp(slot.descriptor.channels, 1, 2);
    slot.dryRead = slot.blockReadStart;
    slot.tiltedForCollect = false;
    slot.busy = false;
    // A block the chain counted already (its helper failed and the block went
    // on to fail on this thread) is counted once, as on one thread.
    if (!slot.chainBound || !c || c->countBlockFailure(t))
        countFailure(slot);
    if (threaded) {
        slot.restart = true;
        slot.sem[kDone]->signal();
    }
}

void Framework::buildFrames(int t, bool threaded) {
    ThreadSlot& slot = slots_[t];
    FrameworkThreadContext& ctx = *slot.context;
    const BlockDescriptor& D = slot.descriptor;
    const std::uint8_t flag = config_.lowLatency ? 0 : windowFlag.load(std::memory_order_relaxed);
    if (slot.framesBuilt && D == slot.framesBuiltFor && flag == slot.framesBuiltFlag)
        return;

    // Any change of the geometry (not only of the orders) is made under the
    // frame lock: the collect reads these frames for the thread's last block.
    if (threaded) {
        slot.frameLockHeld = waitTimed(*slot.sem[kFrameLock], frameLockTimeout);
    }
    // The window rebuilds borrow big-float buffers: nothing of the previous
    // block may hold scratch buffers now.
    reset_ss(ctx.pool);
    const float shape =
        2.0f * static_cast<float>(D.frameOverlap) / static_cast<float>(D.frameLength);
    const int oC = D.fftOrder + log2OfFactor(D.decimation);
    const int oD = D.fftOrder + log2OfFactor(D.outputFactor);
    const int of = D.outputFactor;
    ctx.internalFrame.setGeometry(D.fftOrder, D.frameLength, D.frameOverlap, shape, D.internalRate);
    ctx.internalWindows->rebuild(ctx.internalFrame, flag);
    ctx.processingFrame.configure(D.fftOrder, D.blockFrames, D.overlapFrames, flag, shape,
                                  D.processingRate);
    ctx.inputFrame.configure(oC, D.inputBlockFrames, D.inputOverlapFrames, flag, shape,
                             D.inputRate);
    ctx.internalOutputFrame.configure(oD, D.frameLength * of, D.frameOverlap * of, flag, shape,
                                      D.internalRate * static_cast<float>(of));
    ctx.outputFrame.configure(oD, D.blockFrames * of, D.overlapFrames * of, flag, shape,
                              D.processingRate * static_cast<float>(of));
    slot.framesBuilt = true;
    slot.framesBuiltFor = D;
    slot.framesBuiltFlag = flag;
    if (slot.frameLockHeld) {
        slot.sem[kFrameLock]->signal();
        slot.frameLockHeld = false;
    }
}

bool Framework::runChainBlock(int t, bool threaded) {
    ThreadSlot& slot = slots_[t];
    slot.busy = true;
    slot.blockFailed = false;
    slot.chainBound = false;
    slot.freeSignalled = false;
    slot.frameLockHeld = false;
    slot.outputFreeTaken = false;
    const int s = slot.blockSequence;
    if (t == 0)
        chainSideThreadCount_.store(latchedThreadCount_, std::memory_order_release);
    FrameworkThreadContext* ctx = slot.context;
    FrameworkChain* c = chain.load(std::memory_order_acquire);
    const BlockDescriptor& D = slot.descriptor;
    const int channels = std::clamp(D.channels, 1, 2);

    if (!ctx || !ctx->complete()) {
        // A context whose buffers could not be made passes its blocks over:
        // they are collected as silence.
        slot.blockFailed = true;
        if (c)
            c->orders.beginBlock(t, s);
        slot.blockPending = false;
        slot.freeSignalled = true;
        slot.sem[kFree]->signal();
        if (c)
            c->orders.finishBlock(s);
        slot.busy = false;
        if (threaded)
            slot.outputFreeTaken = takeOutputFree(slot);
    } else {
        buildFrames(t, threaded);
        if (c)
            c->orders.beginBlock(t, s);
        runSelfTest(t, channels, *ctx, c);

        ctx->converters[FrameworkThreadContext::kInputMain]->convertInput(
            ctx->inputFrame, D.blockFrames, ctx->internalFrame, ctx->blockInput, channels,
            ctx->planes);
        ctx->converters[FrameworkThreadContext::kInputSecond]->convertInput(
            ctx->inputFrame, D.blockFrames, ctx->internalFrame, ctx->secondBlockInput, channels,
            ctx->micPlanes);

        BlockTimingRecord& rec = timing[t];
        rec.startTime = clock_.nowMicros();
        rec.gap = static_cast<float>(rec.startTime - rec.endTime);

        const char* stageLabel = "Framework";
        if (c) {
            c->setThreadFrame(t, ctx->internalFrame.order, static_cast<int>(ctx->internalFrame.hop),
                              ctx->internalFrame.length, ctx->internalFrame.overlap,
                              ctx->internalFrame.overlap != ctx->processingFrame.overlap);
            c->prepareThread(t, ctx->internalFrame, channels);
            slot.chainBound = true;
        }
        const std::int32_t dry = slot.blockReadStart;
        slot.blockPending = false;
        slot.freeSignalled = true;
        slot.sem[kFree]->signal();

        bool aWritten = false;
        bool bWritten = false;
        if (c) {
            c->processInput(t, ctx->planes, stageLabel);
            prepareMultiplex(t, c);
            c->process(t, ctx->micPlanes, ctx->planes, ctx->extraOutputA, aWritten,
                       ctx->extraOutputB, bWritten, stageLabel);
        }
        processed[t].store(true, std::memory_order_release);
        lastProcessedThread.store(t, std::memory_order_release);
        rec.endTime = clock_.nowMicros();
        const std::int64_t busyTime = rec.endTime - rec.startTime;
        if (busyTime >= 0 && rec.gap >= 0.0f) {
            const int w = rec.writeIndex.load(std::memory_order_relaxed);
            rec.busy[w].store(static_cast<float>(busyTime), std::memory_order_relaxed);
            rec.gaps[w].store(rec.gap, std::memory_order_relaxed);
            rec.writeIndex.store((w + 1) % BlockTimingRecord::kEntries, std::memory_order_release);
        }

        bool partsAllowed = true;
        if (threaded) {
            slot.outputFreeTaken = takeOutputFree(slot);
            if (!slot.outputFreeTaken) {
                // The collect did not take this thread's previous parts in
                // time: do not overwrite them under it; this block is lost.
                submitTimeouts.fetch_add(1, std::memory_order_relaxed);
                recordFailure(config_.collectName);
                slot.blockFailed = true;
                partsAllowed = false;
            }
        }
        if (stopFlag_.load(std::memory_order_acquire)) {
            // Stopping: the parts are not made, so the block is collected as silence.
            if (c)
                c->orders.finishBlock(s);
            slot.collectSequence = s;
            slot.collectChannels = channels;
            slot.failedForCollect = true;
            slot.busy = false;
            return false;
        }
        FrameworkOutputs* out = outputs.load(std::memory_order_acquire);
        slot.outputRateWanted =
            !config_.lowLatency &&
            ((c && (c->compositeOutputMode() == 1 || c->compositeOutputMode() == 2)) ||
             (out && out->routeActive(0)));
        slot.tilted = false;
        if (partsAllowed && slot.outputRateWanted) {
            // The tilt filters carry state from block to block; the output
            // stages of consecutive blocks run in block order (order slots).
            OutputStageOptions options;
            const bool sameLength = D.frameLength == D.blockFrames;
            if (tilt_[0] && tilt_[1]) {
                tilt_[0]->rc = tiltValues[0].load(std::memory_order_relaxed);
                tilt_[1]->rc = tiltValues[1].load(std::memory_order_relaxed);
                options.tiltOn = tiltSwitch.load(std::memory_order_relaxed) && sameLength &&
                                 (tilt_[0]->rc > 0.0f || tilt_[1]->rc > 0.0f);
                options.tilt[0] = tilt_[0];
                options.tilt[1] = tilt_[1];
                options.secondOutput = ctx->parts[1];
            }
            // The version latched here is held until the output stage ends.
            std::optional<BlockLatch<CalibrateSettings, 4>> calibrationLatch;
            if (calibration) {
                calibrationLatch.emplace(*calibration);
                options.calibration = &calibrationLatch->begin();
            }
            options.calibrationOn =
                calibration && calibrationSwitch.load(std::memory_order_relaxed) && sameLength;
            options.secondOutput = ctx->parts[1];
            multiplexOptions(t, c, options);
            slot.tilted = options.tiltOn || options.calibrationOn;
            ctx->converters[FrameworkThreadContext::kOutputRate]->processOutput(
                ctx->internalFrame, ctx->processingFrame, ctx->internalOutputFrame,
                ctx->outputFrame, ctx->planes,
                multiplexInjectionGain.load(std::memory_order_relaxed), ctx->parts[0], channels,
                &options);
        }
        if (c)
            c->orders.finishBlock(s);
        if (partsAllowed) {
            ctx->converters[FrameworkThreadContext::kPart3]->processOutput(
                ctx->internalFrame, ctx->processingFrame, ctx->internalOutputFrame, ctx->inputFrame,
                aWritten ? ctx->extraOutputA : ctx->planes, 1.0f, ctx->parts[3], channels);
            if (!config_.lowLatency) {
                ctx->converters[FrameworkThreadContext::kPart2]->processOutput(
                    ctx->internalFrame, ctx->processingFrame, ctx->internalOutputFrame,
                    ctx->inputFrame, bWritten ? ctx->extraOutputB : ctx->planes, 1.0f,
                    ctx->parts[2], channels);
            }
        }
        slot.dryRead = dry;
    }
    slot.collectSequence = s;
    slot.collectChannels = channels;
    slot.tiltedForCollect = slot.tilted;
    slot.failedForCollect = slot.blockFailed;
    if (!ctx || !ctx->complete())
        slot.dryRead = slot.blockReadStart;
    // Busy until here, the output stage included: stop() waits on this, and
    // once it releases the order points a block still in its output stage
    // would feed the codec out of block order.
    slot.busy = false;
    return true;
}

void Framework::runInline() {
    try {
        runChainBlock(0, false);
    } catch (...) {
        failChainBlock(0, false);
    }
    chainDoneBlocks_.fetch_add(1, std::memory_order_release);
    try {
        collectBlocks(false);
    } catch (...) {
        failCollect(false);
    }
}

void Framework::createOutputBlocks() {
    if (config_.lowLatency)
        return;
    for (auto*& tilt : tilt_) {
        if (!tilt)
            tilt = new TiltCorrection;
    }
    if (!calibration)
        calibration = new CalibrationVersions([] { return std::make_unique<CalibrateSettings>(); });
    if (!toneGenerator)
        toneGenerator = new Calibrate;
}

void Framework::ensureSelfTest() {
    std::lock_guard<std::mutex> guard(selfTestCreation_);
    if (selfTest.load())
        return;
    // Made once, on the first block that needs it (allocates; only then). A
    // failed allocation leaves the self test off and releases what was made.
    std::unique_ptr<SelfTestHarness> harness(new (std::nothrow) SelfTestHarness);
    SelfTest* test = nullptr;
    try {
        test = new SelfTest;
    } catch (const std::bad_alloc&) {
        test = nullptr;
    }
    if (!test || !harness) {
        delete test;
        return;
    }
    test->settings = selfTestSettings;
    test->setBaseFolder(selfTestBaseFolder[0] ? std::string(selfTestBaseFolder) : std::string("."));
    harness_ = harness.release();
    selfTest.store(test, std::memory_order_release);
}

void Framework::runSelfTest(int t, int channels, FrameworkThreadContext& ctx, FrameworkChain* c) {
    if (config_.lowLatency || !selfTestSettings)
        return;
    const bool send = selfTestSettings->sendAudio != 0;
    const bool check = selfTestSettings->checkAudio != 0;
    if (!send && !check)
        return;
    SelfTest* test = selfTest.load(std::memory_order_acquire);
    if (!test) {
        ensureSelfTest();
        test = selfTest.load(std::memory_order_acquire);
    }
    if (!test || !harness_ || !check)
        return;
    // The checking state is shared: consecutive blocks are checked one at a
    // time and in block order (without a chain, only a single thread checks).
    if (!c && chainSideThreadCount_.load(std::memory_order_acquire) > 1)
        return;
    if (c) {
        c->orders.waitForPrevious(t, 3);
        c->orders.announce(t, 2);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    harness_->check(*test, ctx.blockInput, channels, ctx.inputFrame, local);
    if (c)
        c->orders.announce(t, 3);
}

// ---------------------------------------------------------------------------
// Submission

bool Framework::fitsFramework(const BlockDescriptor& d) const {
    if (!d.fitsBuffers())
        return false;
    const std::uint32_t windowLength =
        config_.smallWindows ? OverlapWindows::kSmallLength : OverlapWindows::kNormalLength;
    const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    return u(d.frameLength) <= windowLength && u(d.blockFrames) <= config_.capacities[0] &&
           u(d.inputBlockFrames) <= config_.capacities[1] &&
           u(d.frameLength * d.outputFactor) <= config_.capacities[2] &&
           u(d.blockFrames * d.outputFactor) <= config_.capacities[3] &&
           d.inputBlockFrames * 2 <= config_.ringLength;
}

void Framework::latchPending() {
    if (pendingDescriptor == latched_)
        return;
    if (!fitsFramework(pendingDescriptor)) {
        static thread_local BlockDescriptor lastRefused;
        if (!(lastRefused == pendingDescriptor)) {
            lastRefused = pendingDescriptor;
            reportAssertion("Framework: block descriptor does not fit the block buffers");
        }
        refusedDescriptors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    latched_ = pendingDescriptor;
    // The converters' DFT set-ups of the new geometry are made on the
    // planning thread while the first block of it gathers.
    if (config_.dftPlans)
        DownsampleBlock::requestDfts(*config_.dftPlans, latched_);
}

void Framework::latchIfBetweenBlocks() {
    if (framesSinceBlock_ == 0)
        latchPending();
}

void Framework::submitFrame(float* mainValues, const float* secondValues) {
    if (!rings_ || stopFlag_.load(std::memory_order_acquire))
        return;
    const int R = config_.ringLength;
    const int channels = std::clamp(pendingDescriptor.channels, 1, 2);

    // 1. Restart of gathering (after an input restart). Read first: the
    // exchange is a locked instruction, and the request is rare.
    if (restartGatherRequest.load(std::memory_order_relaxed) &&
        restartGatherRequest.exchange(false, std::memory_order_acq_rel)) {
        // The frames of the partial block were counted when the sound-card
        // side read them; they never reach a block now.
        addQueuedFrames(-framesSinceBlock_);
        framesSinceBlock_ = 0;
        if (float* ring = slotRing(current_))
            ring[0] = 0.0f;
        slotWrite_[current_] = 1;
        inputWrite_ = 0;
    }

    // 2. Store the frame.
    float* mainRing = ring(kMainInputRing);
    float* secondRing = ring(kSecondInputRing);
    for (int c = 0; c < channels; ++c) {
        mainRing[2 * inputWrite_ + c] = mainValues[c];
        secondRing[2 * inputWrite_ + c] = secondValues ? secondValues[c] : 0.0f;
    }
    inputWrite_ = inputWrite_ + 1 < R ? inputWrite_ + 1 : 0;

    // 3. A block is complete once one hop of frames has arrived.
    framesSinceBlock_ += 1;
    if (framesSinceBlock_ >= latched_.inputHop()) {
        const BlockDescriptor& D = latched_;
        const int blockStart = wrap(inputWrite_ - D.inputBlockFrames);
        int t = current_;
        ThreadSlot& slot = slots_[t];
        restartCollectIfFailed();
        if (!slot.context)
            createThreadContext(t);
        if (slot.restart.exchange(false, std::memory_order_acq_rel)) {
            slot.thread.join();
            slot.sem[kWake]->reset(0);
            startChainThread(t);
        }
        const int wanted =
            std::clamp(threadCount.load(std::memory_order_relaxed), 0, config_.threadSlots);
        if (t == 0 && wanted != latchedThreadCount_)
            changeThreadCount();
        const bool inlineMode = t == 0 && wanted == 0;
        bool handOver = true;
        if (!inlineMode && !waitTimed(*slot.sem[kFree], handOverTimeout)) {
            // The thread still holds its previous block: it hangs or has
            // failed. This block is lost; the same thread is tried next time.
            submitTimeouts.fetch_add(1, std::memory_order_relaxed);
            recordFailure(kChainThreadName);
            handOver = false;
        }
        if (stopFlag_.load(std::memory_order_acquire))
            handOver = false;

        if (handOver) {
            // Every block before this one has had a hop to end: the moment
            // the chain can take new settings (see FrameworkChain).
            if (chainIdle()) {
                if (FrameworkChain* c = chain.load(std::memory_order_acquire))
                    c->betweenBlocks();
            }
            slot.descriptor = D;
            if (t == 0)
                latchedThreadCount_ = wanted;
            FrameworkThreadContext* ctx = slot.context;
            if (ctx && ctx->blockInput && ctx->secondBlockInput) {
                const int L = D.inputBlockFrames;
                const float* secondRingRead = ring(kSecondInputRing);
                int i = 0;
                while (i < L) {
                    const int pos = (blockStart + i) % R;
                    const int run = std::min(L - i, R - pos); // split at the ring end
                    planesFromRing<false>(mainRing + 2 * pos, ctx->blockInput + i,
                                          ctx->blockInput + kPartStride + i, channels, run);
                    planesFromRing<false>(secondRingRead + 2 * pos, ctx->secondBlockInput + i,
                                          ctx->secondBlockInput + kPartStride + i, channels, run);
                    i += run;
                }
            }
            slot.blockReadStart = blockStart;
            slot.blockSequence = sequenceCounter_;
            takeScaSamples(t);
            // The block's order slot opens now, in hand-over order: until its
            // thread begins the block the slot would still hold the finish
            // mark of the block eight before it, and the next block could
            // pass every order point ahead of this one.
            if (FrameworkChain* c = chain.load(std::memory_order_acquire))
                c->orders.openBlock(sequenceCounter_);
            if (CollectListener* l = listener.load(std::memory_order_acquire)) {
                l->blockSubmitted(sequenceCounter_);
            }
            // The rings the instance and the FM analyser write frame by frame
            // note where this block ends.
            if (OldSamplesSet* set = pastRings.load(std::memory_order_acquire)) {
                for (int r : {0, 1, 2, 3, 4, 5, 19}) {
                    if (set->rings[r])
                        set->rings[r]->snapshot(sequenceCounter_);
                }
                using namespace ringslots;
                for (RingSlot where :
                     {kInputTiltCorrected, kSecondInputTiltRaw, kSecondInputTiltCorrected,
                      kAnalyserMultiplex[0], kAnalyserMultiplex[1], kAnalyserDecoded[0],
                      kAnalyserDecoded[1]}) {
                    if (OldSamples* ring = set->at(where))
                        ring->snapshot(sequenceCounter_);
                }
            }
            sequenceCounter_ = (sequenceCounter_ + 1) % config_.orderSlots;
            slot.blockPending = true;
            handedBlocks_.fetch_add(1, std::memory_order_release);
            if (inlineMode) {
                runInline();
            } else {
                slot.sem[kWake]->signal();
            }
            framesSinceBlock_ = 0;
            current_ = t + 1 < latchedThreadCount_ ? t + 1 : 0;
            slotWrite_[current_] = 0;
            if (!slots_[current_].context)
                createThreadContext(current_);
        } else {
            framesSinceBlock_ = 0;
        }
        handOvers.fetch_add(1, std::memory_order_relaxed);

        // 9. Wait until the next thread's previous block is collected; its
        // finished output is what the following frames return.
        if (handOver) {
            const int next = current_;
            const bool nextInline = next == 0 && wanted == 0;
            bool collected = true;
            if (!nextInline) {
                collected = waitCollected(next);
                if (!collected) {
                    // The block this output would come from is not collected:
                    // silence until a collected block gives real positions
                    // (reading on would read what the collect is writing).
                    submitTimeouts.fetch_add(1, std::memory_order_relaxed);
                    recordFailure(config_.collectName);
                    outputValid_ = false;
                }
            }
            if (stopFlag_.load(std::memory_order_acquire))
                return;
            // Before the next thread's first block has been collected (the
            // first round) there is no finished output yet: silence.
            if (collected && slots_[next].collectedOnce.load(std::memory_order_acquire)) {
                for (int p = 0; p < kParts; ++p)
                    outputRead_[p] = slots_[next].partRead[p].load(std::memory_order_relaxed);
                outputValid_ = true;
            }
        }
        latchPending();
    }

    // 10. The frame's output.
    switch (outputMode.load(std::memory_order_relaxed)) {
    case 1:
        for (int c = 0; c < channels; ++c)
            mainValues[c] = 0.0f;
        break;
    case 2: {
        const float gain = sampleOutputGain_.next(outputGain.load(std::memory_order_relaxed),
                                                  latched_.inputHop());
        const float* processedRing = ring(kProcessedRing);
        const int pos = outputRead_[3];
        for (int c = 0; c < channels; ++c)
            mainValues[c] = outputValid_ ? gain * processedRing[2 * pos + c] : 0.0f;
        // A position is inside the ring: the step wraps without a division.
        const int next = pos + 1;
        outputRead_[3] = static_cast<unsigned>(next) < static_cast<unsigned>(R) ? next : next % R;
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Collect

void Framework::changeThreadCount() {
    // Every block handed out so far is collected first, so that the rotation
    // (and the inline collect, with a count of 0) starts from a clean round:
    // no stale "collected" signal can then point the output at an old block.
    const auto deadline = std::chrono::steady_clock::now() + handOverTimeout;
    while (collectedBlocks_.load(std::memory_order_acquire) !=
               handedBlocks_.load(std::memory_order_acquire) &&
           !stopFlag_.load(std::memory_order_acquire)) {
        restartCollectIfFailed();
        if (std::chrono::steady_clock::now() >= deadline) {
            submitTimeouts.fetch_add(1, std::memory_order_relaxed);
            recordFailure(config_.collectName);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int t = 0; t < config_.threadSlots; ++t) {
        slots_[t].sem[kCollected]->reset(t == 0 ? 0 : 1);
        slots_[t].collectedOwed = 0;
        slots_[t].collectedOnce.store(false, std::memory_order_relaxed);
    }
    outputValid_ = false;
}

bool Framework::waitChainIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!chainIdle()) {
        if (stopFlag_.load(std::memory_order_acquire) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        restartCollectIfFailed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Framework::restartCollectIfFailed() {
    if (collectFailed_.exchange(false, std::memory_order_acq_rel)) {
        collectThread_.join();
        collectRestarts.fetch_add(1, std::memory_order_relaxed);
        startCollectThread();
    }
}

bool Framework::waitCollected(int t) {
    // Waits in short steps so that a collect thread that fails meanwhile is
    // re-created at once instead of after the time-out. A wait that timed out
    // earlier still has its signal coming: it is absorbed first, so that no
    // late signal makes the output read an older block's positions.
    ThreadSlot& slot = slots_[t];
    const auto step = std::chrono::milliseconds(10);
    auto waited = std::chrono::milliseconds(0);
    for (;;) {
        if (slot.sem[kCollected]->waitFor(step)) {
            if (slot.collectedOwed == 0)
                return true;
            --slot.collectedOwed;
            continue;
        }
        waited += step;
        if (stopFlag_.load(std::memory_order_acquire))
            return false;
        restartCollectIfFailed();
        if (waited >= handOverTimeout) {
            ++slot.collectedOwed;
            return false;
        }
    }
}

void Framework::startCollectThread() {
    collectRunning_ = true;
    if (!collectThread_.start(config_.collectName, [this] { collectThreadMain(); })) {
        collectRunning_ = false;
        collectFailed_ = true; // tried again at the next hand-over
    }
}

void Framework::collectThreadMain() {
    try {
        collectBlocks(true);
    } catch (...) {
        failCollect(true);
    }
    collectRunning_ = false;
}

void Framework::failCollect(bool threaded) {
    recordFailure(config_.collectName);
    if (collectLockHeld_) {
        collectLockHeld_ = false;
        collectLock.unlock();
    }
    const int t = collectingThread_;
    if (t >= 0 && collectFrameLocked_) {
        collectFrameLocked_ = false;
        slots_[t].sem[kFrameLock]->signal();
    }
    if (t >= 0) {
        // Release the block being collected so that neither its chain thread
        // nor the submitter waits for it.
        if (threaded && !collectSignalled_) {
            slots_[t].sem[kOutputFree]->signal();
            slots_[t].sem[kCollected]->signal();
        }
        collectingThread_ = -1;
        collectNext_ = t + 1 < collectRoundCount_ ? t + 1 : 0;
        collectedBlocks_.fetch_add(1, std::memory_order_release);
    }
    if (threaded)
        collectFailed_ = true;
}

void Framework::collectBlocks(bool threaded) {
    if (stopFlag_.load(std::memory_order_acquire))
        return;
    for (;;) {
        const int t = collectNext_;
        if (threaded && !waitUntilStop(*slots_[t].sem[kDone]))
            return;
        // Framework::stop signals every semaphore once: a done signal seen
        // with the stop flag set may not belong to a finished block.
        if (threaded && stopFlag_.load(std::memory_order_acquire))
            return;
        if (t == 0) {
            collectRoundCount_ =
                threaded ? std::max(chainSideThreadCount_.load(std::memory_order_acquire), 1) : 1;
            collectSideThreadCount_ = collectRoundCount_;
        }
        std::lock_guard<std::mutex> serial(collectMutex_);
        collectingThread_ = t;
        collectSignalled_ = false;
        collectOne(t, threaded);
        collectedBlocks_.fetch_add(1, std::memory_order_release);
        collectingThread_ = -1;
        collectNext_ = t + 1 < collectRoundCount_ ? t + 1 : 0;
        if (!threaded || stopFlag_.load(std::memory_order_acquire))
            return;
    }
}

void Framework::appendPlanes(OldSamples* left, OldSamples* right, int frames, int channels,
                             int sequence) {
    if (left)
        left->appendBlock(collectScratch_, frames, sequence);
    if (right && channels >= 2)
        right->appendBlock(collectScratch_ + kPartStride, frames, sequence);
}

void Framework::feedOutputRateConsumers(OldSamplesSet* rings, int frames, int channels,
                                        const OverlapFrame& frame, int sequence, bool composite) {
    if (rings)
        appendPlanes(rings->rings[10], rings->rings[11], frames, channels, sequence);
    if (loudness && loudnessSwitch.load(std::memory_order_relaxed)) {
        loudness->process(static_cast<int>(frame.sampleRate), channels, frames, collectScratch_);
    }
    if (!composite)
        return;
    if (rings && rings->rings[16])
        rings->rings[16]->appendBlock(collectScratch_, frames, sequence);
    if (rings && rings->rf[0] && rfSwitch.load(std::memory_order_relaxed)) {
        rings->rf[0]->sampleRate = frame.sampleRate;
        for (int i = 0; i < frames; ++i)
            rings->rf[0]->pushSample(collectScratch_[i]);
    }
}

void Framework::overlapAdd(int ringIndex, int position, const float* planes, int channels,
                           int length, int overlap, bool silent) {
    float* r = ring(ringIndex);
    const int R = config_.ringLength;
    int i = 0;
    while (i < length) {
        const int pos = (position + i) % R;
        const int run = std::min(length - i, R - pos); // split at the ring end
        // The run's frames before `overlap` add onto the previous block's tail.
        const int added = std::clamp(overlap - i, 0, run);
        float* dst = r + 2 * pos;
        const float* left = planes + i;
        const float* right = planes + kPartStride + i;
        if (channels >= 2) {
            silent ? overlapAddRun<2, true>(dst, left, right, added, run)
                   : overlapAddRun<2, false>(dst, left, right, added, run);
        } else {
            silent ? overlapAddRun<1, true>(dst, left, right, added, run)
                   : overlapAddRun<1, false>(dst, left, right, added, run);
        }
        i += run;
    }
}

void Framework::readRing(int ringIndex, int position, int frames, int channels, float gain,
                         float* out) {
    const float* r = ring(ringIndex);
    const int R = config_.ringLength;
    int i = 0;
    while (i < frames) {
        const int pos = (position + i) % R;
        const int run = std::min(frames - i, R - pos);
        planesFromRing<true>(r + 2 * pos, out + i, out + kPartStride + i, channels, run, gain);
        i += run;
    }
}

void Framework::readRingAtOutputGain(int ringIndex, int position, int frames, int channels,
                                     float* out) {
    const float target = outputGain.load(std::memory_order_relaxed);
    GainGlide& g = blockOutputGain_;
    if (g.applied != g.applied || (g.applied == target && g.target == target)) {
        g.next(target, frames);
        readRing(ringIndex, position, frames, channels, target, out);
        return;
    }
    readRing(ringIndex, position, frames, channels, 1.0f, out);
    for (int i = 0; i < frames; ++i) {
        const float gain = g.next(target, frames);
        for (int c = 0; c < channels; ++c)
            out[c * kPartStride + i] *= gain;
    }
}

void Framework::collectOne(int t, bool threaded) {
    ThreadSlot& slot = slots_[t];
    FrameworkThreadContext* ctx = slot.context;
    const int channels = slot.collectChannels.load(std::memory_order_acquire);
    const int s = slot.collectSequence.load(std::memory_order_acquire);
    const bool silent =
        slot.failedForCollect.load(std::memory_order_acquire) || !ctx || !ctx->complete();
    FrameworkOutputs* out = outputs.load(std::memory_order_acquire);
    CollectListener* sink = listener.load(std::memory_order_acquire);
    FrameworkChain* c = chain.load(std::memory_order_acquire);
    OldSamplesSet* rings = config_.lowLatency ? nullptr : pastRings.load(std::memory_order_acquire);
    if (!ctx) {
        if (threaded) {
            slot.sem[kOutputFree]->signal();
            slot.sem[kCollected]->signal();
        }
        collectSignalled_ = true;
        return;
    }
    // The frames as the thread left them for this block, taken under the
    // thread's frame lock (it may already be rebuilding them for its next block).
    const bool snapshotLocked = threaded && waitTimed(*slot.sem[kFrameLock], frameLockTimeout);
    const OverlapFrame inFrame = ctx->inputFrame;
    const OverlapFrame outFrame = ctx->outputFrame;
    const OverlapFrame procFrame = ctx->processingFrame;
    if (snapshotLocked)
        slot.sem[kFrameLock]->signal();

    // 5. The sound-card side missed the lock: give it its turn first.
    if (eventRequested.load(std::memory_order_acquire)) {
        if (!collectReleasedEvent.waitFor(std::chrono::milliseconds(100))) {
            std::printf("Timed out on BLOCK_COLLECT_RELEASED_EVENT\n");
            std::fflush(stdout);
        }
        if (eventRequested.load(std::memory_order_acquire)) {
            std::printf("Block collect thread lock was not yet released\n");
            std::fflush(stdout);
        }
        eventRequested.store(false, std::memory_order_release);
    }

    // 6. The collect lock.
    collectLockHeld_ = collectLock.try_lock();
    while (!collectLockHeld_ && !stopFlag_.load(std::memory_order_acquire)) {
        if (!lockReleased.waitFor(std::chrono::milliseconds(1000)))
            break;
        collectLockHeld_ = collectLock.try_lock();
    }

    // 7, 8. Which parts, and the sample budget.
    const bool outputRate = !config_.lowLatency && slot.outputRateWanted;
    const int inputHop = static_cast<int>(inFrame.hop);
    if (sampleBudget.fetch_sub(inputHop, std::memory_order_acq_rel) - inputHop < 0) {
        sampleBudget.store(0, std::memory_order_release);
    }

    // 9. Overlap-add the parts into their rings (or the self test's signal).
    const int firstPart = config_.lowLatency ? 3 : (outputRate ? 0 : 2);
    SelfTest* st = selfTest.load(std::memory_order_acquire);
    for (int p = firstPart; p < kParts; ++p) {
        const OverlapFrame& F = p < 2 ? outFrame : inFrame;
        const int P = partWrite_[p];
        if (st && harness_ &&
            harness_->send(*st, p, ctx->parts[p], channels, F.length, F.overlap, F.sampleRate)) {
            // The test signal replaces the block's hop, and the next block adds onto silence.
            overlapAdd(kOutputRateRing + p, P, ctx->parts[p], channels, F.length - F.overlap, 0,
                       false);
            overlapAdd(kOutputRateRing + p, P + F.length - F.overlap, ctx->parts[p], channels,
                       F.overlap, 0, true);
        } else {
            overlapAdd(kOutputRateRing + p, P, ctx->parts[p], channels, F.length, F.overlap,
                       silent);
        }
        partWrite_[p] = wrap(P + F.length - F.overlap);
        slot.partRead[p] = wrap(partWrite_[p] - static_cast<int>(F.hop));
    }
    slot.collectedOnce.store(true, std::memory_order_release);

    // 10. The thread may write its next parts; the submitter may go on.
    if (threaded) {
        collectFrameLocked_ = waitTimed(*slot.sem[kFrameLock], frameLockTimeout);
        slot.sem[kOutputFree]->signal();
        slot.sem[kCollected]->signal();
    }
    collectSignalled_ = true;

    // 11. Fill watch of the routes.
    const float duration = static_cast<float>(inputHop) / std::max(inFrame.sampleRate, 1.0f);
    if (out) {
        if (config_.lowLatency) {
            if (out->routeActive(1))
                out->monitorOutputFill(1, duration);
        } else {
            if (out->routeActive(0))
                out->monitorOutputFill(0, duration);
            if (out->routeActive(4) || out->routeActive(5))
                out->monitorOutputFill(4, duration);
        }
    }

    if (config_.lowLatency) {
        readRingAtOutputGain(kProcessedRing, slot.partRead[3], inputHop, channels, collectScratch_);
        if (out && out->routeActive(1)) {
            out->writeOutputBlock(1, channels, collectScratch_, inputHop, inputHop, inputHop);
        }
    } else {
        // 12. The output-rate block.
        bool measured = false;
        if (outputRate) {
            const int n = static_cast<int>(outFrame.hop);
            readRing(kOutputRateRing, slot.partRead[0], n, channels, 1.0f, collectScratch_);
            if (sink)
                sink->outputRateBlock(collectScratch_, n, channels, outFrame, s);
            feedOutputRateConsumers(rings, n, channels, outFrame, s);
            measured = meterOutputRateBlock(rings, c, n, channels, outFrame, s);
            // A tilted output replaces the plain one from its third block in a row.
            if (slot.tiltedForCollect) {
                // Two tilted blocks in a row leave the count at 2; from the
                // third on the tilted output replaces the plain one.
                if (slot.tiltedRun >= 2) {
                    readRing(kOutputRateAltRing, slot.partRead[1], n, channels, 1.0f,
                             collectScratch_);
                } else {
                    slot.tiltedRun += 1;
                }
            } else {
                slot.tiltedRun = 0;
            }
            runOutputTilt(rings, out, n, channels, outFrame, s);
            if (out && out->routeActive(0)) {
                const int k = out->route0RateReduction()
                                  ? std::clamp(outFrame.order - inFrame.order, 0, 2)
                                  : 0;
                out->writeOutputBlock(0, channels, collectScratch_, n >> k, n >> k,
                                      static_cast<int>(outFrame.hop));
            }
        }
        // 13. The input-rate block: processed, or the dry input in modes 0 and 1.
        const int n3 = inputHop;
        if (outputMode.load(std::memory_order_relaxed) == 2) {
            readRingAtOutputGain(kProcessedRing, slot.partRead[3], n3, channels, collectScratch_);
        } else {
            readRingAtOutputGain(kMainInputRing, slot.dryRead, n3, channels, collectScratch_);
        }
        if (sink) {
            sink->inputRateBlock(collectScratch_, n3, channels, inFrame, s);
            if (!outputRate)
                sink->outputRateBlock(collectScratch_, n3, channels, inFrame, s);
        }
        if (rings) {
            appendPlanes(rings->rings[12], rings->rings[13], n3, channels, s);
        }
        if (!outputRate) {
            // Without output-rate parts the output sinks and the loudness
            // meter take the input-rate block.
            feedOutputRateConsumers(rings, n3, channels, inFrame, s, false);
        }
        // 16. Routes 4 and 5.
        if (out) {
            for (int code : {4, 5}) {
                if (out->routeActive(code)) {
                    out->writeOutputBlock(code, channels, collectScratch_, n3, n3, inputHop);
                }
            }
        }
        // 17. The meter block.
        if (sink || rings || c) {
            readRing(kMeterRing, slot.partRead[2], inputHop, channels, 1.0f, collectScratch_);
            meterMeterBlock(c, inputHop, channels, inFrame, measured, outputRate);
            if (sink)
                sink->meterBlock(collectScratch_, inputHop, channels, inFrame, s);
            if (rings)
                appendPlanes(rings->rings[14], rings->rings[15], inputHop, channels, s);
        }
    }

    // 20. Release the frames and the collect lock.
    if (collectFrameLocked_) {
        collectFrameLocked_ = false;
        slot.sem[kFrameLock]->signal();
    }
    if (collectLockHeld_) {
        collectLockHeld_ = false;
        collectLock.unlock();
    }
    // 21. The display delays and the alignment of every ring to this block.
    if (rings) {
        const int O = procFrame.overlap;
        const float r = std::max(procFrame.sampleRate, 1.0f);
        for (int k = 0; k <= 5; ++k) {
            if (rings->rings[k])
                rings->rings[k]->displayDelay = static_cast<float>(O) / r;
        }
        const float middle = static_cast<float>(O / 2) / r;
        using namespace ringslots;
        for (RingSlot where : {kInputTiltRaw, kInputTiltCorrected, kSecondInputTiltRaw,
                               kSecondInputTiltCorrected}) {
            if (OldSamples* ring = rings->at(where))
                ring->displayDelay = middle;
        }
        rings->alignSet(s);
    }
    if (sink && !config_.lowLatency)
        sink->blockCollected(procFrame, s);
}

// ---------------------------------------------------------------------------
// Stop

void Framework::stop() {
    if (joined_)
        return;
    stopping_ = true;
    // Let pending blocks finish, but never wait for ever on a hung thread.
    for (ThreadSlot& slot : slots_) {
        if (!slot.context)
            continue;
        const auto deadline = std::chrono::steady_clock::now() + drainTimeout;
        while ((slot.blockPending || slot.busy) && slot.running &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    stopFlag_ = true;
    if (FrameworkChain* c = chain.load(std::memory_order_acquire))
        c->orders.releaseAll();
    for (ThreadSlot& slot : slots_) {
        for (auto& sem : slot.sem)
            sem->signal();
    }
    for (ThreadSlot& slot : slots_)
        slot.thread.join();
    collectThread_.join();
    joined_ = true;
}
