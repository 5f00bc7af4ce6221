#pragma once
// The static option tables of the enumerated parameters.
//
// Every table is a constexpr array of OptionEntry rows in display order, so it
// exists before the first static initialiser runs and needs no destruction.
// The keys are what settings and preset files hold: they are part of the file
// format and must never change, spelling slips and blanks included. Labels are
// ISO 8859-1 ("\xB5" is the micro sign). Every row has level 0 and is
// selectable.
//
// A parameter is handed a table's first row and, unless noted, its full row
// count. Tables that start with the same rows are still separate arrays, so
// each parameter offers only its own rows.

#include "params/options/GeneratedOptionTable.h"
#include "params/options/OptionEntry.h"

#include <array>
#include <cstdint>

// ---------------------------------------------------------------------------
// Composite codec, thread counts and the test tone
// ---------------------------------------------------------------------------

/// Codec bit rate of stream version 1, in kbit/s (PARAM_QDRL_Bitrate_V0).
inline constexpr OptionEntry kQdrlBitrateV0Options[] = {
    {320, "320", "320 kbit/s (standard)"},
    {340, "340", "340 kbit/s"},
    {360, "360", "360 kbit/s"},
    {384, "384", "384 kbit/s"},
    {400, "400", "400 kbit/s"},
};

/// Codec bit rate of the later stream versions, in kbit/s (PARAM_QDRL_Bitrate_V1).
inline constexpr OptionEntry kQdrlBitrateV1Options[] = {
    {320, "320", "320 kbit/s (standard)"},
    {340, "340", "340 kbit/s"},
    {360, "360", "360 kbit/s"},
    {384, "384", "384 kbit/s"},
    {400, "400", "400 kbit/s"},
    {448, "448", "448 kbit/s"},
    {512, "512", "512 kbit/s"},
    {576, "576", "576 kbit/s"},
    {640, "640", "640 kbit/s (Version 4+)"},
    {704, "704", "704 kbit/s (Version 4+)"},
    {768, "768", "768 kbit/s (Version 4+)"},
    {800, "800", "800 kbit/s (Version 4+)"},
};

/// Codec stream version: value 0 to 3 is version 1 to 4 (PARAM_QDRL_Version).
inline constexpr OptionEntry kQdrlVersionOptions[] = {
    {0, "1", "1"},
    {1, "2", "2"},
    {2, "3", "3"},
    {3, "4", "4"},
};

/// Serial device of the codec's GPS time receiver (PARAM_QDRL_GpsNmeaDeviceSelection):
/// negative = the custom device name, 0..99 /dev/ttyUSBn, 100.. /dev/ttyACM(n-100).
inline constexpr OptionEntry kGpsNmeaDeviceOptions[] = {
    {-1, "Other input", "Custom device name"}, {100, "/dev/ttyACM0", "/dev/ttyACM0"},
    {0, "/dev/ttyUSB0", "/dev/ttyUSB0"},       {1, "/dev/ttyUSB1", "/dev/ttyUSB1"},
    {2, "/dev/ttyUSB2", "/dev/ttyUSB2"},       {3, "/dev/ttyUSB3", "/dev/ttyUSB3"},
    {4, "/dev/ttyUSB4", "/dev/ttyUSB4"},
};

/// Baud rate of the GPS receiver's serial line (PARAM_QDRL_GpsNmeaDeviceBaudrate).
inline constexpr OptionEntry kGpsNmeaBaudrateOptions[] = {
    {2400, "2400", "2400"},       {4800, "4800", "4800"},       {9600, "9600", "9600"},
    {14400, "14400", "14400"},    {19200, "19200", "19200"},    {38400, "38400", "38400"},
    {56000, "56000", "56000"},    {57600, "57600", "57600"},    {115200, "115200", "115200"},
    {128000, "128000", "128000"}, {256000, "256000", "256000"},
};

/// Parallel processing threads of the main chain (the CPU page's thread count).
inline constexpr OptionEntry kCpuThreadOptions[] = {
    {1, "1", "1"}, {2, "2", "2"}, {3, "3", "3"}, {4, "4", "4"},
    {5, "5", "5"}, {6, "6", "6"}, {7, "7", "7"},
};

/// Processing threads of the low-latency chain (PARAM_cpu_nof_threads_LQLL).
inline constexpr OptionEntry kCpuThreadLqllOptions[] = {
    {1, "1", "1"},
    {2, "2", "2"},
    {3, "3", "3"},
};

/// Test signal of the output stage (PARAM_fmoutputtilt_tone_square). Value 2 has no row.
inline constexpr OptionEntry kTestToneOptions[] = {
    {0, "Sine", "Sine"},
    {1, "Square", "Square"},
    {3, "400 Hz Sine", "400 Hz Sine"},
    {11, "Sweep 30 - 60 000 Hz", "Sweep 30 - 60 000 Hz"},
    {12, "Sweep 10 - 80 000 Hz", "Sweep 10-80000 Hz"},
    {4, "5023.1 Hz Bessel null", "5023.1 Hz Bessel null"},
    {5, "6360.8 Hz Bessel null", "6360.8 Hz Bessel null"},
    {6, "8665.6 Hz Bessel null", "8665.6 Hz Bessel null"},
    {7, "13587.0 Hz Bessel null", "13587.0 Hz Bessel null"},
    {8, "31189.4 Hz Bessel null", "31189.4 Hz Bessel null"},
    {9, "Sawtooth with pause", "Sawtooth w. pause (AM)"},
    {10, "Sawtooth flat bottom", "Sawtooth flat bottom (AM)"},
};

