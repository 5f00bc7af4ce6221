#include "engine/settings/ProcessingSettings.h"

#include <algorithm>

namespace {

/// The low level boost's pair computes gains only: the chain combines the
/// two curves and applies them itself. Its page's ratio is the curve's plain
/// ratio: with the ratio chosen by level the curve's slope at the threshold is
/// 0, and the gains-only threshold (the stop level over the largest boost to
/// the power 1 / slope) would fall to nothing, so the pair would never boost.
void setBoostPairDefaults(Compressor2Settings& pair) {
    pair.setDefaults();
    pair.gainsOnly = true;
    pair.ratioByLevel = false;
}

/// The highs exciter, the sub-bass equaliser and its loudness detection, the
/// newer bass boost engine and the bass exciter start where their pages
/// start: their records' general defaults (shared structures, a generic
/// compressor's levels and speeds) are not these blocks' own.
void startBassAndHighs(ProcessingSettings& s) {
    HighsExciterSettings& exciter = s.highsExciter;
    exciter.startFrequency = 3500.0f;
    exciter.percentageOfPeak = 0.25f;
    exciter.percentageOfAdjustment = 0.01f;
    exciter.oversample = 2;

    EqBandSettings& subBass = s.bassEqualizerCurve.bands;
    subBass.curveEnabled = 1;
    subBass.bandFrequencies[0] = 75.0f;
    subBass.bandWidths[0] = 2.0f;
    CompressorCommonSettings& detection = s.bassCompressorCommon;
    detection.threshold = 3276.8f;
    detection.detectorLimit = 13045.0f;
    detection.attackTimeScale = 1000.0f;
    detection.releaseTimeScale = 1000.0f;
    detection.weightingFlagC = 1;

    VirezizudeduSettings& harmonics = s.bassBoostHarmonics;
    harmonics.strength = 1.0f;
    harmonics.inputLowpassHz = 65.0f;
    harmonics.inputLowpassSlope = 32.0f;
    harmonics.outputLowpassHz = 120.0f;

    // The bass exciter's two products (2nd, 3rd harmonic): the corners of
    // their curves and the levels at the first three, the top of each range
    // and the phase turn (0.5: a quarter turn, +90 degrees).
    chain::HighInYourFaceSettings& exciterBass = s.endHighs;
    exciterBass.reduceOnSpeech = 1.0f;
    constexpr float kCorners[3][2] = {{200.0f, 150.0f}, {400.0f, 250.0f}, {4500.0f, 300.0f}};
    constexpr float kLevels[3][2] = {{1.0f, 1.0f}, {0.03125f, 0.03125f}, {0.03125f, 0.0f}};
    for (int k = 0; k < 3; ++k) {
        for (int h = 0; h < 2; ++h) {
            exciterBass.curveCorner[k][h] = kCorners[k][h];
            exciterBass.curveLevel[k][h] = kLevels[k][h];
        }
    }
    exciterBass.rangeLow = 5000.0f;
    exciterBass.rangeHigh = 300.0f;
    exciterBass.productPhase[0] = 0.5f;
    exciterBass.productPhase[1] = 0.0f;
}

} // namespace

void ProcessingSettings::copyValues(const ProcessingSettings& from) {
    if (this == &from)
        return;
    *this = from;
    pointRecords();
}

void ProcessingSettings::applyTotalMultiplier(int k) {
    // Both are aggressiveness factors: a hotter setting shortens the bands'
    // times as a faster Quick Adjust speed does (its factor is already the
    // reciprocal of the speed).
    Multiband3Settings& m = k == 0 ? multiband3 : lateMultiband3;
    m.totalMultiplier = quickBands[k][0] / std::max(multibandTotalMultipliers[k], 0.01f);
}

void ProcessingSettings::applyQuickAdjust() {
    Multiband3Settings* const steered[2] = {&multiband3, &lateMultiband3};
    for (int k = 0; k < 2; ++k) {
        const float(&q)[10] = quickBands[k];
        Multiband3Settings& m = *steered[k];
        applyTotalMultiplier(k);
        m.inputGainFactor = q[1];
        std::copy(q + 2, q + 10, m.tiltGains);
    }
    bassEnhancer.band1.levelScale = quickDeepBass[0];
    bassEnhancer.band2.levelScale = quickDeepBass[1];
    bassEqualizer.dynamicAmount = quickDeepBass[2];
    bassBoost.levelScale = quickBassHarmonics[0];
    bassBoostHarmonics.levelScale = quickBassHarmonics[1];
}

bool ProcessingSettings::applyDefaults() {
    const bool complete = firstPass();
    secondPass();
    applyQuickAdjust();
    return complete;
}

