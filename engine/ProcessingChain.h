#pragma once
// The processing chain: the fixed order of processing stages from the
// repaired input to the outputs, and every block those stages run.
//
// The processing instance owns two chains built by the same code: the main
// chain (up to seven framework threads, eight order slots, every block) and
// the low-latency chain (up to three threads, four slots, a fixed set of
// blocks left unbuilt). A framework chain thread runs one block through the
// chain per call sequence:
//
//   beginBlock (order slot) -> setThreadFrame -> prepareThread -> processInput
//   -> (RDS step) -> process -> (output stage) -> finishBlock
//
// Several framework threads run the chain at the same time, each on its own
// block with its own ChainThreadState; the order points of `orders` make
// every stateful section see the blocks one at a time and in block order.
// The stages catch nothing: a failure leaves the call and the framework's
// chain-thread handler ends the block (it writes "ProcessingChain Thread"
// into the last-activity text, counts the failure and finishes the block's
// order slot); the next block starts from a clean scratch pool.

#include "dsp/AlignedNew.h"
#include "engine/FrameworkChain.h"
#include "engine/chain/ChainLayout.h"
#include "dsp/DeclipperWrapper.h"
#include "dsp/EnginePointer.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/ChainSwitches.h"
#include "engine/chain/ChainThreadState.h"
#include "engine/chain/ChainBlocks.h"
#include "engine/chain/FilterBlocks.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StageTrace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class Common;
class OldSamples;
struct OverlapFrame;

/// The rings of past samples the instance wants the chain to feed (each may be
/// null): the display rings themselves, written at fixed stages by the chain
/// thread of the block in order (the stages that feed a ring sit between
/// order points, so one thread writes a ring at a time).
struct ChainTaps {
    OldSamples* declipTap = nullptr;
    OldSamples* declipMarkTap = nullptr;
    OldSamples* phaseTapBefore = nullptr;
    OldSamples* phaseTapAfter = nullptr;
    OldSamples* phaseFilterTapL = nullptr;
    OldSamples* phaseFilterTapR = nullptr;
    OldSamples* stereoTapL = nullptr;
    OldSamples* stereoTapR = nullptr;
    OldSamples* delayTapL = nullptr;
    OldSamples* delayTapR = nullptr;
    OldSamples* ndTap = nullptr;
    OldSamples* eqTap = nullptr;
    OldSamples* mb3TapIn = nullptr;
    OldSamples* mb3TapOut = nullptr;
    OldSamples* lateMb3TapIn = nullptr;
    OldSamples* lateMb3TapOut = nullptr;
    OldSamples* rotationTapBefore = nullptr;
    OldSamples* rotationTapAfter = nullptr;
    OldSamples* endTapL = nullptr;
    OldSamples* endTapR = nullptr;
};

/// One processing chain. Built once by the processing instance (build() or
/// buildSecond()), used by the framework's chain threads, torn down by
/// destroy() after the framework has stopped.
class ProcessingChain : public FrameworkChain, public AlignedNew<ProcessingChain> {
public:
    template <class T> using Owned = std::unique_ptr<T>;

    /// An empty chain of the given shape; build() creates the blocks.
    explicit ProcessingChain(const chain::ChainLayout& layout = chain::ChainLayout::main());
    ~ProcessingChain() override;
    ProcessingChain(const ProcessingChain&) = delete;
    ProcessingChain& operator=(const ProcessingChain&) = delete;

    // --- construction and teardown (instance thread; allocate) ---

