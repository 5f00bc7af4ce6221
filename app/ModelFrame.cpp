// The per-frame preparation of the parameter set for one view: the display
// delay, the information popups of features switched on, the popups that
// follow a state of the processing (each on an edge of its state only), the
// sound-card error popup, then the availability pass.

#include "app/Model.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCStatusReport.h"
#include "engine/ProcessingInstance.h"
#include "engine/Common.h"
#include "params/DisplayParams.h"
#include "params/MeterParams.h"
#include "params/PEnum.h"
#include "params/PPopup.h"
#include "params/PString.h"
#include "params/ParamValues.h"
#include "params/options/StartupFlags.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/StatusServices.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int idOf(const char* identifier) {
    return paramIdFromIdentifier(identifier);
}

/// How a state drives its popup.
enum class Edge {
    State,       ///< the popup follows the state
    Inverse,     ///< the popup shows while the state is 0
    RiseOnly,    ///< shown on a change to 1; a change to 0 only updates the state
    MessageOnly, ///< no popup: the message follows the state
    AboveThree,  ///< shown while the value is above 3
};

struct StatePopup {
    WarningState state;
    const char* popup;
    const char* message;
    Edge edge;
};

constexpr StatePopup kStatePopups[] = {
    {WarningState::PnrContinuousLearning, nullptr, "ID_MESSAGE_PNR_CONTIN", Edge::MessageOnly},
    {WarningState::PresetUpgrade, "PARAM_WARNING_ADBP_SMOOTH_SLOPE", nullptr, Edge::State},
    {WarningState::PnrMismatch, "PARAM_WARNING_PNR", nullptr, Edge::Inverse},
    {WarningState::StereoRdsRate, "PARAM_WARNING_STRDS", nullptr, Edge::Inverse},
    {WarningState::DeclipperRate, "PARAM_WARNING_DECLIPGUISRATE", nullptr, Edge::State},
    {WarningState::ButterworthDeemphasis, "PARAM_WARNING_BUT_DEE", nullptr, Edge::State},
    {WarningState::PipelineWarning, "PARAM_WARNING_BREAKAW", nullptr, Edge::State},
    {WarningState::NoiseGate, "PARAM_WARNING_NOISEGA", "PARAM_MESSAGE_NOISEGA", Edge::State},
    {WarningState::AgcLevel, "PARAM_WARNING_AGC", nullptr, Edge::State},
    {WarningState::LowInput, "PARAM_WARNING_LOWINPU", "PARAM_MESSAGE_LOWINPU", Edge::State},
    {WarningState::Bs412Level, "PARAM_WARNING_BS412AC", nullptr, Edge::State},
    {WarningState::ProcessorLoad, "PARAM_WARNING_HIGHCPU", nullptr, Edge::State},
    {WarningState::NormalOutputBuffer, "PARAM_WARNING_NORBUFF", nullptr, Edge::RiseOnly},
    {WarningState::FmOutputBuffer, "PARAM_WARNING_FM_BUFF", nullptr, Edge::RiseOnly},
    {WarningState::NoAudio, "PARAM_WARNING_NOINPUT", nullptr, Edge::State},
    {WarningState::ScheduleEnabled, "PARAM_WARNING_SCHEDULER", nullptr, Edge::State},
    {WarningState::ControlPrecision, "PARAM_WARNING_CONTROLKE", nullptr, Edge::AboveThree},
    {WarningState::CodecVersion0, "PARAM_WARNING_QUADREL0", nullptr, Edge::State},
};
static_assert(std::size(kStatePopups) == static_cast<std::size_t>(WarningState::Count));

/// Longest text of the sound-card error popup.
constexpr std::size_t kSoundCardErrorLength = 779;

/// The popup named `identifier`, or null (the callers that run every frame
/// must not report a missing popup every time).
PPopup* popupNamed(const Model& model, const char* identifier) {
    return dynamic_cast<PPopup*>(model.getParam(idOf(identifier)));
}

