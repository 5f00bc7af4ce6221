/*
 * Builds, runs and tears down the set of processing blocks that a chain's stages use, together
 * with one state record and one helper thread per chain thread. build() creates the shared blocks
 * on one settings record; the per-thread state follows there or on the thread's first block, and
 * its helper starts with it. For each block prepareThread() refreshes the thread's state, and jobs
 * handed to the helper arrive as numeric codes that runHelperJob() maps to a block and a channel.
 * Teardown runs the other way: helpers are joined before the blocks they work on are released.
 */
#include "engine/ProcessingChain.h"

#include "engine/Common.h"
#include "engine/HearPositions.h"

#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "platform/AlignedAlloc.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <new>

using namespace chain;

namespace {

/// Bytes of each of the highs engines' shared rings.
constexpr std::size_t kHighsTableBytes = sizeof(HighsSharedRing);

constexpr const char* kThreadName = "ProcessingChain Thread";

template <class T, class... Args> std::unique_ptr<T> make(Args&&... args) {
    return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
}

/// An emphasis block of the given direction on a settings record.
std::unique_ptr<EmphasisBlock> emphasis(::EmphasisSettings* settings, bool pre) {
    // The constructor takes just the record, so the direction is set afterwards: 1 for
    // pre-emphasis, 0 for de-emphasis. Two blocks of opposite direction can therefore share one
    // record.
    auto e = make<EmphasisBlock>(settings);
    if (e) {
        e->preEmphasis = pre ? 1 : 0;
    }
    return e;
}

/// The stage compressors `wanted` switches on (every one when it is null)
/// that `chain` is still missing, built on the chain's own records.
void buildStageCompressors(ProcessingChain& chain, const ChainSettings* wanted) {
    // Two records are in play: `wanted` is read for its switches alone, while the compressors are
    // bound to the chain's own record, which has to outlive them. Before build() has set that
    // record there is nothing to bind to, so the call does nothing.
    ChainSettings* s = chain.settings;
    if (!s) {
        return;
    }
    // The member pointer names a record without tying it to an instance, so the same name can be
    // tested in `wanted` here and built from the chain's settings in `provide`. A record without a
    // common part counts as switched off.
    const auto on = [wanted](const Compressor2Settings ChainSettings::*record) {
        if (!wanted) {
            return true;
        }
        const CompressorCommonSettings* common = (wanted->*record).common;
        return common && common->enabled != 0;
    };
    const std::uint8_t ll = chain.layout().lowLatency ? 1 : 0;
    const auto provide = [&](OwnedEngine<Compressor2>& block,
                             Compressor2Settings ChainSettings::*record, int points, bool when) {
        // A false `when` leaves the block as it is: a compressor built earlier stays when its
        // switch goes off, and destroy() is what releases it.
        if (when) {
            block.build(&(s->*record), ll, points);
        }
    };
    // Both stereo compressors run on one record, so one switch decides for the pair.
    const bool stereo = on(&ChainSettings::stereoCompressor);
    provide(chain.stereoCompressorA, &ChainSettings::stereoCompressor, 128, stereo);
    provide(chain.stereoCompressorB, &ChainSettings::stereoCompressor, 128, stereo);
    // The mirror compressor runs inside the low multiband on its own
    // record's follow switch, whatever its common record says.
    provide(chain.lowCompressor, &ChainSettings::lowCompressor, 128,
            !wanted || (wanted->lowMultiband.enabled && wanted->lowCompressor.follow));
    provide(chain.agcCompressor2, &ChainSettings::agcCompressor2, 64,
            on(&ChainSettings::agcCompressor2));
    // These follow the bass equaliser's switch, not the enabled field of their own common record,
    // so turning on the equaliser is enough to have them built.
    for (auto& block : chain.bassCompressor) {
        provide(block, &ChainSettings::bassCompressor, 64, !wanted || wanted->bassEqualizer.enabled);
    }
    provide(chain.singlebandCompressor2, &ChainSettings::singlebandCompressor2, 64,
            on(&ChainSettings::singlebandCompressor2));
    provide(chain.micAgc, &ChainSettings::micAgc, 128, on(&ChainSettings::micAgc));
    provide(chain.micSingleband, &ChainSettings::micSingleband, 64,
            on(&ChainSettings::micSingleband));
}

} // namespace