    /// Builds every block of the chain's layout with its settings record, the
    /// shared buffers, the order slots, the helper slots and thread 0's state.
    /// A block whose allocation fails stays null (reported on standard error)
    /// and its stage does not run.
    void build(Common* instance, bool isSecondInstance, bool secondFlag,
               chain::ChainSettings* settings, const ChainTaps& taps = {});
    /// Builds the low-latency chain's block set (the chain must have the
    /// low-latency layout).
    void buildSecond(Common* instance, chain::ChainSettings* settings);
    /// Before build: the multibands, the declipper and the dequantizer
    /// build no engines, the reverb and the phase equaliser no convolution
    /// state, the stage compressors are not built; provideEngines builds
    /// those a record about to be published runs (the instance's chains,
    /// whose every record reaches them through its publish).
    bool enginesOnDemand = false;
    /// Builds the multibands' band engines and the convolutions that
    /// `records` (the chain's record set, or the staged settings it is
    /// published from) runs and that are still missing. The settings side
    /// only, before it publishes them.
    template <class Records> void provideEngines(const Records& records) {
        const std::pair<Multiband3*, const Multiband3Settings*> blocks[] = {
            {ndMultiband.get(), &records.ndMultiband},
            {lowMultiband.get(), &records.lowMultiband},
            {multiband3.get(), &records.multiband3},
            {lateMultiband3.get(), &records.lateMultiband3},
            {peMultiband.get(), &records.peMultiband},
            {agcSectionMultiband.get(), &records.agcSectionMultiband},
            {micMultiband.get(), &records.micMultiband}};
        for (const auto& [block, record] : blocks) {
            if (block) {
                block->provideEngines(*record);
            }
        }
        if (reverb) {
            reverb->provideConvolver(records.reverb);
        }
        if (phaseEqualizer) {
            phaseEqualizer->provideConvolution(records.phaseEqualizer);
        }
        if (declip) {
            declip->provideEngines(records.declipper);
        }
        if (dequantizer) {
            dequantizer->provideEngines(records.dequantizer);
        }
        provideCompressors(records);
    }
    /// Builds the stage compressors that `records` switches on and that are
    /// still missing, on the chain's own records (a chain built whole has
    /// them all). The settings side only, before it publishes `records`.
    void provideCompressors(const chain::ChainSettings& records);
    /// Releases every waiting thread, stops and joins the helper threads and
    /// frees every block. Safe to call twice.
    void destroy();
    void destroySecond() { destroy(); }

    // --- per block (framework chain thread t) ---

    /// Binds the chain to thread t for its next block: creates the thread's
    /// state on first use, restarts a failed helper (blocks of two or more
    /// channels), takes the frame and its scratch pool (emptied), the
    /// channel count and one copy of the published switches.
    void prepareThread(int t, OverlapFrame& frame, int channels) override;
    void prepareThreadSecond(int t, OverlapFrame& frame, int channels) {
        prepareThread(t, frame, channels);
    }
    /// The frame-mismatch flag of thread t's next block (framework, before prepareThread).
    void setThreadFrame(int t, int order, int hop, int length, int overlap,
                        bool frameMismatch) override {
        frameMismatch_[t].store(frameMismatch, std::memory_order_relaxed);
    }
    /// The input stage on `planes` in place.
    void processInput(int t, float* planes, const char*& stageLabel) override;
    void processInputSecond(int t, float* planes, const char*& stageLabel) {
        processInput(t, planes, stageLabel);
    }
    /// The main stage on `planes` in place, with the microphone block and the
    /// two extra outputs (their flags tell the caller which it wrote).
    void process(int t, float* micPlanes, float* planes, float* extraOutputA,
                 bool& extraOutputAWritten, float* extraOutputB, bool& extraOutputBWritten,
                 const char*& stageLabel) override;
    void processSecond(int t, float* micPlanes, float* planes, float* extraOutputA,
                       bool& extraOutputAWritten, float* extraOutputB, bool& extraOutputBWritten,
                       const char*& stageLabel) {
        process(t, micPlanes, planes, extraOutputA, extraOutputAWritten, extraOutputB,
                extraOutputBWritten, stageLabel);
    }

    /// The switches the instance publishes at every block start.
    chain::SharedChainSwitches& switches() { return switches_; }

    // --- inspection (any thread) ---
    const chain::ChainLayout& layout() const { return layout_; }
    bool isBuilt() const { return built_; }
    chain::ChainThreadState* threadState(int t) { return state_[t].get(); }
    /// The thread's multiplex generator (null before its first block).
    MpxFeed* threadMpx(int t) override {
        chain::ChainThreadState* ts = t >= 0 && t < chain::kMaxChainThreads ? threadState(t)
                                                                             : nullptr;
        return ts ? ts->mpx.get() : nullptr;
    }
    /// The newest published settings into the chain's records (the instance's
    /// step; the framework calls it with no block of this chain in flight).
    void betweenBlocks() override;
    /// Counts thread t's failed block unless a failed job of its helper
    /// counted the block already (HelperJobs::claimBlockFailure).
    bool countBlockFailure(int t) override { return jobs_[t].claimBlockFailure(); }
    /// The BS.412 block's power meter.
    BS412* bs412Meter() override { return bs412 ? &bs412->meter : nullptr; }
    chain::HelperJobs& helperJobs(int t) { return jobs_[t]; }
    /// Empties the band histories of one band-split block's display: section
    /// 0 the multiband compressor ("MB3"), 1 Multiband5 ("EQ 3"), 2 NCME
    /// ("PE"), 3 NCME bass, 4 the microphone multiband; others do nothing.
    /// Any thread (the histograms are display values).
    void clearBandDisplayHistory(int section);
    /// Empties the band histories of the two multiband compressors of the
    /// main stage ("MB3" and "EQ 3"). Any thread.
    void clearMultibandDisplayHistories() {
        clearBandDisplayHistory(0);
        clearBandDisplayHistory(1);
    }
    /// Attaches a trace to thread t (diagnostics; null detaches).
    void setStageTrace(int t, chain::StageTrace* trace) { trace_[t] = trace; }

