#include "engine/Common.h"

#include "audio_io/InstanceIo.h"
#include "dsp/Assertion.h"
#include "dsp/Metering.h"
#include "dsp/R128.h"
#include "engine/DisplayHistories.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "engine/RdsSynchroniser.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

/// The noise added to every input sample: below 1e-9, so it only keeps the
/// filters away from denormal values.
void fillNoise(float* table) {
    std::srand(0);
    for (int i = 0; i < Common::kNoiseTable; ++i) {
        table[i] = static_cast<float>(std::rand() & 0x7fff) * 3.0517577e-14f;
    }
}

} // namespace

Common::Common(const InstanceStartOptions* options, bool lowLatency, const char* home, bool hvdMode)
    : lowLatency_(lowLatency) {
    // Paths (rules 1 to 4).
    paths.compute(home, options ? options->instanceNumber : 0);
    instanceNumber = paths.instanceNumber;

    fillNoise(noiseSecond_);
    fillNoise(noiseMain_);

    parseTimeSchedule(schedule);

    io = new InstanceIo;
    io->instanceNumber = instanceNumber;
    io->init(hvdMode);

    mainFramework = new Framework(FrameworkConfig::mainFramework());
    if (mainFramework)
        mainFramework->init();

    // Every pending block record {1022, -1, flag}, the flag set for records
    // 20 and 21, and copied at once into the live record.
    for (int r = 0; r < kBlockRecords; ++r) {
        const std::uint64_t first = (static_cast<std::uint64_t>(0xffffffffu) << 32) | 1022u;
        pendingRecords[r].words[0] = first;
        pendingRecords[r].words[1] = 0;
        pendingRecords[r].words[2] = (r == 20 || r == 21) ? 1 : 0;
        for (int w = 0; w < 3; ++w)
            liveRecords[r].words[w] = pendingRecords[r].words[w].load();
    }

    oldSamples = new OldSamplesSet;
    histories = new DisplayHistories;
    if (histories) {
        histories->io = io;
        if (oldSamples) {
            // Set slots 0 to 5 and 10 to 16: the rings the level meters read.
            int k = 0;
            for (int s = 0; s <= 5; ++s)
                histories->pastRings[k++] = oldSamples->rings[s];
            for (int s = 10; s <= 16; ++s)
                histories->pastRings[k++] = oldSamples->rings[s];
        }
    }
    applyInstanceSettings();
    folders.compute(paths);

    chainSettings = new chain::ChainSettings;
    metering = new Metering;
    rdsSync = new RdsSynchroniser;
    rdsThread_.thread.start("RdsSyncThread", [this] { rdsSyncThreadMain(); });
    if (mainFramework) {
        mainFramework->pastRings = oldSamples;
        mainFramework->multiplexMeter = metering;
    }
    mainChain = new ProcessingChain(chain::ChainLayout::main());
    if (mainChain)
        mainChain->build(this, false, false, chainSettings);
    if (mainFramework) {
        mainFramework->outputs = this;
        mainFramework->chain = mainChain;
    }
    if (lowLatency_) {
        secondFramework = new Framework(FrameworkConfig::lowLatencyFramework());
        if (secondFramework) {
            secondFramework->init();
            secondChain = new ProcessingChain(chain::ChainLayout::lowLatencyChain());
            if (secondChain)
                secondChain->buildSecond(this, chainSettings);
            secondFramework->outputs = this;
            secondFramework->chain = secondChain;
        }
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

Common::~Common() {
    // The frameworks' threads use everything below: stop them first.
    if (mainFramework)
        mainFramework->stop();
    if (secondFramework)
        secondFramework->stop();
    if (io)
        io->reset();
    rdsThread_.stop = true;
    rdsThread_.wake.signal();
    rdsThread_.thread.join();
    delete rdsSync;
    rdsSync = nullptr;
    delete histories;
    histories = nullptr;
    delete metering;
    metering = nullptr;
    delete oldSamples;
    oldSamples = nullptr;
    if (mainChain)
        mainChain->destroy();
    if (secondChain)
        secondChain->destroySecond();
    delete mainChain;
    mainChain = nullptr;
    delete secondChain;
    secondChain = nullptr;
    delete chainSettings;
    chainSettings = nullptr;
    delete secondFramework;
    secondFramework = nullptr;
    delete mainFramework;
    mainFramework = nullptr;
    delete io;
    io = nullptr;
}

int Common::publishedMainThreads() const {
    return static_cast<std::int32_t>(publishedThreadCounts.load() & 0xffffffffu);
}

int Common::publishedSecondThreads() const {
    return static_cast<std::int32_t>(publishedThreadCounts.load() >> 32);
}

// ---------------------------------------------------------------------------
// Per-sample entry

void Common::processInterleaved(float* samples, bool reconfigure, unsigned frames,
                                const float* second, float rate) {
    const int C = std::clamp(channels.load(std::memory_order_relaxed), 1, kMaxChannels);
    const std::size_t total = static_cast<std::size_t>(frames) * C;
    for (std::size_t i = 0; i < total; ++i) {
        processSample(samples[i], reconfigure && i == 0, static_cast<int>(i % C), rate,
                      second ? second[i] : 0.0f);
    }
}

void Common::writeInputRings(int channel, float x, float y) {
    if (!oldSamples)
        return;
    // Input ring of the channel, then its two corrected-input rings.
    if (OldSamples* r = oldSamples->rings[channel])
        r->write(x);
    if (OldSamples* r = oldSamples->rings[2 + channel])
        r->write(y);
    if (OldSamples* r = oldSamples->rings[4 + channel])
        r->write(y);
}

void Common::processSample(float& sample, bool reconfigure, int channel, float rate, float second) {
    const int C = std::clamp(channels.load(std::memory_order_relaxed), 1, kMaxChannels);
    if (channel < 0 || channel >= C)
        return;
    if (channel == 0) {
        frameNoise_ = noiseMain_[noiseMainPos_];
        noiseMainPos_ = (noiseMainPos_ + 1) % kNoiseTable;
        if (reconfigure || reconfigureRequest.load(std::memory_order_relaxed)) {
            blockStartPublication(rate);
        }
    }
    const float x = sample + frameNoise_;
    float y = x; // the input tilt correction is not part of the instance yet
    if (channel < 2)
        writeInputRings(channel, x, y);
    exchange.input[channel] = y;
    exchange.second[channel] = second;
    exchange.secondCopy[channel] = second;
    sample = exchange.output[channel];

    if (channel == C - 1 && mainFramework) {
        mainFramework->chain = mainChain;
        mainFramework->submitFrame(exchange.input, exchange.second);
        if (startupCounter < startupLimit)
            ++startupCounter;
        exchange.output[0] = exchange.input[0];
        exchange.output[1] = exchange.input[1];
        ++framesWaiting;
        displayStatistics();
    }
}

void Common::displayStatistics() {
    Framework& fw = *mainFramework;
    const int last = std::clamp(fw.lastProcessedThread.load(std::memory_order_acquire), 0, 6);
    if (!fw.processed[last].exchange(false, std::memory_order_acq_rel))
        return;
    const int hop = std::max(plan.decimation * plan.hop(), 1);
    while (framesWaiting >= hop) {
        framesWaiting -= hop;
        if (!histories)
            continue;
        DisplayHistories& h = *histories;
        h.oversampling = 1;
        h.baseRate = plan.processingRate;
        if (metering) {
            h.mpxPowerValue = metering->level();
            h.mpxPowerRatio = metering->fillFraction();
        }
        DisplayUpdateArgs args;
        args.frames = plan.hop();
        args.channels = std::clamp(channels.load(std::memory_order_relaxed), 1, 2);
        args.outputScale = fw.outputGain.load(std::memory_order_relaxed);
        args.instanceNumber = instanceNumber;
        const int threads = std::clamp(publishedMainThreads(), 0, 7);
        float sum = 0.0f, sumRaw = 0.0f;
        for (int t = 0; t < threads; ++t) {
            const BlockTimingRecord& rec = fw.timing[t];
            float busy[BlockTimingRecord::kEntries], gaps[BlockTimingRecord::kEntries];
            for (int i = 0; i < BlockTimingRecord::kEntries; ++i) {
                busy[i] = rec.busy[i].load(std::memory_order_relaxed);
                gaps[i] = rec.gaps[i].load(std::memory_order_relaxed);
            }
            const int newest = (rec.writeIndex.load() + BlockTimingRecord::kEntries - 1) %
                               BlockTimingRecord::kEntries;
            args.threadLoad[t] = DisplayHistories::stabilisedLoad(
                busy, gaps, newest, BlockTimingRecord::kEntries, args.threadLoadRaw[t]);
            sum += args.threadLoad[t];
            sumRaw += args.threadLoadRaw[t];
        }
        // Integrated loudness: a pass over the histogram, a few bins per step.
        R128<true>* meter = fw.loudness;
        if (meter && loudnessOn.load(std::memory_order_relaxed)) {
            if (!meter->scanning()) {
                meter->startIntegratedScan();
            } else {
                const int bins =
                    static_cast<int>(static_cast<float>(plan.hop()) * 8192.0f /
                                         std::max(plan.processingRate * plan.decimation, 1.0f) +
                                     0.5f);
                meter->advanceIntegratedScan(std::max(bins, 1));
            }
            args.loudness = meter->integratedValid() ? meter->integratedLoudness() : -99.0f;
            args.loudness400ms = meter->levelAverage(0);
            args.loudness3s = meter->levelAverage(1);
            args.loudness10s = meter->levelAverage(2);
            args.loudness30s = meter->levelAverage(3);
        }
        args.totalLoad = sum / static_cast<float>(std::max(threads, 1));
        args.totalLoadRaw = sumRaw / static_cast<float>(std::max(threads, 1));
        h.update(args);
    }
}

void Common::blockStartPublication(float rate) {
    updateBlockConfiguration(rate);
    if (!mainFramework)
        return;
    Framework& fw = *mainFramework;
    int mode = 2;
    if (overrideActive) {
        if (processingMode == 2) {
            mode = 0;
        } else if (processingMode >= 3 && processingMode <= 6) {
            mode = 2;
        } else {
            mode = 1;
        }
    }
    fw.outputMode = mode;
    // The framework takes at most two channels; further channels of the
    // entry get silence back.
    const int frameChannels = std::clamp(channels.load(std::memory_order_relaxed), 1, 2);
    fw.pendingDescriptor = plan.descriptor(planOrder, rate, frameChannels);
    fw.threadCount = std::clamp(publishedMainThreads(), 0, 7);
    fw.latchIfBetweenBlocks();
    fw.outputGain =
        bypass.load(std::memory_order_relaxed) ? 1.0f : outputGain.load(std::memory_order_relaxed);
    fw.multiplexInjectionGain = latchedSwitch ? 1.0f : plan.injectionGain;
    fw.latencyFrames = latency.load();
    // The output stage's tilt and calibration, once the settings were published.
    if (status.published.load(std::memory_order_acquire)) {
        const float first = outputTiltOn.load(std::memory_order_relaxed)
                                ? outputTiltRc.load(std::memory_order_relaxed)
                                : 0.0f;
        const float second = status.pendingTilt.load(std::memory_order_relaxed);
        fw.tiltValues[0] = first;
        fw.tiltValues[1] = second;
        fw.tiltSwitch = first > 0.0f || second > 0.0f;
        fw.calibrationSwitch = calibrationOn.load(std::memory_order_relaxed);
        fw.loudnessSwitch = loudnessOn.load(std::memory_order_relaxed);
        fw.compositeOutputSwitch = compositeOutputOn.load(std::memory_order_relaxed);
        fw.rfSwitch = rfDisplayOn.load(std::memory_order_relaxed);
    } else {
        fw.tiltValues[0] = fw.tiltValues[1] = 0.0f;
        fw.tiltSwitch = false;
        fw.calibrationSwitch = false;
    }
    latchedSwitch = latchedSwitchSetting.load(std::memory_order_relaxed);
    // Per-block switches of the main chain: the instance's own values; the
    // passes that fill the chain's further switches are not wired yet.
    if (mainChain) {
        chain::ChainSwitches sw = mainChain->switches().load();
        sw.bypass = bypass.load(std::memory_order_relaxed);
        mainChain->switches().store(sw);
    }
}

void Common::updateBlockConfiguration(float rate) {
    // Block sizes: the latency setting gives orders 7 .. 12, and every buffer
    // of the framework and the chain is sized for 4,096-sample frames.
    int order = fftOrderSetting.load(std::memory_order_relaxed);
    if (order < 7 || order > kMaxFftOrder) {
        order = std::clamp(order, 7, kMaxFftOrder);
    }
    const bool below12 = order < 12;

    // Audio bandwidth and the lowest internal rate it allows.
    int bandwidth = fixedBandwidth.load(std::memory_order_relaxed);
    if (automaticBandwidth.load(std::memory_order_relaxed)) {
        const bool wide = latchedSwitch && wideFmBandwidth.load(std::memory_order_relaxed) &&
                          (generation.load(std::memory_order_relaxed) < 3 ||
                           !narrowFlag.load(std::memory_order_relaxed));
        const int floor = wide ? 19200 : 16000;
        bandwidth = std::max(floor, static_cast<int>(lowpassFrequency.load() + 1000.0f));
    }
    const bool standard = standardRates.load(std::memory_order_relaxed);
    float minimum = 2.0f * static_cast<float>(bandwidth);
    if (standard)
        minimum = bandwidth <= 19200 ? 38400.0f : rate;

    const int C = std::clamp(channels.load(std::memory_order_relaxed), 1, kMaxChannels);
    const bool reduced = reducedInternalRate.load(std::memory_order_relaxed);
    const float overlap = overlapSetting.load(std::memory_order_relaxed);
    const bool changed = !kept_ || keptOverlap_ != overlap || keptOrder_ != order ||
                         keptChannels_ != C || keptReduced_ != reduced ||
                         (reduced && keptMinimum_ != minimum) || keptRate_ != rate;
    if (changed || reconfigureRequest.load() || (kept_ && keptBelow12_ != below12)) {
        if (!latchedSwitchSetting.load(std::memory_order_relaxed))
            latchedSwitch = false;
    }
    kept_ = true;
    keptOverlap_ = overlap;
    keptOrder_ = order;
    keptChannels_ = C;
    keptReduced_ = reduced;
    keptMinimum_ = minimum;
    keptRate_ = rate;
    keptBelow12_ = below12;

    if (overrideSetting.load(std::memory_order_relaxed)) {
        overrideActive = true;
        processingMode = overrideMode.load(std::memory_order_relaxed);
    }

    BlockConfigInputs in;
    in.rate = rate;
    in.fftOrder = order;
    in.overlapSetting = overlap;
    in.channels = C;
    in.reducedInternalRate = reduced;
    in.standardRates = standard;
    in.minimumInternalRate = minimum;
    in.multiplexForced = multiplexForced.load(std::memory_order_relaxed);
    in.multiplexOutputInUse =
        multiplexOutputRequested.load(std::memory_order_relaxed) || in.multiplexForced;
    in.publishedThreads = publishedMainThreads();
    in.lookAheadFrames = lookAheadFrames.load(std::memory_order_relaxed);
    in.fmPathActive = fmPathActive.load(std::memory_order_relaxed);
    in.stereo = stereoEncoding.load(std::memory_order_relaxed);
    in.polar = polarStereo.load(std::memory_order_relaxed);
    in.rds = rdsEncoding.load(std::memory_order_relaxed);
    in.sca1 = scaOn[0].load(std::memory_order_relaxed);
    in.sca2 = scaOn[1].load(std::memory_order_relaxed);
    in.pilotLevel = pilotLevel.load(std::memory_order_relaxed);
    in.pilotMuted = pilotMuted.load(std::memory_order_relaxed);
    in.rdsLevel = rdsLevel.load(std::memory_order_relaxed);
    in.sca1Level = scaLevel[0].load(std::memory_order_relaxed);
    in.sca2Level = scaLevel[1].load(std::memory_order_relaxed);
    plan = configuration_.compute(in);
    planOrder = order;

    MultiplexBudgetInputs budget;
    budget.fmPathActive = in.fmPathActive;
    budget.stereo = plan.stereo;
    budget.rds = plan.rds;
    budget.pilotLevel = in.pilotLevel;
    budget.pilotMuted = in.pilotMuted;
    budget.rdsLevel = in.rdsLevel;
    budget.latchedSwitch = latchedSwitch;
    budget.previousInjectionGain = previousInjectionGain;
    multiplexBudget = BlockConfiguration::multiplexBudget(budget);
    previousInjectionGain = plan.injectionGain;

    if (oldSamples)
        oldSamples->setRates(rate, plan.multiplexRate);
    // The multiplex power meter takes the output-rate block.
    if (metering)
        metering->meterRate = plan.outputRate;
    latency = plan.latency;
    reconfigureRequest = false;

    frames[0].setGeometry(order, plan.frameLength, plan.frameOverlap, overlap, plan.internalRate);
    frames[1].setGeometry(order, plan.blockFrames, plan.overlapFrames, overlap,
                          plan.processingRate);
}

// ---------------------------------------------------------------------------
// Low-latency entry

void Common::processSecondChainSample(bool blockStart, float sample, float second, float inputRate,
                                      float rate) {
    if (blockStart && secondFramework) {
        const int order = std::clamp(secondChainOrder.load(std::memory_order_relaxed), 7, 8);
        const int N = 1 << order;
        int ov;
        float factor;
        switch (secondChainOverlapMode.load(std::memory_order_relaxed)) {
        case 0:
            ov = N / 2;
            factor = 1.0f;
            break;
        case 2:
            ov = 5 * (N / 8);
            factor = 1.25f;
            break;
        case 3:
            ov = 11 * (N / 16);
            factor = 1.375f;
            break;
        default:
            ov = 3 * (N / 4);
            factor = 1.5f;
            break;
        }
        int d = 1;
        float decimated = rate;
        if (decimated > 64000.0f) {
            decimated /= 2.0f;
            d = 2;
            if (decimated > 64000.0f) {
                decimated /= 2.0f;
                d = 4;
            }
        }
        frames[2].setGeometry(order, N, ov, factor, decimated);
        BlockDescriptor desc;
        desc.fftOrder = order;
        desc.frameLength = desc.blockFrames = N;
        desc.frameOverlap = desc.overlapFrames = ov;
        desc.inputBlockFrames = d * N;
        desc.inputOverlapFrames = d * ov;
        desc.inputRate = inputRate;
        desc.outputRate = desc.processingRate = desc.internalRate = decimated;
        desc.decimation = d;
        desc.outputFactor = 1;
        desc.channels = 2;
        Framework& fw = *secondFramework;
        fw.threadCount = std::clamp(publishedSecondThreads(), 0, 3);
        fw.pendingDescriptor = desc;
        fw.latchIfBetweenBlocks();
        fw.outputMode = 2;
        fw.outputGain = bypass.load(std::memory_order_relaxed)
                            ? 1.0f
                            : outputGain.load(std::memory_order_relaxed);
        latchedSwitch = latchedSwitchSetting.load(std::memory_order_relaxed);
    }
    if (secondChannel_ == 0) {
        secondNoise_ = noiseSecond_[noiseSecondPos_];
        noiseSecondPos_ = (noiseSecondPos_ + 1) % kNoiseTable;
    }
    exchange.lowLatencyInput[secondChannel_] = sample + secondNoise_;
    exchange.lowLatencySecond[secondChannel_] = second;
    if (secondChannel_ == 1 && secondFramework) {
        secondFramework->chain = secondChain;
        secondFramework->submitFrame(exchange.lowLatencyInput, exchange.lowLatencySecond);
    }
    secondChannel_ ^= 1;
}

// ---------------------------------------------------------------------------
// Publishing

void Common::applyInstanceSettings() {
    for (int r = 0; r < kBlockRecords; ++r) {
        liveRecords[r].words[2].store(pendingRecords[r].words[2].load());
        liveRecords[r].words[0].store(pendingRecords[r].words[0].load());
        liveRecords[r].words[1].store(pendingRecords[r].words[1].load());
    }
    publishedThreadCounts.store(pendingThreadCounts.load());
    publishedStageSwitch.store(pendingStageSwitch.load());
    status.pendingTilt.store(0.0f);
    status.published.store(1, std::memory_order_release);
}

void Common::rdsSyncThreadMain() {
    try {
        while (!rdsThread_.stop.load(std::memory_order_acquire)) {
            rdsThread_.wake.waitFor(std::chrono::milliseconds(250));
        }
    } catch (...) {
        recordFailure("RdsSyncThread");
    }
}

void Common::processRdsSync(const float* samples, int count, int stride, float rate) {
    if (rdsSync) {
        rdsSync->process(samples, count, std::max(stride, 1), rate, plan.frameLength,
                         plan.blockFrames, rdsSyncSink);
    }
}

void Common::setOldSamplesValue(int view) {
    if (!oldSamples)
        return;
    oldSamples->restartView(view);
    oldSamples->restartView(view + 1);
}

// ---------------------------------------------------------------------------
// Routes

bool Common::routeActive(int code) const {
    if (!io || code < 0 || code >= InstanceIo::kCodes)
        return false;
    return io->routeAvailable[code].load(std::memory_order_relaxed) &&
           io->routeEnabled[code].load(std::memory_order_relaxed);
}

void Common::writeOutputBlock(int code, int channels, float* planes, int frames, int span,
                              int latencyFrames) {
    if (io)
        io->writeOutputBlock(code, channels, planes, frames, span, latencyFrames);
}

void Common::monitorOutputFill(int code, float elapsedSeconds) {
    if (io)
        io->monitorOutputFill(code, elapsedSeconds);
}
