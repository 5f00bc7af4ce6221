#pragma once
// The processing instance's settings block.
//
// Every processing block reads its settings from its own record here. The
// records the chain reads are those of chain::ChainSettings (named after the
// block that reads them: `ndMultiband` is the ND multiband's record, and so
// on); this block adds the records only other blocks read. The instance
// allocates it 64-byte aligned, gives it its defaults once (applyDefaults)
// and hands it to the chains; the synchronisation passes later overwrite the
// parameter-backed fields.

#include "dsp/AlignedNew.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/HearRecord.h"
#include "dsp/Compressor2Settings.h"

/// The settings block. Record names as the blocks know them:
/// NoiseGateSettings = noiseGate, HighsMultiband2Settings = highsMultiband,
/// MicNoiseGateSettings = micNoiseGate, InputClipSettings = inputClipSettings (in
/// the chain's records),
/// BS412Compressor2Settings = bs412Compressor2Settings, CompressorSettings of
/// agcCompressor = agcCompressor, AgcCompressor2Settings = agcCompressor2,
/// SinglebandCompressorSettings = singlebandCompressor,
/// SinglebandCompressor2Settings = singlebandCompressor2, Compressor2Settings
/// of the stereo compressors = stereoCompressor, LowMultiband3Settings =
/// lowMultiband, LowCompressor2Settings = lowCompressor, Multiband3Settings of
/// multiband3 = multiband3, LateMultiband3Settings = lateMultiband3,
/// PeMultiband3Settings = peMultiband, AgcSectionMultiband3Settings =
/// agcSectionMultiband, NdMultiband3Settings = ndMultiband,
/// MicMultiband3Settings = micMultiband, MicAgcCompressor2Settings = micAgc,
/// MicSinglebandCompressor2Settings = micSingleband, BassCompressor2Settings =
/// bassCompressor. Not copy-constructed (it owns band records); copyValues
/// copies one block's values into another's own storage.
struct ProcessingSettings : AlignedNew<ProcessingSettings>, chain::ChainSettings {
    /// The hear switches and the placements their copies follow.
    HearRecord hear;

    /// Every value of `from` into this block's own storage (band records
    /// included; every record pointer keeps pointing into this block). For
    /// blocks given their defaults alike (applyDefaults); allocates and locks
    /// nothing, so the audio side may copy a published version.
    void copyValues(const ProcessingSettings& from);

    /// The two default passes of construction, in their order: the first
    /// builds the multiband records (Multiband3Settings::init) and gives every
    /// record of the shared layouts its defaults; the second gives them their
    /// defaults again with the construction values and preset bytes as they
    /// are. Returns false when a band record could not be allocated (the
    /// record stays incomplete; the message went to standard error). The
    /// Quick Adjust factors, neutral, then reach their blocks' records.
    bool applyDefaults();

    /// Quick Adjust as the processing reads it: two band records of ten
    /// factors (speed, density, then density and gain of the lows, mids,
    /// presence and highs), the deep bass synthesis stages' and the bass
    /// harmonics records' factors; 1.0 is neutral.
    float quickBands[2][10] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    float quickDeepBass[3] = {1, 1, 1};
    /// The multiband compressors' own "Total multiplier" (compressor 1, then
    /// compressor 2): their time factor is Quick Adjust's speed factor over
    /// it (at least 0.01), so a hotter setting makes their times shorter.
    float multibandTotalMultipliers[2] = {1, 1};
    float quickBassHarmonics[2] = {1, 1};
    /// Hands the Quick Adjust factors to the records of the blocks they
    /// steer: band record 0 to multiband compressor 1 (`multiband3`) and 1 to
    /// compressor 2 (`lateMultiband3`), as their time factor (attack and
    /// release), their common input gain and their four pairs of tilt gains
    /// (density and output gain of the lows, mids, presence and highs); the
    /// deep bass factors to the two deep bass synthesis parts' and the bass
    /// equaliser's strengths; the bass harmonics factors to the bass boost's
    /// and its harmonics generator's strengths. Allocates nothing.
    void applyQuickAdjust();
    /// Multiband compressor k's (0: compressor 1, 1: compressor 2) time
    /// factor from its own total multiplier and Quick Adjust's speed factor.
    void applyTotalMultiplier(int k);
    /// The highs generator's noise gate level (x 409.6 sample units); the
    /// settings pass derives the band thresholds of the highs' split from it.
    float highsNoiseLevel = 0.0f;

private:
    ProcessingSettings& operator=(const ProcessingSettings&) = default;
    bool firstPass();
    void secondPass();
};

/// The value copy the published versions of the block use.
inline void copyValues(ProcessingSettings& to, const ProcessingSettings& from) {
    to.copyValues(from);
}