    /// The helper thread body (slot of thread t, index 1).
    void workerThread(chain::HelperSlot& slot);
    /// How long a helper looks for its next job, in microseconds, before it
    /// sleeps on its job semaphore (HelperJobs::waitForJob; 0: it sleeps at
    /// once). Read by each helper before each wait.
    static constexpr std::int32_t kHelperLookMicros = 0;
    std::atomic<std::int32_t> helperLookMicros{kHelperLookMicros};
    /// How long the helper of a block that has entered the main multiband's
    /// section looks for its job once woken ahead of the hand-out, in
    /// microseconds (0, the default: no wake ahead; the helper is signalled
    /// at the hand-out). Read at each wake; a benchmark compares the two
    /// (kMultibandWakeAheadLook is the look it tries).
    static constexpr std::int32_t kMultibandWakeAheadMicros = 0;
    static constexpr std::int32_t kMultibandWakeAheadLook = 1500;
    std::atomic<std::int32_t> multibandWakeAheadMicros{kMultibandWakeAheadMicros};
    /// Runs helper job `code` for channel `channel` of thread t's block.
    void runHelperJob(int t, int channel, std::int32_t code);
    /// Whether job `code` gives the same result on the helper and on the chain
    /// thread that handed it out, which may then take it back (HelperJobs).
    static bool runsOnEitherThread(std::int32_t code);

    // --- shared members (the chain threads write them in block order) ---
    Common* instance = nullptr;
    chain::ChainSettings* settings = nullptr;
    ChainTaps taps;
    bool isSecondInstance = false;
    bool secondFlag = false;
    HighsSharedRing* highsSharedTables = nullptr; ///< the highs generators' ring, main chain only
    HighsSharedRing* holeFillerRing = nullptr;    ///< every thread's hole filler, main chain only
    StereoSettings stereoSettingsForEnd;

    std::atomic<float> outputBandLimit{100000.0f};
    /// The bandpass high-pass the instance chose at the latest block start:
    /// the corner of the IIR (non-phase-linear) high-pass while it runs, 0
    /// otherwise, and whether the automatic choice took the IIR high-pass.
    std::atomic<float> nonLinearHighpassHz{0.0f};
    std::atomic<bool> automaticHighpassNonLinear{false};
    std::atomic<bool> secondOutputOfBlock{false};
    std::atomic<float> highsLevel{-1.0f};
    std::atomic<HighInYourFace*> lastInputHighs{nullptr};
    std::atomic<HighInYourFace*> activeHighsEnhancer{nullptr};
    /// The place the highs generator ran at in the latest block (-1 none);
    /// written in block order at the first highs place.
    std::atomic<std::int32_t> lastHighsPlace{-1};
    /// Blocks whose wait for the previous block's highs place timed out.
    std::atomic<std::uint32_t> highsPlaceTimeouts{0};
    std::atomic<ZiduVoVizaVeru*> activeBassEnhancer{nullptr};
    std::atomic<std::int32_t> lastBassPosition{-1};
    std::atomic<std::int32_t> lastBassEqualizerPosition{-1};
    /// The places the previous block took for the Immersive Bass and the bass
    /// boost (latched in one order-point section, so blocks see them in turn).
    std::atomic<std::int32_t> lastBassHarmonicsLocation{-1};
    std::atomic<std::int32_t> lastBassBoostLocation{-1};
    std::atomic<float> bassEqualizerPeak[2] = {1.0f, 1.0f};
    std::atomic<bool> bassEqualizerPeakRestart[2] = {false, false};
    std::atomic<float> bassIirCorner{0.0f};
    std::atomic<bool> clipOrderFlag{false};
    std::atomic<float> lastLimiterGain{1.0f};
    std::atomic<HardLimit*> currentLimiter{nullptr};
    std::atomic<Clip*> currentClipper{nullptr};