// Only the layout is stored here; the blocks and threads come with build(), because they need the
// settings record.
ProcessingChain::ProcessingChain(const ChainLayout& layout)
    : FrameworkChain(layout.slots), layout_(layout) {}

// The helpers use this object through the captured `this`, so destroy() has to join them before
// the members go. After an explicit destroy() the second call finds no thread to join and built_
// false.
ProcessingChain::~ProcessingChain() {
    destroy();
}

// The order matters: the settings pointer, the cleared stop flag, the shared rings and the helper
// slots must be in place before createThreadState(0), which reads the record, hands the ring on
// and starts a helper. `s` must not be null, and it must outlive the chain, since the blocks are
// given addresses inside it.
void ProcessingChain::build(Common* owner, bool second, bool flag, ChainSettings* s,
                            const ChainTaps& ringRefs) {
    instance = owner;
    isSecondInstance = second;
    secondFlag = flag;
    settings = s;
    outputBandLimit = 100000.0f;
    // A chain that was destroyed left this flag raised. Were it still up when the first helper
    // starts, that thread would leave its loop at once.
    stopping_ = false;
    orders.reset();
    const bool ll = layout_.lowLatency;

    // A second instance and the low-latency chain skip the rings, so their highs engines are
    // handed whatever the two pointers already hold, which after destroy() is null.
    if (!isSecondInstance && !ll) {
        // Zero-filled rings, each shared by the instances of one feature.
        const auto makeRing = [](auto& store) -> HighsSharedRing* {
            // The store owns the raw memory and the ring object is constructed in place on it, so
            // the returned pointer is borrowed and is valid until destroy() resets the store. A
            // failed allocation gives null.
            store.reset(static_cast<float*>(platform::alignedAllocZeroed(kHighsTableBytes)));
            return store ? new (store.get()) HighsSharedRing : nullptr;
        };
        highsSharedTables = makeRing(highsTablesStore_);
        holeFillerRing = makeRing(holeFillerRingStore_);
    }
    // Both slots of each thread get their start values, but startHelper() gives a thread to slot 1
    // alone.
    for (int t = 0; t < layout_.threads; ++t) {
        for (int h = 0; h < 2; ++h) {
            HelperSlot& slot = jobs_[t].slot[h];
            slot.helperIndex = h;
            slot.threadIndex = t;
            slot.failed = false;
            slot.running = false;
            slot.restart = false;
            slot.stopping = false;
            slot.failures.fill(HelperJobs::failureClock());
            slot.jobReady.reset(0);
            slot.jobDone.reset(0);
            slot.claim = HelperJobs::kNoJob;
        }
        // The three entries work together: the test says whether a job code may be taken back, the
        // function runs it on the chain thread, and `this` comes back as that function's untyped
        // first argument.
        jobs_[t].takeBack = {&ProcessingChain::runsOnEitherThread, &ProcessingChain::takeBackJob,
                             this};
        // On the low-latency chain's 128- and 256-sample frames handing a
        // channel over and waiting for it costs more processor and more time
        // than the channel's work: its blocks run both channels on the chain
        // thread, as they do when the helper is not running.
        jobs_[t].handOutsOff = layout_.lowLatency;
    }
    stereoSettingsForEnd.reset(1);
    if (!ll) {
        // The main chain's first thread is ready before the first block; the
        // low-latency chain creates every thread's state on its first block.
        createThreadState(0);
    }

    voiceDetection = make<VoiceDetection>(&s->voiceDetection);
    pnr = make<::Pnr>(&s->pnr, second);
    declip = make<::Declip<1>>(&s->declipper, enginesOnDemand);
    declipWrapper = make<::DeclipperWrapper<1>>();
    dequantizer = make<::Declip<2>>(&s->dequantizer, enginesOnDemand);
    dequantizerWrapper = make<::DeclipperWrapper<2>>();
    if (!ll) {
        deLossifier = make<::DeLossifier>(&s->deLossifier);
    }
    // The filters read their order from the record at each set-up.
    const std::int32_t* iirOrder = &s->inputIirOrder;
    inputIirFilter = make<::OutputFilterIIR>(iirOrder);
    for (auto& f : bassIirFilter) {
        f = make<::OutputFilterIIR>(iirOrder);
    }
    if (!ll) {
        phaseRotationIir = make<PhaseRotationIIR>(&s->phaseRotationIir);
    }
    fmHiss = make<FmHiss>(&s->fmHiss);
    if (!ll) {
        inputClip = make<Clip>(&s->inputClipSettings, -1, false, true);
    }
    deReverb = make<::DeReverb>(&s->deReverb);
    noiseGate = make<Multiband2x8>(&s->noiseGate);
    if (!ll) {
        // Two separate engines on one record: they take the same settings but do not share an
        // object, so they can sit at different places in the chain.
        phaseRotation = make<PhaseRotation>(&s->phaseRotation);
        latePhaseRotation = make<PhaseRotation>(&s->phaseRotation);
    }
    for (auto& f : lowpassFilter) {
        f = make<::OutputFilter>(0, 0, 0, false);
    }
    stereo = make<Stereo>(&s->stereo);
    stereo2 = make<Stereo>(&s->stereo2);
    stereoBoost = make<StereoBoostWrapper>(&s->stereoBoostReverbProtection);
    stereoDelay = make<StereoDelay>(&s->stereoDelay);
    channelDelay = make<::ChannelDelay>(&s->channelDelay);
    // The 20 ties this block to its helper jobs: runHelperJob() divides a code by ten, so 21 to 24
    // are parts 1 to 4 of this block. The other multibands follow the same scheme with 110, 30,
    // 60, 80, 90 and 100; changing a number here means changing its case there and in
    // runsOnEitherThread().
    ndMultiband = make<Multiband3>(1, &s->ndMultiband, 20, ll, 0, 0, enginesOnDemand);
    lowMultiband = make<Multiband3>(0, &s->lowMultiband, 110, ll, 0, 1, enginesOnDemand);
    agc = make<::AgcMultiband>(&s->agc);
    agcBass = make<::AgcBass>(&s->agcBass);
    phaseEqualizer = make<PhaseEqualizer>(&s->phaseEqualizer, enginesOnDemand);
    agcCompressor = make<::Compressor>(&s->agcCompressor, ll);
    for (int i = 0; i < 4; ++i) {
        equalizer[i] = make<::Equalizer>(&s->equalizerCurve, i, false);
    }
    for (int p = 0; p < 3; ++p) {
        bassEnhancer[p] = make<ZiduVoVizaVeru>(&s->bassEnhancer);
        // The index carries on from the four equalisers above, which take 0 to 3: p = 0, 1, 2
        // gives 4, 5, 6.
        bassEqualizer[p] = make<::Equalizer>(&s->bassEqualizerCurve, 4 + p, false);
    }
    for (int i = 0; i < 3; ++i) {
        // Here 70 + i is the whole job code, with no part digit: i = 2 gives 72, which
        // runHelperJob() turns back into highsEnhancer[2].
        highsEnhancer[i] = make<HighInYourFace>(&s->highs, 70 + i, highsSharedTables);
    }
    highsMultiband = make<Multiband2x8>(&s->highsMultiband);
    highsExciter = make<::HighsExciter>(&s->highsExciter);
    multiband2 = make<Multiband2x11>(&s->multiband2);
    multiband3 = make<Multiband3>(0, &s->multiband3, 30, ll, 0, 0, enginesOnDemand);
    mb3Emphasis = emphasis(&s->multibandEmphasis, true);
    mb3Emphasis2 = emphasis(&s->multibandEmphasis, false);
    lateMultiband3 = make<Multiband3>(0, &s->lateMultiband3, 60, ll, 0, 0, enginesOnDemand);
    lateEmphasis = emphasis(&s->lateEmphasis, true);
    lateEmphasis2 = emphasis(&s->lateEmphasis, false);
    peMultiband = make<Multiband3>(0, &s->peMultiband, 80, ll, 1, 0, enginesOnDemand);
    agcSectionMultiband =
        make<Multiband3>(0, &s->agcSectionMultiband, 90, ll, 1, 0, enginesOnDemand);
    if (!ll) {
        for (int i = 0; i < 6; ++i) {
            bassHarmonics[i] = make<Virezizudedu>(1, &s->bassHarmonics);
        }
        harmonicsClip[0] = make<Clip>(&s->inputClipSettings, -1, false, true);
        harmonicsClip[1] = make<Clip>(&s->inputClipSettings, -1, false, true);
        bassBoost = make<BassBoost>(&s->bassBoost);
        // The last two entries of the array differ from the first six: they run on the bass
        // boost's own record and take 0 as first argument.
        bassHarmonics[6] = make<Virezizudedu>(0, &s->bassBoostHarmonics);
        bassHarmonics[7] = make<Virezizudedu>(0, &s->bassBoostHarmonics);
        bassClipper = make<BassClipper>(&s->bassClipper);
    }
    reverb = make<::Reverb>(&s->reverb, &s->reverbEqualizer, false, enginesOnDemand);
    if (!ll) {
        bs412 = make<chain::BS412>(&s->bs412);
    }
    singlebandAgc = make<::SinglebandFinalAgc>(&s->singlebandAgc);
    singleband = make<::Singleband>(&s->singleband);
    singlebandCompressor = make<::Compressor>(&s->singlebandCompressor, ll);
    if (!ll) {
        ildp = make<::ImprovedLoudnessDistortionProtection>(&s->ildp);
    }
    // The pre-emphasis blocks read the emphasis record, whereas the de-emphasis blocks below read
    // outputEmphasis, so the two directions can be set apart.
    preEmphasis = emphasis(&s->emphasis, true);
    streamPreEmphasis = emphasis(&s->emphasis, true);
    bs412PreEmphasis = emphasis(&s->emphasis, true);
    outputDeEmphasisA = make<OutputEmphasisBlock>(&s->outputEmphasis);
    outputDeEmphasisB = make<OutputEmphasisBlock>(&s->outputEmphasis);
    deesserDeEmphasis = emphasis(&s->outputEmphasis, false);
    extraOutputDeEmphasis = emphasis(&s->outputEmphasis, false);
    bs412DeEmphasis = emphasis(&s->outputEmphasis, false);
    inputDeEmphasis = emphasis(&s->outputEmphasis, false);
    agcDeesser = make<::AgcDeesser>(&s->agcDeesser);
    smartDeesser = make<::SmartDeesser>(&s->deesserSlope);
    if (!ll) {
        finalClipper = make<FinalClipper>(&s->finalClipper);
    }
    // 42 is the code under which runHelperJob() finds this clipper, with 43 for its pending job.
    // The clippers built with -1 match no case there.
    compositeClip = make<Clip>(&s->inputClipSettings, 42, false, false);
    if (compositeClip) {
        // The clippers in the thread states get the same display object in createThreadState(), so
        // they all report to one place.
        compositeClip->display = &clippingLoudness;
    }
    if (!ll) {
        pnrClip = make<Clip>(&s->inputClipSettings, -1, false, true);
        icnClip = make<Clip>(&s->inputClipSettings, -1, false, true);
        bassClip = make<Clip>(&s->inputClipSettings, -1, false, true);
        clip2Ch = make<Clip2Ch>(&s->clip2Ch);
        if (clip2Ch) {
            clip2Ch->helperJobId = Clip2Ch::kChainHelperId;
        }
    }
    micPnr = make<::Pnr>(&s->micPnr, second);
    if (!ll) {
        micClip = make<Clip>(&s->inputClipSettings, -1, false, true);
    }
    micDeReverb = make<::DeReverb>(&s->micDeReverb);
    micNoiseGate = make<Multiband2x8>(&s->micNoiseGate);
    micMultiband = make<Multiband3>(0, &s->micMultiband, 100, ll, 0, 0, enginesOnDemand);
    // With engines on demand the stage compressors are left out here and come through
    // provideCompressors(), once a settings record switches them on.
    if (!enginesOnDemand) {
        buildStageCompressors(*this, nullptr);
    }

    // Tail: the rings, the blocks named for the displays.
    taps = ll ? ChainTaps{} : ringRefs;
    // On the main chain this state was created above. The low-latency chain creates it with its
    // first block, so these display pointers are left alone here.
    if (state_[0]) {
        lastInputHighs = state_[0]->inputHighs.get();
        currentLimiter = state_[0]->threadHardLimit[0].get();
        currentClipper = state_[0]->clip.get();
    }
    // These pointers are borrowed from the blocks above for the displays and own nothing;
    // destroy() clears them once the blocks are gone.
    activeBassEnhancer = bassEnhancer[0].get();
    activeHighsEnhancer = highsEnhancer[0].get();
    lastBassPosition = -1;
    lastBassHarmonicsLocation = -1;
    lastBassBoostLocation = -1;
    // Set last, since destroy() takes it as the sign that there are blocks to release.
    built_ = true;
}

