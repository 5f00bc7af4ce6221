#pragma once
// The section templates of settings and preset files.
//
// Every saved parameter stores its key under one section. A definition run
// copies one of these templates into its current-section record and every
// parameter it defines afterwards takes that section. The templates are
// constant for the whole run; their names are part of the file format.
//
// A template holds one or two names. Files use the second name (the file
// name) when it is set, else the first: the configuration, for instance, is
// written under "Lumivox Configuration", never under its first name. Several
// templates share one effective section ("Common", "BS412", "FM Transmitter",
// "Lossy compression output optimization", "Singleband Compressor"), so their
// keys meet in one section of the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "params/ParamNames.h"

/// One section template: a count of names (1 or 2), the section's name and,
/// for a two-name template, the name that files use. Texts hold at most 100
/// characters, so each fits a 101-character record field whole.
struct SectionTemplate {
    /// Number of names given: 1 (name only) or 2 (name and file name).
    std::int32_t count = 1;
    /// The section's name; the file section when no file name is set.
    const char* name = "";
    /// The name files use for a two-name template; empty for a one-name template.
    const char* fileName = "";

    /// The name written between the square brackets of a settings file.
    constexpr const char* effectiveName() const { return fileName[0] != '\0' ? fileName : name; }
};

/// Longest name or file name a template may hold.
inline constexpr std::size_t kSectionTemplateMaxText = 100;

/// The template as the record a definition run copies into its section
/// buffer (count, name, and the file name of a two-name template).
inline NamePairRecord sectionRecordOf(const SectionTemplate& t) {
    return NamePairRecord(t.count, t.name, t.count == 2 ? t.fileName : nullptr);
}

inline constexpr SectionTemplate kSectionUserRights{1, "User rights", ""};
inline constexpr SectionTemplate kSectionQuickAdjust{1, "Quick adjust", ""};
inline constexpr SectionTemplate kSectionPresets{1, "Presets", ""};
inline constexpr SectionTemplate kSectionMultipleInstances{1, "Multiple instances", ""};
inline constexpr SectionTemplate kSectionWebInterface{1, "Web interface", ""};
inline constexpr SectionTemplate kSectionSoundcardInput{1, "Soundcard - Input", ""};
inline constexpr SectionTemplate kSectionSoundcardInput2{1, "Soundcard - Input 2", ""};
inline constexpr SectionTemplate kSectionSoundcardNormalOutput{1, "Soundcard - Normal output", ""};
inline constexpr SectionTemplate kSectionLowLatencyOutput{1, "Low latency output", ""};
inline constexpr SectionTemplate kSectionInputSoundCard{1, "Input sound card", ""};
inline constexpr SectionTemplate kSectionDemodulatedOutputSoundCard{
    1, "Demodulated output sound card", ""};
inline constexpr SectionTemplate kSectionFmOutputSoundCard{1, "FM output sound card", ""};
inline constexpr SectionTemplate kSectionAsio{1, "ASIO", ""};
inline constexpr SectionTemplate kSectionQuadrel{1, "Korvan Quadrel", ""};
inline constexpr SectionTemplate kSectionQuadrelDecoder{1, "Korvan Quadrel Decoder", ""};
inline constexpr SectionTemplate kSectionAmReprocessor{1, "AM Reprocessor", ""};
inline constexpr SectionTemplate kSectionQuadrelRdsOverride{1, "Quadrel RDS override", ""};
inline constexpr SectionTemplate kSectionIoSelfTest{1, "I/O self test", ""};
inline constexpr SectionTemplate kSectionOutputStream{1, "Output stream", ""};
inline constexpr SectionTemplate kSectionStreamingLossyOptimization{
    2, "Streaming/DAB/HD", "Lossy compression output optimization"};
inline constexpr SectionTemplate kSectionConfiguration{2, "VeltaVSX Configuration",
                                                       "Lumivox Configuration"};
inline constexpr SectionTemplate kSectionGlobalProcessing{2, "Global processing settings",
                                                          "Common"};
inline constexpr SectionTemplate kSectionWatermarking{1, "Watermarking", ""};
inline constexpr SectionTemplate kSectionPolling{2, "Polling", "Lumivox Dynamic Settings"};
inline constexpr SectionTemplate kSectionFmCalibration{2, "Direct soundcard access",
                                                       "FM Transmitter"};
