#include "params/PasswordLock.h"

#include "params/LoginThrottle.h"

#include <cstring>
#include <sodium.h>

#include "params/ParSet.h"
#include "params/ParamValues.h"
#include "params/SaveScopes.h"
#include "params/definitions/PHashedPassword.h"
#include "params/options/StartupFlags.h"

namespace {

/// Entries whose listed flag follows the lock; `condition` says when the lock touches them.
enum class When { Always, Codec, Microphone, LowLatency, Scheduler, NotHvd };

struct LockEntry {
    const char* identifier;
    When when;
};

// The elements the lock lists or unlists, in order (besides the login controls).
constexpr LockEntry kLocked[] = {
    {"ID_OPEN_PASSWORD", When::Always}, {"PARAM_PASSWORD", When::Always},
    {"PARAM_PASSWORD_PROTECTIONON", When::Always}, {"ID_OPEN_BYPASS", When::Always},
    {"PARAM_Bypass", When::Always}, {"ID_OPEN_LANGUAGE", When::Always}, {"PARAM_Language", When::Always},
    {"NOSAVEPARAM_EXPORT_LANGUAGE", When::Always}, {"PARAM_GUI_show_tooltips", When::Always},
    {"PARAM_Force_show_deprecated_settings", When::Always}, {"PARAM_GUI_center_texts", When::Always},
    {"PARAM_ALL_collect_immediately", When::Always}, {"PARAM_Force_keep_deprecated_settings", When::Always},
    {"PARAM_OperatingMode", When::Always}, {"PARAM_GUI_draw_waves_half_size", When::Always},
    {"ID_OPEN_ENVIRONMENT", When::Always}, {"PARAM_VMware", When::Always},
    {"PARAM_CPUFEATURES_TARGET_SSE2", When::Always}, {"PARAM_CPUFEATURES_TARGET_AVX2", When::Always},
    {"PARAM_Skin", When::Always}, {"PARAM_fullscreen", When::Always}, {"ID_OPEN_ICONIFY", When::Always},
    {"PARAM_GUI_enable_hear_and_difference", When::Always}, {"PARAM_NOVST_TITLE_EXTRA_INFO", When::Always},
    {"ID_SUBLEVEL_QDRL", When::Codec},
    {"ID_SUBLEVEL_PNR_MIC", When::Microphone}, {"ID_SUBLEVEL_DEREVERB_MIC", When::Microphone},
    {"ID_SUBLEVEL_NOISE_MIC", When::Microphone}, {"ID_SUBLEVEL_AGC_MIC", When::Microphone},
    {"ID_SUBLEVEL_MULTIBAND3_MIC", When::Microphone}, {"ID_SUBLEVEL_SINGLEBAND2_MIC", When::Microphone},
    {"ID_OPEN_PNR_MIC", When::Microphone}, {"PARAM_pnr_on_MIC", When::Microphone},
    {"PARAM_analysis_collect_data_MIC", When::Microphone}, {"PARAM_PNR_RESET_MIC", When::Microphone},
    {"ID_OPEN_NOISEGATEMAIN_MIC", When::Microphone}, {"PARAM_NoiseEnabled_MIC", When::Microphone},
    {"PARAM_NoiseLevel_MIC", When::Microphone}, {"ID_OPEN_AGC_MIC", When::Microphone},
    {"PARAM_DualbandEnabled_MIC", When::Microphone}, {"ID_MULTIBAND3_MIC_MAIN", When::Microphone},
    {"PARAM_MULTIBAND3_MIC_on", When::Microphone}, {"ID_OPEN_SINGLE_GEN2_MIC", When::Microphone},
    {"PARAM_Singleband2_on_MIC", When::Microphone},
    {"ID_OPEN_CPU_AND_LATENCY", When::Always}, {"PARAM_ALLOW_MULTICORE_new", When::Always},
    {"PARAM_QualityLatency_BlockSize", When::Always}, {"PARAM_QualityLatency_Quality2", When::Always},
    {"PARAM_Framerate", When::Always}, {"PARAM_process_at_38K", When::Always},
    {"PARAM_process_at_38K_target", When::Always}, {"PARAM_cpu_nof_threads", When::Always},
    {"ID_OPEN_CPU_AND_LATENCY_VIEW2", When::Always}, {"ID_CPU_GUI", When::Always},
    {"ID_OPEN_THREADS_LQLL", When::LowLatency}, {"PARAM_cpu_nof_threads_LQLL", When::LowLatency},
    {"ID_OPEN_AFFINITY_LQLL", When::LowLatency}, {"ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL", When::LowLatency},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_1_LQLL", When::LowLatency},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL", When::LowLatency},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_5", When::Always}, {"ID_CPU_ACTUAL_INTERNAL_THREAD_6", When::Always},
    {"ID_SUBLEVEL_GLOBAL_SCHEDULER", When::Scheduler}, {"ID_SUBLEVEL_GLOBAL_WEB", When::Always},
    {"ID_OPEN_SC_DISPLAY_SYNC", When::Always}, {"PARAM_DISPLAY_SYNC", When::Always},
    {"ID_SUBLEVEL_SOUNDCARDS", When::Always}, {"ID_SUBLEVEL_SOUNDCARDS_GENERIC", When::Always},
    {"ID_SUBLEVEL_SOUNDCARDS_INPUT", When::Always}, {"ID_SUBLEVEL_SOUNDCARDS_SCAINPUT", When::NotHvd},
    {"ID_SUBLEVEL_SOUNDCARDS_NORMAL", When::NotHvd}, {"ID_SUBLEVEL_SOUNDCARDS_FM", When::Always},
    {"ID_SUBLEVEL_FM_RDS", When::Always}, {"ID_SUBLEVEL_GLOBAL_UECP", When::Always},
    {"ID_SUBLEVEL_FM_SCA", When::NotHvd}, {"ID_SUBLEVEL_FM_BS412", When::Always},
    {"ID_SUBLEVEL_LOUDNESS_ZOROZO2", When::Always}, {"ID_SUBLEVEL_LOUDNESS_COMPOSITE", When::Always},
    {"ID_SUBLEVEL_FM_CALIBRATE", When::Always}, {"ID_SUBLEVEL_SOUNDCARDS_LQLL", When::LowLatency},
    {"ID_SUBLEVEL_SOUNDCARDS_SELFTEST", When::Always}, {"ID_SUBLEVEL_TOP3", When::Always},
    {"ID_SUBLEVEL_TOP3A", When::Always}, {"ID_SUBLEVEL_FM", When::Always}, {"ID_SUBLEVEL_AM", When::Always},
    {"ID_SUBLEVEL_PNR", When::Always}, {"ID_SUBLEVEL_DECLIPPER", When::Always},
    {"ID_SUBLEVEL_DEQUANTIZER", When::Always}, {"ID_SUBLEVEL_DELOSSIFIER", When::Always},
    {"ID_SUBLEVEL_NOISE", When::Always}, {"ID_QUICK_SETUP0", When::Always},
    {"PARAM_QUICK_ExtraLoudness", When::Always}, {"ID_QUICK_SETUP1", When::Always},
    {"PARAM_QUICK_Aggressiveness", When::Always}, {"PARAM_QUICK_Density", When::Always},
    {"PARAM_QUICK_Bass_Density", When::Always}, {"PARAM_QUICK_Bass_BandMix", When::Always},
    {"PARAM_QUICK_Mids_Density", When::Always}, {"PARAM_QUICK_Mids_BandMix", When::Always},
    {"PARAM_QUICK_Presence_Density", When::Always}, {"PARAM_QUICK_Presence_BandMix", When::Always},
    {"PARAM_QUICK_Highs_Density", When::Always}, {"PARAM_QUICK_Highs_BandMix", When::Always},
    {"ID_QUICK_SETUP2", When::Always}, {"PARAM_QUICK_BIYF", When::Always}, {"PARAM_QUICK_BB", When::Always},
    {"PARAM_PreAmp", When::Always}, {"ID_OPEN_INPUT2", When::Always}, {"PARAM_PostAmp", When::Always},
    {"PARAM_PostAmpLimit", When::Always}, {"PARAM_Multiband3_DensityDrive", When::Always},
    {"PARAM_Multiband3_TotalMultiplier", When::Always}, {"PARAM_StereoBoost_Strength", When::Always},
    {"ID_SUBLEVEL_BASSEFFECTS", When::Always}, {"PARAM_Loudness", When::Always},
    {"PARAM_process_at_38K_auto_target", When::Always}, {"ID_OPEN_PNR_OVERVIEW", When::Always},
    {"ID_OPEN_DECLIPMAIN_OVERVIEW", When::Always}, {"PARAM_DCWAVE_IN", When::Always},
    {"PARAM_DCWAVE_VEIL", When::Always}, {"PARAM_DCWAVE_OUT", When::Always}, {"PARAM_DCWAVE_IN_R", When::Always},
    {"PARAM_DCWAVE_VEIL_R", When::Always}, {"PARAM_DCWAVE_OUT_R", When::Always},
    {"ID_OPEN_DEQUANTMAIN_OVERVIEW", When::Always}, {"ID_OPEN_DELOSSIFIERMAIN_OVERVIEW", When::Always},
    {"INPUT_MP3HOLE_2", When::Always}, {"OUTPUT_MP3HOLE_2", When::Always},
    {"ID_OPEN_NOISEGATEMAIN_OVERVIEW", When::Always}, {"ID_NATURALDYNAMICS_MAIN_2", When::Always},
    {"ID_OPEN_PR_GEN_2", When::Always}, {"ID_OPEN_AGC_2", When::Always},
    {"ID_OPEN_STEREO_AZIMUTHOVERVIEW_2", When::Always}, {"ID_EQ_MAIN_2", When::Always},
    {"ID_MULTIBAND3_MAIN_2", When::Always}, {"ID_MULTIBAND5_MAIN_2", When::Always},
    {"ID_BIYF_MAIN_2", When::Always}, {"ID_HIYF_MAIN_2", When::Always}, {"ID_OPEN_OUTPUT_GEN_2", When::Always},
    {"ID_OPEN_SINGLE_GEN2_2", When::Always}, {"ID_OPEN_CLIPPER_GEN_2", When::Always},
    {"ID_SUBLEVEL_VOICEDETECTION", When::Always}, {"ID_SUBLEVEL_NATURALYDYNAMICS3", When::Always},
    {"ID_SUBLEVEL_AGC", When::Always}, {"ID_SUBLEVEL_STEREO", When::Always}, {"ID_SUBLEVEL_EQ", When::Always},
    {"ID_SUBLEVEL_NCME", When::Always}, {"ID_OPEN_AUTOEQ_2", When::Always}, {"ID_SUBLEVEL_NCME_BASS", When::Always},
    {"ID_OPEN_AUTOEQ_BASS_2", When::Always}, {"ID_SUBLEVEL_MULTIBAND", When::Always},
    {"ID_SUBLEVEL_MULTIBAND3", When::Always}, {"ID_SUBLEVEL_MULTIBAND5", When::Always},
    {"ID_SUBLEVEL_LLB", When::Always}, {"ID_SUBLEVEL_BIYF", When::Always}, {"ID_SUBLEVEL_HIYF", When::Always},
    {"ID_SUBLEVEL_BANDPASS", When::Always}, {"ID_SUBLEVEL_BASSBOOST", When::Always},
    {"ID_SUBLEVEL_PHASEROTATION", When::Always}, {"ID_SUBLEVEL_PHEQ", When::Always},
    {"ID_SUBLEVEL_SINGLEBAND2", When::Always}, {"ID_SUBLEVEL_LIMITINGCLIPPING", When::Always},
    {"ID_SUBLEVEL_LOUDNESS", When::Always}, {"ID_ENUMACTION_RESET", When::Always},
    {"ID_ENUMACTION_LOAD", When::Always}, {"ID_ENUMACTION_SAVE", When::Always},
};