// `records` supplies the switches only; the compressors built here still run on the chain's own
// record, so `records` need not outlive the call.
void ProcessingChain::provideCompressors(const ChainSettings& records) {
    buildStageCompressors(*this, &records);
}

void ProcessingChain::buildSecond(Common* owner, ChainSettings* s) {
    build(owner, true, false, s, ChainTaps{});
}

// The owner is told which chain is asking, 1 for low latency and 0 for the main one. Without an
// owner there is nothing to latch from.
void ProcessingChain::betweenBlocks() {
    if (instance)
        instance->latchChainSettings(layout_.lowLatency ? 1 : 0);
}

// Calling this again for a thread that has its state changes nothing, so the chain's threads can
// each ask on their first block.
void ProcessingChain::createThreadState(int t) {
    if (state_[t] || !settings) {
        return;
    }
    state_[t].reset(new ChainThreadState(*settings, holeFillerRing, &stereoSettingsForEnd,
                                         layout_.lowLatency));
    if (state_[t]) {
        if (state_[t]->clip) {
            state_[t]->clip->display = &clippingLoudness;
        }
        // Started after the state is stored: the helper's jobs look up state_[t] and would
        // otherwise find no clipper or highs engine to run.
        startHelper(t);
    }
}

// Serves both the first start and a restart after a failed job. The old thread must be joined
// before the signals are reset, or its last jobDone signal could be taken for an answer from the
// new one.
void ProcessingChain::startHelper(int t) {
    HelperSlot& slot = jobs_[t].slot[1];
    if (slot.thread.joinable()) {
        slot.thread.join();
    }
    slot.helperIndex = 1;
    slot.threadIndex = t;
    slot.failed = false;
    slot.restart = false;
    slot.stopping = false;
    slot.jobReady.reset(0);
    slot.jobDone.reset(0);
    slot.claim = HelperJobs::kNoJob;
    slot.lookAhead = 0;
    // Zero until the new thread publishes its own id, so the id of the thread it replaces is not
    // used meanwhile.
    slot.systemId = 0;
    // Raised before the start because the thread itself clears it on leaving; raised afterwards,
    // it could overwrite that and show a finished helper as running.
    slot.running = true;
    if (!slot.thread.start(kThreadName, [this, &slot] { workerThread(slot); })) {
        // A start that fails is not final: the restart mark makes prepareThread() try again at the
        // next block of two or more channels.
        slot.running = false;
        slot.restart = true;
    }
}