// ---------------------------------------------------------------------------
// RDS
// ---------------------------------------------------------------------------

/// Alternative-frequency method (PARAM_FM_RDS_AFAB). Value 1 has no row.
inline constexpr OptionEntry kRdsAfMethodOptions[] = {
    {0, "A", "A"},
    {2, "B multiple", "B"},
};

inline constexpr auto kRdsPinDayTexts = numberedOptionTexts<31>(1);
/// Day of the programme item number, 1 to 31 (PARAM_FM_RDS_PIN_DAY).
inline constexpr auto kRdsPinDayOptions = rowsOf(kRdsPinDayTexts);

inline constexpr auto kRdsPinHourTexts = numberedOptionTexts<24>(0);
/// Hour of the programme item number, 0 to 23 (PARAM_FM_RDS_PIN_HOUR).
inline constexpr auto kRdsPinHourOptions = rowsOf(kRdsPinHourTexts);

inline constexpr auto kRdsPinMinuteTexts = numberedOptionTexts<60>(0);
/// Minute of the programme item number, 0 to 59 (PARAM_FM_RDS_PIN_MINUTE).
inline constexpr auto kRdsPinMinuteOptions = rowsOf(kRdsPinMinuteTexts);

/// Rows of an alternative-frequency list.
inline constexpr std::size_t kRdsAltFreqRowCount = 341;
/// Rows of the European list that the method-B tuning frequency is given: no
/// frequency, 87.5 and the FM band up to 107.9 MHz.
inline constexpr int kRdsAfTuningFrequencyRowCount = 206;

namespace option_tables_detail {

/// An alternative-frequency list: -1 (none), 0 (87.5 MHz, which RDS cannot
/// code), the FM codes 1..204 (87.6..107.9 MHz), then LF and MF frequencies
/// whose value minus 204 is their RDS code. Every value and key stands once:
/// a file naming an LF frequency by its key ("153") or its value (205) finds
/// the one row. The two lists differ only in the MF raster.
constexpr GeneratedOptionTexts<kRdsAltFreqRowCount, 24> altFreqTexts(bool northAmerica) {
    GeneratedOptionTexts<kRdsAltFreqRowCount, 24> t{};
    std::size_t row = 0;
    auto add = [&](std::int32_t value, auto writeText, bool labelDiffers, const char* label) {
        t.values[row] = value;
        writeText(OptionTextWriter(t.keys[row]));
        if (labelDiffers)
            OptionTextWriter(t.labels[row]) << label;
        else
            writeText(OptionTextWriter(t.labels[row]));
        ++row;
    };
    add(
        -1, [](OptionTextWriter w) { w << "0"; }, true, "--.-");
    add(
        0, [](OptionTextWriter w) { w << "87.5"; }, true, "87.5 (unsupported)");
    for (int code = 1; code <= 204; ++code) {
        const int tenthsMHz = 875 + code;
        add(
            code, [&](OptionTextWriter w) { w << tenthsMHz / 10 << '.' << tenthsMHz % 10; }, false,
            nullptr);
    }
    for (int value = 205; value <= 219; ++value)
        add(
            value, [&](OptionTextWriter w) { w << 153 + 9 * (value - 205); }, false, nullptr);
    for (int value = 220; value <= 339; ++value) {
        const int kHz = northAmerica ? 530 + 10 * (value - 220) : 531 + 9 * (value - 220);
        add(
            value, [&](OptionTextWriter w) { w << kHz; }, false, nullptr);
    }
    return t;
}

/// Programme-type list: values 0..31, key the value in digits, the given labels.
constexpr GeneratedOptionTexts<32, 40> ptyTexts(const char* const (&labels)[32]) {
    GeneratedOptionTexts<32, 40> t{};
    for (int value = 0; value < 32; ++value) {
        t.values[value] = value;
        OptionTextWriter(t.keys[value]) << value;
        OptionTextWriter(t.labels[value]) << labels[value];
    }
    return t;
}

inline constexpr const char* kPtyEuropeLabels[32] = {
    "None",
    "News",
    "Current Affairs (Affairs)",
    "Information (Info)",
    "Sport",
    "Education (Educate)",
    "Drama",
    "Cultures (Culture)",
    "Science",
    "Varied Speech (Varied)",
    "Pop Music (Pop M)",
    "Rock Music (Rock M)",
    "Easy Listening (Easy M)",
    "Light Classics M (Light M)",
    "Serious Classical (Classics)",
    "Other Music (Other M)",
    "Weather & Metr (Weather)",
    "Finance",
    "Children's Progs (Children)",
    "Social Affairs (Social)",
    "Religion",
    "Phone In",
    "Travel & Touring (Travel)",
    "Leasure & Hobby (Leasure)",
    "Jazz Music (Jazz)",
    "Country Music (Country)",
    "National Music (Nation M)",
    "Oldies Music (Oldies)",
    "Folk Music (Folk M)",
    "Documentary (Document)",
    "Alarm Test (TEST)",
    "Alarm - Alarm ! (Alarm !)",
};

inline constexpr const char* kPtyNorthAmericaLabels[32] = {
    "None",
    "News",
    "Information",
    "Sports",
    "Talk",
    "Rock",
    "Classic Rock",
    "Adult Hits",
    "Soft rock",
    "Top 40",
    "Country",
    "Oldies",
    "Soft",
    "Nostalgia",
    "Jazz",
    "Classical",
    "Rhythm and blues",
    "Soft rhythm and blues",
    "Language",
    "Religious music",
    "Religious talk",
    "Personality",
    "Public",
    "College",
    "Spanish Talk",
    "Spanish Music",
    "Hip Hop",
    "Unassigned (27)",
    "Unassigned (28)",
    "Weather",
    "Emergency test",
    "Emergency",
};

/// UECP programme service number of an EON entry: "OFF" (-1), then 1..255.
constexpr GeneratedOptionTexts<256, 8> eonPsnTexts() {
    GeneratedOptionTexts<256, 8> t{};
    t.values[0] = -1;
    OptionTextWriter(t.keys[0]) << "OFF";
    OptionTextWriter(t.labels[0]) << "-";
    for (int value = 1; value <= 255; ++value) {
        t.values[value] = value;
        OptionTextWriter(t.keys[value]) << value;
        OptionTextWriter(t.labels[value]) << value;
    }
    return t;
}

/// Device channels 0..63 of a sound card: key the value, label "<words> N",
/// followed for N <= 16 by the stereo pair and side, "(P L)" or "(P R)".
constexpr GeneratedOptionTexts<64, 32> deviceChannelTexts(const char* words) {
    GeneratedOptionTexts<64, 32> t{};
    for (int value = 0; value < 64; ++value) {
        const int channel = value + 1;
        t.values[value] = value;
        OptionTextWriter(t.keys[value]) << value;
        OptionTextWriter label(t.labels[value]);
        label << words << ' ' << channel;
        if (channel <= 16)
            label << " (" << (channel + 1) / 2 << ' ' << (channel % 2 ? 'L' : 'R') << ')';
    }
    return t;
}

} // namespace option_tables_detail

