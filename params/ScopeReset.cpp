/*
 * Puts the parameters of a scope back to a stored value and then brings the dependent state into
 * line. A rule chosen by scope says whether the AGC must restart and which crossover groups are
 * spread again, which happens after the restore so that it works on the restored values. Optional
 * passes before and after exchange values with the model.
 */
#include "params/ScopeReset.h"

#include "params/BandLayout.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/SaveScopes.h"
#include "params/options/StartupFlags.h"

namespace {

enum class Respread { None, All, Multiband, Section3, Section4, Section5 };

struct ScopeRule {
    bool agcRestart;
    Respread respread;
};

ScopeRule ruleFor(const ParSet& set, int scope) {
    switch (scope) {
    case ID_SAVE_AUDIO:
    case ID_SAVE_AUDIOFM:
    case ID_SAVE_ALLSETTINGS:
    case ID_SAVE_TOTALINI:
    case ID_SUBLEVEL_TOP2:
    case ID_SAVE_PROCESSING:
        return {true, Respread::All};
    default:
        break;
    }
    const int agcPage = set.idOf("ID_SUBLEVEL_AGC");
    const int multibandPage = set.idOf("ID_SUBLEVEL_MULTIBAND");
    const int naturalDynamicsPage = set.idOf("ID_SUBLEVEL_NATURALYDYNAMICS3");
    const int ncmePage = set.idOf("ID_SUBLEVEL_NCME");
    const int ncmeBassPage = set.idOf("ID_SUBLEVEL_NCME_BASS");
    // A negative scope leaves before the comparisons, so it cannot match a page id.
    if (scope < 0)
        return {false, Respread::None};
    if (scope == agcPage)
        return {true, Respread::None};
    if (scope == multibandPage)
        return {false, Respread::Multiband};
    if (scope == naturalDynamicsPage)
        return {false, Respread::Section3};
    if (scope == ncmePage)
        return {false, Respread::Section4};
    if (scope == ncmeBassPage)
        return {false, Respread::Section5};
    return {false, Respread::None};
}

void respread(ParSet& set, Respread which) {
    const bool microphone = microphoneChainEnabled.load() != 0;
    switch (which) {
    case Respread::None:
        return;
    case Respread::All:
    // Both cases spread groups 0 and 2, and group 1 when the microphone chain is on. The full
    // reset adds groups 3 to 5, which the section cases spread one at a time.
    case Respread::Multiband:
        spreadCrossovers(set, 0, true, false);
        spreadCrossovers(set, 2, true, false);
        if (microphone)
            spreadCrossovers(set, 1, true, false);
        if (which == Respread::All) {
            spreadCrossovers(set, 3, true, false);
            spreadCrossovers(set, 4, true, false);
            spreadCrossovers(set, 5, true, false);
        }
        return;
    case Respread::Section3:
        return spreadCrossovers(set, 3, true, false);
    case Respread::Section4:
        return spreadCrossovers(set, 4, true, false);
    case Respread::Section5:
        return spreadCrossovers(set, 5, true, false);
    }
}

} // namespace

void resetScope(ParSet& set, int scope, int mode, bool pre, bool post) {
    // A reset runs the passes around its restore: all of it under the settings lock.
    std::lock_guard<std::recursive_mutex> hold(set.settingsLock);
    if (pre) {
        set.runPass(SyncPass::ModelToParams);
        set.runPass(SyncPass::Availability);
    }
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set, scope, first, last);
    const auto& list = set.ordered();
    for (std::uint32_t i = first; i < last && i < list.size(); ++i) {
        Param* p = list[i];
        if (!p->isResetByScope())
            continue;
        // The fallback concerns modes 3 and 4 alone: mode 4 on a parameter that is not loadable
        // restores with 1, while mode 0 passes through unchanged.
        const int m = (mode == 3 || mode == 4) && !p->isLoadable(true) ? 1 : mode;
        p->restoreStoredValue(m, false);
    }
    if (last > first) {
        const ScopeRule rule = ruleFor(set, scope);
        if (rule.agcRestart)
            set.agcRestartRequest = 1;
        respread(set, rule.respread);
    }
    if (post) {
        // Availability is settled before the values go to the model, and the AGC start gain is
        // pushed after that.
        set.runPass(SyncPass::Availability);
        set.runPass(SyncPass::ParamsToModel);
        if (set.agcRestartRequest != 0) {
            // The flag is cleared before the call, so a request raised during the call is kept for
            // the next time.
            set.agcRestartRequest = 0;
            set.pushAgcStartGain();
        }
        if (set.timeScheduleChanged != 0) {
            set.timeScheduleChanged = 0;
            set.parseTimeSchedule();
        }
        set.publishSettings();
    }
}