// Waits for a job, claims it, runs it and answers, until the stop flag is raised or a job throws.
// Each way out signals jobDone, so neither the chain thread nor stopHelpers() is left waiting for
// a helper that has gone.
void ProcessingChain::workerThread(HelperSlot& slot) {
    const int t = slot.threadIndex;
    // The slot's index doubles as the channel to work on: a helper started on slot 1 processes
    // channel 1.
    const int channel = slot.helperIndex;
    // For the chain thread's look at the processors the two may run on.
    slot.systemId.store(platform::Thread::currentSystemId(), std::memory_order_release);
    // The priority this thread runs at, kept here so that a job does not ask
    // the system for it.
    int ownPriority = platform::Thread::currentPriority();
    while (!stopping_.load(std::memory_order_acquire)) {
        // The longer of the chain's look and one a wake ahead asked for.
        const std::chrono::microseconds look =
            std::max(std::chrono::microseconds(helperLookMicros.load(std::memory_order_relaxed)),
                     jobs_[t].takeWakeAhead());
        // A wait that ends without a job goes back to the loop's test, so the stop flag is read
        // again even when no signal arrives.
        if (!jobs_[t].waitForJob(look, std::chrono::milliseconds(250))) {
            continue;
        }
        // stopHelpers() signals jobReady without posting a job, so a wake has to be checked
        // against the flag before anything is claimed.
        if (stopping_.load(std::memory_order_acquire)) {
            break;
        }
        if (!jobs_[t].claimJob()) {
            continue; // taken back by the chain thread, or answered already
        }
        platform::Thread::takeHandedOnPriority(slot.priority.load(std::memory_order_relaxed),
                                               ownPriority);
        try {
            runHelperJob(t, channel, slot.jobCode.load(std::memory_order_relaxed));
        } catch (...) {
            // Counted before the failure is visible: a chain thread that finds
            // the slot failed (without waiting) or is woken by the signal ends
            // its block with the failure already counted.
            jobs_[t].recordJobFailure();
            // The failure is stored before the signal, so a chain thread woken by jobDone finds it
            // already set. The restart mark then lets prepareThread() replace this thread at a
            // later block.
            slot.failed.store(true, std::memory_order_release);
            slot.jobDone.signal();
            slot.restart.store(true, std::memory_order_release);
            slot.running.store(false, std::memory_order_release);
            return;
        }
        // A job that ends during a stop is not answered in the usual way; the signal after the
        // loop covers it.
        if (stopping_.load(std::memory_order_acquire)) {
            break;
        }
        jobs_[t].answer();
    }
    slot.jobDone.signal();
    slot.running.store(false, std::memory_order_release);
}

