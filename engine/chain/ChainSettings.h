#pragma once
// The settings records that the processing chain itself reads.
//
// Every block keeps a pointer to its own record inside the processing
// instance's live settings and reads the rest of its settings there; the
// records below carry the fields the chain's stage code reads or copies
// between blocks (switches, difference-listening flags, placements, the gain
// values of the side-signal gain model). The instance's processing settings
// block (ProcessingSettings) is a ChainSettings with the records only other
// blocks read; both chains read the one block, which the synchronisation
// passes update in place.

#include "dsp/AgcBass.h"
#include "dsp/AgcDeesser.h"
#include "dsp/AgcMultiband.h"
#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
#include "dsp/BS412Limiter.h"
#include "dsp/ChannelDelay.h"
#include "dsp/Clip2Ch.h"
#include "dsp/ClipSettings.h"
#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/Declip.h"
#include "dsp/Dequantizer.h"
#include "dsp/Emphasis.h"
#include "dsp/Equalizer.h"
#include "dsp/FinalClipper.h"
#include "dsp/FmHiss.h"
#include "dsp/HardLimit.h"
#include "dsp/HighInYourFace.h"
#include "dsp/HighsExciter.h"
#include "dsp/ImprovedLoudnessDistortionProtection.h"
#include "dsp/PhaseEqualizer.h"
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "dsp/Reverb.h"
#include "dsp/Stereo.h"
#include "dsp/Virezizudedu.h"
#include "dsp/ZiduVoVizaVeru.h"
#include "dsp/StereoBoostWrapper.h"
#include "dsp/StereoDelay.h"
#include "dsp/Pnr.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "dsp/VoiceDetection.h"
#include "dsp/SinglebandFinalAgc.h"
#include "dsp/Compressor2Settings.h"
#include "dsp/CompressorCommonSettings.h"
#include "dsp/CompressorSettings.h"
#include "engine/settings/EightBandMultiband2Settings.h"
#include "engine/settings/Multiband3Settings.h"

#include <cstdint>

