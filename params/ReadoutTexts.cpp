/*
 * Turns the present state of status parameters into short display texts. readoutText picks a
 * formatter by the parameter's type code and casts to the class that formatter reads; an empty
 * result means there is nothing to show. The meter captions and loudness readings are separate
 * helpers that take an id or a number instead of a parameter. Symbols are written as single ISO
 * 8859-1 bytes, so the results must not be treated as UTF-8.
 */
#include "params/ReadoutTexts.h"

#include "params/DisplayParams.h"
#include "params/ListParams.h"
#include "params/PPopup.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// A summary whose integer holds this value is shown as the CPU load.
constexpr int kCpuSummaryInteger = -6;

// The pattern must consume exactly one double, which is why whole counts are printed with "%.0f"
// too. Results are cut to 63 bytes.
std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

/// A reading of 0 .. 1 as whole percent.
std::string percent(float fraction) { return format("%.0f%%", static_cast<double>(fraction) * 100.0); }

// With pre-emphasis 50, the stereo encoder on but stereo off, and a low-pass at 15000, the parts
// read 50 microseconds, "Stereo (mono now)" and "LP 15.0 kHz"; below 1000 the low-pass is given in
// whole Hz.
std::string fmSummary(const PFmMini& fm) {
    std::string s = "FM ";
    s += fm.preEmphasis > 0 ? format("%.0f \xB5s", fm.preEmphasis) : std::string("no pre-emphasis");
    if (fm.stereoEncoder != 0)
        s += fm.stereo != 0 ? " \xB7 Stereo" : " \xB7 Stereo (mono now)";
    else
        s += " \xB7 Mono";
    if (fm.rdsEncoder != 0) {
        s += " \xB7 RDS";
        if (fm.rdsTextLength > 0 && fm.rdsText[0] != '\0')
            s += std::string(" \"") + fm.rdsText + "\"";
    }
    if (fm.lowPassEnabled != 0) {
        const double f = fm.lowPassFrequency;
        s += f >= 1000.0 ? format(" \xB7 LP %.1f kHz", f / 1000.0) : format(" \xB7 LP %.0f Hz", f);
    }
    return s;
}

std::string summary(const PSummaryMini& mini) {
    // The type is tested before the integer because here the integer is a latency, not a marker.
    if (mini.type == TYPE_QUALITYLATENCYMINI)
        return format("Latency %.0f", mini.integer) + " \xB7 Quality " + percent(mini.number);
    if (mini.integer == kCpuSummaryInteger)
        return "CPU " + percent(mini.number);
    // A sound-card output: its name and how full its buffer is (a reading
    // below 0: the output is not open).
    const std::string name = mini.id == ID_SOUNDCARDFMMINI ? "FM out" : "Out";
    return name + (mini.number < 0.0f ? " off" : ' ' + percent(mini.number));
}

std::string errorList(const PKorvanKoekError& list) {
    std::string s;
    for (const auto& e : list.entries) {
        // Unused entries are skipped before the line feed is added, so gaps in the list leave no
        // blank lines. A count of 1 shows the text alone; 3 adds a multiplier of 3.
        if (e.count <= 0 || e.text[0] == '\0')
            continue;
        if (!s.empty())
            s += '\n';
        s += e.text;
        if (e.count > 1)
            s += format(" (\xD7%.0f)", e.count);
    }
    return s.empty() ? "No errors" : s;
}

std::string bandpass(const PBandpassMini& b) {
    // A limit in force replaces the upper corner; otherwise it follows in brackets when a band
    // mode is set. With corners 20 and 16000 and an AM limit of 5000, the text ends in "5000 Hz"
    // while in force, else in "16000 Hz (AM: 5000 Hz)".
    const bool limited = b.isBandLimitInForce();
    std::string s = format("%.0f Hz \xBB ", b.getLowFrequency()) +
                    format("%.0f Hz", limited ? b.getBandLimitFrequency() : b.getHighFrequency());
    if (!limited && b.getBandMode() != 0)
        s += std::string(" (") + (b.getBandMode() == 1 ? "AM" : "FM") +
             format(": %.0f Hz)", b.getBandLimitFrequency());
    return s;
}

std::string buffering(const PAsioBufferInfo& a) {
    // Milliseconds per sample: at a period of 1/48000 s, 480 samples give 10.0 ms. Total and parts
    // are rounded separately, so the printed parts can differ from the total by 0.1.
    const double k = static_cast<double>(a.samplePeriod) * 1000.0;
    const double processing = a.processingLatency * k, buffered = a.bufferingLatency * k;
    char text[160];
    std::snprintf(text, sizeof text, "Granularity %d samples\nLatency %.1f ms (%.1f processing + %.1f buffering)",
                  a.granularity, processing + buffered, processing, buffered);
    return text;
}

