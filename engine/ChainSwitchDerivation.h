#pragma once
// The main chain's per-block switches, derived at every block start from the
// settings records the chain reads and from the block configuration.
//
// A pure function, so every rule can be checked on its own; the instance
// feeds it and publishes the result through the chain's shared switches
// (relaxed atomics, loaded once per block by each chain thread).
//
// The rules: a stage runs when its block's record switches it on; the
// de-lossifier needs long frames (order 12 or more); the multiband flag of
// the published stage switch is effective only above order 8; the resampled
// and same-frame switches follow the decimation and the frame lengths; the
// chain's output mode is the processing mode only while the override is
// active on an FM path, else 1; a setting that the instance holds off
// (de-clipper, single-band, stereo delay) stays off while held. The phase
// rotator runs as the time-domain rotator on frames below order 11 and as
// the FFT rotation (early or late) from order 11; the stereo blocks follow
// their records' switches under the all-stereo switch, the phase blocks
// under the all-phase switch, the bass enhancers under the all-bass/highs
// switch (the bass clipper under its own alone). The smart de-esser replaces
// the AGC de-esser while the FM path runs with its pre-emphasis on and a time
// chosen; the dehummer runs after the declipper when its place setting is 1.
// The AGC page runs the multiband AGC (with its first pass while a balance
// lane is on, and its bass AGC by its own switch) only when it selects the
// first generation; the highs exciter's place is held to 0..2.
// The clipping section (the de-esser, the clippers and the hard limiter in
// it) runs while the advanced clipper is on; its drive, times the quick
// loudness, less 1 is the level offset the section and the blocks before it
// read. The simple clipper follows its own record's switch in the chain.
// The bandpass switch puts the band-limit record's main cut-off in force,
// and its high-pass while the corner is above 0 Hz (the page's "off"): as the
// band filters' phase-linear taper or as the input IIR high-pass, by the
// linearity setting; the automatic choice takes the phase-linear taper when
// the frame resolves the corner (at least two bins below it, so the frame
// spans two periods of the corner) and the IIR high-pass otherwise. With the
// bandpass on, its "before processing" switch runs the band filter at the
// start of the processing (the output band plus 250 Hz, never below 16 kHz),
// so the blocks before the band limit do not react to what it removes. An FM
// output puts the FM low-pass of the record in force, an AM output (never
// beside an FM output, as the pages have it) the AM low-pass and, with its
// mono fold-down, the late stereo step. Passes without a transmitter's band
// limit take the relative non-FM drive as their output trim.
// The heard place passes through while the hear and difference buttons are
// enabled; the chain sets the blocks behind it aside (HearPositions.h).

#include "dsp/AgcMultiband.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/ChainSwitches.h"

#include <cstdint>

struct ChainSwitchInputs {
    bool bypass = false;
    bool differenceButtons = true; ///< "Enable Hear and Difference/Monitor buttons"
    bool stageSwitch = false;      ///< the published stage switch
    int fftOrder = 12;
    int decimation = 1;
    bool sameFrame = true; ///< internal frame as long as the processing block
    bool overrideActive = false;
    std::int32_t processingMode = 1;
    bool fmPathActive = false;
    bool startupPeriod = false;
    bool fmAnalysisInput = false;
    std::int32_t fmAnalysisType = -1;
    bool declipHold = false; ///< the instance holds the declipper off
    bool bs412 = false;
    bool singlebandHold = false;
    bool stereoDelayHold = false;
    bool allPhase = true;           ///< "all phase effects" on
    bool allStereo = true;          ///< "all stereo enhancements" on
    bool allBassHighs = true;       ///< "All bass/highs effects Enabled"
    bool phaseRotationEarly = true; ///< the FFT rotation at the start of the processing
    std::int32_t sharedDynamics = 0;
    /// The second input is in use as the microphone input (its mode is the
    /// built-in microphone processor).
    bool microphoneInput = false;
    bool fmPreemphasis = false;           ///< FM pre-emphasis on
    std::int32_t fmPreemphasisTime = -1;  ///< the chosen pre-emphasis time (negative: none)
    std::int32_t pnrAfterDeclipper = 0;   ///< the dehummer's place: 1 after the declipper
    /// The first heard place of the hear record (99: none); acts only while
    /// the hear and difference buttons are enabled.
    std::int32_t heardPlace = 99;
    bool bandpass = false;        ///< the bandpass filter's switch
    /// The bandpass high-pass's linearity: 0 automatic, 1 always phase
    /// linear, 2 never (the IIR high-pass).
    std::int32_t highpassLinearity = 0;
    float internalRate = 48000.0f; ///< the rate of the chain's frames, Hz
    /// The bandpass low-pass also filters the programme before the processing.
    bool lowpassBeforeProcessing = true;
    bool advancedClipper = false; ///< the advanced clipper's switch
    float clipperDrive = 1.0f;    ///< the advanced clipper's drive (1.0: unity)
    float quickLoudness = 1.0f;   ///< the quick adjust loudness factor
    float normalDrive = 1.0f;     ///< the clipper's relative drive for non-FM outputs
    /// The bandpass high-pass's refinements: the accurate (non-legacy) band
    /// filters, the side chains acting as if the high-pass were at the start
    /// with their two offsets (Hz), and the post filter against a DC offset
    /// with its reduced artefacts.
    bool highpassPrecise = true;
    bool highpassInSideChains = true;
    float sideChainOffset = 3.5f;
    float sideChainOffsetBigStep = 10.0f;
    bool highpassPostFilter = true;
    bool highpassPostFilterGentle = true;
    /// "Pre-emphasized clipping/limiting" of the streaming output and its
    /// time constant (us); "Reduce highs on stream" and its de-emphasis (us).
    bool streamPreemphasis = false;
    float streamPreemphasisUs = 15.0f;
    bool streamDeemphasis = false;
    float streamDeemphasisUs = 0.0f;
    /// The extra pre/de-emphasis around the FM transmitter pass's clipping
    /// and its time constant (us).
    bool fmPassEmphasis = false;
    float fmPassEmphasisUs = 0.0f;
    bool singlebandAgcStyle = false;   ///< the old wideband compressor runs AGC style
    bool clipperOversampling = true;   ///< "Oversampled limiting and clipping"
    bool clipperRemoveDc = false;      ///< the advanced clipper forcibly removes its DC
    /// The low-latency chain: the stages it never runs stay off (see
    /// deriveLowLatencySwitches).
    bool lowLatency = false;
    /// The forms of the chain's multiband AGC block: its balance lanes decide
    /// whether the first pass runs.
    AgcMultiband::Forms agcForms;
};

/// Whether a frame of 2^`fftOrder` samples at `rate` resolves a high-pass
/// corner at `cornerHz` for the phase-linear taper (the automatic choice).
bool frameResolvesHighpass(int fftOrder, float rate, float cornerHz);

/// The switches of `previous` with every derived field set from `s` and `in`
/// (fields this derivation does not own keep their value). With
/// `in.lowLatency` the stages the low-latency chain never runs are off.
chain::ChainSwitches deriveChainSwitches(const chain::ChainSwitches& previous,
                                         const chain::ChainSettings& s,
                                         const ChainSwitchInputs& in);

/// The low-latency chain's rules over a derived set: the stages it never
/// runs (or never builds) off, its fixed multiband mode, unity pass level
/// and in-place output de-emphasis.
void deriveLowLatencySwitches(chain::ChainSwitches& sw);