inline constexpr auto kRdsAltFreqEuropeTexts = option_tables_detail::altFreqTexts(false);
/// Alternative frequencies, European raster (PARAM_FM_RDS_AltFreq1..25 while the
/// pre-emphasis is 50 us, and PARAM_FM_RDS_AFB_TUNINGFREQ with its first 206 rows).
inline constexpr auto kRdsAltFreqEuropeOptions = rowsOf(kRdsAltFreqEuropeTexts);

inline constexpr auto kRdsAltFreqNorthAmericaTexts = option_tables_detail::altFreqTexts(true);
/// Alternative frequencies, North American raster (while the pre-emphasis is 75 us).
inline constexpr auto kRdsAltFreqNorthAmericaOptions = rowsOf(kRdsAltFreqNorthAmericaTexts);

inline constexpr auto kRdsPtyEuropeTexts =
    option_tables_detail::ptyTexts(option_tables_detail::kPtyEuropeLabels);
/// Programme type, European names (PARAM_FM_RDS_PTY at 50 us; always the EON entries).
inline constexpr auto kRdsPtyEuropeOptions = rowsOf(kRdsPtyEuropeTexts);

inline constexpr auto kRdsPtyNorthAmericaTexts =
    option_tables_detail::ptyTexts(option_tables_detail::kPtyNorthAmericaLabels);
/// Programme type, North American names (PARAM_FM_RDS_PTY at 75 us).
inline constexpr auto kRdsPtyNorthAmericaOptions = rowsOf(kRdsPtyNorthAmericaTexts);

inline constexpr auto kUecpEonPsnTexts = option_tables_detail::eonPsnTexts();
/// UECP programme service number of an EON entry (PARAM_UECP_EonPsnSelection_S000..S011).
inline constexpr auto kUecpEonPsnOptions = rowsOf(kUecpEonPsnTexts);

// ---------------------------------------------------------------------------
// Input channels, FM, FM analyser, UECP language
// ---------------------------------------------------------------------------

/// Multiplex oversampling (PARAM_FM_MPX_oversampling).
inline constexpr OptionEntry kFmMpxOversamplingOptions[] = {
    {0, "Never", "Never oversample (Non-compliant FM)"},
    {1, "Follow main Quality setting", "Depending on main Quality setting (Non-compliant FM)"},
    {2, "Always", "Always use oversampling"},
};