bool ProcessingSettings::firstPass() {
    bool complete = true;
    noiseGate.setDefaults();
    declipper.setDefaults();
    dequantizer.setDefaults();
    highsMultiband.setDefaults();
    inputClipSettings.setDefaults();
    bs412Compressor2Settings.prepare(&bs412Compressor2Common, false, false, false, false);
    bs412Compressor2Settings.setDefaults();
    micNoiseGate.setDefaults();
    agcCompressor.prepare(&agcCompressorCommon, 1, false);
    agcCompressor.setDefaults();
    agcCompressor2.prepare(&agcCompressor2Common, false, false, false, false);
    agcCompressor2.setDefaults();
    singlebandCompressor.prepare(&singlebandCompressorCommon, 0, false);
    singlebandCompressor.setDefaults();
    singlebandCompressor2.prepare(&singlebandCompressor2Common, false, false, false, false);
    singlebandCompressor2.setDefaults();
    stereoCompressor.prepare(&stereoCompressorCommon, false, false, false, true);
    setBoostPairDefaults(stereoCompressor);
    complete &= lowMultiband.init(kLowMultiband3Construction);
    lowCompressor.prepare(&lowCompressorCommon, false, true, false, false);
    lowCompressor.setDefaults();
    lowCompressor.prepare(&lowCompressorCommon, false, true, true, false);
    lowCompressor.setDefaults();
    complete &= multiband3.init(kMainMultiband3Construction);
    complete &= lateMultiband3.init(kLateMultiband3Construction);
    complete &= peMultiband.init(kPeMultiband3Construction);
    complete &= agcSectionMultiband.init(kAgcSectionMultiband3Construction);
    complete &= ndMultiband.init(kNdMultiband3Construction);
    micAgc.prepare(&micAgcCommon, false, true, false, false);
    micAgc.setDefaults();
    // The microphone AGC drives its input 24 times (+27.6 dB) and brings it
    // back to its target: the most it raises a quiet microphone.
    micAgcCommon.levelScale = 24.0f;
    complete &= micMultiband.init(kMicMultiband3Construction);
    micMultiband.applyMicrophonePreset();
    micSingleband.prepare(&micSinglebandCommon, false, false, false, false);
    micSingleband.setDefaults();
    // The microphone console starts with both microphones on, mixed in at twice
    // their level (+6 dB); the chain mixes them only while its input is used.
    micMix = chain::MicMixSettings{};
    micMix.masterGain = 2.0f;
    micMix.channelEnable[0] = micMix.channelEnable[1] = true;
    bassCompressor.prepare(&bassCompressorCommon, false, false, false, false);
    bassCompressor.setDefaults();
    singlebandAgc.setDefaults();
    agc.setDefaults();
    // The legacy AGC starts with its improved release on: its engines' rise
    // aims at twice their gain instead of a fixed level.
    agc.releaseToDouble = 1;
    agcLevels.setDefaults();
    agcBass.setDefaults();
    agcDeesser.setDefaults();
    // The reverb's equaliser starts on, drawn from its parametric settings,
    // both shelves at -12 dB with a Q of 1.
    reverbEqualizer.enabled = 1;
    EqBandSettings& reverbBands = reverbEqualizer.equalizer.bands;
    reverbBands.curveEnabled = 1;
    reverbBands.bandGains[10] = reverbBands.bandGains[11] = -12.0f;
    reverbBands.bandWidths[10] = reverbBands.bandWidths[11] = 1.0f;
    startBassAndHighs(*this);
    return complete;
}

void ProcessingSettings::secondPass() {
    multiband3.setDefaults();
    lateMultiband3.setDefaults();
    peMultiband.setDefaults();
    agcSectionMultiband.setDefaults();
    singlebandCompressor.setDefaults();
    singlebandCompressor2.setDefaults();
    setBoostPairDefaults(stereoCompressor);
    ndMultiband.setDefaults();
    agcCompressor.setDefaults();
    lowMultiband.setDefaults();
    lowCompressor.setDefaults();
    noiseGate.setDefaults();
    declipper.setDefaults();
    dequantizer.setDefaults();
    highsMultiband.setDefaults();
    inputClipSettings.setDefaults();
    bs412Compressor2Settings.setDefaults();
    bassCompressor.setDefaults();
    micNoiseGate.setDefaults();
    micAgc.setDefaults();
    micMultiband.setDefaults();
    micMultiband.applyMicrophonePreset();
    micSingleband.setDefaults();
    // The highs' gate starts at its level (0: every band at 0.1), so its
    // split stays off until the gate is raised.
    highsMultiband.gateAt(highsNoiseLevel);
}
