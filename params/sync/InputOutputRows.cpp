/*
 * Turns parameter ids into places where their values live, and moves numbers between the two. For
 * the audio routes and the codec record this takes two steps: a lookup gives a small row (field
 * and index, or kind and byte offset), and a read or write function then follows that row. Since
 * both directions take the same row, a parameter's place is decided once, in the lookup. The
 * calibration part works alike, turning an id into a kind and number and comparing that with the
 * mode and band the caller holds. No mutable state is kept here; values live in the caller's
 * InstanceIo, record or variables.
 */
#include "params/sync/InputOutputRows.h"

#include "audio_io/InstanceIo.h"
#include "engine/settings/CodecSettingsRecord.h"
#include "params/definitions/DefinitionIds.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

using namespace defid;

namespace {

using namespace routecode;

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain
// cast would cut 2.9999 down to 2, so a whole number that arrives slightly low as a double would
// land one too small.
int rounded(double v) { return static_cast<int>(std::lround(v)); }

// Ties a device parameter to its route code. The table below is searched in both directions, so an
// id or a code that appeared twice would be answered by its first row.
struct DeviceRow {
    int id;
    int code;
};
constexpr DeviceRow kDeviceRows[] = {
    {NOSAVEPARAM_INPUT1_Device, kInput1},
    {NOSAVEPARAM_INPUT2_Device, kInput2},
    {NOSAVEPARAM_NORMALOUTPUT_Device, kNormalOutput},
    {NOSAVEPARAM_DSO_Device, kFmOutput},
    {NOSAVEPARAM_LQLLOUTPUT_Device, kLowLatencyOutput},
};

} // namespace

// Searches the table from the top. The -1 for an id that is no device parameter lies outside the
// range writeRouteValue and readRouteValue accept, but it must not be used as an array index
// directly.
int deviceRouteCode(int id) {
    for (const DeviceRow& row : kDeviceRows)
        if (row.id == id)
            return row.code;
    return -1;
}

// The reverse search over the same table, so a device added there is known in both directions. A
// code without a device gives -1 here too.
int deviceParamOfRoute(int code) {
    for (const DeviceRow& row : kDeviceRows)
        if (row.code == code)
            return row.id;
    return -1;
}

namespace {

/// The follow field of `row` (null for other fields or a bad index).
template <typename Follow>
auto followField(Follow& f, RouteRow::Field field) {
    using Float = decltype(&f.slowGain);
    using Int = decltype(&f.mode);
    // At most one of the two pointers is set, and which one tells the caller how to convert the
    // value. Their types are taken from `f` itself, so a const follow block yields pointers to
    // const and the same switch serves reading and writing. This needs every real field to share
    // the type of slowGain, and taps that of mode.
    struct Ref {
        Float real = nullptr;
        Int integer = nullptr;
    } ref;
    switch (field) {
    case RouteRow::FollowMode:
        ref.integer = &f.mode;
        break;
    case RouteRow::FollowTaps:
        ref.integer = &f.taps;
        break;
    case RouteRow::FollowSlowGain:
        ref.real = &f.slowGain;
        break;
    case RouteRow::FollowFastGain:
        ref.real = &f.fastGain;
        break;
    case RouteRow::FollowMaxCorrection:
        ref.real = &f.maxCorrection;
        break;
    case RouteRow::FollowClockAllowance:
        ref.real = &f.clockAllowance;
        break;
    case RouteRow::FollowTargetOffset:
        ref.real = &f.targetOffset;
        break;
    // Both pointers stay null here, which the writer treats as nothing to store and the reader as
    // 0.0.
    default:
        break;
    }
    return ref;
}

// Stores one follow setting. Here row.code is an index into io.follow, not a route code, so it has
// its own, narrower range: codes outside 0 to 2 are dropped before the array is touched.
void writeFollowValue(InstanceIo& io, RouteRow row, double value) {
    if (row.code < 0 || row.code >= 3)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto ref = followField(io.follow[row.code], row.field);
    if (ref.integer != nullptr)
        ref.integer->store(rounded(value), relaxed);
    // Integer fields are finished at this point. The two copies to input 2 below concern real
    // fields, so they come after this return.
    if (ref.real == nullptr)
        return;
    const float v = static_cast<float>(value);
    // The addressed field is stored first, then its copy if it has one. With relaxed order another
    // thread may see one of the two stores before the other, so a reader can't count on the pair
    // changing together.
    ref.real->store(v, relaxed);
    // Input 2 has no turbo of its own: it recovers at its relative
    // adjustment. It takes the main input's extra delay.
    if (row.field == RouteRow::FollowSlowGain && row.code == InstanceIo::kFollowInput2)
        io.follow[InstanceIo::kFollowInput2].fastGain.store(v, relaxed);
    // No row of routeRowOf leads to input 2's fast gain or target offset, so these copies are not
    // overwritten through a parameter of input 2's own. A new row for either field would compete
    // with them, and the last write would win.
    if (row.field == RouteRow::FollowTargetOffset && row.code == InstanceIo::kFollowMainInput)
        io.follow[InstanceIo::kFollowInput2].targetOffset.store(v, relaxed);
}

// Reads the addressed field alone; the values copied to input 2 play no part. A bad index or a
// field that is no follow setting gives 0.0, which can't be told from a stored zero.
double readFollowValue(const InstanceIo& io, RouteRow row) {
    if (row.code < 0 || row.code >= 3)
        return 0.0;
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto ref = followField(io.follow[row.code], row.field);
    if (ref.integer != nullptr)
        return ref.integer->load(relaxed);
    return ref.real != nullptr ? ref.real->load(relaxed) : 0.0;
}

} // namespace