/// Pre-emphasis time of the FM output: 0 = 50 us, 1 = 75 us (PARAM_FM_PreemphasisTime).
/// Value 1 also selects the North American RDS lists.
inline constexpr OptionEntry kFmPreemphasisTimeOptions[] = {
    {0, "50", "50 \xB5s"},
    {1, "75", "75 \xB5s"},
};

/// De-emphasis time of the FM analyser (PARAM_FmAnalyser_DreemphasisTime).
inline constexpr OptionEntry kFmAnalyserDeemphasisTimeOptions[] = {
    {-1, "None", "None"},
    {0, "50", "50 \xB5s"},
    {1, "75", "75 \xB5s"},
};

/// Command language of a UECP server (PARAM_UECP_Mode, PARAM_UECP_Mode_1..3).
inline constexpr OptionEntry kUecpModeOptions[] = {
    {0, "UECP", "UECP"},
    {1, "ASCII", "ASCII"},
};

/// What the FM analyser sends to its monitor output (PARAM_FmAnalyser_Monitor_Quadrature).
inline constexpr OptionEntry kFmAnalyserMonitorOptions[] = {
    {0, "Left/Right", "Left/Right"},
    {1, "L-R", "Left-Right"},
    {2, "L-R Quadrature", "Left-Right Quadrature"},
};

/// Input of an FM analyser (PARAM_FmAnalyser_SelectInput, PARAM_FmAnalyser2_SelectInput).
inline constexpr OptionEntry kFmAnalyserInputOptions[] = {
    {1, "Input 1", "Input 1 (normal input)"},
    {2, "Input 2", "Input 2 (SCA input)"},
};

/// What the FM analyser lets the operator hear (PARAM_FmAnalyser_ListenTo).
inline constexpr OptionEntry kFmAnalyserListenToOptions[] = {
    {0, "Top", "Top"},
    {1, "Bottom", "Bottom"},
    {-1, "None", "None"},
};

/// Which input channels feed the processing (PARAM_TRIPLEAUDIO_select_different_channels).
inline constexpr OptionEntry kInputChannelSelectionOptions[] = {
    {0, "Stereo", "Stereo"},
    {1, "Left", "Left channel only"},
    {2, "Right", "Right channel only"},
    {3, "Mono", "Mono (left + right)"},
    {1000, "Swap", "Swap left/right"},
};

/// Channels of the microphone chain's input (PARAM_RIVU_InputSelection); no swap row.
inline constexpr OptionEntry kMicChannelSelectionOptions[] = {
    {0, "Stereo", "Stereo"},
    {1, "Left", "Left channel only"},
    {2, "Right", "Right channel only"},
    {3, "Mono", "Mono (left + right)"},
};

/// Single-sideband method of the composite clipper (PARAM_composite_ssb_type).
inline constexpr OptionEntry kCompositeSsbTypeOptions[] = {
    {1, "Standard", "Normal steepness"},
    {2, "Optimal", "Probably optimal"},
    {3, "Steep Optimal", "Steep optimal"},
    {4, "Hilbert", "Extreme (pure Hilbert) - bad!"},
};

// ---------------------------------------------------------------------------
// Latency, quality and system
// ---------------------------------------------------------------------------

/// Kind of I/O self test (PARAM_RUNSELFTEST_TYPE).
inline constexpr OptionEntry kSelfTestTypeOptions[] = {
    {0, "Standard", "Standard"},
    {1, "Glitch", "Glitch"},
};

/// Processing latency of the main chain: value = log2 of the block
/// (PARAM_QualityLatency_BlockSize).
inline constexpr OptionEntry kMainLatencyOptions[] = {
    {7, "128", "128 samples"},    {8, "256", "256 samples"},    {9, "512", "512 samples"},
    {10, "1024", "1024 samples"}, {11, "2048", "2048 samples"}, {12, "4096", "4096 samples"},
};

/// Processing latency of the low-latency chain (PARAM_QualityLatency_BlockSize_LQLL).
inline constexpr OptionEntry kLqllLatencyOptions[] = {
    {7, "128", "128 samples"},
    {8, "256", "256 samples"},
};

/// Audio quality of the low-latency chain (PARAM_QualityLatency_Quality2_LQLL).
inline constexpr OptionEntry kLqllQualityOptions[] = {
    {0, "0", "Low"},
    {2, "2", "Medium"},
    {3, "3", "Medium-High"},
    {1, "1", "High"},
};

/// Limit on heavy processing, most restrictive first (PARAM_block_heavy_processing).
/// Keys and values do not correspond; the label of value 2 ends in a blank.
inline constexpr OptionEntry kHeavyProcessingLimitOptions[] = {
    {4, "1", "Very low (Pi 3)"},
    {3, "Pi 4", "Low (Pi 4)"},
    {2, "Medium", "Medium "},
    {1, "0", "Sane maximum"},
    {0, "Limitless", "Limitless, follow preset"},
};

