#pragma once
// The meters of processing blocks as the definition rows name them: a block,
// a meter of that block and an index (band or channel), answered with the
// meter history the processing instance keeps for it.

#include <cstdint>

struct MeterHistory;

/// The processing blocks whose meters the display histories keep.
enum class MeterBlock : std::uint8_t {
    None,
    Multiband2,
    NoiseGate,
    AgcBars,
    AgcBass,
    AgcCompressor,
    AgcCompressor2,
    ClippingLoudness,
    Multiband3,
    LateMultiband3,
    PeMultiband,
    AgcSectionMultiband,
    NaturalDynamics,
    Agc,
    StereoDelay,
    Bs412,
    MicMultiband,
    VoiceDetection,
    MicrophoneChain, ///< the microphone chain's meters from its noise gate's on
    Declipper,       ///< the declipper's activity, left and right
    Delossifier,     ///< the hole filler's MPEG detection
    Loudness,        ///< the main framework's loudness meter, six readings
    Singleband,            ///< the old wideband compressor's amplification
    SinglebandCompressor,  ///< the wideband compressor's digital type
    SinglebandCompressor2, ///< the wideband compressor's analog type
    /// The main multiband's band compressors' sudden-drop activity, the
    /// nine bands' left channels, then their right ones.
    Multiband3SuddenDrop,
};

/// Answers the meter history of a block meter; null when the instance keeps
/// none (the meter then shows nothing). The processing instance's display
/// sources implement it.
class BlockMeterResolver {
public:
    virtual ~BlockMeterResolver() = default;
    virtual MeterHistory* blockMeter(MeterBlock block, std::int32_t meter, std::int32_t index) = 0;
};