bool applies(const ParSet& set, When when) {
    switch (when) {
    case When::Always:
        return true;
    case When::Codec:
        return set.hooks.hasCodec();
    case When::Microphone:
        return microphoneChainEnabled.load() != 0;
    case When::LowLatency:
        return lowLatencyEnabled.load() != 0;
    case When::Scheduler:
        return schedulerEnabled.load() != 0;
    case When::NotHvd:
        return hvdMode.load() == 0;
    }
    return false;
}

void setListedUnlessDriven(Param* p, bool value) {
    if (p != nullptr && !p->availabilityDrivesListed)
        p->setListed(value);
}

/// Marks `p` (and, for a page, every element of it) locked against changes.
void lockAgainstChanges(const ParSet& set, Param* p, bool locked) {
    const auto mark = [locked](Param* q) {
        if (q->passwordLocked != locked) {
            q->passwordLocked = locked;
            q->markEditableChanged(kAllViews);
        }
    };
    if (p == nullptr)
        return;
    mark(p);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set, p->id, first, last);
    for (std::uint32_t i = first; i < last && i < set.ordered().size(); ++i)
        mark(set.ordered()[i]);
}

} // namespace

bool isPasswordHash(const char* text) { return PHashedPassword::isHash(text); }

std::string hashPassword(const char* clear) { return PHashedPassword::hashOf(clear); }