/// With LUMIVOX_DEBUG_SUMMARIES set, what the bottom bar's summaries hold,
/// one line a second on standard output: they have no widget to read back.
void traceSummaries(ParSet& set) {
    static const bool wanted = [] {
        const char* debug = std::getenv("LUMIVOX_DEBUG_SUMMARIES");
        return debug != nullptr && *debug != '\0';
    }();
    static std::atomic<std::int64_t> lastSecond{-1};
    if (!wanted)
        return;
    const std::int64_t second = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    if (lastSecond.exchange(second, std::memory_order_relaxed) == second)
        return;
    auto* quality = set.paramAs<PSummaryMini>(ID_QUALITYLATENCYMINI);
    auto* normal = set.paramAs<PSummaryMini>(ID_SOUNDCARDNORMALMINI);
    auto* cpu = set.paramAs<PSummaryMini>(ID_CPUMINI);
    auto* fm = set.paramAs<PFmMini>(ID_FMMINI);
    std::printf("Bottom bar: latency %d quality %g, sound card %g %d, CPU %g, FM pre-emphasis %d "
                "stereo %d encoder %d RDS %d\n",
                quality ? quality->integer : -1, quality ? quality->number : 0.0f,
                normal ? normal->number : 0.0f, normal ? normal->integer : -1,
                cpu ? cpu->number : 0.0f, fm ? fm->preEmphasis : -1, fm ? fm->stereo : -1,
                fm ? fm->stereoEncoder : -1, fm ? fm->rdsEncoder : -1);
    std::fflush(stdout);
}

/// Whether the popup or message `identifier` is shown now (a popup is
/// listed, a message header visible).
bool shownNow(const Model& model, const char* identifier) {
    const Param* p = model.getParam(idOf(identifier));
    if (p == nullptr)
        return false;
    return dynamic_cast<const PPopup*>(p) != nullptr ? p->listed : p->visible;
}

/// A "Potential issues" message's text and its button, the elements after
/// its header up to the next header, shown while the message is: the views
/// lay a group out by its elements, and one whose header is hidden must not
/// show its body alone.
void showMessageBody(ParSet& set, int header, bool shown) {
    const int at = set.orderOf(header);
    if (at < 0)
        return;
    const std::vector<Param*>& all = set.ordered();
    for (std::size_t k = static_cast<std::size_t>(at) + 1; k < all.size() && all[k]->type != TYPE_HR; ++k)
        all[k]->setVisibleFlag(shown);
}

/// Model::showPopup, tracing the popup when it comes or goes.
void showTracedPopup(Model& model, const char* identifier, int state) {
    const bool before = shownNow(model, identifier);
    model.showPopup(idOf(identifier), state);
    if (shownNow(model, identifier) != before)
        Model::traceWarning(identifier, !before);
}

} // namespace

/// With LUMIVOX_DEBUG_WARNINGS set, each change of a state-driven popup or
/// message as one line on standard output (the web interface serves no
/// popups, and a run without a window has none to look at).
void Model::traceWarning(const char* identifier, bool on) {
    static const bool wanted = [] {
        const char* debug = std::getenv("LUMIVOX_DEBUG_WARNINGS");
        return debug != nullptr && *debug != '\0';
    }();
    if (!wanted || identifier == nullptr)
        return;
    std::printf("Warning %s %s\n", identifier, on ? "shown" : "hidden");
    std::fflush(stdout);
}

void Model::prepareFeaturePopups() {
    // Compared with the state the frame step recorded after the previous frame.
    if (processing->latencySetting() < static_cast<std::int32_t>(lastLatency)) {
        showPopup(idOf("PARAM_WARNING_LATENCY"), 1);
    }
    std::uint8_t now[5] = {};
    processing->featureStates(now);
    const char* const popups[5] = {"PARAM_WARNING_FM_QUAL", "PARAM_WARNING_BS412",
                                   "PARAM_WARNING_POLARST", "PARAM_WARNING_WEBINTE",
                                   "PARAM_WARNING_FMCALIB"};
    for (int f = 0; f < 5; ++f) {
        if (now[f] != 0 && lastFeatureState[f] == 0) {
            showPopup(idOf(popups[f]), 1);
        }
    }
}

void Model::prepareStatePopups() {
    if (!processing->dehummerHasAnalysis()) {
        if (PPopup* pnr = popupNamed(*this, "PARAM_WARNING_PNR")) {
            pnr->setShown(false);
        }
    }
    for (const StatePopup& entry : kStatePopups) {
        if (entry.state == WarningState::PnrMismatch && !processing->dehummerHasAnalysis()) {
            continue;
        }
        std::uint32_t state = processing->warningState(entry.state);
        if (entry.edge == Edge::AboveThree) {
            state = state > 3 ? 1 : 0;
        }
        if (entry.message != nullptr && paramSet != nullptr)
            showMessageBody(*paramSet, idOf(entry.message), state != 0);
        std::uint32_t& last = popupStates[static_cast<int>(entry.state)];
        if (state == last) {
            continue;
        }
        last = state;
        const bool on = state != 0;
        switch (entry.edge) {
        case Edge::MessageOnly:
            break;
        case Edge::Inverse:
            showTracedPopup(*this, entry.popup, on ? 0 : 1);
            break;
        case Edge::RiseOnly:
            if (on) {
                showTracedPopup(*this, entry.popup, 1);
            }
            break;
        case Edge::State:
        case Edge::AboveThree:
            showTracedPopup(*this, entry.popup, on ? 1 : 0);
            break;
        }
        if (entry.message != nullptr) {
            const bool before = shownNow(*this, entry.message);
            showMessage(idOf(entry.message), on ? 1 : 0);
            if (shownNow(*this, entry.message) != before)
                traceWarning(entry.message, !before);
        }
    }
}