inline constexpr SectionTemplate kSectionDirectSoundcardAccess{1, "Direct soundcard access", ""};
inline constexpr SectionTemplate kSectionFmSca{2, "FM SCA", "Side Channels"};
inline constexpr SectionTemplate kSectionFmTransmitter{1, "FM Transmitter", ""};
inline constexpr SectionTemplate kSectionFmTransmitterCommon{2, "FM Transmitter", "Common"};
inline constexpr SectionTemplate kSectionAmTransmitter{1, "AM Transmitter", ""};
inline constexpr SectionTemplate kSectionBs412{1, "BS412", ""};
inline constexpr SectionTemplate kSectionFmTransmitterBs412{2, "FM Transmitter", "BS412"};
inline constexpr SectionTemplate kSectionBs412SinglebandCompressor{2, "BS412",
                                                                   "Singleband Compressor"};
inline constexpr SectionTemplate kSectionCompositeClipper{2, "Composite Clipper", "BS412"};
inline constexpr SectionTemplate kSectionFmAnalyzer{1, "FM Analyzer", ""};
inline constexpr SectionTemplate kSectionSpeechDetection{1, "Speech Detection", ""};
inline constexpr SectionTemplate kSectionNaturalDynamics2{1, "Natural Dynamics 2", ""};
inline constexpr SectionTemplate kSectionAgc{2, "AGC", "Pre Compressor"};
inline constexpr SectionTemplate kSectionAgcBass{2, "AGC Bass (DEPRECATED)", "Pre Compressor Bass"};
inline constexpr SectionTemplate kSectionPostAgcCompressor{1, "Post Agc Compressor", ""};
inline constexpr SectionTemplate kSectionPhaseRotator{1, "Phase Rotator", ""};
inline constexpr SectionTemplate kSectionPhaseEqualizer{1, "Phase Equalizer", ""};
inline constexpr SectionTemplate kSectionSpectrumCorrection{1, "Spectrum Correction", ""};
inline constexpr SectionTemplate kSectionSpectrumBassCorrection{1, "Spectrum Bass Correction", ""};
inline constexpr SectionTemplate kSectionLowLevelBoost{1, "Low Level Boost", ""};
inline constexpr SectionTemplate kSectionStereo{1, "Stereo", ""};
inline constexpr SectionTemplate kSectionStereoDelay{1, "Stereo Delay", ""};
inline constexpr SectionTemplate kSectionStereoReverb{1, "Stereo L-R Reverb", ""};
inline constexpr SectionTemplate kSectionChannelDelay{1, "Channel Delay", ""};
inline constexpr SectionTemplate kSectionEqualizer{1, "Equalizer", ""};
inline constexpr SectionTemplate kSectionMultibandCompressor{1, "Multiband Compressor", ""};
inline constexpr SectionTemplate kSectionMultibandCompressor1{2, "Multiband Compressor 1",
                                                              "Multiband Compressor 3"};
inline constexpr SectionTemplate kSectionMultibandCompressor2{2, "Multiband Compressor 2",
                                                              "Multiband Compressor 5"};
inline constexpr SectionTemplate kSectionRarovadaRezid{1, "Rarovada Rezid", ""};
inline constexpr SectionTemplate kSectionHighsExciter{1, "Highs Exciter", ""};
inline constexpr SectionTemplate kSectionSinglebandCompressor2{1, "Singleband Compressor 2", ""};
inline constexpr SectionTemplate kSectionSinglebandCompressor{1, "Singleband Compressor", ""};
inline constexpr SectionTemplate kSectionDuveZozo{1, "Duve Zozo", ""};
inline constexpr SectionTemplate kSectionBassBoost{1, "Bass Boost", ""};
inline constexpr SectionTemplate kSectionBassClipper{1, "Bass Clipper", ""};
inline constexpr SectionTemplate kSectionBassExciter{1, "Bass Exciter", ""};
inline constexpr SectionTemplate kSectionVirezizudedu{1, "Virezizudedu", ""};
inline constexpr SectionTemplate kSectionBasskestrizer{1, "Basskestrizer", ""};
inline constexpr SectionTemplate kSectionBandpassFilter{2, "Bandpass Filter", "Output Filter"};
inline constexpr SectionTemplate kSectionFinalLimiter{1, "Final Limiter", ""};
inline constexpr SectionTemplate kSectionClipperCommon{2, "Clipper", "Common"};
inline constexpr SectionTemplate kSectionClipperLossyOptimization{
    2, "Clipper", "Lossy compression output optimization"};
