#include "engine/Common.h"

#include "engine/CodecGlue.h"

#include "audio_io/InstanceIo.h"
#include "dsp/Assertion.h"
#include "dsp/LowpassStream.h"
#include "dsp/Metering.h"
#include "dsp/OutputFilter.h"
#include "dsp/R128.h"
#include "engine/DftPlans.h"
#include "engine/DisplayHistories.h"
#include "engine/DownsampleBlock.h"
#include "engine/Framework.h"
#include "engine/OldSamplesSet.h"
#include "dsp/PhaseRotation.h"
#include "engine/ProcessingChain.h"
#include "engine/RdsSynchroniser.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/AlignedAlloc.h"
#include "platform/CpuDetection.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

namespace {

/// The noise added to every input sample: below 1e-9, so it only keeps the
/// filters away from denormal values.
void fillNoise(float* table) {
    std::srand(0);
    for (int i = 0; i < Common::kNoiseTable; ++i) {
        table[i] = static_cast<float>(std::rand() & 0x7fff) * 3.0517577e-14f;
    }
}

/// A T in 64-byte aligned storage, or null (with the allocation message) when
/// the memory is not there. For types without aligned operators of their own.
template <typename T, typename... Args>
T* makeAligned(Args&&... args) {
    void* p = platform::alignedAlloc(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

/// The BS.412 limiter's single-band compressor starts from the instance's
/// own levels and times, written over its record's defaults (which leave
/// its limiter at the "off" level, outside the range its setting takes).
void startBs412Compressor(ProcessingSettings& s) {
    CompressorCommonSettings& c = s.bs412Compressor2Common;
    c.enabled = false;
    c.levelScale = 1.1885023f;   // density +1.5 dB
    c.controlLevel = 1.1220185f; // drive +1 dB
    c.threshold = 7770.516f;
    c.driveDb = 2.0f;            // knee
    c.attackTimeScale = 700.0f;
    c.releaseTimeScale = 375.0f;
    c.ratio = 2.4f;
    c.detectorLimit = 13045.164f; // -8 dB
    s.bs412.compressorReferenceBoost = 1.1220185f;
    // Its limiter: 8 ms towards the peak, twice that after it, and a
    // release that does not depend on the level.
    Compressor2Settings& d = s.bs412Compressor2Settings;
    d.lookaheadMs = 8.0f;
    d.applyDivisor = 2.0f;
    d.releaseIndexMix = 0.0f;
}

/// The microphone chain's wideband compressor: the instance's knee, limiter
/// level and speed, attack, release and detection over its record's own.
void startMicrophoneCompressor(ProcessingSettings& s) {
    CompressorCommonSettings& c = s.micSinglebandCommon;
    c.driveDb = 10.0f; // knee
    c.detectorLimit = 20000.0f;
    c.attackTimeScale = 12.0f;
    c.releaseTimeScale = 37.5f;
    c.mode = 9;
    s.micSingleband.lookaheadMs = 10.0f;
}

/// The legacy AGC's gate: the page's factory level (512) below which the rise
/// slows, measured before the pre amplifier, over the record's "off"; its
/// bands' peak removal (130 % of the target) over the engines' 200 %; its
/// channel separation (30 %: the channels ride mostly on their common level)
/// over the engines' channels apart, with the peaks removed on both channels
/// together; and its band links over the record's unlinked bands: band 2
/// raised over band 1 below 65 % of the target and at most to three times
/// band 1's peaks, band 1 locked to band 2 (0.5), band 3 taken down above
/// 33 %; and its detector lowering the level of a few dominant voice tones
/// by up to 15 % (louder female voices).
void startLegacyAgc(ProcessingSettings& s) {
    s.agc.speedLevelRef = 512.0f;
    s.agc.useChainSpeedFactor = 1;
    s.agc.levelWeight = 1.3f;
    s.agc.bandLevelWeight = 1.3f;
    s.agc.linkMix = 0.3f;
    s.agc.linkPaths = 1;
    s.agc.midBandLevel = 0.65f;
    s.agc.couplingWeight = 3.0f;
    s.agc.expansion = 0.5f;
    s.agc.highBandLevel = 0.33f;
    s.agc.emphasisDynamics = 0.15f;
}

template <typename T>
void releaseAligned(T*& p) {
    if (p) {
        p->~T();
        platform::alignedFree(p);
        p = nullptr;
    }
}

template <typename T>
void release(T*& p) {
    delete p;
    p = nullptr;
}

/// The rings the main chain feeds from its stages: the signal around the
/// phase rotation step (the rotator's wave displays), the stereo stage's
/// entry (after the phase filter) and its exit (after the first stereo
/// block), the goniometers' pairs, and the signal into and out of the two
/// multibands (their band graphs). Without the set the chain feeds none.
ChainTaps chainDisplayTaps(const OldSamplesSet* rings) {
    ChainTaps taps;
    if (rings) {
        using namespace ringslots;
        taps.phaseTapBefore = rings->at(kPhaseRotationTaps[0]);
        taps.phaseTapAfter = rings->at(kPhaseRotationTaps[1]);
        taps.phaseFilterTapL = rings->at(kStereoEntry[0]);
        taps.phaseFilterTapR = rings->at(kStereoEntry[1]);
        taps.stereoTapL = rings->at(kStereoExit[0]);
        taps.stereoTapR = rings->at(kStereoExit[1]);
        taps.mb3TapIn = rings->at(kMultiband3Taps[0]);
        taps.mb3TapOut = rings->at(kMultiband3Taps[1]);
        taps.lateMb3TapIn = rings->at(kLateMultiband3Taps[0]);
        taps.lateMb3TapOut = rings->at(kLateMultiband3Taps[1]);
    }
    return taps;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

WindowRequests& processWindowRequests() {
    static WindowRequests requests;
    return requests;
}

CommonBase::CommonBase() {
    paths = new InstancePaths;
    paths->languageName[0] = '\0';
    paths->instanceNumber = 0;
    std::memset(whitelist_, 0, sizeof whitelist_);
    webEnabled = 0;
    webPort = 8080;
    std::strncpy(whitelist_, "127.0.0.1/32", sizeof whitelist_ - 1);
}

void CommonBase::setWhitelist(const char* text) {
    std::lock_guard<std::mutex> hold(whitelistLock_);
    std::snprintf(whitelist_, sizeof whitelist_, "%s", text != nullptr ? text : "");
}

void CommonBase::copyWhitelist(char* out, std::size_t size) const {
    if (size == 0)
        return;
    std::lock_guard<std::mutex> hold(whitelistLock_);
    std::snprintf(out, size, "%s", whitelist_);
}

CommonBase::~CommonBase() {
    delete paths;
    paths = nullptr;
}

Common::Common(const InstanceStartOptions* options, bool lowLatency, const char* home, bool hvdMode)
    : lowLatency_(lowLatency) {
    // A plain allocation that fails leaves this constructor. The threads
    // started so far (the frameworks' collect threads, the RDS
    // synchronisation thread) must not outlive the members they use, and the
    // RDS thread would never end on its own: release what was built first.
    try {
        construct(options, home, hvdMode);
    } catch (...) {
        releaseMembers();
        throw;
    }
}

void Common::construct(const InstanceStartOptions* options, const char* home, bool hvdMode) {
    // Both chains' noise tables hold the same values.
    fillNoise(noiseSecond_);
    noiseSecondPos_ = 0;
    fillNoise(noiseMain_);
    noiseMainPos_ = 0;

    parseTimeSchedule(schedule);

    // Paths (rules 1 to 4); an instance number of -1 keeps 0.
    paths->compute(home, options ? options->instanceNumber : 0);
    instanceNumber = paths->instanceNumber;

    histories = new DisplayHistories;

    io = makeAligned<InstanceIo>();
    if (io) {
        io->instanceNumber = instanceNumber;
        io->init(hvdMode);
    }

    dftPlans = new DftPlans;
    FrameworkConfig mainConfig = FrameworkConfig::mainFramework();
    mainConfig.dftPlans = dftPlans;
    mainFramework = new Framework(mainConfig);
    if (mainFramework)
        mainFramework->init();

    // The settings block's versions and each chain's records, all with the
    // defaults; a failed allocation leaves them null and the chains unbuilt.
    try {
        settingsVersions = new SettingsVersions([] {
            std::unique_ptr<ProcessingSettings> block(new ProcessingSettings);
            if (!block)
                throw std::bad_alloc();
            block->applyDefaults();
            startBs412Compressor(*block);
            startMicrophoneCompressor(*block);
            startLegacyAgc(*block);
            return block;
        });
        processingSettings = &settingsVersions->staged();
        chainSettings = new chain::ChainSettings;
        chainSettings->copyValues(*processingSettings);
        if (lowLatency_) {
            secondChainSettings = new chain::ChainSettings;
            secondChainSettings->copyValues(*processingSettings);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(sizeof(ProcessingSettings)));
    }

    fftWorkSet = new FftWorkSet;
    {
        FftBuffers* pairs = fftWorkSet->pairs;
        pairs[0].data = static_cast<float*>(platform::alignedAllocZeroed(FftBuffers::kDataBytes));
        const std::size_t workBytes = platform::fftWorkSize() * sizeof(float);
        for (int i = 0; i < FftWorkSet::kPairs; ++i)
            pairs[i].work = static_cast<float*>(platform::alignedAllocZeroed(workBytes));
    }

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

    rdsSync = new RdsSynchroniser;
    uecpSettings = new UecpSettingsRecord;

    chainThreadSetting = 1;
    if (io) {
        stagedSyncNumber = io->syncNumber.load();
        for (int i = 0; i < 3; ++i)
            stagedSyncLevel[i] = io->syncLevel[i].load();
        for (int i = 0; i < 4; ++i)
            stagedSyncSwitch[i] = io->syncSwitch[i].load();
    }
    if (instanceNumber == 0) {
        WindowRequests& windows = processWindowRequests();
        windows.mainWindowWanted = true;
        windows.otherWindowWanted[0] = false;
        windows.otherWindowWanted[1] = false;
    }
    schedule.loadedIndex = -1;

    createAnalysisMembers();
    applyInstanceSettings();
    // The chains' records were made from the staged copy: nothing to latch yet.
    if (settingsVersions)
        latchedSettingsVersion[0] = latchedSettingsVersion[1] = settingsVersions->version();

    rdsThread_.thread.start("RdsSyncThread", [this] { rdsSyncThreadMain(); });
    interfaces = new codec::NetworkInterfaceList;

    folders.compute(*paths);
    // A self-test report folder set from a remote view stays inside the home folder.
    if (mainFramework && paths)
        std::snprintf(mainFramework->selfTestBaseFolder, sizeof mainFramework->selfTestBaseFolder,
                      "%s", paths->homeDir);
    reconfigureRequest = true;

    // The low-latency chain and then the codec are built on a helper while
    // this thread builds the main chain: each writes only its own members,
    // and most of the time goes to the first touch of their pages, which two
    // threads take in parallel. The codec comes after the low-latency chain,
    // as it may wait for the shared transforms, which a start makes on a
    // helper thread while the chains are built. Nothing reads what the helper
    // builds before it is joined below.
    const bool codec = options != nullptr && options->codecEnabled;
    std::exception_ptr helperFailure;
    const auto buildOnHelper = [this, options, codec, &helperFailure] {
        try {
            if (lowLatency_)
                buildLowLatencyChain();
            if (codec)
                createCodec(*options);
        } catch (...) {
            helperFailure = std::current_exception();
        }
    };
    platform::Thread builder;
    if ((lowLatency_ || codec) && !builder.start("Chain builder", buildOnHelper))
        buildOnHelper();
    try {
        // The chains build the band engines of the multibands only as their
        // records run them: those of the records they start with here, those
        // of a later record before it is published (applyInstanceSettings).
        mainChain = new ProcessingChain(chain::ChainLayout::main());
        if (mainChain && chainSettings) {
            mainChain->enginesOnDemand = true;
            mainChain->build(this, false, false, chainSettings, chainDisplayTaps(oldSamples));
            mainChain->provideEngines(*chainSettings);
        }
    } catch (...) {
        builder.join();
        throw;
    }
    builder.join();
    if (helperFailure)
        std::rethrow_exception(helperFailure);
    if (secondFramework) {
        secondFramework->outputs = this;
        secondFramework->chain = secondChain;
    }

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The multiplex generator, the RDS encoder and the tilt analysers.
    createMultiplexMembers();
    if (mainFramework) {
        mainFramework->pastRings = oldSamples;
        mainFramework->multiplexMeter = metering;
        mainFramework->outputs = this;
        mainFramework->chain = mainChain;
    }
}

void Common::buildLowLatencyChain() {
    secondFramework = new Framework(FrameworkConfig::lowLatencyFramework());
    if (!secondFramework)
        return;
    secondFramework->init();
    secondChain = new ProcessingChain(chain::ChainLayout::lowLatencyChain());
    if (secondChain && secondChainSettings) {
        secondChain->enginesOnDemand = true;
        secondChain->buildSecond(this, secondChainSettings);
        secondChain->provideEngines(*secondChainSettings);
        if (bandGainsOn.load() && secondChain->agc)
            secondChain->agc->setBandGains(
                agcBandStartGain(agcLevel.load(), agcStartupInputLevel.load(), preAmp.load()));
    }
}

void Common::createAnalysisMembers() {
    const FftBuffers* pairs = fftWorkSet->pairs;
    // The SCA filters run on the per-sample entry with pair 0. The band
    // filters use the work area at its start, 528,384 and 790,592 bytes in
    // (the stereo area and the two channel arrays) and work buffer 1; without
    // the work area all four pointers stay null.
    for (int k = 0; k < 2; ++k) {
        if (pairs[0].work)
            scaLowpass[k] = new LowpassStream(pairs[0].data, pairs[0].work);
    }
    for (int k = 0; k < 2; ++k) {
        scaFilter[k] = new OutputFilter(14, 0, 0, false);
        if (scaFilter[k]) {
            FftBuffers area;
            area.data = pairs[0].data;
            area.work = pairs[0].data ? pairs[1].work : nullptr;
            scaFilter[k]->bindFftBuffers(area);
        }
    }
    metering = new Metering;

    oldSamples = new OldSamplesSet(fftWorkSet);
    if (oldSamples && processingSettings) {
        // The rotator page's analyser: order 12 at 44.1 kHz until a rate is
        // known. It shows the settings as the passes wrote them (the display
        // side holds the settings lock; the chains' records are the audio
        // side's).
        oldSamples->phaseRotation = new PhaseRotation(&processingSettings->phaseRotation);
    }
    if (histories) {
        histories->io = io;
        // Set slots 0 to 5 and 10 to 16: the rings the level meters read.
        int k = 0;
        for (int s = 0; s <= 5; ++s)
            histories->pastRings[k++] = oldSamples->rings[s];
        for (int s = 10; s <= 16; ++s)
            histories->pastRings[k++] = oldSamples->rings[s];
    }
}

Common::~Common() { releaseMembers(); }

void Common::releaseMembers() {
    // 1-2. The frameworks' threads use everything below: stop them first.
    if (mainFramework)
        mainFramework->stop();
    if (lowLatency_ && secondFramework)
        secondFramework->stop();
    // 4. The routes are marked disconnected.
    if (io)
        io->reset();
    // The multiplex side's members (the frameworks no longer use them).
    releaseMultiplexMembers();
    // 5. The RDS synchronisation thread ends before its filters go (15).
    rdsThread_.stop = true;
    rdsThread_.wake.signal();
    rdsThread_.thread.join();
    // 6. The rings of past samples and their analysers.
    if (mainFramework)
        mainFramework->pastRings = nullptr;
    if (histories) {
        for (OldSamples*& ring : histories->pastRings)
            ring = nullptr;
    }
    release(oldSamples);
    // 8. The SCA filters and the meter.
    for (LowpassStream*& filter : scaLowpass)
        release(filter);
    for (OutputFilter*& filter : scaFilter)
        release(filter);
    if (mainFramework)
        mainFramework->multiplexMeter = nullptr;
    release(metering);
    // 9. The chains stop and join their helper threads, then free their blocks.
    if (mainChain)
        mainChain->destroy();
    release(mainChain);
    if (secondChain)
        secondChain->destroySecond();
    release(secondChain);
    // 11. The codec (no block reaches it any more), then 12. the own interface list.
    releaseCodec();
    release(interfaces);
    // 15-16.
    release(rdsSync);
    release(uecpSettings);
    // 18. The FFT pairs' buffers, then the work area.
    if (fftWorkSet) {
        for (FftBuffers& pair : fftWorkSet->pairs) {
            platform::alignedFree(pair.work);
            pair.work = nullptr;
        }
        platform::alignedFree(fftWorkSet->pairs[0].data);
        fftWorkSet->pairs[0].data = nullptr;
    }
    // 20-21. The paths here (the base part finds them gone), then the records.
    release(paths);
    release(fftWorkSet);
    // 22. The settings the chains and frameworks read.
    release(secondChainSettings);
    release(chainSettings);
    processingSettings = nullptr;
    release(settingsVersions);
    // 23.
    // 24. The frameworks, after the chains and the settings.
    release(secondFramework);
    release(mainFramework);
    release(dftPlans);
    // 25.
    releaseAligned(io);
    release(histories);
}

float Common::agcBandStartGain(float level, float inputLevel, float gain) {
    const float input = inputLevel * 32768.0f * gain;
    const float g = 0.01f * level / std::max(1.0f, input);
    // max() would pass over a NaN input level: any NaN gives no start gain.
    if (std::isnan(g) || std::isnan(input))
        return 0.0f;
    return std::clamp(g, 0.0f, 0.01f);
}

void Common::setAgcStartGain(float gain) {
    if (!awaitingFirstBlock.load(std::memory_order_acquire))
        return;
    for (ProcessingChain* chain : {mainChain, secondChain})
        if (chain && chain->agc)
            chain->agc->setBandGains(gain);
}

void Common::createCodec(const InstanceStartOptions& options) {
    // The codec's coders need SSE2; without it the codec is simply absent.
    if (!platform::probeCpu().sse2)
        return;
    auto* callbacks = static_cast<codec::KorvanExternalCallbacks*>(options.callbacks);
    codecGlue = new CodecGlue(codecSettings, callbacks, options.codecHostValue,
                              paths ? paths->codecLogFolder : "");
    if (!codecGlue)
        return;
    codecGlue->codec().setInternalSetting(codec::InternalSettings::BooleanSetting::Boolean2, true);
    codecGlue->codec().setInternalSetting(codec::InternalSettings::BooleanSetting::Boolean5, true);
    if (mpx)
        mpx->codec = codecGlue;
    if (mainFramework)
        mainFramework->codecFeed = codecGlue;
    codecFeedOn = true;
}

void Common::releaseCodec() {
    codecFeedOn = false;
    if (mainFramework)
        mainFramework->codecFeed = nullptr;
    if (mpx)
        mpx->codec = nullptr;
    release(codecGlue);
}

codec::KorvanQuadrel* Common::codecObject() const {
    return codecGlue ? &codecGlue->codec() : nullptr;
}

std::int32_t Common::getNetworkInterfaceCount() {
    if (codecGlue)
        return codecGlue->codec().getNetworkInterfaceCount();
    if (interfaces)
        return static_cast<std::int32_t>(interfaces->count());
    return -1;
}

codec::NetworkInterfaceInfo Common::getNetworkInterfaceInfo(std::int32_t index) {
    if (codecGlue)
        return codecGlue->codec().getNetworkInterfaceInfo(index);
    if (interfaces)
        return interfaces->getInfo(index);
    return codec::NetworkInterfaceInfo{};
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
    // Frame by frame: the channel is the position in the frame (no division
    // per sample).
    std::size_t i = 0;
    for (unsigned f = 0; f < frames; ++f) {
        for (int channel = 0; channel < C; ++channel, ++i) {
            processSample(samples[i], reconfigure && i == 0, channel, rate,
                          second ? second[i] : 0.0f);
        }
    }
    flushInputRings();
}

namespace {

/// The framework's chain, stored only when it changes: the entry names it at
/// every frame, and a store of the atomic is a locked instruction.
void handChain(Framework& fw, ProcessingChain* chain) {
    if (fw.chain.load(std::memory_order_relaxed) != chain)
        fw.chain = chain;
}

} // namespace

void Common::writeInputRings() {
    const std::uint32_t waiting = ringChannels_;
    ringChannels_ = 0;
    if (!oldSamples || waiting == 0)
        return;
    if (waiting != ringBatchChannels_)
        flushInputRings(); // the batch holds frames of one set of channels
    ringBatchChannels_ = waiting;
    for (int channel = 0; channel < 2; ++channel) {
        if ((waiting & (1u << channel)) == 0)
            continue;
        ringBatchInput_[channel][ringBatchFrames_] = ringInput_[channel];
        ringBatchCorrected_[channel][ringBatchFrames_] = ringCorrected_[channel];
    }
    if (++ringBatchFrames_ == kRingBatch)
        flushInputRings();
}

void Common::flushInputRings() {
    const int frames = ringBatchFrames_;
    ringBatchFrames_ = 0;
    if (!oldSamples || frames == 0)
        return;
    // Per channel: its input ring, then its two corrected-input rings.
    for (int channel = 0; channel < 2; ++channel) {
        if ((ringBatchChannels_ & (1u << channel)) == 0)
            continue;
        OldSamples* const* rings = oldSamples->rings;
        if (rings[channel])
            rings[channel]->writeAll(ringBatchInput_[channel], frames);
        for (OldSamples* ring : {rings[2 + channel], rings[4 + channel]}) {
            if (ring)
                ring->writeAll(ringBatchCorrected_[channel], frames);
        }
    }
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
    const float y = channel < 2 ? inputTilt(channel, x) : x;
    if (channel < 2) {
        if (ringChannels_ & (1u << channel))
            writeInputRings(); // a frame cut short by a change of the channel count
        ringInput_[channel] = x;
        ringCorrected_[channel] = y;
        ringChannels_ |= 1u << channel;
    }
    exchange.input[channel] = y;
    exchange.second[channel] = second;
    sample = exchange.output[channel];

    if (channel == C - 1) {
        writeInputRings();
        if (mainFramework && mainFramework->nextFrameEndsHop())
            flushInputRings();
    }
    if (channel == C - 1 && mainFramework) {
        handChain(*mainFramework, mainChain);
        generateSca();
        // The framework returns the frame's output in place of its input: it
        // works on the output array, so the next frame reads what it wrote
        // channel by channel instead of copying both channels back at once
        // (a wide load of two narrow stores just made stalls the entry).
        exchange.output[0] = exchange.input[0];
        exchange.output[1] = exchange.input[1];
        mainFramework->submitFrame(exchange.output, exchange.second);
        countStartupFrame(rate);
        ++framesWaiting;
        displayStatistics();
    }
}

std::int32_t Common::startupLength(float sampleRate) {
    const long long rate = sampleRate < 0.0f ? 48000 : static_cast<long long>(sampleRate);
    return static_cast<std::int32_t>(std::clamp(rate * 4, 48000LL, 1920000LL));
}

void Common::countStartupFrame(float rate) {
    constexpr auto r = std::memory_order_relaxed;
    if (startupRestartRequest.load(r) &&
        startupRestartRequest.exchange(false, std::memory_order_acquire)) {
        startupLimit = startupLength(rate);
        startupCounter.store(0, r);
    }
    // Saturating at the limit: the first frame takes the count from
    // "not started" to the limit, so the period only runs after a restart.
    const std::int32_t count = startupCounter.load(r);
    if (count != startupLimit)
        startupCounter.store(count < startupLimit ? count + 1 : startupLimit, r);
}

void Common::displayStatistics() {
    Framework& fw = *mainFramework;
    const int last = std::clamp(fw.lastProcessedThread.load(std::memory_order_acquire), 0, 6);
    // Read before the exchange (a locked instruction): most frames find no
    // new block.
    if (!fw.processed[last].load(std::memory_order_relaxed) ||
        !fw.processed[last].exchange(false, std::memory_order_acq_rel))
        return;
    const int hop = std::max(plan.decimation * plan.hop(), 1);
    while (framesWaiting >= hop) {
        framesWaiting -= hop;
        if (!histories)
            continue;
        DisplayHistories& h = *histories;
        h.oversampling = 1;
        displayModes(h.displayMode);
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
        args.processingChain = mainChain;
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

void Common::displayModes(std::uint8_t (&mode)[5]) const {
    constexpr auto r = std::memory_order_relaxed;
    // The same settings that make the chain run the FM output's smart
    // de-esser and the single-band stage's AGC, so each meter reads the
    // block that runs.
    mode[0] = fmPathActive.load(r) ? 1 : 0;
    mode[1] = fmPreemphasisOn.load(r) && fmPreemphasisTime.load(r) >= 0 ? 1 : 0;
    mode[2] = 0;
    mode[3] = 0;
    mode[4] = clipperPages.singlebandAgcStyle.load(r) ? 1 : 0;
}

void Common::blockStartPublication(float rate) {
    awaitingFirstBlock.store(false, std::memory_order_release);
    // The newest settings first: the block configuration reads them too.
    latchChainSettings(0);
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
        const float first = highTiltOn.load(std::memory_order_relaxed)
                                ? highTiltRc.load(std::memory_order_relaxed)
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
    publishMultiplex(fw);
    // Per-block switches of the main chain.
    publishChainSwitches();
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
    // The composite's "force" setting, while the FM path is active, also
    // keeps a reduced internal rate to the standard rates.
    const bool standard =
        fmPathActive.load(std::memory_order_relaxed) && fmTransmitter.alwaysEncode.load(std::memory_order_relaxed);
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
    in.multiplexForced = multiplexForcedNow();
    in.multiplexOutputInUse = fmOutputSwitch() || in.multiplexForced;
    in.publishedThreads = publishedMainThreads();
    in.lookAheadFrames = lookAheadFrames.load(std::memory_order_relaxed);
    // The delossifier's pre-echo killer outputs its input 2,880 samples late
    // on frames of order 12 (the only ones it runs on).
    if (chainSettings && chainSettings->deLossifier.enabled &&
        chainSettings->deLossifier.preringingKiller && order >= 12)
        in.lookAheadFrames += DeLossifier::kLatency;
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
    planFrameReduced.store(plan.frameLength != plan.blockFrames, std::memory_order_relaxed);
    planEncodersOnMultiplex.store(in.multiplexOutputInUse && (plan.rds || plan.stereo),
                                  std::memory_order_relaxed);
    planMultiplexRate.store(plan.multiplexRate, std::memory_order_relaxed);
    planSampleRate.store(rate, std::memory_order_relaxed);
    planBlockRate.store(plan.internalRate, std::memory_order_relaxed);
    configureMultiplex(rate);
    publishRouteRates(rate);
    planOrder = order;

    // The limiters derive their peak budget from the injection gain of the
    // configuration before this one (publishMultiplex hands it over).
    budgetInjectionGain = previousInjectionGain;
    budgetLatched = latchedSwitch;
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

bool Common::fmOutputSwitch() const {
    return io != nullptr && io->syncSwitch[InstanceIo::kFmOutputSwitch].load(std::memory_order_relaxed);
}

bool Common::multiplexForcedNow() const {
    constexpr auto r = std::memory_order_relaxed;
    return multiplexForced.load(r) ||
           (fmPathActive.load(r) && fmTransmitter.alwaysEncode.load(r));
}

void Common::publishRouteRates(float rate) {
    if (io == nullptr)
        return;
    // The route configuration compares each route's rate with the one it
    // applied and reopens the route when they differ.
    const auto store = [this](int code, float value) {
        const std::int32_t hz = value > 0.0f && value < 2.0e9f ? static_cast<std::int32_t>(value) : 0;
        if (io->routeRate[code].load(std::memory_order_relaxed) != hz)
            io->routeRate[code].store(hz, std::memory_order_relaxed);
    };
    store(0, plan.multiplexRate);
    for (int code = 1; code < InstanceIo::kCodes; ++code)
        store(code, rate);
    io->routeEnabled[0].store(true, std::memory_order_relaxed);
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
        latchChainSettings(1);
        publishSecondChainSwitches(order, d, decimated);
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
        handChain(*secondFramework, secondChain);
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
    screenUpdateRate.store(appSettings.framerate, std::memory_order_relaxed);
    publishedStageSwitch.store(pendingStageSwitch.load());
    if (io) {
        io->syncNumber = stagedSyncNumber.load();
        for (int i = 0; i < 3; ++i) {
            const float level = stagedSyncLevel[i].load();
            io->syncLevel[i] = level > 0.0f ? level : 0.0f; // a negative (or NaN) level is 0
        }
        for (int i = 0; i < 4; ++i)
            io->syncSwitch[i] = stagedSyncSwitch[i].load() && (i < 2 || lowLatency_);
        io->secondInputPublished = secondInputOn.load();
    }
    status.pendingTilt.store(0.0f);
    // Records with published versions: a copy no block holds takes the
    // staged values; with none free the publish stays pending (never waits).
    if (mainFramework && mainFramework->calibration)
        mainFramework->calibration->publish();
    if (settingsVersions) {
        // Values one record takes over from another are derived here, on the
        // settings side, so that the chain threads never write a record.
        settingsVersions->staged().takeOverWideband();
        // The chain's pre-emphasis curve is the FM page's time (50 or 75 us).
        settingsVersions->staged().emphasis.type =
            fmPreemphasisTime.load(std::memory_order_relaxed) == 1 ? 1 : 0;
        // The band engines the staged records run exist before a block can
        // latch them.
        provideChainEngines();
        settingsVersions->publish();
    }
    status.published.store(1, std::memory_order_release);
}

void Common::publishPendingSettings() {
    if (mainFramework && mainFramework->calibration)
        mainFramework->calibration->publishPending();
    if (settingsVersions) {
        // The staged records may have changed since the publish that had
        // to wait: their band engines too exist before they go out.
        if (settingsVersions->pending())
            provideChainEngines();
        settingsVersions->publishPending();
    }
}

void Common::provideChainEngines() {
    for (ProcessingChain* c : {mainChain, secondChain}) {
        if (c)
            c->provideEngines(settingsVersions->staged());
    }
}

bool Common::latchChainSettings(int which) {
    Framework* fw = which == 0 ? mainFramework : secondFramework;
    chain::ChainSettings* records = which == 0 ? chainSettings : secondChainSettings;
    if (!settingsVersions || !fw || !records)
        return false;
    // The version is read before the copy is taken: a publish in between
    // is simply latched again at the next block start.
    const std::uint64_t newest = settingsVersions->version();
    if (newest == latchedSettingsVersion[which])
        return false;
    // The chain's blocks point into `records`: they may change only while
    // no handed block is being processed, so every block reads one version.
    // A chain that is never idle at a block start (its blocks take longer
    // than a hop, on several threads) would never take a new version: after
    // kSettingsLatchPatience block starts the blocks in flight are let
    // finish first, as a thread-count change does.
    if (!fw->chainIdle()) {
        deferredSettingsLatches[which].fetch_add(1, std::memory_order_relaxed);
        if (++deferredInARow_[which] < kSettingsLatchPatience)
            return false;
        // At most one such wait per kSettingsLatchPatience block starts, so
        // a chain that stays busy slows the worker by a bounded share.
        deferredInARow_[which] = 0;
        if (!fw->waitChainIdle(std::chrono::milliseconds(50)))
            return false;
    }
    deferredInARow_[which] = 0;
    int slot = -1;
    const ProcessingSettings& version = settingsVersions->acquire(slot);
    records->copyValues(version);
    // The hear record is not one of the chain's records: the main chain
    // takes its heard place with the same version.
    if (which == 0)
        heardPlace.store(version.hear.firstActive, std::memory_order_relaxed);
    settingsVersions->release(slot);
    latchedSettingsVersion[which] = newest;
    return true;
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