bool ProcessingChain::runsOnEitherThread(std::int32_t code) {
    // The multiband parts, the declipper and dequantizer channels and the
    // highs engines' parts: each block runs that channel itself when it has no
    // helper. The clippers' jobs stay on the helper: their engines' jobs serve
    // the block's requests while they run.
    switch (code) {
    case 10:
    case 50:
    case 70:
    case 71:
    case 72:
    case 75:
    case 120:
        return true;
    default:
        break;
    }
    // The last digit is the part and the rest names the block. 23 gives part 3 of base 2 and may
    // run on either thread; 41 gives part 1 of base 4, a clipper, and may not; 100 has part 0 and
    // is refused. The bases listed must match the multiband cases of runHelperJob().
    const int part = code % 10;
    const int base = code / 10;
    return part >= 1 && part <= 4 &&
           (base == 2 || base == 3 || base == 6 || base == 8 || base == 9 || base == 10 ||
            base == 11);
}

void ProcessingChain::takeBackJob(void* chain, int t, int channel, std::int32_t code) {
    // A static function, so that it fits a plain function pointer; `chain` is the `this` that
    // build() stored beside it.
    static_cast<ProcessingChain*>(chain)->runHelperJob(t, channel, code);
}

// Runs on the helper, or on the chain thread when a job is taken back. A code that is unknown, or
// whose block was not built, returns without work, and the caller still gets its answer.
void ProcessingChain::runHelperJob(int t, int channel, std::int32_t code) {
    ChainThreadState* ts = state_[t].get();
    // Part 1 is the channel's split and analysis alone: the dynamics wait for
    // part 2 (in mid/side the side's detectors take part of the mid's in
    // between), part 3 runs both; part 4 is the channel's band gains and
    // sum, after the work that needs both channels.
    auto multiband = [channel](Multiband3* m, int part) {
        if (!m) {
            return;
        }
        if (part == 4) {
            m->finishChannel(channel);
            return;
        }
        if (part == 1 || part == 3) {
            m->processChannel(channel, part == 3 ? 1 : 0);
        }
        if (part == 2 || part == 3) {
            m->processCoupledBands(channel);
        }
    };
    switch (code) {
    case 10:
        if (declip)
            declip->processChannel(channel);
        return;
    case 50:
        if (dequantizer)
            dequantizer->processChannel(channel);
        return;
    // Codes 40 and 41 reach the clipper in this thread's own state, while 42 and 43 reach the
    // composite clipper shared by the whole chain.
    case 40:
        if (ts && ts->clip)
            ts->clip->processChannel(channel);
        return;
    case 41:
        if (ts && ts->clip)
            ts->clip->runPendingJob();
        return;
    case 42:
        if (compositeClip)
            compositeClip->processChannel(channel);
        return;
    case 43:
        if (compositeClip)
            compositeClip->runPendingJob();
        return;
    // As a case label this constant has to differ from each literal code in the switch, or the
    // file will not compile.
    case Clip2Ch::kChainHelperId:
        if (clip2Ch)
            clip2Ch->runJob();
        return;
    case 70:
    case 71:
    case 72:
        if (highsEnhancer[code - 70])
            highsEnhancer[code - 70]->processPart(channel);
        return;
    case 75:
        if (ts && ts->inputHighs)
            ts->inputHighs->processPart(channel);
        return;
    case 120:
        if (ts && ts->endHighs)
            ts->endHighs->processPart(channel);
        return;
    default:
        break;
    }
    // For the multibands, 113 splits into part 3 and base 11, the low multiband. The whole-code
    // blocks were handled above, so a part outside 1 to 4 belongs to nothing here.
    const int part = code % 10;
    if (part < 1 || part > 4) {
        return;
    }
    switch (code / 10) {
    case 2:
        multiband(ndMultiband.get(), part);
        return;
    case 3:
        multiband(multiband3.get(), part);
        return;
    case 6:
        multiband(lateMultiband3.get(), part);
        return;
    case 8:
        multiband(peMultiband.get(), part);
        return;
    case 9:
        multiband(agcSectionMultiband.get(), part);
        return;
    case 10:
        multiband(micMultiband.get(), part);
        return;
    case 11:
        multiband(lowMultiband.get(), part);
        return;
    default:
        return;
    }
}