    /// Peak meters of the microphone mix, per output channel 0 and 1 (full
    /// scale 1.0): A for the first source, B for the second. The reader sets
    /// a reset flag to restart a meter; the chain clears it.
    struct MicMeters {
        std::atomic<float> peakA[2] = {0.0f, 0.0f};
        std::atomic<float> peakB[2] = {0.0f, 0.0f};
        std::atomic<bool> resetA[2] = {false, false};
        std::atomic<bool> resetB[2] = {false, false};
    } micMeters;

    /// Display fields of the clipping and limiting stage's loudness and
    /// overdrive objects (BlockDisplays.h).
    chain::ClippingLoudnessDisplay clippingLoudness;
    chain::OverdriveDisplay overdrive;

    // --- blocks, in construction order (null: not built) ---
    Owned<VoiceDetection> voiceDetection;
    Owned<Pnr> pnr;
    Owned<::Declip<1>> declip;
    Owned<::DeclipperWrapper<1>> declipWrapper;
    Owned<::Declip<2>> dequantizer;
    Owned<::DeclipperWrapper<2>> dequantizerWrapper;
    Owned<::DeLossifier> deLossifier;
    Owned<::OutputFilterIIR> inputIirFilter;
    Owned<::OutputFilterIIR> bassIirFilter[3];
    Owned<PhaseRotationIIR> phaseRotationIir;
    Owned<FmHiss> fmHiss;
    Owned<Clip> inputClip;
    Owned<::DeReverb> deReverb;
    Owned<Multiband2x8> noiseGate;
    Owned<PhaseRotation> phaseRotation;
    /// The coefficients of the late phase rotation: the same as phaseRotation's
    /// for the same block, but the early and the late place of consecutive
    /// blocks run at the same time.
    Owned<PhaseRotation> latePhaseRotation;
    Owned<::OutputFilter> lowpassFilter[3];
    Owned<Stereo> stereo;
    Owned<Stereo> stereo2;
    Owned<StereoBoostWrapper> stereoBoost;
    Owned<StereoDelay> stereoDelay;
    Owned<::ChannelDelay> channelDelay;
    Owned<Multiband3> ndMultiband;
    OwnedEngine<Compressor2> stereoCompressorA;
    OwnedEngine<Compressor2> stereoCompressorB;
    Owned<Multiband3> lowMultiband;
    OwnedEngine<Compressor2> lowCompressor;
    Owned<::AgcMultiband> agc;
    Owned<::AgcBass> agcBass;
    Owned<PhaseEqualizer> phaseEqualizer;
    Owned<::Compressor> agcCompressor;
    OwnedEngine<Compressor2> agcCompressor2;
    Owned<::Equalizer> equalizer[4]; ///< locations 0/1, 2, 3, 4
    Owned<ZiduVoVizaVeru> bassEnhancer[3];
    Owned<::Equalizer> bassEqualizer[3];
    OwnedEngine<Compressor2> bassCompressor[3];
    Owned<HighInYourFace> highsEnhancer[3];
    Owned<Multiband2x8> highsMultiband;
    Owned<::HighsExciter> highsExciter;
    Owned<Multiband2x11> multiband2;
    Owned<Multiband3> multiband3;
    Owned<chain::EmphasisBlock> mb3Emphasis;
    Owned<chain::EmphasisBlock> mb3Emphasis2;
    Owned<Multiband3> lateMultiband3;
    Owned<chain::EmphasisBlock> lateEmphasis;
    Owned<chain::EmphasisBlock> lateEmphasis2;
    Owned<Multiband3> peMultiband;
    Owned<Multiband3> agcSectionMultiband;
    Owned<Virezizudedu> bassHarmonics[8]; ///< bassHarmonics1 .. bassHarmonics8
    Owned<Clip> harmonicsClip[2];
    Owned<BassBoost> bassBoost;
    Owned<BassClipper> bassClipper;
    Owned<::Reverb> reverb;
    Owned<chain::BS412> bs412;
    Owned<::SinglebandFinalAgc> singlebandAgc;
    Owned<Singleband> singleband;
    Owned<::Compressor> singlebandCompressor;
    OwnedEngine<Compressor2> singlebandCompressor2;
    Owned<::ImprovedLoudnessDistortionProtection> ildp;
    Owned<chain::EmphasisBlock> preEmphasis;
    Owned<chain::EmphasisBlock> streamPreEmphasis;
    Owned<chain::EmphasisBlock> bs412PreEmphasis;
    Owned<chain::OutputEmphasisBlock> outputDeEmphasisA;
    Owned<chain::OutputEmphasisBlock> outputDeEmphasisB;
    Owned<chain::EmphasisBlock> deesserDeEmphasis;
    Owned<chain::EmphasisBlock> extraOutputDeEmphasis;
    Owned<chain::EmphasisBlock> bs412DeEmphasis;
    Owned<chain::EmphasisBlock> inputDeEmphasis;
    Owned<::AgcDeesser> agcDeesser;
    Owned<SmartDeesser> smartDeesser;
    Owned<FinalClipper> finalClipper;
    Owned<Clip> compositeClip;
    Owned<Clip> pnrClip;
    Owned<Clip> icnClip;
    Owned<Clip> bassClip;
    Owned<Clip2Ch> clip2Ch;
    Owned<Pnr> micPnr;
    Owned<Clip> micClip;
    Owned<::DeReverb> micDeReverb;
    Owned<Multiband2x8> micNoiseGate;
    OwnedEngine<Compressor2> micAgc;
    Owned<Multiband3> micMultiband;
    OwnedEngine<Compressor2> micSingleband;

private:
    struct Block; // the values of one call (ProcessingChainStages.h)