inline constexpr SectionTemplate kSectionDelossifier{1, "Delossifier", ""};
inline constexpr SectionTemplate kSectionDialvex{1, "Dialvex", ""};
inline constexpr SectionTemplate kSectionDeReverb{1, "DeReverb", ""};
inline constexpr SectionTemplate kSectionNoiseGate{1, "Noise Gate", ""};
inline constexpr SectionTemplate kSectionFmHiss{1, "FM Hiss", ""};
inline constexpr SectionTemplate kSectionPnr{1, "PNR", ""};
inline constexpr SectionTemplate kSectionDeclipper{1, "Declipper", ""};
inline constexpr SectionTemplate kSectionDequantizer{1, "Dequantizer", ""};
inline constexpr SectionTemplate kSectionMicrophone{1, "Microphone", ""};
inline constexpr SectionTemplate kSectionMicrophoneDehummer{1, "Microphone - Dehummer", ""};
inline constexpr SectionTemplate kSectionMicrophoneDeReverb{1, "Microphone - DeReverb", ""};
inline constexpr SectionTemplate kSectionMicrophoneNoiseGate{1, "Microphone - Noise gate", ""};
inline constexpr SectionTemplate kSectionMicrophoneAgc{1, "Microphone - AGC", ""};
inline constexpr SectionTemplate kSectionMicrophoneMultibandCompressor{
    1, "Microphone - Multiband compressor", ""};
inline constexpr SectionTemplate kSectionMicrophoneSinglebandCompressor{
    1, "Microphone - Singleband Compressor", ""};
inline constexpr SectionTemplate kSectionRelay{1, "Relay", ""};
inline constexpr SectionTemplate kSectionPresetInfo{1, "Preset info", ""};
inline constexpr SectionTemplate kSectionRecentPresets{1, "Recent presets", ""};

/// Every template in the order they are filled, for checks over all of them
/// (lengths, which sections a file may hold). Code that stores or reads a
/// section names its template directly and never looks one up here.
inline constexpr const SectionTemplate* kAllSectionTemplates[] = {
    &kSectionUserRights,
    &kSectionQuickAdjust,
    &kSectionPresets,
    &kSectionMultipleInstances,
    &kSectionWebInterface,
    &kSectionSoundcardInput,
    &kSectionSoundcardInput2,
    &kSectionSoundcardNormalOutput,
    &kSectionLowLatencyOutput,
    &kSectionInputSoundCard,
    &kSectionDemodulatedOutputSoundCard,
    &kSectionFmOutputSoundCard,
    &kSectionAsio,
    &kSectionQuadrel,
    &kSectionQuadrelDecoder,
    &kSectionAmReprocessor,
    &kSectionQuadrelRdsOverride,
    &kSectionIoSelfTest,
    &kSectionOutputStream,
    &kSectionStreamingLossyOptimization,
    &kSectionConfiguration,
    &kSectionGlobalProcessing,
    &kSectionWatermarking,
    &kSectionPolling,
    &kSectionFmCalibration,
    &kSectionDirectSoundcardAccess,
    &kSectionFmSca,
    &kSectionFmTransmitter,
    &kSectionFmTransmitterCommon,
    &kSectionAmTransmitter,
    &kSectionBs412,
    &kSectionFmTransmitterBs412,
    &kSectionBs412SinglebandCompressor,
    &kSectionCompositeClipper,
    &kSectionFmAnalyzer,
    &kSectionSpeechDetection,
    &kSectionNaturalDynamics2,
    &kSectionAgc,
    &kSectionAgcBass,
    &kSectionPostAgcCompressor,
    &kSectionPhaseRotator,
    &kSectionPhaseEqualizer,
    &kSectionSpectrumCorrection,
    &kSectionSpectrumBassCorrection,
    &kSectionLowLevelBoost,
    &kSectionStereo,
    &kSectionStereoDelay,
    &kSectionStereoReverb,
    &kSectionChannelDelay,
    &kSectionEqualizer,
    &kSectionMultibandCompressor,
    &kSectionMultibandCompressor1,
    &kSectionMultibandCompressor2,
    &kSectionRarovadaRezid,
    &kSectionHighsExciter,
    &kSectionSinglebandCompressor2,
    &kSectionSinglebandCompressor,
    &kSectionDuveZozo,
    &kSectionBassBoost,
    &kSectionBassClipper,
    &kSectionBassExciter,
    &kSectionVirezizudedu,
    &kSectionBasskestrizer,
    &kSectionBandpassFilter,
    &kSectionFinalLimiter,
    &kSectionClipperCommon,
    &kSectionClipperLossyOptimization,
    &kSectionDelossifier,
    &kSectionDialvex,
    &kSectionDeReverb,
    &kSectionNoiseGate,
    &kSectionFmHiss,
    &kSectionPnr,
    &kSectionDeclipper,
    &kSectionDequantizer,
    &kSectionMicrophone,
    &kSectionMicrophoneDehummer,
    &kSectionMicrophoneDeReverb,
    &kSectionMicrophoneNoiseGate,
    &kSectionMicrophoneAgc,
    &kSectionMicrophoneMultibandCompressor,
    &kSectionMicrophoneSinglebandCompressor,
    &kSectionRelay,
    &kSectionPresetInfo,
    &kSectionRecentPresets,
};
