// The parameter set's reach into its processing instance: the passes under
// the settings lock, the action mutex, and the instance values and requests
// the parameters read and make. Without an instance predicates answer false,
// locks succeed and requests do nothing.

#include "params/ParSet.h"

#include "codec/KorvanQuadrel.h"
#include "codec/QuadrelContext.h"
#include "dsp/R128.h"
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "engine/ScheduleSettings.h"
#include "engine/settings/ProcessingSettings.h"

#include <system_error>

#include "params/ListParams.h"
#include "params/NoiseProfileExchange.h"
#include "params/NoiseProfiles.h"
#include "params/StatusServices.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/VisibilityPass.h"

#include <algorithm>

namespace {

// Tells the watch a pass has started, and that it has ended when the scope
// does, thrown or not (a throw from the start included).
class PassWatchScope {
public:
    PassWatchScope(const std::function<void(SyncPass, bool)>& watch, SyncPass pass)
        : watch_(watch), pass_(pass) {}
    void start() {
        if (watch_)
            watch_(pass_, true);
    }
    ~PassWatchScope() {
        if (watch_)
            watch_(pass_, false);
    }
    PassWatchScope(const PassWatchScope&) = delete;
    PassWatchScope& operator=(const PassWatchScope&) = delete;

private:
    const std::function<void(SyncPass, bool)>& watch_;
    SyncPass pass_;
};

} // namespace

void ParSet::runPass(SyncPass pass) {
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    PassWatchScope watched(passWatch, pass);
    watched.start();
    if (instance == nullptr)
        return;
    switch (pass) {
    case SyncPass::ModelToParams:
        return ::modelToParams(*this, *instance);
    case SyncPass::ParamsToModel:
        return ::paramsToModel(*this, *instance);
    case SyncPass::Availability:
        return ::updateAvailability(*this, *instance);
    case SyncPass::Dependents:
        return ::updateDependents(*this, *instance);
    }
}

bool ParSet::lockActions() {
    if (instance == nullptr)
        return true;
    try {
        instance->higherLevelActionMutex.lock();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void ParSet::unlockActions() {
    if (instance != nullptr)
        instance->higherLevelActionMutex.unlock();
}

bool ParSet::bypassed() const {
    return instance != nullptr && instance->bypass.load();
}

LayoutSources ParSet::layoutSources() const {
    LayoutSources sources;
    // The bass boost group of the bass overview is laid out while deprecated
    // settings are forced into view (the copy the settings pass keeps).
    sources.bassBoostOverride = sync != nullptr && sync->showDeprecatedSettings;
    if (instance == nullptr)
        return sources;
    // The AGC's locks take the current AGC's band count as it takes effect
    // (the staged setting, written under the settings lock the passes hold)
    // and the chain's wideband flag.
    if (instance->processingSettings != nullptr) {
        sources.agcBands = instance->processingSettings->lowMultiband.bandCount;
        ProcessingChain* chain = instance->mainChain;
        if (chain != nullptr && chain->lowMultiband)
            sources.agcStateFlag = chain->lowMultiband->display.widebandLevel.get();
    }
    // Whether the FM and multiplex output is on, as the last block
    // configuration found it.
    sources.fmMultiplex = instance->compositeOutputOn.load(std::memory_order_relaxed);
    return sources;
}

bool ParSet::mainChainOutputFlag() const {
    // Written in block order by the main chain.
    return instance == nullptr || instance->mainChain == nullptr ||
           instance->mainChain->secondOutputOfBlock.load(std::memory_order_relaxed);
}

void ParSet::parseTimeSchedule() {
    if (instance != nullptr)
        ::parseTimeSchedule(instance->schedule);
}

void ParSet::pushAgcStartGain() {
    if (instance == nullptr || !instance->bandGainsOn.load())
        return;
    // The legacy AGC hears the input after the pre amplifier and its drive:
    // its start gain allows for both.
    const float drive =
        instance->processingSettings != nullptr ? instance->processingSettings->agcLevels.inputGain : 1.0f;
    instance->setAgcStartGain(Common::agcBandStartGain(instance->agcLevel.load(),
                                                       instance->agcStartupInputLevel.load(),
                                                       instance->preAmp.load() * drive));
}

void ParSet::resetLoudnessMeasurement() {
    // The main framework's loudness meter takes the request at its next block.
    if (instance != nullptr && instance->mainFramework != nullptr &&
        instance->mainFramework->loudness != nullptr)
        instance->mainFramework->loudness->requestStatisticsReset();
}

bool ParSet::streamFeedback(GpsStatusView& view) const {
    codec::KorvanQuadrel* quadrel = instance != nullptr ? instance->codecObject() : nullptr;
    if (quadrel == nullptr)
        return false;
    const codec::StreamFeedbackRecord r = quadrel->getStreamFeedback()->record();
    view.nmeaPresent = r.stamping;
    view.statusA = r.secondFlag;
    view.gpsLock = static_cast<std::int32_t>(r.lockState);
    view.statusB = r.flag3a;
    view.statusC = r.flag3b;
    view.pulseTime = r.pulseSecond;
    view.nmeaTime = r.nmeaSecond;
    view.encoderOffset = r.meanPulseOffset;
    view.markerPosition = r.sampleRate;
    view.rateRatio = instance->sampleRateOverBlockRate();
    return true;
}

void ParSet::copyCodecMessages() {
    codec::KorvanQuadrel* quadrel = instance != nullptr ? instance->codecObject() : nullptr;
    if (quadrel == nullptr)
        return;
    auto* list = quadrel->context().messageRing().errorList();
    if (list == nullptr)
        return;
    // The ring keeps the last 16 messages (each with its time): the ones not
    // in the previous copy are new.
    codec::MessageRows rows;
    const std::uint32_t n = quadrel->context().messageRing().readAll(rows);
    std::vector<std::string> now;
    for (std::uint32_t i = 0; i < n; ++i) {
        now.emplace_back(rows[i].data());
        if (std::find(codecMessagesSeen_.begin(), codecMessagesSeen_.end(), now.back()) ==
            codecMessagesSeen_.end())
            list->addMessage(rows[i].data());
    }
    codecMessagesSeen_ = std::move(now);
}

void ParSet::clearMultibandDisplayHistories() {
    clearBandDisplayHistory(0);
    clearBandDisplayHistory(1);
}

void ParSet::clearBandDisplayHistory(int section) {
    if (instance == nullptr)
        return;
    for (ProcessingChain* chain : {instance->mainChain, instance->secondChain})
        if (chain != nullptr)
            chain->clearBandDisplayHistory(section);
}

NoiseProfileStore* ParSet::noiseProfiles() {
    if (instance != nullptr && instance->chainSettings != nullptr)
        collectNoiseProfiles(instance->chainSettings->pnr, *noiseProfiles_);
    return noiseProfiles_.get();
}

void ParSet::stageNoiseProfiles() {
    if (instance != nullptr && instance->chainSettings != nullptr)
        stageLoadedNoiseProfiles(*noiseProfiles_, instance->chainSettings->pnr);
}

void ParSet::publishSettings() {
    hooks.applyInstanceSettings();
    std::lock_guard<std::recursive_mutex> hold(settingsLock);
    stageNoiseProfiles();
    applyOperatingLevel(*this);
}