    /// Owners of the aligned buffers (highsSharedTables and holeFillerRing
    /// alias them): a build that fails part way leaves
    /// nothing behind when the chain is released.
    struct AlignedFloatsFree {
        void operator()(float* p) const noexcept { platform::alignedFree(p); }
    };
    std::unique_ptr<float[], AlignedFloatsFree> highsTablesStore_;
    std::unique_ptr<float[], AlignedFloatsFree> holeFillerRingStore_;

    /// HelperJobs::TakeBack's runner: runHelperJob on the calling chain thread.
    static void takeBackJob(void* chain, int t, int channel, std::int32_t code);
    void createThreadState(int t);
    void startHelper(int t);
    void stopHelpers();

    // Stage helpers shared by the stages.
    void setLabel(Block& b, const char* label);
    void orderPoint(Block& b, std::int32_t k);
    /// orders.waitForPrevious for the block, with the wait traced.
    bool waitForPrevious(Block& b, std::int32_t atLeast);
    void announceOrderPoint(Block& b, std::int32_t k);

    // Input stage.
    void noiseReductionStep(Block& b);
    void recordDeclipMarks(Block& b, bool declipperRan);

    // Main stage (ProcessingChainFront.cpp, ...Agc.cpp, ...Enhancers.cpp, ...Final.cpp).
    void preamble(Block& b);
    void frontStages(Block& b);
    void phaseRotationFft(Block& b, PhaseRotation& r);
    void microphoneChain(Block& b);
    void stepsBeforeAgc(Block& b);
    void agcStages(Block& b);
    void gainModel(Block& b, float& total, float& afterTotal, float& beforeBass);
    void equalizerPlaceOne(Block& b);
    void bassEnhancerStage(Block& b, int p);
    void highsStage(Block& b, int n);
    void bassHarmonicsStep(Block& b, int location);
    /// A block that moved to an earlier place than the previous block's waits
    /// there until the previous block has passed order point `point`, after
    /// the old place, so the two never run the shared block at once.
    void awaitOldPlace(Block& b, int previousPlace, int oldPlace, int point);
    void processHighsStage(Block& b, int position);
    void finalHighsEnhancer(Block& b);
    void multibandStages(Block& b);
    /// Wakes the block's helper ahead of the main multiband's hand-out, once
    /// the block has entered the multiband's section.
    void wakeMultibandHelper(Block& b);
    void lateMultibandStage(Block& b);
    void lateStages(Block& b);
    void clippingStages(Block& b);
    void clippingPass(Block& b, int pass);
    void endStage(Block& b);

    chain::ChainLayout layout_;
    bool built_ = false;
    chain::SharedChainSwitches switches_;
    std::atomic<bool> frameMismatch_[chain::kMaxChainThreads] = {};
    std::atomic<bool> stopping_{false};
    Owned<chain::ChainThreadState> state_[chain::kMaxChainThreads];
    chain::HelperJobs jobs_[chain::kMaxChainThreads];
    chain::StageTrace* trace_[chain::kMaxChainThreads] = {};
};