namespace chain {

inline constexpr int kMaxMultibandBands = 9; ///< bands of a Multiband3 (the extra band included)

// The chain's fixed forms around the low multiband's wideband compressor,
// which no setting changes.
/// The gain the mirror compressor takes as its gain field.
inline constexpr float kMirrorGain = 1.0f;
/// The wideband compressor hands the AGC no side chain.
inline constexpr bool kWidebandSideChain = false;
/// The two gain settings of the AGC section's gain model.
inline constexpr float kGainSettings[2] = {1.0f, 1.0f};
/// The AGC-section multiband's per-band make-up (dB).
inline constexpr float kBandGainDb = 0.0f;
// Around the BS.412 limiter: the gain the side-gain model counts for the
// stage, the emphasis its end-stage compensation assumes (75 us, where the
// compensation is unity) and the value the chain hands stage 412-2.
inline constexpr float kBs412Gain = 1.0f;
inline constexpr float kBs412EmphasisTimeConstant = 75.0f;
inline constexpr std::int32_t kBs412WindowValue = 0;

// The compressor and multiband records are the processing settings' own
// (one definition each, in engine/settings/); the chain reads them here.
using ::CompressorCommonSettings;
using ::CompressorSettings;
using ::Compressor2Settings;
using ::EightBandMultiband2Settings;
using ::Multiband3Settings;
using ::kCompressorCurvePoints;
using ::SinglebandFinalAgcSettings;
using ::AgcBassSettings;
using ::AgcDeesserSettings;
using ::AgcLevelSettings;
using ::AgcMultibandSettings;

/// The output band-limit record ("low-pass settings"), fields in record order.
/// The main cut-off and the IIR corner are the bandpass page's low-pass and
/// high-pass frequencies (their factory values here); the main cut-off acts
/// only while the chain's main band limit is on. Cut-off A is the FM
/// transmitter's low-pass, B the AM transmitter's (the settings pass copies
/// both from the transmitters' pages, whose factory values they start at);
/// each acts while its transmitter's output does.
struct LowpassSettings {
    bool difference = false; ///< hear what the high-pass takes away
    bool flagB = false;      ///< hear what the low-pass takes away
    float mainCutoff = 20000.0f;
    float cutoffA = 15500.0f;
    bool useA = true;
    float cutoffB = 4500.0f;
    bool useB = true;
    float iirFrequency = 30.0f;
};

/// The highs generator's, the hole filler's and the Bass Exciter's record
/// lives with the block (dsp/HighInYourFace.h).
using HighInYourFaceSettings = ::HighsSettings;

using ::StereoSettings; // the Stereo block's record (dsp/Stereo.h)

/// The eleven-band multiband (`Multiband2<11,...>`, stage "MB2"): the block's
/// fields (dsp/Multiband2Settings.h) and what only the chain reads.
struct Multiband2Settings : ::Multiband2Record<11> {
    /// The stereo enhancer's values start at their parameters' defaults; the
    /// ten bands start as a working layout (the old multiband compressor's
    /// factory settings): octave-spaced band frequencies, each band limited
    /// near a sixth of full scale with a quick attack and a slow release,
    /// no clipping, no total cap, no notch lifting.
    Multiband2Settings() {
        levelReference = 1.0f;
        maxRatio = 3.0f;
        widthFactor = 1.0f;
        widenOnly = true;
        constexpr float kBandFrequencies[10] = {40.0f,   80.0f,   160.0f,  315.0f,  630.0f,
                                                1250.0f, 2500.0f, 5000.0f, 10000.0f, 16000.0f};
        for (int k = 0; k < 10; ++k) {
            bandFrequency[k] = kBandFrequencies[k];
            bandGain[k] = 1.0f;
            threshold[k] = 5000.0f;
            attack[k] = 0.002f;     // a gain fall of about 0.2 % per sample above the threshold
            release[k] = 0.00002f;  // recovers in about a second at 48 kHz
            clipLevel[k] = 20.0f;   // 20 or more: no band clipping
        }
        totalLevel = 1.0f;      // 0.991 or more: no cap of the band sum
        spreadLimit = 1.0f;     // 1.05 or less: no notch lifting
        spreadFirstBand = 2;
        spreadLastBand = 8;
    }
    /// The bass peak level the split lets through: the limits of its two
    /// lowest bands and half that of the third, the band the bass boost's
    /// range reaches into. The bass boost's relative clip level follows it.
    float bassPeakLevel() const { return threshold[0] + threshold[1] + 0.5f * threshold[2]; }
};

/// The multiband stereo enhancer's values live with the block
/// (dsp/StereoBoostWrapper.h); the chain derives them for each block.
using ::StereoBoostSettings;

/// The bass boost's record lives with the block (dsp/BassBoost.h).
using ::BassBoostSettings;

/// The bass enhancer's records live with the block (dsp/ZiduVoVizaVeru.h).
using ::TrueBassBandSettings;
using ::ZiduVoVizaVeruSettings;

struct BassEqualizerSettings {
    bool enabled = false;
    float dynamicShare = 0.0f;
    float dynamicRatio = 1.0f;
    float dynamicAmount = 0.0f;
};

/// Where the main equaliser runs (its block settings are ::EqualizerSettings).
struct EqualizerPlacement {
    bool enabled = false;
    std::int32_t location = 0; ///< second 32-bit field: 0 and 1 the first place, 2, 3, 4
};

/// The AGC page's choice: its switch, the generation it runs (1 the multiband
/// AGC with its bass AGC, 2 the AGC2 multiband, `lowMultiband`, which follows
/// its own record's switch) and the bass AGC's own switch, which counts only
/// beside the multiband AGC.
struct AgcSelectionSettings {
    bool enabled = false;
    std::int32_t type = 2;
    std::uint8_t bassEnabled = 0;
};

/// The bass harmonics record lives with the block (dsp/Virezizudedu.h).
using ::VirezizudeduSettings;

/// The bass clipper's record lives with the block (dsp/BassClipper.h).
using ::BassClipperSettings;

/// The single-band compressor's record lives with the block (dsp/Singleband.h).
using ::SinglebandSettings;

using ::Bs412Settings;

/// The final clipper's and the hard limiter's records live with the blocks
/// (dsp/FinalClipper.h, dsp/HardLimit.h).
using ::FinalClipperSettings;
using ::HardLimitSettings;

using ::FmHissSettings; ///< the FM hiss remover's record (dsp/FmHiss.h)
using ::Clip2ChSettings; ///< the composite engines' FM record (dsp/Clip2Ch.h)

/// The AM transmitter output's settings.
struct AmTransmitterSettings {
    bool enabled = false;
    bool lowpassOn = true;
    float lowpassFrequency = 4500.0f;
    bool preemphasis = false;         ///< NRSC modified 75 us pre-emphasis
    bool preemphasizeOutput = true;
    bool downmix = true;
    bool stereo = true;               ///< C-QUAM compliant clipping and limiting
    bool asymmetryOn = false;
    std::int32_t asymmetryDirection = 0; ///< 0 top, 1 bottom
    float asymmetryStrength = 1.25f;
    float asymmetryHeadroom = 0.5f;
};

/// The microphone mix record. Its peak meters live in the chain
/// (ProcessingChain::micMeters), where the display reads them.
/// The microphone noise gate's level controls: the total level and the
/// relative level of each of its seven bands, from which the settings pass
/// derives the gate's band thresholds.
struct MicNoiseGateLevels {
    float total = 1.0f;
    float band[7] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

struct MicMixSettings {
    float masterGain = 1.0f;
    std::int32_t mixMode = 0;
    float channelGain[2] = {1.0f, 1.0f};
    float pan[2] = {0.0f, 0.0f};
    bool channelEnable[2] = {false, false};
};

/// Every record the chain reads. It owns the band records of its multiband
/// records and the common records of its stand-alone compressors, so it is
/// not copy-constructed. Built complete: the compressors point to their
/// common records and every multiband record has its band records
/// (Multiband3Settings::init with its construction values).
struct ChainSettings {
    ChainSettings();
    ~ChainSettings();
    ChainSettings(const ChainSettings&) = delete;