/// What the displays keep in step with (PARAM_DISPLAY_SYNC).
inline constexpr OptionEntry kDisplaySyncOptions[] = {
    {0, "Input", "Input"},
    {1, "Normal output", "Normal output"},
    {2, "FM output", "FM output"},
    {3, "Monitoring output", "Monitoring output"},
};

/// Operating mode, the operator's user level (PARAM_OperatingMode).
inline constexpr OptionEntry kOperatingModeOptions[] = {
    {0, "Simple", "Simple"},
    {1, "Basic", "Basic"},
    {2, "Advanced", "Advanced"},
    {3, "Expert", "Expert"},
    {4, "Extreme Tweaker", "Extreme Tweaker"},
};

/// Interface skin (PARAM_Skin). The built-in skin has the empty key, so an empty
/// or blank value in a file selects it; values 5 and 6 have no row.
inline constexpr OptionEntry kSkinOptions[] = {
    {0, "", "Built-in"},     {1, "Graphite", "Graphite"}, {7, "Midnight", "Midnight"},
    {2, "Silver", "Silver"}, {3, "Ocean", "Ocean"},       {4, "Contrast", "High contrast"},
    {8, "Studio", "Studio"},
};

/// Whether the system runs in a virtual machine (PARAM_VMware).
inline constexpr OptionEntry kVmwareOptions[] = {
    {0, "Auto detect", "Auto detect"},
    {1, "No", "No"},
    {2, "Yes", "Yes"},
};

// ---------------------------------------------------------------------------
// Dynamics and filter modes
// ---------------------------------------------------------------------------

/// When the declipper treats a sample as clipped (PARAM_declip_if).
inline constexpr OptionEntry kDeclipIfOptions[] = {
    {1, "1", "Short term"},
    {2, "2", "Long term"},
    {3, "3", "Either"},
    {4, "4", "Both"},
};

/// Phase linearity of the high-pass filter (PARAM_HighpassFilterPhaseLinearMode).
inline constexpr OptionEntry kHighpassPhaseLinearOptions[] = {
    {0, "Auto", "Automatic selection - phase linear if it does not cause artifacts"},
    {1, "Yes", "Always phase linear - causes artifacts at lower latency values"},
    {2, "No", "Never phase linear"},
};

/// Order of the non-phase-linear high-pass filter (PARAM_HighpassFilter_non_phase_linear_order).
inline constexpr OptionEntry kHighpassOrderOptions[] = {
    {2, "2", "2"},
    {4, "4", "4"},
    {6, "6", "6"},
    {8, "8", "8"},
};

/// Method of the highs hole-punch protection
/// (PARAM_clipper_new_highs_gap_protection_LoudHighsGapProtectionMethod).
inline constexpr OptionEntry kHighsGapProtectionMethodOptions[] = {
    {0, "Legacy", "Legacy (bad, for compatibility)"},
    {1, "Moving slopes", "Improved protection"},
    {2, "Moving slopes Composite",
     "Improved protection (slightly better, higher CPU when using Composite Clipper)"},
};

/// Level detection of a compressor, labels for analog mode. Same values, keys
/// and order as kDetectionTypeDigitalOptions, so the two can be exchanged under
/// a parameter without touching its value or what it writes.
inline constexpr OptionEntry kDetectionTypeAnalogOptions[] = {
    {0, "Peak", "Peak"},
    {9, "Symmetrical RMS", "Symmetric RMS"},
    {10, "Symmetrical peak", "Symmetric Peak"},
    {5, "RMS (real RMS)", "  RMS (deprecated)"},
    {6, "RMS (real RMS white noise compensated)",
     "  RMS (deprecated, +1.75 dB, white noise matches Averaging)"},
    {4, "RMS (improved)", "  Averaging (deprecated, compatibility)"},
    {1, "RMS", "  Averaging (deprecated, compatibility +2.3 dB)"},
};

/// Level detection of a compressor, labels for digital mode; the first word is
/// padded so that the parenthesis lines up as the thirteenth character.
inline constexpr OptionEntry kDetectionTypeDigitalOptions[] = {
    {0, "Peak", "Peak"},
    {9, "Symmetrical RMS", "RMS         (Symmetrical RMS in Analog mode)"},
    {10, "Symmetrical peak", "Peak        (Symmetric Peak in Analog mode)"},
    {5, "RMS (real RMS)", "Peak        (RMS in Analog mode)"},
    {6, "RMS (real RMS white noise compensated)",
     "Peak        (RMS +1.75 dB, white noise matches Averaging in Analog mode)"},
    {4, "RMS (improved)", "RMS         (Averaging in Analog mode)"},
    {1, "RMS", "RMS (compatibility +2.3 dB) (Averaging +2.3 dB in Analog mode)"},
};

/// The detection labels a compressor type asks for: analog (type 2) or digital.
constexpr const OptionEntry* detectionTypeOptionsFor(std::int32_t compressorType) {
    return compressorType == 2 ? kDetectionTypeAnalogOptions : kDetectionTypeDigitalOptions;
}