void Model::prepareSoundCardErrors() {
    SCInstance* cards = processing->soundCardInstance();
    std::string text = cards != nullptr ? soundCardErrorText(cards->io(), ":\n", "\n\n") : "";
    if (text.size() > kSoundCardErrorLength) {
        text.resize(kSoundCardErrorLength);
    }
    const int id = idOf("PARAM_ERROR_SOUNDCARD");
    auto* popup = dynamic_cast<PPopup*>(getParam(id));
    if (popup == nullptr) {
        // Reported only while there is an error to show.
        if (!text.empty()) {
            reportMissing("Popup", "PARAM_ERROR_SOUNDCARD");
        }
        return;
    }
    if (text == popup->text) {
        return;
    }
    if (text.empty()) {
        popup->setText("");
        showPopup(id, 0);
        return;
    }
    popup->setText(text.c_str());
    if (paramSet != nullptr) {
        for (int v = 0; v < kViewCount; ++v) {
            paramSet->pageTreeFlags[static_cast<std::size_t>(v)] = 1;
        }
    }
    popup->setShown(true);
}

void Model::prepareSummaries(int view) {
    if (paramSet == nullptr || view < 0 || view > 2)
        return;
    ParSet& set = *paramSet;
    // The meters are read through the meter view one above the view prepared.
    const int meterView = view + 1;
    auto levelsOf = [&](int id, float& first, float& second) {
        auto* meter = set.paramAs<PDisplayOne>(id);
        if (meter == nullptr)
            return false;
        meter->updateDisplay(meterView, 0.0f);
        float a = 0, g = 0, bl = 0, bg = 0, m = 0;
        meter->getMeterLevels(meterView, &a, &g, &bl, &bg, &m);
        first = a;
        second = g;
        return true;
    };
    auto store = [](PSummaryMini* mini, float number, std::int32_t integer) {
        if (mini == nullptr || (mini->number == number && mini->integer == integer))
            return;
        mini->number = number;
        mini->integer = integer;
        mini->markChanged(-1);
    };
    if (auto* fm = set.paramAs<PFmMini>(ID_FMMINI)) {
        const bool emphasis = paramAvailableAndOn(set.param(PARAM_FM_PreemphasisEnabled));
        const int microseconds =
            !emphasis ? 0 : (paramNumberOr(set.param(PARAM_FM_PreemphasisTime), 0.0) != 0.0 ? 75 : 50);
        Common* common = processing->common();
        const bool stereo =
            common != nullptr && common->stereoEncoding.load(std::memory_order_relaxed);
        // The programme name the encoder has on air, or the mark of an
        // encoder synchronised to the second input's multiplex.
        const char* rdsText = "*EXTERN*";
        int rdsLength = 8;
        if (!processing->externalRds()) {
            const PRds* rds = set.paramAs<PRds>(OUTPUT_FM_RDS_BOTH);
            rdsText = rds != nullptr ? rds->textOnAir(0) : "";
            rdsLength = rdsText[0] == '\0' ? 0 : (rds->encoder->longTexts(0) ? 64 : 8);
        }
        fm->setStatus(
            microseconds, stereo, paramAvailableAndOn(set.param(PARAM_FM_StereoEncoder)),
            paramAvailableAndOn(set.param(PARAM_FM_RdsEncoder)),
            paramAvailableAndOn(set.param(PARAM_FM_LowpassFilterFrequency_Enabled)), rdsText,
            rdsLength,
            static_cast<float>(paramNumberOr(set.param(PARAM_FM_LowpassFilterFrequency), 0.0)));
    }
    const int blockSize =
        1 << static_cast<int>(paramNumberOr(set.param(PARAM_QualityLatency_BlockSize), 0.0));
    if (auto* quality = set.paramAs<PSummaryMini>(ID_QUALITYLATENCYMINI)) {
        Param* q = set.param(PARAM_QualityLatency_Quality2);
        store(quality, static_cast<float>(paramNumberOr(q, 0.0)), blockSize);
    }
    float first = 0, second = 0;
    if (levelsOf(ID_Sc_Fm, first, second))
        store(set.paramAs<PSummaryMini>(ID_SOUNDCARDFMMINI), first, static_cast<std::int32_t>(second));
    if (!currentStartupFlags().hvd && levelsOf(ID_Sc_Normal, first, second))
        store(set.paramAs<PSummaryMini>(ID_SOUNDCARDNORMALMINI), first,
              static_cast<std::int32_t>(second));
    float cpu = 0.0f;
    for (int t = 0; t < 7; ++t) {
        Param* meter = set.param(ID_CPU_ACTUAL_INTERNAL_THREAD_0 + t);
        if (meter != nullptr && meter->available && levelsOf(meter->id, first, second))
            cpu = std::max(cpu, first);
    }
    store(set.paramAs<PSummaryMini>(ID_CPUMINI), cpu, -6);
    traceSummaries(set);
}