    /// Copies every value of `from` into this set's own storage: band
    /// records into its band records, and every record pointer keeps
    /// pointing into this set. Allocates and locks nothing (audio threads
    /// may call it on a set no other thread reads meanwhile).
    void copyValues(const ChainSettings& from);

    /// Writes what the low multiband section's records take over from its
    /// wideband compressor (band 1 of `lowMultiband`): with one band, the
    /// wideband compressor takes the multiband record's single-band flag;
    /// with more, the multiband record takes the wideband's link flag and
    /// three of its values, and every other band compressor in use (the
    /// extra band included) its shape, its nine common values and, when its
    /// version differs, its curve; the mirror compressor, while it follows,
    /// takes the wideband's detector, switches and timing. The settings side
    /// runs it on the set it publishes, so the chain only reads the results.
    /// Allocates and locks nothing.
    void takeOverWideband();

protected:
    /// Member-wise (band records by value); the record pointers then still
    /// point into `from` until pointRecords() runs.
    ChainSettings& operator=(const ChainSettings&) = default;
    /// Points every compressor at its common record and the AGC at its
    /// level and emphasis records, all members of this set.
    void pointRecords();

public:

    LowpassSettings lowpass;
    /// The record every clipper of the chain is built with.
    ::ClipSettings inputClipSettings;
    // input stage
    ::VoiceDetectionSettings voiceDetection;
    ::PnrSharedState pnr; ///< the main input's dehummer (both chains)
    ::DeclipSettings declipper;
    ::DequantizerSettings dequantizer;
    ::DeLossifierSettings deLossifier;
    HighInYourFaceSettings inputHighs = HighInYourFaceSettings::holeFiller();
    ::DeReverbSettings deReverb;
    FmHissSettings fmHiss;
    EightBandMultiband2Settings noiseGate;
    // front stages
    ::PhaseRotationSettings phaseRotation;
    ::PhaseRotationIirSettings phaseRotationIir;
    ::PhaseEqualizerSettings phaseEqualizer;
    StereoSettings stereo;
    StereoSettings stereo2;
    StereoSettings endStereo;
    StereoSettings threadStereoA;
    StereoSettings threadStereoB;
    std::uint8_t stereoBoostReverbProtection = 0; ///< hold the enhancer to the input's envelope
    ::StereoDelaySettings stereoDelay;
    ::StereoReverbSettings reverb;
    ::ReverbEqualizerSettings reverbEqualizer;
    ::ChannelDelaySettings channelDelay;
    std::int32_t inputIirOrder = 6; ///< poles of the four IIR high-passes (2, 4, 6 or 8)
    Multiband3Settings ndMultiband;
    Multiband3Settings peMultiband;
    // microphone chain
    ::PnrSharedState micPnr; ///< the microphone chain's dehummer (both chains)
    ::DeReverbSettings micDeReverb;
    EightBandMultiband2Settings micNoiseGate;
    MicNoiseGateLevels micNoiseGateLevels;
    Compressor2Settings micAgc;
    Multiband3Settings micMultiband;
    Compressor2Settings micSingleband;
    MicMixSettings micMix;
    // steps before the AGC
    Compressor2Settings stereoCompressor; ///< shared by the pair
    Multiband3Settings lowMultiband;
    Compressor2Settings lowCompressor;
    // AGC section
    AgcSelectionSettings agcSelection;
    AgcMultibandSettings agc;      ///< its level and emphasis records are the two below
    AgcLevelSettings agcLevels;
    ::EmphasisSettings agcEmphasis;
    AgcBassSettings agcBass;
    CompressorSettings agcCompressor;
    Compressor2Settings agcCompressor2;
    EqualizerPlacement equalizer;
    ::EqualizerSettings equalizerCurve; ///< shared by the four main equalisers
    Multiband3Settings agcSectionMultiband;
    // bass and highs
    ZiduVoVizaVeruSettings bassEnhancer;
    BassEqualizerSettings bassEqualizer;
    ::EqualizerSettings bassEqualizerCurve; ///< shared by the three bass equalisers
    Compressor2Settings bassCompressor;
    HighInYourFaceSettings highs = HighInYourFaceSettings::highs();
    HighInYourFaceSettings endHighs = HighInYourFaceSettings::bassExciter();
    EightBandMultiband2Settings highsMultiband; ///< the highs' eight-band split
    ::HighsExciterSettings highsExciter;
    VirezizudeduSettings bassHarmonics;
    VirezizudeduSettings bassBoostHarmonics;
    BassBoostSettings bassBoost;
    BassClipperSettings bassClipper;
    // multiband and equaliser stages
    Multiband2Settings multiband2;
    Multiband3Settings multiband3;
    Multiband3Settings lateMultiband3;
    // late stages
    SinglebandFinalAgcSettings singlebandAgc;
    SinglebandSettings singleband;
    CompressorSettings singlebandCompressor;
    Compressor2Settings singlebandCompressor2;
    Bs412Settings bs412;
    Compressor2Settings bs412Compressor2Settings; ///< the BS.412 limiter's inner compressor
    ::BassProtectionSettings ildp;
    AgcDeesserSettings agcDeesser;
    ::DeesserSlopeSettings deesserSlope; ///< the smart de-esser's record
    FinalClipperSettings finalClipper;
    HardLimitSettings hardLimit;
    Clip2ChSettings clip2Ch;
    AmTransmitterSettings am;
    // Emphasis records: the analysis de-emphasis, the chain's shared
    // pre-emphasis set, the output emphasis set, the two multiband pairs and
    // the clipping passes' per-thread pair.
    ::EmphasisSettings fmAnalysisEmphasis;
    ::EmphasisSettings emphasis;
    ::EmphasisSettings outputEmphasis;
    ::EmphasisSettings multibandEmphasis;
    ::EmphasisSettings lateEmphasis;
    ::EmphasisSettings threadEmphasis;
    // The common records of the stand-alone compressors.
    CompressorCommonSettings stereoCompressorCommon;
    CompressorCommonSettings lowCompressorCommon;
    CompressorCommonSettings agcCompressorCommon;
    CompressorCommonSettings agcCompressor2Common;
    CompressorCommonSettings bassCompressorCommon;
    CompressorCommonSettings singlebandCompressorCommon;
    CompressorCommonSettings singlebandCompressor2Common;
    CompressorCommonSettings bs412Compressor2Common;
    CompressorCommonSettings micAgcCommon;
    CompressorCommonSettings micSinglebandCommon;
};

} // namespace chain