/// Release type of a multiband compressor band
/// (PARAM_Multiband4/5_releaseSpeedThresholdIncreasesUpto_band0..8).
inline constexpr OptionEntry kReleaseTypeOptions[] = {
    {0, "Standard", "Standard release"},
    {3, "Progressive", "Progressive release"},
    {2, "Progressive only for max speed", "Progressive release, but only for maximum speed"},
    {1, "Progressive only for variable speed", "Progressive release, but not for maximum speed"},
};

/// AGC block size in samples; 16384 follows the processing latency (PARAM_AgcBlockLatencySize).
inline constexpr OptionEntry kAgcBlockSizeOptions[] = {
    {512, "512", "512"},
    {1024, "1024", "1024"},
    {2048, "2048", "2048"},
    {16384, "Follow latency", "Follow latency"},
};

/// Compressor type: 1 digital (older), 2 analog
/// (PARAM_Singleband1_Type12, PARAM_Multiband34_Type12, PARAM_Singleband2_Type12).
inline constexpr OptionEntry kCompressorTypeOptions[] = {
    {1, "Old", "Digital"},
    {2, "New", "Analog"},
};

/// AGC type (PARAM_Agc_Type12).
inline constexpr OptionEntry kAgcTypeOptions[] = {
    {1, "AGC 1", "Legacy AGC"},
    {2, "AGC 2", "Current AGC"},
};

/// Pre-limiter bands: 2^(value - 1) bands (PARAM_Loudness_PreLimiter_Bands).
inline constexpr OptionEntry kPreLimiterBandOptions[] = {
    {4, "8", "8 bands"},      {5, "16", "16 bands"},      {6, "32", "32 bands"},
    {7, "64", "64 bands"},    {8, "128", "128 bands"},    {9, "256", "256 bands"},
    {10, "512", "512 bands"}, {11, "1024", "1024 bands"}, {12, "2048", "2048 bands"},
};

// ---------------------------------------------------------------------------
// Chain positions
// ---------------------------------------------------------------------------

/// Position of the harmonic bass block (PARAM_BassKestris_place).
inline constexpr OptionEntry kBassKestrisPlaceOptions[] = {
    {0, "Before Phase Delay", "Before Auto EQ"},
    {1, "Before AGC", "Before AGC"},
    {2, "After AGC", "Before Multibands"},
    {3, "Before Multibands",
     "Before Multibands, after Duve Zozo if set to Before Multibands (bad)"},
    {4, "Between Multibands", "Between Multibands"},
    {5, "After Multibands", "After Multibands"},
};

/// Position of the highs exciter (PARAM_HE_place).
inline constexpr OptionEntry kHighsExciterPlaceOptions[] = {
    {0, "Before Multibands", "Before Multibands"},
    {1, "Between Multibands", "Between Multibands"},
    {2, "After Multibands", "After Multibands"},
};

/// Position of the dehummer relative to the declipper (PARAM_pnr_after_declipper).
inline constexpr OptionEntry kPnrPlaceOptions[] = {
    {0, "0", "Before Declipper"},
    {1, "1", "After Declipper"},
};

/// Position of the bass equaliser (PARAM_NCME_BASS_after_mb1).
inline constexpr OptionEntry kBassEqPlaceOptions[] = {
    {0, "Before Multibands", "Before Multibands"},
    {1, "Between Multibands", "Between Multibands"},
};

/// Position of the highs enhancer and of the Duve Zozo block
/// (PARAM_hiyf_before_mb, PARAM_biyf_before_mb).
inline constexpr OptionEntry kHiyfBiyfPlaceOptions[] = {
    {0, "Before Multibands", "Before Multibands"},
    {1, "Between Multibands", "Between Multibands"},
    {2, "After Multibands", "After Multibands"},
};

/// Position of the equaliser (PARAM_equalizer_before_mb). Values 0 and 1 share a label.
inline constexpr OptionEntry kEqualizerPlaceOptions[] = {
    {0, "Before Multibands", "Before Multibands"},
    {1, "Between Multibands", "Before Multibands"},
    {2, "Between Multibands new", "Between Multibands"},
    {3, "Before Multiband 2", "Before 2nd Multiband"},
    {4, "Before Clipper", "Before Clipper"},
};

/// Position of the bass boost (PARAM_bassboost_before_mb). Value 0 has no row.
inline constexpr OptionEntry kBassBoostPlaceOptions[] = {
    {1, "Between Multibands", "Between Multibands"},
    {2, "After Multibands", "After Multibands"},
};

/// Position of the bass clipper (PARAM_BassClipper_Location).
inline constexpr OptionEntry kBassClipperPlaceOptions[] = {
    {0, "Before clipper", "Before clipper"},
    {1, "Before singleband compressor", "Before singleband compressor"},
};

// ---------------------------------------------------------------------------
// Band counts and block modes
// ---------------------------------------------------------------------------

/// Oversampling of the highs exciter (PARAM_HE_oversample).
inline constexpr OptionEntry kHighsExciterOversampleOptions[] = {
    {0, "No", "Not oversampled"},
    {1, "2", "2x oversampled"},
    {2, "4", "4x oversampled"},
};