/// The programme name, the radio text and the plain text on air (the
/// encoder's display only, kind 2).
std::string rdsOnAir(const PRds& rds) {
    if (rds.getKind() != 2)
        return {};
    const std::string radioText = rds.textOnAir(1);
    std::string s = rds.textOnAir(0);
    // Plain text alone does not bring up the readout; it is only added below a programme name or
    // radio text. With radio text but no name, the first line stays empty.
    if (s.empty() && radioText.empty())
        return {}; // nothing on air: the readout is left out
    s += '\n';
    s += radioText.empty() ? "(no radio text)" : radioText;
    const std::string plain = rds.plainTextOnAir();
    if (!plain.empty())
        s += '\n' + plain;
    return s;
}

std::string resampler(const PResample& r) {
    if (!r.isRunning())
        return "Not resampling";
    // A rate deviation of 1.0 means no deviation, so 1.0005 shows as "+0.050%". The fill level is
    // halved: 1.0 shows as 50%.
    const double deviation = (static_cast<double>(r.getRateDeviation()) - 1.0) * 100.0;
    std::string s = format("Rate %+.3f%%", deviation) + " \xB7 Buffer " + percent(0.5f * r.getFillLevel());
    if (r.isRateOutOfRange())
        s += " \xB7 out of range";
    return s;
}

} // namespace

// Must list the same types as the switch in readoutText. True only says that the type has a
// formatter; the text itself can still be empty, as for RDS with nothing on air.
bool hasReadoutText(int type) {
    switch (type) {
    case TYPE_FMHISS: case TYPE_WARNINGMINI: case TYPE_FMMINI: case TYPE_QUALITYLATENCYMINI:
    case TYPE_SOUNDCARDMINI: case TYPE_PRECLIP: case TYPE_KORVANKOEKERROR: case TYPE_BANDPASSMINI:
    case TYPE_ASIOBUFFERINFO: case TYPE_RESAMPLE: case TYPE_RDS:
        return true;
    default:
        return false;
    }
}

// The casts are checked, so a parameter whose type code does not fit its class gives an empty text
// instead of being read as the wrong class.
std::string readoutText(Param& p, long updates) {
    switch (p.type) {
    case TYPE_FMMINI:
        if (auto* fm = dynamic_cast<PFmMini*>(&p))
            return fmSummary(*fm);
        break;
    case TYPE_QUALITYLATENCYMINI: case TYPE_SOUNDCARDMINI:
        if (auto* mini = dynamic_cast<PSummaryMini*>(&p))
            return summary(*mini);
        break;
    case TYPE_FMHISS: case TYPE_PRECLIP: {
        // These displays only flag that their block delivered new analysis.
        std::string s = p.type == TYPE_FMHISS ? "FM hiss analysis: " : "Pre-limiter analysis: ";
        return s + (updates > 0 ? format("live, %.0f updates", static_cast<double>(updates))
                                : std::string("waiting for data"));
    }
    case TYPE_KORVANKOEKERROR:
        if (auto* list = dynamic_cast<PKorvanKoekError*>(&p))
            return errorList(*list);
        break;
    case TYPE_WARNINGMINI:
        if (auto* popup = dynamic_cast<PPopup*>(&p))
            return popup->text;
        break;
    case TYPE_BANDPASSMINI:
        if (auto* b = dynamic_cast<PBandpassMini*>(&p))
            return bandpass(*b);
        break;
    case TYPE_ASIOBUFFERINFO:
        if (auto* a = dynamic_cast<PAsioBufferInfo*>(&p))
            return buffering(*a);
        break;
    case TYPE_RESAMPLE:
        if (auto* r = dynamic_cast<PResample*>(&p))
            return resampler(*r);
        break;
    case TYPE_RDS:
        if (auto* rds = dynamic_cast<PRds*>(&p))
            return rdsOnAir(*rds);
        break;
    default:
        break;
    }
    return {};
}

const char* meterCaption(int paramId) {
    // The last meter shows the short-term value with the momentary one over it.
    static constexpr std::pair<int, const char*> kCaptions[] = {
        {11753, "Integrated"},          {14441, "Momentary (400 ms)"}, {14442, "Short-term (3 s)"},
        {14443, "10 s"},                {14444, "30 s"},               {14445, "Short-term and momentary"}};
    for (const auto& [id, text] : kCaptions)
        if (id == paramId)
            return text;
    return nullptr;
}

std::string loudnessText(float reading) {
    // Written as a negated comparison so that NaN is caught along with zero and negative readings,
    // for which the logarithm has no finite value. A reading of 0.1 gives "-20.0 LUFS", 1.0 gives
    // "0.0 LUFS".
    if (!(reading > 0.0f)) // no measurement yet (or a stand-in reading)
        return {};
    return format("%.1f LUFS", 20.0 * std::log10(static_cast<double>(reading)));
}
