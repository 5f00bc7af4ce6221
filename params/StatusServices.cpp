/*
 * Derives what the pages show from running state: hear flags, uptime and GPS texts, sound-card
 * choices, layout locks and the bandpass view. Apart from the hear record and the two text
 * formatters, the functions work on one ParSet and look up their parameters there by name or id.
 * refreshDeviceLists compares a generation number, rebuilds the shared option lists, ties the
 * device choices to them and then lets a route that began without a device show the one it got.
 * The locks and the bandpass view are compared with their stored values first, so unchanged input
 * marks nothing.
 */
#include "params/StatusServices.h"
#include "params/sync/MicrophoneChainPages.h"

#include "params/definitions/RepairAndProcessingStartDefinitions.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "params/DisplayParams.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/PortAudioHost.h"
#include "engine/Common.h"
#include "params/PEnum.h"
#include "params/ParSet.h"
#include "params/ViewSlots.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamValues.h"
#include "params/options/StartupFlags.h"
#include "params/sync/InputOutputRows.h"

namespace {

// Positions the selection skips: a copy that is on beside its source would otherwise count as a
// second switch and force exclusivity.
constexpr int kCopyPositions[] = {16, 20, 28, 29, 31, 33, 36, 37, 40, 41, 42, 43, 44, 46, 49, 50, 51, 52, 53, 57, 61};
// Positions passed over in the search for the first active one; a source that is on counts there
// only through a copy of it.
constexpr int kSourcePositions[] = {15, 27, 30, 32, 35, 45, 56};

bool contains(const int* begin, const int* end, int v) {
    for (const int* p = begin; p != end; ++p)
        if (*p == v)
            return true;
    return false;
}

} // namespace

// The newest switch is found without a time stamp: an active position other than the previous
// winner must be newer. With lastSelected 15 and flags 15 and 18 on, 15 is taken first and 18
// replaces it. With lastSelected 18, the loop takes 15 and then refuses 18, so 15 wins. When
// several new ones are on, the highest position wins.
bool selectExclusiveHear(HearRecord& r) {
    int selected = HearRecord::kNone;
    int counted = 0;
    for (int i = 0; i < HearRecord::kPositions; ++i) {
        if (contains(std::begin(kCopyPositions), std::end(kCopyPositions), i) || r.flags[i] == 0)
            continue;
        ++counted;
        if (selected == HearRecord::kNone || i != r.lastSelected)
            selected = i;
    }
    // Stored even when one position or none is on, so switching everything off forgets the earlier
    // winner.
    r.lastSelected = selected;
    const bool exclusive = selected != HearRecord::kNone && counted >= 2;
    if (exclusive)
        for (int i = 0; i < HearRecord::kPositions; ++i)
            r.flags[i] = i == selected ? 1 : 0;
    // Runs after the exclusive pass because the copies take the source flags that pass has
    // settled. Of a move's six places, the one whose index equals the placement takes the flag and
    // the others are cleared; a negative entry is no place. A placement outside 0 to 5 clears them
    // all.
    for (const HearMove& move : kHearMoves) {
        const int place = r.placement[move.placement];
        for (int v = 0; v < 6; ++v)
            if (move.places[v] >= 0)
                r.flags[move.places[v]] = place == v ? r.flags[move.source] : 0;
    }
    // Has to follow the moves, since copy positions take part in this search.
    int first = HearRecord::kNone;
    for (int i = 0; i < HearRecord::kPositions; ++i)
        if (!contains(std::begin(kSourcePositions), std::end(kSourcePositions), i) && r.flags[i] != 0) {
            first = i;
            break;
        }
    if (r.firstActive == first)
        return exclusive;
    r.firstActive = first;
    return true;
}