/// Number of bands 1 to 9 (PARAM_Multiband3_Bands, PARAM_Multiband5_Bands,
/// PARAM_NATURALDYNAMICS_Bands, PARAM_NCME_Bands, PARAM_MULTIBAND3_MIC_Bands).
inline constexpr OptionEntry kBandCountOptions[] = {
    {1, "1", "1"}, {2, "2", "2"}, {3, "3", "3"}, {4, "4", "4"}, {5, "5", "5"},
    {6, "6", "6"}, {7, "7", "7"}, {8, "8", "8"}, {9, "9", "9"},
};

/// Number of AGC2 bands (PARAM_AGC2_UseTwoBands).
inline constexpr OptionEntry kAgc2BandCountOptions[] = {
    {1, "1", "1"},
    {2, "2", "2"},
    {3, "3", "3"},
    {4, "4", "4"},
};

/// Number of AGC bands (PARAM_Dualband_UseTwoBands).
inline constexpr OptionEntry kAgcBandCountOptions[] = {
    {1, "1", "1"},
    {2, "2", "2"},
    {3, "3", "3"},
};

/// Source of an equaliser curve (PARAM_EQ_PEQ_on, PARAM_AGC2_PEQ_on, PARAM_Llb_PEQ_on,
/// PARAM_REVERB_EQ_PEQ_on, PARAM_BIYF_EQ_PEQ_on).
inline constexpr OptionEntry kEqCurveSourceOptions[] = {
    {0, "0", "Draw by hand"},
    {1, "1", "Use parametric settings"},
};

/// Bands of the bass equaliser: key the value, label one less (PARAM_NCME_BASS_Bands,
/// which is given only kBassEqBandCountRowCount rows).
inline constexpr OptionEntry kBassEqBandCountOptions[] = {
    {2, "2", "1"}, {3, "3", "2"}, {4, "4", "3"}, {5, "5", "4"},
    {6, "6", "5"}, {7, "7", "6"}, {8, "8", "7"}, {9, "9", "8"},
};
/// The rows of kBassEqBandCountOptions that PARAM_NCME_BASS_Bands knows (values 2 to 5).
inline constexpr int kBassEqBandCountRowCount = 4;

/// How the bass clipper removes harmonics
/// (PARAM_BASSCLIPPER_remove_harmonics_type_experimental). Files hold "thesholds".
inline constexpr OptionEntry kBassClipperHarmonicsTypeOptions[] = {
    {1, "Limit below thesholds", "Limit harmonics below thresholds"},
    {0, "Reduce by specified amount", "Reduce all harmonics by a specified amount"},
};

/// Quality of the bass exciter (PARAM_exciter_extreme_quality).
inline constexpr OptionEntry kBassExciterQualityOptions[] = {
    {1, "High", "High (100%)"},
    {2, "Medium", "Medium (50%)"},
    {3, "Low", "Low (33%)"},
    {4, "Very low", "Very low (25%)"},
};

/// Type of the stereo L-R reverb (PARAM_StereoReverb_plate).
inline constexpr OptionEntry kReverbTypeOptions[] = {
    {0, "Room", "Room (3D)"},
    {1, "Plate", "Plate (2D)"},
};

/// Whether the spectral hole filler generates the top end
/// (PARAM_Delossifier_SpectralHole_reconstruct_top_type).
inline constexpr OptionEntry kDelossifierTopOptions[] = {
    {1, "Smart", "Smart, based on audio"},
    {0, "Never", "Never generate top end"},
    {2, "Always", "Always generate top end"},
};

/// Block sizes the dequantizer processes (PARAM_dequanter_sizes).
inline constexpr OptionEntry kDequantizerSizeOptions[] = {
    {0, "Big only", "Big only (worst quality)"},
    {1, "Big and intermediate", "Big and intermediate"},
    {2, "All", "All (best quality)"},
};

/// Mode of the bass equaliser (PARAM_ncme_bass_mode_vask).
inline constexpr OptionEntry kBassEqModeOptions[] = {
    {0, "0", "Adjust bass bands relative to each other (ignore top band levels)"},
    {1, "1", "Adjust bass bands relative to top band"},
};

/// Limit type of a compressor's limiter, for older presets (PARAM_Singleband1A_legacy_limiter,
/// PARAM_Singleband3_legacy_limiter(_MIC), PARAM_Multiband4/5_legacy_limiter_band0..8).
inline constexpr OptionEntry kLegacyLimiterOptions[] = {
    {2, "2", "Follow RMS/Ratio of Compressor"},
    {0, "0", "Normal (infinite ratio)"},
    {1, "1", "Legacy"},
};

/// Shape of the bass clipper (PARAM_BASSCLIPPER_clipper_mode).
inline constexpr OptionEntry kBassClipperShapeOptions[] = {
    {0, "Hard", "Hard"},
    {1, "Soft", "Cubic (soft)"},
    {2, "Ultrasoft", "Sine (ultrasoft)"},
    {3, "Configurable", "Asymptotic (configurable)"},
};

