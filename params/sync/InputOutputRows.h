#pragma once
// Rows of the input/output group that both synchronisation passes treat the
// same way in opposite directions: the route values the sound-card layer
// takes from the instance's I/O block (levels, block and buffer sizes,
// device channels), and the FM calibration's test selector with its buttons.

#include <cstddef>
#include <cstdint>

class InstanceIo;
struct CodecSettingsRecord;

/// Route codes of the instance's I/O block, as InstanceIo and the sound-card
/// layer number them.
namespace routecode {
inline constexpr int kFmOutput = 0;
inline constexpr int kLowLatencyOutput = 1;
inline constexpr int kInput1 = 2;
inline constexpr int kInput2 = 3;
inline constexpr int kNormalOutput = 4;
} // namespace routecode

/// The route code whose device parameter `id` is (-1: no device parameter).
int deviceRouteCode(int id);
/// The device parameter of route code `code` (-1: none).
int deviceParamOfRoute(int code);

/// A route value of the I/O block fed by one parameter.
struct RouteRow {
    enum Field : std::uint8_t {
        None,
        Level,              ///< routeLevel (linear)
        RightLevel,         ///< routeRightLevel (linear)
        SeparateRightLevel, ///< separateRightLevel (switch)
        BufferMode,         ///< bufferMode (the block-size override choice)
        BufferFrames,       ///< bufferFrames (the block size in frames)
        BufferTime,         ///< bufferTime (seconds: a network input's receive buffering)
        Latency,            ///< routeLatency (seconds: an output's buffering)
        FirstChannel,       ///< channelPairs[code][0]
        SecondChannel,      ///< channelPairs[code][1]
        StreamNumber,       ///< streamNumber (an audio-over-IP stream's last two octets)
        SecondOctet,        ///< secondOctet (of a generic stream's group)
        InterfaceAddress,   ///< interfaceAddress (IPv4, host order; 0 the system's choice)
        // An output's restart by its ring's fill (the fill watch).
        FillMonitor, ///< fillMonitorEnabled (switch)
        MinFill,     ///< minFill (relative to the target fill)
        MaxFill,     ///< maxFill (relative to the target fill)
        // The FM output's two multiplex outputs (code unused: the FM output's).
        DelayEnabled,  ///< delayEnabled (switch)
        DelayChannel,  ///< delayChannel (0 the first output, 1 the second)
        DelayInvert,   ///< delayInvert (switch)
        DelaySamples,  ///< delaySamples
        OutputOffset,  ///< outputOffsetSeconds
        // Input settings of the main input and input 2 (code unused).
        Balance,     ///< inputBalance
        ChannelMode, ///< inputChannelMode
        BackupLevel, ///< backupLevel
        BackupTime,  ///< backupTime
        // Synchronisation to the outputs: fields of follow[code].
        FollowMode,
        FollowSlowGain,       ///< relative adjustment; input 2's is its turbo too
        FollowTaps,           ///< resampling quality
        FollowFastGain,       ///< turbo
        FollowMaxCorrection,  ///< maximum dynamic change
        FollowClockAllowance, ///< maximum constant change
        FollowTargetOffset,   ///< extra delay; the main input's is input 2's too
    };
    Field field = None;
    /// The route code (routecode::), or for the Follow fields the index of
    /// InstanceIo::follow.
    int code = -1;
};

/// The route value parameter `id` feeds (field None: it feeds none).
RouteRow routeRowOf(int id);
/// Writes `value` into the row's field of `io`.
void writeRouteValue(InstanceIo& io, RouteRow row, double value);
/// The row's field of `io` as a parameter value.
double readRouteValue(const InstanceIo& io, RouteRow row);

/// A field of a settings record of plain values and fixed texts (the codec
/// settings, the application settings) fed by one parameter.
struct CodecRow {
    enum Kind : std::uint8_t { None, Flag, Integer, Real, Text };
    Kind kind = None;
    std::uint32_t offset = 0; ///< of the field in its record
    std::uint32_t size = 0;   ///< of a text field, terminator included
    bool interfaceChoice = false; ///< a destination's interface: its key text is kept too
};

/// A number field of `record` (Flag, Integer, Real) as a parameter value and back.
void writeRecordNumber(void* record, CodecRow row, double value);
double readRecordNumber(const void* record, CodecRow row);
/// The text field of a Text row (null for other kinds).
char* recordText(void* record, CodecRow row);

/// The codec setting parameter `id` feeds (kind None: it feeds none).
CodecRow codecRowOf(int id);
void writeCodecNumber(CodecSettingsRecord& record, CodecRow row, double value);
double readCodecNumber(const CodecSettingsRecord& record, CodecRow row);
/// The text field of a Text row.
char* codecText(CodecSettingsRecord& record, CodecRow row);
/// The interface key text of the destination whose interface row this is.
char* codecInterfaceName(CodecSettingsRecord& record, CodecRow row);

/// The codec statistics line for an average bit rate in bits per second:
/// "Waiting for sufficient data" while there is none (negative or not a
/// number), else the rate in whole kbit/s, rounded ("320 kbit/s" for 319,600).
void averageBitrateText(float bitsPerSecond, char* out, std::size_t size);
/// The error-correction line: empty unless the encoder is on and both the
/// redundancy delay and overhead are above 0; then the decoder latency the
/// correction needs.
void redundancyText(bool encoderOn, std::int32_t delay, std::int32_t overhead, char* out,
                    std::size_t size);

/// An element of the FM calibration page that takes part in the test
/// selector: the volume and phase of band k (1..19), their test buttons, and
/// the three stereo tests (k = 0, 1, 2).
struct CalibrationElement {
    enum Kind : std::uint8_t { None, Volume, VolumeTest, Phase, PhaseTest, StereoTest };
    Kind kind = None;
    int k = 0;
};

CalibrationElement calibrationElementOf(int id);
/// Whether the selector (`mode`, `band`) has test button `e` on; at most one
/// button is on for any selector.
bool calibrationTestOn(CalibrationElement e, std::int32_t mode, std::int32_t band);
/// The selector after test button `e` was switched to `on`.
void calibrationTestChanged(CalibrationElement e, bool on, std::int32_t& mode, std::int32_t& band);