std::string uptimeText(std::int64_t s) {
    // For example, 90061 seconds give 1 day and a remainder of 3661, shown as "1 day, 1:01:01".
    const long long days = s / 86400;
    char text[64];
    formatInto(text, sizeof(text), "%d day%s, %d:%02d:%02d", static_cast<int>(days), days == 1 ? "" : "s",
               static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    std::string out = text;
    if (out.size() > 23)
        out.resize(23);
    return out;
}

std::string gpsTimeText(std::uint32_t p, std::uint32_t n) {
    // The widening to 64 bits comes before the subtraction, so an NMEA time below the pulse time
    // goes negative instead of wrapping. The double remainder then brings it into 0 to 86399:
    // pulse 86398 and NMEA 1 give -86397, then 3, which still matches across midnight. An NMEA
    // time one second before the pulse gives 86399 and does not match.
    const long long difference = ((static_cast<long long>(n) - p) % 86400 + 86400) % 86400;
    char text[64];
    if (difference < 5)
        formatInto(text, sizeof(text), "%d:%02d:%02d", static_cast<int>(p / 3600), static_cast<int>(p / 60 % 60),
                   static_cast<int>(p % 60));
    else
        formatInto(text, sizeof(text), "%d:%02d:%02d (not matched to pulse)", static_cast<int>(n / 3600),
                   static_cast<int>(n / 60 % 60), static_cast<int>(n % 60));
    return text;
}

void updateUptimeAndGpsStatus(ParSet& set) {
    if (Param* uptime = set.paramNamed("NOSAVEPARAM_SWUPTIME")) {
        // Set once, on the first call that finds the parameter, so the uptime counts from that
        // call. The steady clock keeps it independent of changes to the system time.
        static const auto start = std::chrono::steady_clock::now();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        setParamText(uptime, uptimeText(seconds).c_str());
    }
    // Done before the feedback is asked for, so the messages are copied even when there is none.
    set.copyCodecMessages();
    GpsStatusView feedback;
    // Without feedback the GPS parameters and codecStatus keep what the last successful call
    // wrote.
    if (!set.streamFeedback(feedback))
        return;
    setParamNumber(set.paramNamed("NOSAVEPARAM_has_gps_lock"), feedback.gpsLock == 1 ? 1.0 : 0.0);
    setParamNumber(set.paramNamed("NOSAVEPARAM_has_nmea_timestamps"), feedback.nmeaPresent);
    set.codecStatus[0] = feedback.statusA;
    set.codecStatus[1] = feedback.statusB;
    set.codecStatus[2] = feedback.statusC;
    setParamText(set.paramNamed("NOSAVEPARAM_has_nmea_timestamps_timestamp"),
                 gpsTimeText(feedback.pulseTime, feedback.nmeaTime).c_str());
    char text[64];
    formatInto(text, sizeof(text), "%.3f seconds", static_cast<double>(feedback.encoderOffset));
    setParamText(set.paramNamed("NOSAVEPARAM_has_gps_encoderOffset"), text);
    // Clears the seconds text from the shared buffer; without NMEA data the parameter then gets an
    // empty text instead of the encoder offset.
    text[0] = '\0';
    if (feedback.nmeaPresent != 0) {
        formatInto(text, sizeof(text), "%.1f samples",
                   static_cast<double>(feedback.markerPosition * feedback.rateRatio));
    }
    setParamText(set.paramNamed("NOSAVEPARAM_gpsStatus_stamperSampleRate"), text);
}

namespace {

/// A route left to the default device while no device was found (an audio
/// server started after the program) takes the default once the sound-card
/// layer finds one. Its device parameter, which names no device until then,
/// takes that device as a start names the default, so that the pages show the
/// device the route runs. A parameter that names a device, found or not,
/// keeps it.
bool followLateDefaults(ParSet& set) {
    const InstanceIo* io = set.instance != nullptr ? set.instance->io : nullptr;
    if (io == nullptr)
        return false;
    bool changed = false;
    for (int code = 0; code < InstanceIo::kCodes; ++code) {
        PEnum* e = set.paramAs<PEnum>(deviceParamOfRoute(code));
        // An active unknown entry with an empty key means that no device was ever named; one with
        // a key is a named device that is not detected and has to stay.
        if (e == nullptr || !e->unknownActive || e->unknownKey[0] != '\0')
            continue;
        const std::int32_t held = io->deviceSelection[code].load(std::memory_order_relaxed);
        if (InstanceIo::notChosen(held) || findOptionByValue(e->rows(), held) == nullptr)
            continue;
        // setValue stands first so that it runs for each such route, even after an earlier one has
        // set the result.
        changed = e->setValue(held) || changed;
    }
    return changed;
}

} // namespace

bool refreshDeviceLists(ParSet& set) {
    RuntimeOptionLists& lists = set.optionLists;
    // Read before the build and stored after it: a change counted in between leaves the numbers
    // different, and the next call builds again.
    const std::uint32_t generation = deviceListGeneration().load(std::memory_order_acquire);
    if (generation == lists.devicesGeneration)
        return followLateDefaults(set);
    // The list is held by reference, so after the rebuild the same entry leads to the new rows.
    // The three output choices share one list.
    struct Choice {
        int id;
        const OptionList& list;
        PEnum* choice = nullptr;
        char key[128] = {};
    };
    Choice choices[] = {{NOSAVEPARAM_INPUT1_Device, lists.mainInput},
                        {NOSAVEPARAM_INPUT2_Device, lists.input2Devices},
                        {NOSAVEPARAM_DSO_Device, lists.outputChoices},
                        {NOSAVEPARAM_NORMALOUTPUT_Device, lists.outputChoices},
                        {NOSAVEPARAM_LQLLOUTPUT_Device, lists.outputChoices}};
    // The keys, copied while the old lists still hold their texts.
    for (Choice& c : choices) {
        c.choice = set.paramAs<PEnum>(c.id);
        if (c.choice != nullptr)
            copyBounded(c.key, c.choice->getSaveText(0), static_cast<int>(sizeof c.key) - 1);
    }
    lists.buildDevices(describeSoundCards(true), describeSoundCards(false));
    lists.devicesGeneration = generation;
    for (Choice& c : choices) {
        PEnum* e = c.choice;
        if (e == nullptr)
            continue;
        const OptionEntry* rows = c.list.count() > 0 ? c.list.data() : nullptr;
        // Matched by name, not by value, so the choice follows its device to whatever value the
        // new list gives it.
        if (findOptionByKey(c.list.rows(), c.key) != nullptr) {
            e->setOptions(rows, c.list.count(), c.key);
            continue;
        }
        // The device is not there (now): the value stays, so the route is
        // neither moved to another device nor left to the default; a named
        // device shows as not detected.
        e->options = rows;
        e->optionCount = c.list.count();
        // Only a choice that was known until now is turned into an unknown one; an earlier unknown
        // entry keeps its key and label. A value that still matches a row is left as it is, even
        // if the name differs.
        if (!e->unknownActive && c.key[0] != '\0' &&
            findOptionByValue(e->rows(), e->value) == nullptr) {
            copyBounded(e->unknownKey, c.key, static_cast<int>(sizeof e->unknownKey) - 1);
            // The precision caps the name at 113 characters, so with the 15 of the suffix the
            // label has at most 128.
            formatInto(e->unknownLabel, sizeof e->unknownLabel, "%.113s (not detected)",
                       e->unknownKey);
            e->unknownActive = true;
        }
        // The fields were written directly here, without setOptions, so the views have to be told
        // of the new rows.
        e->markOptionsChanged(kAllViews);
    }
    followLateDefaults(set);
    return true;
}

bool deviceChoicesNameOtherDevices(const ParSet& set) {
    const InstanceIo* io = set.instance != nullptr ? set.instance->io : nullptr;
    if (io == nullptr)
        return false;
    for (int code = 0; code < InstanceIo::kCodes; ++code) {
        const PEnum* e = set.paramAs<PEnum>(deviceParamOfRoute(code));
        if (e == nullptr || e->unknownActive || findOptionByValue(e->rows(), e->value) == nullptr)
            continue;
        if (e->value != io->deviceSelection[code].load(std::memory_order_relaxed))
            return true;
    }
    return false;
}

void updateLayoutLocks(ParSet& set) {
    // The count goes up on the early return too and is not lowered here; the locks are mirrored
    // again only after it has returned to 0.
    if (++set.layoutLockNesting != 1)
        return;
    const LayoutSources sources = set.layoutSources();
    // The fallback value + 1 can't equal the wanted value, so a lock without a readable number is
    // written as well. True means that the lock was written.
    const auto mirror = [&set](const char* lock, double value) {
        Param* p = set.paramNamed(lock);
        if (p != nullptr && paramNumberOr(p, value + 1) != value) {
            setParamNumber(p, value);
            return true;
        }
        return false;
    };
    const auto number = [&set](const char* identifier) { return paramNumberOr(set.paramNamed(identifier), 0.0); };
    mirror("LOCK_BB_VISIBLE", sources.bassBoostOverride ? 1.0 : number("PARAM_BassBoost_Enabled"));
    const double mbBands = multibandLayoutLock(paramAvailableAndOn(set.paramNamed("PARAM_MultibandEnabled")),
                                               number("PARAM_Multiband3_Bands"));
    // The page is listed or hidden only when the lock changes. A page whose availability drives
    // its listing is left alone, so the two rules don't compete.
    if (mirror("LOCK_MB_BANDS", mbBands)) {
        Param* page = set.paramNamed("ID_SUBLEVEL_MULTIBAND");
        if (page != nullptr && !page->availabilityDrivesListed)
            page->setListed(mbBands != 0.0);
    }
    mirror("LOCK_MB3_BANDS", multiband1BandLock(number("PARAM_Multiband3_Bands")));
    mirror("LOCK_MB5_BANDS", multiband2BandLock(number("PARAM_Multiband5_Bands")));
    // In other modes this lock keeps its last value.
    if (hvdMode.load() == 0)
        mirror("LOCK_MULTIBAND3_MIC_BANDS", mic::bandsLockValue(number("PARAM_MULTIBAND3_MIC_Bands")));
    mirror("LOCK_NCME_BANDS", phase_pages::ncmeBandLock(number("PARAM_NCME_Bands")));
    mirror("LOCK_NCME_BASS_BANDS", bassBandLock(static_cast<int>(number("PARAM_NCME_BASS_Bands"))));
    mirror("LOCK_AGC_BANDS", phase_pages::agcBandLock(number("PARAM_Agc_Type12"), sources.agcBands));
    mirror("LOCK_AGC_BANDS_S", sources.agcStateFlag);
    mirror("LOCK_NATURALDYNAMICS_BANDS", ndBandLockValue(number("PARAM_NATURALDYNAMICS_Bands")));
    mirror("LOCK_FMMPX_ON", sources.fmMultiplex ? 1.0 : 0.0);
}

void updateBandpassMini(ParSet& set) {
    auto* view = dynamic_cast<PBandpassMini*>(set.paramNamed("ID_BANDPASSMINI_HPF"));
    if (view == nullptr)
        return;
    const auto corner = [&set](const char* identifier) {
        // Adding 0.5 before the truncation rounds to the nearest whole number: 14999.6 becomes
        // 15000. A missing parameter gives 0.
        return static_cast<std::int32_t>(paramNumberOr(set.paramNamed(identifier), 0.0) + 0.5);
    };
    const std::int32_t hp = corner("PARAM_HighpassFilterFrequency");
    const std::int32_t lp = corner("PARAM_LowpassFilterFrequency");
    // Without an active transmitter filter the transmitter corner equals the plain low-pass. If
    // both the AM and FM filters are on, AM wins.
    std::int32_t transmitter = lp;
    std::int32_t source = 0;
    if (paramAvailableAndOn(set.paramNamed("PARAM_AM_LowpassFilterFrequency_Enabled"))) {
        transmitter = corner("PARAM_AM_LowpassFilterFrequency");
        source = 1;
    } else if (paramAvailableAndOn(set.paramNamed("PARAM_FM_LowpassFilterFrequency_Enabled"))) {
        transmitter = corner("PARAM_FM_LowpassFilterFrequency");
        source = 2;
    }
    if (hp != view->highPass || lp != view->lowPass || transmitter != view->transmitterLowPass) {
        view->highPass = hp;
        view->lowPass = lp;
        view->transmitterLowPass = transmitter;
        view->markChanged(kAllViews);
    }
    bool warn = false;
    if (paramAvailableAndOn(set.paramNamed("PARAM_FM_Enabled")) ||
        paramAvailableAndOn(set.paramNamed("PARAM_AM_Enabled")))
        warn = paramNumberOr(set.paramNamed("PARAM_DSO_WinampOutput"), 0.0) != 6.0 || !set.mainChainOutputFlag();
    // The warning needs an active transmitter filter as well as AM or FM processing. It stays off
    // only while the output parameter is 6 and the main chain flag is set.
    const std::int32_t warning = source != 0 && warn ? 1 : 0;
    // The source is compared here, apart from the corners, so a switch from AM to FM at the same
    // frequency is still noticed.
    if (warning != view->warning || source != view->source) {
        view->warning = warning;
        view->source = source;
        view->markChanged(kAllViews);
        if (set.model != nullptr)
            set.model->changed.store(1, std::memory_order_relaxed);
    }
}