// ---------------------------------------------------------------------------
// Audio input/output and remote control
// ---------------------------------------------------------------------------

/// Sample-rate synchronisation of a sound-card stream (PARAM_sample_rate_follow_enabled,
/// PARAM_input2_sample_rate_follow_enabled, PARAM_sample_rate_follow_enabled2_NORMAL).
inline constexpr OptionEntry kSampleRateFollowOptions[] = {
    {0, "0", "Auto"},
    {2, "2", "Off"},
    {1, "1", "On"},
};

/// Whether a sound-card stream overrides its default block size
/// (PARAM_INPUT1/NORMALOUTPUT/DSO_Overrule_default_blocksize).
inline constexpr OptionEntry kBlockSizeOverrideOptions[] = {
    {0, "0", "No"},
    {1, "1", "Via Suggested"},
    {2, "BlockSize", "Via BlockSize"},
};

/// Transport of a UECP server (PARAM_UECP_TCPUDP, PARAM_UECP_TCPUDP_1..3).
inline constexpr OptionEntry kUecpTransportOptions[] = {
    {0, "TCP", "TCP/IP"},
    {1, "UDP", "UDP/IP"},
};

/// Use of the second input (PARAM_INPUT2_Mode).
inline constexpr OptionEntry kInput2ModeOptions[] = {
    {2, "Backup", "Backup - switch to this if input 1 is silent"},
    {1, "Combine", "Combine with main input (add)"},
    {0, "The RIVU", "The RIVU - Built-in microphone processor"},
    {3, "External RDS", "External RDS input"},
    {4, "SCA", "SCA 1/2 input"},
};

// ---------------------------------------------------------------------------
// Channels, sample rate, output signal, CPU
// ---------------------------------------------------------------------------

inline constexpr auto kInputDeviceChannelTexts =
    option_tables_detail::deviceChannelTexts("Input channel");
/// Device channel of the input sound card (PARAM_AsioInput1_1, PARAM_AsioInput1_2).
inline constexpr auto kInputDeviceChannelOptions = rowsOf(kInputDeviceChannelTexts);

inline constexpr auto kOutputDeviceChannelTexts =
    option_tables_detail::deviceChannelTexts("Output channel");
/// Device channel of the normal output (PARAM_AsioNormOut1, PARAM_AsioNormOut2).
inline constexpr auto kOutputDeviceChannelOptions = rowsOf(kOutputDeviceChannelTexts);

/// Input sample rate in Hz (PARAM_INPUT_SampleRate).
inline constexpr OptionEntry kInputSampleRateOptions[] = {
    {32000, "32000", "32 kHz"},      {44100, "44100", "44.1 kHz"},  {48000, "48000", "48 kHz"},
    {88200, "88200", "88.2 kHz"},    {96000, "96000", "96 kHz"},    {128000, "128000", "128 kHz"},
    {176400, "176400", "176.4 kHz"}, {192000, "192000", "192 kHz"},
};

/// Target of the self-test override of the normal output's signal
/// (NOSAVEPARAM__watchcat_overrule_winampoutput_target).
inline constexpr OptionEntry kWatchcatOutputTargetOptions[] = {
    {1, "Nothing", "Nothing (causes problems in SAM)"},
    {0, "Silence", "Silence"},
    {3, "Normal", "De-emphasized version of FM output"},
    {6, "Streaming", "Separately processed streaming / HD / DAB+ output"},
    {4, "FM_Preemp", "Separately processed pre-emphasized left/right FM output"},
    {5, "FM_Deemp", "Separately processed de-emphasized left/right FM output"},
    {2, "Unprocessed input", "Input without processing"},
};

/// Signal of the normal output (PARAM_DSO_WinampOutput).
inline constexpr OptionEntry kNormalOutputSignalOptions[] = {
    {3, "Normal", "De-emphasized version of FM output"},
    {6, "Streaming", "Separately processed streaming / HD / DAB+ output"},
    {4, "FM_Preemp", "Separately processed pre-emphasized left/right FM output"},
    {5, "FM_Deemp", "Separately processed de-emphasized left/right FM output"},
    {2, "Unprocessed input", "Input without processing"},
};

/// Side of the waveform that the AM asymmetry favours (PARAM_AM_AsymmetryDirection).
inline constexpr OptionEntry kAmAsymmetryDirectionOptions[] = {
    {0, "Top", "Top"},
    {1, "Bottom", "Bottom"},
};

/// Multiplex output that is delayed; the key is the output's number (PARAM_fm_mpx12_sync_channel).
inline constexpr OptionEntry kMpxSyncChannelOptions[] = {
    {0, "1", "MPX Out 1 (Left)"},
    {1, "2", "MPX Out 2 (Right)"},
};

/// Distribution of processing over threads (PARAM_CPU_PREFERENCES).
inline constexpr OptionEntry kCpuPreferenceOptions[] = {
    {1, "Throughput", "Optimize for throughput"},
    {2, "Latency", "Optimize for latency"},
    {3, "Manual", "Set CPU preferences manually"},
    {0, "None", "Only use one thread"},
};