// Called at the start of a block on chain thread t. It creates the state if this is the thread's
// first block, then points it at the block's frame, switches and pool; values left from the block
// before must not leak through.
void ProcessingChain::prepareThread(int t, OverlapFrame& frame, int channels) {
    if (!state_[t]) {
        createThreadState(t);
    }
    ChainThreadState* ts = state_[t].get();
    if (!ts) {
        return;
    }
    HelperSlot& helper = jobs_[t].slot[1];
    // A block with one channel has no second channel to hand over, so a helper waiting to be
    // restarted is left until a stereo block comes.
    if (channels >= 2 && helper.restart.load(std::memory_order_acquire)) {
        startHelper(t);
    }
    // The frame is borrowed, not copied, so it has to stay alive while the block is processed.
    ts->frame = &frame;
    ts->channels = channels;
    // The switches are copied once, so the block keeps one consistent set even if they change
    // while it runs. The stand-aside step below edits this copy and leaves the shared switches
    // alone.
    ts->sw = switches_.load();
    // A block heard on its own: the main chain's blocks behind it stand aside.
    if (!layout_.lowLatency && settings)
        setAsideBehindHeard(ts->sw, *settings, ts->sw.heardPlace);
    jobs_[t].beginBlock();
    ts->frameMismatch = frameMismatch_[t].load(std::memory_order_relaxed);
    ts->orderSlot = orders.slotOf(t);
    ts->speechDetected = 0.0f;
    ts->trace = trace_[t];
    ts->pool = frame.pool;
    if (ts->pool) {
        reset_ss(ts->pool);
    }
    if (::Difference* d = ts->difference.get()) {
        // A block that failed between a capture and its output left a copy
        // held in a pool that has just been emptied: forget it, or the next
        // block's difference listening would replay stale samples.
        d->heldCopy = nullptr;
        d->scratchPool = ts->pool;
        d->frameCount = frame.length;
        d->channels = channels;
        d->enabled = ts->sw.differenceAllowed;
    }
    // The shared blocks that take this block's difference-listening switch
    // (the ND, PE, main, late and AGC-section multibands, the bass boost) get
    // it in their own stage, inside its order-point section: written here, it
    // would reach a block still busy with an earlier block on another thread.
}