// Names the field and the index for a parameter. What the index counts depends on the field: rows
// with a Follow field carry an InstanceIo::kFollow index, the others a route code, so a code means
// nothing without its field. For example, PARAM_sample_rate_follow_speed_NORMAL gives
// FollowSlowGain with kFollowNormalOutput, and a write through that row ends in
// io.follow[kFollowNormalOutput].slowGain.
RouteRow routeRowOf(int id) {
    switch (id) {
    case PARAM_INPUT1_Overrule_default_blocksize:
        return {RouteRow::BufferMode, kInput1};
    case PARAM_INPUT1_Blocksize_samples:
        return {RouteRow::BufferFrames, kInput1};
    case PARAM_AsioInput1_1:
        return {RouteRow::FirstChannel, kInput1};
    case PARAM_AsioInput1_2:
        return {RouteRow::SecondChannel, kInput1};
    case PARAM_INPUT1_Gain:
        return {RouteRow::Level, kInput1};
    case PARAM_Input1_LiveWire_Port:
        return {RouteRow::StreamNumber, kInput1};
    case PARAM_Input1_LiveWire_SubIP:
        return {RouteRow::SecondOctet, kInput1};
    case PARAM_Input1_LiveWIre_NIC:
        return {RouteRow::InterfaceAddress, kInput1};
    case PARAM_Input1_LiveWire_MaxDelay:
        return {RouteRow::BufferTime, kInput1};
    case PARAM_INPUT1_Gain_Balance:
        return {RouteRow::Balance, kInput1};
    // The channel mode, like the balance above, is a single value of the instance and not one per
    // route. The code still matters, because the range check in writeRouteValue and readRouteValue
    // comes before the field is looked at.
    case PARAM_TRIPLEAUDIO_select_different_channels:
        return {RouteRow::ChannelMode, kInput1};
    case PARAM_INPUT2_Gain:
        return {RouteRow::Level, kInput2};
    case PARAM_AsioInput2_1:
        return {RouteRow::FirstChannel, kInput2};
    case PARAM_AsioInput2_2:
        return {RouteRow::SecondChannel, kInput2};
    case PARAM_INPUT2_AddToInput1_AsBackup_Level:
        return {RouteRow::BackupLevel, kInput2};
    case PARAM_INPUT2_AddToInput1_AsBackup_Time:
        return {RouteRow::BackupTime, kInput2};
    // The main input's follow settings are shared by its own page (mode,
    // relative adjustment, quality) and the FM output's synchronisation of
    // the transmitters (the rest); input 2 has mode, adjustment and quality.
    case PARAM_sample_rate_follow_enabled:
        return {RouteRow::FollowMode, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_speed:
        return {RouteRow::FollowSlowGain, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_resample_quality:
        return {RouteRow::FollowTaps, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_turbo:
        return {RouteRow::FollowFastGain, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_maxchange:
        return {RouteRow::FollowMaxCorrection, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_maxchange_CONST:
        return {RouteRow::FollowClockAllowance, InstanceIo::kFollowMainInput};
    case PARAM_sample_rate_follow_extraoffset:
        return {RouteRow::FollowTargetOffset, InstanceIo::kFollowMainInput};
    case PARAM_input2_sample_rate_follow_enabled:
        return {RouteRow::FollowMode, InstanceIo::kFollowInput2};
    case PARAM_input2_sample_rate_follow_speed:
        return {RouteRow::FollowSlowGain, InstanceIo::kFollowInput2};
    case PARAM_input2_sample_rate_follow_resample_quality:
        return {RouteRow::FollowTaps, InstanceIo::kFollowInput2};
    case PARAM_sample_rate_follow_enabled2_NORMAL:
        return {RouteRow::FollowMode, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_speed_NORMAL:
        return {RouteRow::FollowSlowGain, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_resample_quality_NORMAL:
        return {RouteRow::FollowTaps, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_turbo_NORMAL:
        return {RouteRow::FollowFastGain, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_maxchange_NORMAL:
        return {RouteRow::FollowMaxCorrection, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_maxchange_NORMAL_CONST:
        return {RouteRow::FollowClockAllowance, InstanceIo::kFollowNormalOutput};
    case PARAM_sample_rate_follow_extraoffset_NORMAL:
        return {RouteRow::FollowTargetOffset, InstanceIo::kFollowNormalOutput};
    case PARAM_NORMALOUTPUT_Overrule_default_blocksize:
        return {RouteRow::BufferMode, kNormalOutput};
    case PARAM_NORMALOUTPUT_Blocksize_samples:
        return {RouteRow::BufferFrames, kNormalOutput};
    case PARAM_NORMALOUTPUT_Volume:
        return {RouteRow::Level, kNormalOutput};
    case PARAM_NORMALOUTPUT_BufferSize:
        return {RouteRow::Latency, kNormalOutput};
    case PARAM_AsioNormOut1:
        return {RouteRow::FirstChannel, kNormalOutput};
    case PARAM_AsioNormOut2:
        return {RouteRow::SecondChannel, kNormalOutput};
    case PARAM_DSO_Overrule_default_blocksize:
        return {RouteRow::BufferMode, kFmOutput};
    case PARAM_DSO_Blocksize_samples:
        return {RouteRow::BufferFrames, kFmOutput};
    case PARAM_DSO_Volume:
        return {RouteRow::Level, kFmOutput};
    case PARAM_DSO_Volume2_Separate:
        return {RouteRow::SeparateRightLevel, kFmOutput};
    case PARAM_DSO_Volume2:
        return {RouteRow::RightLevel, kFmOutput};
    case PARAM_DSO_BufferSize:
        return {RouteRow::Latency, kFmOutput};
    case PARAM_NORMALOUTPUT_AutoRestart:
        return {RouteRow::FillMonitor, kNormalOutput};
    case PARAM_NORMALOUTPUT_AutoRestart_Below:
        return {RouteRow::MinFill, kNormalOutput};
    case PARAM_NORMALOUTPUT_AutoRestart_Above:
        return {RouteRow::MaxFill, kNormalOutput};
    case PARAM_FMOUTPUT_AutoRestart:
        return {RouteRow::FillMonitor, kFmOutput};
    case PARAM_FMOUTPUT_AutoRestart_Below:
        return {RouteRow::MinFill, kFmOutput};
    case PARAM_FMOUTPUT_AutoRestart_Above:
        return {RouteRow::MaxFill, kFmOutput};
    case PARAM_fm_mpx12_sync_on:
        return {RouteRow::DelayEnabled, kFmOutput};
    case PARAM_fm_mpx12_sync_channel:
        return {RouteRow::DelayChannel, kFmOutput};
    case PARAM_fm_mpx12_invert:
        return {RouteRow::DelayInvert, kFmOutput};
    case PARAM_fm_mpx12_sync_delay:
        return {RouteRow::DelaySamples, kFmOutput};
    case PARAM_fm_sampleReadPosOffset:
        return {RouteRow::OutputOffset, kFmOutput};
    case PARAM_LQLL_Volume:
        return {RouteRow::Level, kLowLatencyOutput};
    case PARAM_LQLL_BufferSize:
        return {RouteRow::Latency, kLowLatencyOutput};
    default:
        return {};
    }
}

// Stores a parameter's number in the atomic its row names, converted to that field's type. The
// range check guards the per-route arrays and applies to follow rows as well, which must pass it
// before writeFollowValue makes its own. Each store is relaxed, so it is atomic by itself but sets
// no order between fields: a thread reading two of them may find one new and the other old.
void writeRouteValue(InstanceIo& io, RouteRow row, double value) {
    const int c = row.code;
    if (c < 0 || c >= InstanceIo::kCodes)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (row.field) {
    case RouteRow::Level:
        io.routeLevel[c].store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::RightLevel:
        io.routeRightLevel[c].store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::SeparateRightLevel:
        // Switches compare with zero instead of rounding, so 0.3 counts as on, whereas rounded()
        // would make it 0.
        io.separateRightLevel[c].store(value != 0.0, relaxed);
        break;
    case RouteRow::BufferMode:
        io.bufferMode[c].store(rounded(value), relaxed);
        break;
    case RouteRow::BufferFrames:
        io.bufferFrames[c].store(rounded(value), relaxed);
        break;
    case RouteRow::BufferTime:
        io.bufferTime[c].store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::Latency:
        io.routeLatency[c].store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::FirstChannel:
        io.channelPairs[c][0].store(rounded(value), relaxed);
        break;
    case RouteRow::SecondChannel:
        io.channelPairs[c][1].store(rounded(value), relaxed);
        break;
    case RouteRow::StreamNumber:
        io.streamNumber[c].store(rounded(value), relaxed);
        break;
    case RouteRow::SecondOctet:
        io.secondOctet[c].store(rounded(value), relaxed);
        break;
    case RouteRow::InterfaceAddress:
        // An address may use all 32 bits, more than an int holds, so rounded() won't do. Going
        // through a signed 64-bit number makes negative values wrap in a defined way, where
        // casting a negative double straight to unsigned is undefined. So -2 is stored as
        // 4294967294, and 3000000000 is stored unchanged.
        io.interfaceAddress[c].store(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::llround(value))),
                                     relaxed);
        break;
    case RouteRow::FillMonitor:
        io.fillMonitorEnabled[c].store(value != 0.0, relaxed);
        break;
    case RouteRow::MinFill:
        io.minFill[c].store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::MaxFill:
        io.maxFill[c].store(static_cast<float>(value), relaxed);
        break;
    // From here on some fields exist once per instance and ignore `c`. Their rows still need a
    // valid code to get past the check at the top.
    case RouteRow::DelayEnabled:
        io.delayEnabled.store(value != 0.0, relaxed);
        break;
    case RouteRow::DelayChannel:
        io.delayChannel.store(rounded(value), relaxed);
        break;
    case RouteRow::DelayInvert:
        io.delayInvert.store(value != 0.0, relaxed);
        break;
    case RouteRow::DelaySamples:
        io.delaySamples.store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::OutputOffset:
        io.outputOffsetSeconds.store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::Balance:
        io.inputBalance.store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::ChannelMode:
        io.inputChannelMode.store(rounded(value), relaxed);
        break;
    case RouteRow::BackupLevel:
        io.backupLevel.store(static_cast<float>(value), relaxed);
        break;
    case RouteRow::BackupTime:
        io.backupTime.store(static_cast<float>(value), relaxed);
        break;
    default:
        // Everything not named above goes to the follow settings, which ignore a field they don't
        // know. A new route field without a case here would therefore be dropped silently.
        writeFollowValue(io, row, value);
        break;
    }
}

// The counterpart of writeRouteValue and must keep the same cases, or a value would be written to
// one place and read from another. Real fields were narrowed to float, so 0.1 comes back as about
// 0.1000000015; compare with some tolerance. An invalid code reads as 0.0.
double readRouteValue(const InstanceIo& io, RouteRow row) {
    const int c = row.code;
    if (c < 0 || c >= InstanceIo::kCodes)
        return 0.0;
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (row.field) {
    case RouteRow::Level:
        return io.routeLevel[c].load(relaxed);
    case RouteRow::RightLevel:
        return io.routeRightLevel[c].load(relaxed);
    case RouteRow::SeparateRightLevel:
        return io.separateRightLevel[c].load(relaxed) ? 1.0 : 0.0;
    case RouteRow::BufferMode:
        return io.bufferMode[c].load(relaxed);
    case RouteRow::BufferFrames:
        return io.bufferFrames[c].load(relaxed);
    case RouteRow::BufferTime:
        return io.bufferTime[c].load(relaxed);
    case RouteRow::Latency:
        return io.routeLatency[c].load(relaxed);
    case RouteRow::FirstChannel:
        return io.channelPairs[c][0].load(relaxed);
    case RouteRow::SecondChannel:
        return io.channelPairs[c][1].load(relaxed);
    case RouteRow::StreamNumber:
        return io.streamNumber[c].load(relaxed);
    case RouteRow::SecondOctet:
        return io.secondOctet[c].load(relaxed);
    case RouteRow::InterfaceAddress:
        // The option values are the addresses as signed 32-bit numbers.
        return static_cast<std::int32_t>(io.interfaceAddress[c].load(relaxed));
    case RouteRow::FillMonitor:
        return io.fillMonitorEnabled[c].load(relaxed) ? 1.0 : 0.0;
    case RouteRow::MinFill:
        return io.minFill[c].load(relaxed);
    case RouteRow::MaxFill:
        return io.maxFill[c].load(relaxed);
    case RouteRow::DelayEnabled:
        return io.delayEnabled.load(relaxed) ? 1.0 : 0.0;
    case RouteRow::DelayChannel:
        return io.delayChannel.load(relaxed);
    case RouteRow::DelayInvert:
        return io.delayInvert.load(relaxed) ? 1.0 : 0.0;
    case RouteRow::DelaySamples:
        return io.delaySamples.load(relaxed);
    case RouteRow::OutputOffset:
        return io.outputOffsetSeconds.load(relaxed);
    case RouteRow::Balance:
        return io.inputBalance.load(relaxed);
    case RouteRow::ChannelMode:
        return io.inputChannelMode.load(relaxed);
    case RouteRow::BackupLevel:
        return io.backupLevel.load(relaxed);
    case RouteRow::BackupTime:
        return io.backupTime.load(relaxed);
    default:
        return readFollowValue(io, row);
    }
}

// ---- Codec settings ---------------------------------------------------------------

namespace {

// Builds a row for a plain member of the record, taking the width from the member's type. The
// offset arrives as an argument because offsetof needs the member's name, which a template can't
// be given; the macro below supplies both from one name, so they can't come to describe different
// members.
template <typename Field>
CodecRow field(CodecRow::Kind kind, std::size_t offset) {
    return {kind, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(sizeof(Field)), false};
}

#define LUMIVOX_CODEC_FIELD(kind, member)                                                      \
    field<decltype(CodecSettingsRecord::member)>(CodecRow::kind, offsetof(CodecSettingsRecord, member))

// Folds the slot into the offset: start of the array, plus `slot` whole entries, plus the member's
// place within one entry. The row that results is flat, so reading and writing need not know that
// a value belongs to a destination. `slot` isn't checked here; codecRowOf passes it from 0 up to
// slots - 1.
CodecRow destinationField(int slot, CodecRow::Kind kind, std::size_t offset, std::size_t size) {
    const std::size_t base = offsetof(CodecSettingsRecord, destinations) +
                             static_cast<std::size_t>(slot) * sizeof(CodecDestinationSettings);
    return {kind, static_cast<std::uint32_t>(base + offset), static_cast<std::uint32_t>(size), false};
}

} // namespace

// Handles the parameters repeated per destination by range first, then the single ones by name.
// The ranges need each family's ids to be consecutive and at least `slots` long, because the
// distance from the first id is taken as the slot: PARAM_QDRL_Port_0 + 2 addresses the port of
// slot 2.
CodecRow codecRowOf(int id) {
    using D = CodecDestinationSettings;
    const int slots = CodecSettingsRecord::kDestinations;
    if (id >= PARAM_QDRL_Enabled_0 && id < PARAM_QDRL_Enabled_0 + slots)
        return destinationField(id - PARAM_QDRL_Enabled_0, CodecRow::Flag, offsetof(D, enabled), 1);
    if (id >= PARAM_QDRL_IP_0 && id < PARAM_QDRL_IP_0 + slots)
        return destinationField(id - PARAM_QDRL_IP_0, CodecRow::Text, offsetof(D, address), sizeof(D::address));
    if (id >= PARAM_QDRL_Port_0 && id < PARAM_QDRL_Port_0 + slots)
        return destinationField(id - PARAM_QDRL_Port_0, CodecRow::Integer, offsetof(D, port), 4);
    if (id >= PARAM_QDRL_Interface_0 && id < PARAM_QDRL_Interface_0 + slots) {
        CodecRow row = destinationField(id - PARAM_QDRL_Interface_0, CodecRow::Integer,
                                        offsetof(D, interfaceChoice), 4);
        // Marks the one kind of row that has an interface name beside its number.
        // codecInterfaceName relies on this mark to know that the offset lies inside the
        // destinations.
        row.interfaceChoice = true;
        return row;
    }
    if (id >= PARAM_QDRL_NAME_0 && id < PARAM_QDRL_NAME_0 + slots)
        return destinationField(id - PARAM_QDRL_NAME_0, CodecRow::Text, offsetof(D, name), sizeof(D::name));
    switch (id) {
    case PARAM_QDRL_Encoder_Enabled:
        return LUMIVOX_CODEC_FIELD(Flag, encoderEnabled);
    case PARAM_QDRL_PasswordProtectStream:
        return LUMIVOX_CODEC_FIELD(Flag, protectStream);
    case PARAM_QDRL_gps_stamping_enabled:
        return LUMIVOX_CODEC_FIELD(Flag, gpsStamping);
    case PARAM_QDRL_Version:
        return LUMIVOX_CODEC_FIELD(Integer, version);
    case PARAM_QDRL_Bitrate_V0:
        return LUMIVOX_CODEC_FIELD(Integer, bitrateV0);
    case PARAM_QDRL_Bitrate_V1:
        return LUMIVOX_CODEC_FIELD(Integer, bitrateV1);
    case PARAM_QDRL_RedundancyPacketDelay:
        return LUMIVOX_CODEC_FIELD(Integer, redundancyPacketDelay);
    case PARAM_QDRL_RedundancyPacketOverhead:
        return LUMIVOX_CODEC_FIELD(Integer, redundancyPacketOverhead);
    case PARAM_QDRL_TRPMaxBytesPerSecond:
        return LUMIVOX_CODEC_FIELD(Integer, maxTransportBytesPerSecond);
    case PARAM_QDRL_GpsNmeaDeviceSelection:
        return LUMIVOX_CODEC_FIELD(Integer, gpsDeviceSelection);
    case PARAM_QDRL_GpsNmeaDeviceBaudrate:
        return LUMIVOX_CODEC_FIELD(Integer, gpsBaudrate);
    case PARAM_QDRL_ResetInterval:
        return LUMIVOX_CODEC_FIELD(Real, resetInterval);
    case PARAM_QDRL_GpsSystemClockOffset:
        return LUMIVOX_CODEC_FIELD(Real, gpsSystemClockOffset);
    case PARAM_QDRL_GpsStampingDelay:
        return LUMIVOX_CODEC_FIELD(Real, gpsStampingDelay);
    case PARAM_QDRL_Key:
        return LUMIVOX_CODEC_FIELD(Text, key);
    case NOSAVEPARAM_QDRL_Password:
        return LUMIVOX_CODEC_FIELD(Text, password);
    case NOSAVEPARAM_QDRL_Hash:
        return LUMIVOX_CODEC_FIELD(Text, hash);
    case PARAM_QDRL_GpsNmeaDeviceName:
        return LUMIVOX_CODEC_FIELD(Text, gpsDeviceName);
    default:
        return {};
    }
}

#undef LUMIVOX_CODEC_FIELD

// Writes a number at the row's offset in the record's bytes. The kind fixes how many bytes are
// copied, 1 for a flag and 4 for the others, so a row's kind must agree with its member's real
// type. memcpy is used since the address comes from byte arithmetic, and it needs neither
// alignment nor a typed pointer. Text rows are left untouched.
void writeRecordNumber(void* record, CodecRow row, double value) {
    auto* at = static_cast<unsigned char*>(record) + row.offset;
    switch (row.kind) {
    case CodecRow::Flag: {
        // Stores exactly 0 or 1, whatever non-zero number came in.
        const std::uint8_t v = value != 0.0 ? 1 : 0;
        std::memcpy(at, &v, 1);
        break;
    }
    case CodecRow::Integer: {
        const std::int32_t v = rounded(value);
        std::memcpy(at, &v, 4);
        break;
    }
    case CodecRow::Real: {
        const float v = static_cast<float>(value);
        std::memcpy(at, &v, 4);
        break;
    }
    default:
        break;
    }
}

// Reads what writeRecordNumber stored, with the same widths. Any non-zero byte counts as a set
// flag. A text row gives 0.0, so ask recordText for those.
double readRecordNumber(const void* record, CodecRow row) {
    const auto* at = static_cast<const unsigned char*>(record) + row.offset;
    switch (row.kind) {
    case CodecRow::Flag:
        return *at != 0 ? 1.0 : 0.0;
    case CodecRow::Integer: {
        std::int32_t v = 0;
        std::memcpy(&v, at, 4);
        return v;
    }
    case CodecRow::Real: {
        float v = 0.0f;
        std::memcpy(&v, at, 4);
        return v;
    }
    default:
        return 0.0;
    }
}

// Points into the record itself, so the pointer lasts no longer than the record, and writing
// through it changes the record. The length isn't returned; a caller that writes must keep to the
// member's size. Rows of other kinds give null.
char* recordText(void* record, CodecRow row) {
    return row.kind == CodecRow::Text ? static_cast<char*>(record) + row.offset : nullptr;
}

void writeCodecNumber(CodecSettingsRecord& record, CodecRow row, double value) {
    writeRecordNumber(&record, row, value);
}

double readCodecNumber(const CodecSettingsRecord& record, CodecRow row) {
    return readRecordNumber(&record, row);
}

char* codecText(CodecSettingsRecord& record, CodecRow row) { return recordText(&record, row); }

// Finds the destination again from the flat offset. The mark must be tested first: for a member
// placed before the destinations, the unsigned subtraction would wrap to a huge slot.
char* codecInterfaceName(CodecSettingsRecord& record, CodecRow row) {
    if (!row.interfaceChoice)
        return nullptr;
    // The division drops the member's place within its entry. If an entry took 200 bytes and the
    // choice sat at byte 140, slot 2 would give (2 * 200 + 140) / 200 = 2.
    const std::size_t slot = (row.offset - offsetof(CodecSettingsRecord, destinations)) /
                             sizeof(CodecDestinationSettings);
    return record.destinations[slot].interfaceName;
}

// ---- Codec texts -----------------------------------------------------------------

void averageBitrateText(float bitsPerSecond, char* out, std::size_t size) {
    // Written as a negated comparison so that NaN, for which every ordering test is false, takes
    // this branch together with negative rates. A plain `< 0` would let NaN through to the integer
    // cast below.
    if (!(bitsPerSecond >= 0.0f)) {
        std::snprintf(out, size, "Waiting for sufficient data");
        return;
    }
    // Adding 0.5 before the cast rounds to the nearest, which works because the value is not
    // negative here: 127600 becomes 128.1 and shows as 128 kbit/s.
    std::snprintf(out, size, "%d kbit/s", static_cast<int>(bitsPerSecond * 0.001f + 0.5f));
}

// Shows the latency when the encoder is on and both redundancy settings are above zero, and
// otherwise an empty text. The overhead decides whether there is a text but doesn't enter the
// figure.
void redundancyText(bool encoderOn, std::int32_t delay, std::int32_t overhead, char* out,
                    std::size_t size) {
    if (!encoderOn || delay <= 0 || overhead <= 0) {
        // With a size of zero there is no room even for the terminator, so nothing may be written.
        if (size > 0)
            out[0] = '\0';
        return;
    }
    // A delay of 100 gives 1.0625 + 0.09 = 1.1525, shown as 1.2 seconds.
    const float seconds = static_cast<float>(delay) * 0.010625074f + 0.09f;
    std::snprintf(out, size, "Minimum required decoder latency for error correction: %.1f seconds",
                  static_cast<double>(seconds));
}

// ---- FM calibration ------------------------------------------------------------
//
// The selector: mode 1 with band k plays band k's volume test, mode 2 with
// band k its phase test; band 11's phase test is mode 3, the phase tests of
// bands 13/14 are mode 4 with band 10/9, of bands 16/17 mode 5 with band
// 9/10; mode -1 with band -1 - t is stereo test t; mode 0 plays nothing.
// Bands 12, 15, 18 and 19 have no phase test of their own.

namespace {

// The mode and band that stand for one test while it plays. calibrationTestChanged uses it for the
// volume and stereo tests as well.
struct PhaseTestSelector {
    std::int32_t mode;
    std::int32_t band; ///< -1: any band (mode 3)
};

// Gives the selector for band k's phase test. The shared modes carry a band other than k: band 13
// gives mode 4 with band 10, which differs from band 10's own test, mode 2 with band 10. The
// default also answers for bands 12, 15, 18 and 19, which is why calibrationTestOn sorts those out
// before asking.
PhaseTestSelector phaseTestSelector(int k) {
    switch (k) {
    case 11:
        return {3, -1};
    case 13:
        return {4, 10};
    case 14:
        return {4, 9};
    case 16:
        return {5, 9};
    case 17:
        return {5, 10};
    default:
        return {2, k};
    }
}

// A negative band in the selector leaves the mode alone to decide. Band 11's test thus counts as
// playing in mode 3 whatever band is left over from an earlier test.
bool matches(PhaseTestSelector s, std::int32_t mode, std::int32_t band) {
    return mode == s.mode && (s.band < 0 || band == s.band);
}

} // namespace

// Splits an id into its kind and number, relying on consecutive ids within each family. Bands
// count from 1 while the ids count from 0, so PARAM_FM_Calibrate_Phase_10 is band 11; the stereo
// tests keep counting from 0. Other ids give a default element.
CalibrationElement calibrationElementOf(int id) {
    if (id >= PARAM_FM_Calibrate_Volume_0 && id <= PARAM_FM_Calibrate_Volume_18)
        return {CalibrationElement::Volume, id - PARAM_FM_Calibrate_Volume_0 + 1};
    if (id >= PARAM_FM_Calibrate_VolTone_0 && id <= PARAM_FM_Calibrate_VolTone_18)
        return {CalibrationElement::VolumeTest, id - PARAM_FM_Calibrate_VolTone_0 + 1};
    if (id >= PARAM_FM_Calibrate_Phase_0 && id <= PARAM_FM_Calibrate_Phase_18)
        return {CalibrationElement::Phase, id - PARAM_FM_Calibrate_Phase_0 + 1};
    if (id >= PARAM_FM_Calibrate_PhaseTone_0 && id <= PARAM_FM_Calibrate_PhaseTone_18)
        return {CalibrationElement::PhaseTest, id - PARAM_FM_Calibrate_PhaseTone_0 + 1};
    if (id >= PARAM_FM_Calibrate_StereoTest_0 && id <= PARAM_FM_Calibrate_StereoTest_2)
        return {CalibrationElement::StereoTest, id - PARAM_FM_Calibrate_StereoTest_0};
    return {};
}

// Derives a test switch's state from the one mode and band pair instead of storing it per switch.
// Starting another test therefore makes the former switch read as off with no extra step. Volume
// and phase elements hold settings, not tests, and read as off.
bool calibrationTestOn(CalibrationElement e, std::int32_t mode, std::int32_t band) {
    switch (e.kind) {
    case CalibrationElement::VolumeTest:
        return mode == 1 && band == e.k;
    case CalibrationElement::PhaseTest:
        if (e.k == 12 || e.k == 15 || e.k == 18 || e.k == 19)
            return false;
        return matches(phaseTestSelector(e.k), mode, band);
    case CalibrationElement::StereoTest:
        // Stereo tests 0, 1 and 2 use bands -1, -2 and -3, which can't be mistaken for a real band
        // number.
        return mode == -1 && band == -1 - e.k;
    default:
        return false;
    }
}

// Applies a switch to the selector, which holds one test at a time. Switching on overwrites
// whatever was playing: volume test 5 sets mode 1 and band 5. Switching off first compares with
// the selector, so turning volume test 5 off while band 7's volume test plays changes nothing.
// Elements that aren't tests leave both variables alone.
void calibrationTestChanged(CalibrationElement e, bool on, std::int32_t& mode, std::int32_t& band) {
    PhaseTestSelector s{0, 0};
    switch (e.kind) {
    case CalibrationElement::VolumeTest:
        s = {1, e.k};
        break;
    case CalibrationElement::PhaseTest:
        s = phaseTestSelector(e.k);
        break;
    case CalibrationElement::StereoTest:
        s = {-1, -1 - e.k};
        break;
    default:
        return;
    }
    if (on) {
        mode = s.mode;
        if (s.mode != 3) // band 11's phase test leaves the band as it is
            band = s.band;
    } else if (matches(s, mode, band)) {
        // Mode 0 alone silences the tests, since each of them needs another mode; the band keeps
        // its old value.
        mode = 0;
    }
}