bool verifyPassword(const char* stored, const char* entered) {
    if (stored == nullptr || entered == nullptr)
        return false;
    if (isPasswordHash(stored))
        return sodium_init() >= 0 && PHashedPassword::hashCostAllowed(stored) &&
               crypto_pwhash_str_verify(stored, entered, std::strlen(entered)) == 0;
    // A clear value from an older settings file: compare in constant time.
    const std::size_t a = std::strlen(stored);
    const std::size_t b = std::strlen(entered);
    return a == b && sodium_memcmp(stored, entered, a) == 0;
}

// --- LoginThrottle -------------------------------------------------------------------------

void LoginThrottle::recordFailure() {
    ++failures_;
    const int doublings = failures_ - 1 < 6 ? failures_ - 1 : 6;
    std::int64_t delay = 1000000LL << doublings;
    if (delay > 60000000LL)
        delay = 60000000LL;
    refusedUntil_ = clock_->nowMicros() + delay;
}

void LoginThrottle::recordSuccess() {
    failures_ = 0;
    refusedUntil_ = 0;
}

bool applyPasswordLock(ParSet& set, bool force) {
    const bool protection = paramNumberOr(set.param(PARAM_PASSWORD_PROTECTIONON), 0.0) != 0.0;
    const bool hasPassword = !paramText(set.param(PARAM_PASSWORD)).empty();
    const bool locked = protection && hasPassword && set.loggedIn == 0;
    const bool unlocked = !locked;
    if ((set.passwordLockApplied != 0) == unlocked && !force)
        return false;
    if (locked) {
        const int global = set.idOf("ID_SUBLEVEL_GLOBAL");
        setParamNumber(set.paramNamed("PARAM_DISPLAY_DI_0"), global);
        set.topPage = global;
    }
    set.passwordLockApplied = unlocked ? 1 : 0;
    set.unlockedState = unlocked ? 1 : 0;

    setListedUnlessDriven(set.paramNamed("ID_OPEN_PASSWORD_LOGIN"), protection);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN"), protection && locked);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_PROTECTION_LOGIN"), protection && locked);
    setListedUnlessDriven(set.paramNamed("NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT"), protection && unlocked);
    for (const LockEntry& entry : kLocked) {
        if (!applies(set, entry.when))
            continue;
        Param* p = set.paramNamed(entry.identifier);
        setListedUnlessDriven(p, unlocked);
        lockAgainstChanges(set, p, locked);
    }
    setListedUnlessDriven(set.paramNamed("ID_SUBLEVEL_GLOBAL_CPU"), true);
    return true;
}

bool logIn(ParSet& set) {
    const std::string entered = paramText(set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN"));
    if (!set.loginThrottle.attemptAllowed())
        return set.loggedIn != 0;
    const bool match = verifyPassword(paramText(set.param(PARAM_PASSWORD)).c_str(), entered.c_str());
    if (match)
        set.loginThrottle.recordSuccess();
    else
        set.loginThrottle.recordFailure();
    set.loggedIn = match ? 1 : 0;
    applyPasswordLock(set, false);
    return match;
}

void logOut(ParSet& set) {
    set.loggedIn = 0;
    if (!applyPasswordLock(set, false))
        return;
    Param* field = set.paramNamed("NOSAVEPARAM_PASSWORD_LOGIN");
    if (setParamText(field, "") && field != nullptr)
        field->notifyUserChange(-1);
}