void ProcessingChain::stopHelpers() {
    // The flag goes up before the signals, so a helper woken by one of them already finds it set.
    stopping_.store(true, std::memory_order_release);
    for (int t = 0; t < chain::kMaxChainThreads; ++t) {
        HelperSlot& slot = jobs_[t].slot[1];
        slot.stopping = true;
        slot.jobReady.signal();
    }
    // A second loop, so that all helpers have been told to stop before the first is waited for,
    // and they wind down side by side.
    for (int t = 0; t < chain::kMaxChainThreads; ++t) {
        HelperSlot& slot = jobs_[t].slot[1];
        if (!slot.thread.joinable()) {
            continue;
        }
        // A helper that failed or has already left needs no wait. The timeout limits only the wait
        // for the signal; the join after it lasts until the thread has returned.
        if (!slot.failed.load(std::memory_order_acquire) &&
            slot.running.load(std::memory_order_acquire)) {
            slot.jobDone.waitFor(HelperJobs::kDoneTimeout);
        }
        slot.thread.join();
    }
}

void ProcessingChain::destroy() {
    // The order points are released and the helpers joined before any block is touched, because a
    // helper may still be inside one. Both steps run even when build() was not completed.
    orders.releaseAll();
    stopHelpers();
    if (!built_) {
        return;
    }
    // The thread states go before the shared parts they were given: the hole filler's ring, the
    // stereo settings signal and the loudness display.
    for (auto& s : state_) {
        s.reset();
    }
    voiceDetection.reset();
    pnr.reset();
    declip.reset();
    declipWrapper.reset();
    dequantizer.reset();
    dequantizerWrapper.reset();
    deLossifier.reset();
    inputIirFilter.reset();
    for (auto& f : bassIirFilter)
        f.reset();
    phaseRotationIir.reset();
    fmHiss.reset();
    inputClip.reset();
    deReverb.reset();
    noiseGate.reset();
    phaseRotation.reset();
    latePhaseRotation.reset();
    for (auto& f : lowpassFilter)
        f.reset();
    stereo.reset();
    stereo2.reset();
    stereoBoost.reset();
    stereoDelay.reset();
    channelDelay.reset();
    ndMultiband.reset();
    stereoCompressorA.reset();
    stereoCompressorB.reset();
    lowMultiband.reset();
    lowCompressor.reset();
    agc.reset();
    agcBass.reset();
    phaseEqualizer.reset();
    agcCompressor.reset();
    agcCompressor2.reset();
    for (auto& e : equalizer)
        e.reset();
    for (int p = 0; p < 3; ++p) {
        bassEnhancer[p].reset();
        bassEqualizer[p].reset();
        bassCompressor[p].reset();
        highsEnhancer[p].reset();
    }
    highsMultiband.reset();
    highsExciter.reset();
    multiband2.reset();
    multiband3.reset();
    mb3Emphasis.reset();
    mb3Emphasis2.reset();
    lateMultiband3.reset();
    lateEmphasis.reset();
    lateEmphasis2.reset();
    peMultiband.reset();
    agcSectionMultiband.reset();
    for (auto& h : bassHarmonics)
        h.reset();
    for (auto& c : harmonicsClip)
        c.reset();
    bassBoost.reset();
    bassClipper.reset();
    reverb.reset();
    bs412.reset();
    singlebandAgc.reset();
    singleband.reset();
    singlebandCompressor.reset();
    singlebandCompressor2.reset();
    ildp.reset();
    preEmphasis.reset();
    streamPreEmphasis.reset();
    bs412PreEmphasis.reset();
    outputDeEmphasisA.reset();
    outputDeEmphasisB.reset();
    deesserDeEmphasis.reset();
    extraOutputDeEmphasis.reset();
    bs412DeEmphasis.reset();
    inputDeEmphasis.reset();
    agcDeesser.reset();
    smartDeesser.reset();
    finalClipper.reset();
    compositeClip.reset();
    pnrClip.reset();
    icnClip.reset();
    bassClip.reset();
    clip2Ch.reset();
    micPnr.reset();
    micClip.reset();
    micDeReverb.reset();
    micNoiseGate.reset();
    micAgc.reset();
    micMultiband.reset();
    micSingleband.reset();
    // The ring memory goes after the highs engines and thread states that were handed pointers
    // into it.
    highsSharedTables = nullptr;
    highsTablesStore_.reset();
    holeFillerRing = nullptr;
    holeFillerRingStore_.reset();
    lastHighsPlace = -1;
    // These pointed into thread states and enhancers that no longer exist, so they are cleared to
    // keep a display from following them.
    lastInputHighs = nullptr;
    activeHighsEnhancer = nullptr;
    activeBassEnhancer = nullptr;
    currentLimiter = nullptr;
    currentClipper = nullptr;
    built_ = false;
}

void ProcessingChain::clearBandDisplayHistory(int section) {
    // The order fixes the meaning of `section`: 0 is the main multiband, 1 the late one, 2
    // peMultiband, 3 the AGC section's and 4 the microphone's. The ND and low multibands are not
    // reachable from here.
    Multiband3* const blocks[5] = {multiband3.get(), lateMultiband3.get(),
                                          peMultiband.get(), agcSectionMultiband.get(),
                                          micMultiband.get()};
    // A section outside 0 to 4, or one whose block is not built, is ignored, so the call is also
    // allowed before build() and after destroy().
    if (section >= 0 && section < 5 && blocks[section]) {
        blocks[section]->clearDisplayHistory();
    }
}