void Model::preparePresetBar() {
    if (paramSet == nullptr)
        return;
    // Every view's bar, the web sessions' as the window's: the actions name
    // the preset on air while no option is chosen.
    const std::string onAir = presetOnAirName();
    for (int id : {ID_ENUMACTION_RESET, ID_ENUMACTION_LOAD, ID_ENUMACTION_SAVE}) {
        if (auto* action = dynamic_cast<PEnumAction*>(paramSet->param(id)))
            action->setIdleLabel(onAir.c_str());
    }
}

std::string Model::presetOnAirName() {
    // A whole preset makes itself the active one of every category, so a
    // category whose active preset differs from the configuration's was
    // loaded over it: the newest such one is on air (a processing preset
    // loaded over a whole configuration, also after a settings file that
    // recorded that state was loaded again, which marks its configuration
    // used last). Without one, the configuration's preset; with none of them
    // listed, the name an export kept, else the settings on air are the
    // program's own.
    std::string onAir;
    if (presetList == nullptr || paramSet == nullptr)
        return kNoPresetOnAir;
    const auto activePath = [&](int id) {
        auto* path = paramSet->paramAs<PString>(id);
        return std::string(path != nullptr ? path->getSaveText(0) : "");
    };
    const std::string configuration = activePath(ID_PRESETVELTA_ACTIVE_CONFIG);
    std::int32_t newest = -2;
    for (int id : {ID_PRESETVELTA_ACTIVE_PROCESSING, ID_PRESETVELTA_ACTIVE_REPAIR,
                   ID_PRESETVELTA_ACTIVE_TRANSMITTER}) {
        const std::string path = activePath(id);
        std::int32_t usage = -1;
        std::string name = path != configuration ? presetList->nameAt(path.c_str(), &usage) : "";
        if (!name.empty() && usage > newest) {
            newest = usage;
            onAir = std::move(name);
        }
    }
    if (onAir.empty())
        onAir = presetList->nameAt(configuration.c_str());
    if (onAir.empty() && presetList != nullptr)
        onAir = presetList->keptOnAirName();
    return onAir.empty() ? std::string(kNoPresetOnAir) : onAir;
}

bool Model::followDeviceLists() {
    if (paramSet == nullptr || !processing || !parameters)
        return false;
    std::lock_guard<std::recursive_mutex> hold(paramSet->settingsLock);
    // The lists are rebuilt only when the layer saw the devices change; a
    // choice that found its device then reaches the routes only through the
    // passes (the device selection the layer reads).
    // Only a choice that names another listed device is handed over: with
    // no device there, a synchronisation would write a choice's stale value
    // over the selection the layer left to the default.
    if (!refreshDeviceLists(*paramSet) || !deviceChoicesNameOtherDevices(*paramSet))
        return false;
    updateParSet();
    return true;
}

void Model::prepareParSet(int view) {
    if (!processing || view < 0 || view >= kViewCount) {
        return;
    }
    // The frame's availability run and status texts are synchronisations of
    // the parameter set like any other: under its settings lock.
    std::unique_lock<std::recursive_mutex> hold;
    if (paramSet != nullptr)
        hold = std::unique_lock<std::recursive_mutex>(paramSet->settingsLock);
    try {
        if (paramSet != nullptr) {
            updateLayoutLocks(*paramSet);
            updateUptimeAndGpsStatus(*paramSet);
            followDeviceLists();
        }
        processing->publishPendingSettings();
        processing->setOldSamplesValue(view);
        viewLevel[view] = -1.0f;
        viewLevel[view] = processing->displayDelay();
        prepareSummaries(view);
        preparePresetBar();
        prepareFeaturePopups();
        prepareStatePopups();
        prepareSoundCardErrors();
        if (parameters) {
            parameters->updateAvailability();
        }
        if (paramSet != nullptr && paramSet->layoutLockNesting > 0) {
            --paramSet->layoutLockNesting;
        }
    } catch (...) {
        setLastErrorText("Preparing ParSet for redraw (Model::prepareParSet)");
    }
}
