#include "app/CommonInstance.h"

#include "app/InstanceAnalyserTaps.h"
#include "audio_io/InstanceIo.h"
#include "codec/KorvanQuadrel.h"
#include "params/ListParams.h"
#include "params/sync/InputOutputRows.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/chain/ChainSettings.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "engine/RDS.h"
#include "engine/settings/ProcessingSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

CommonInstance::CommonInstance(const InstanceSetup& setup, bool lowLatency, bool hvdMode)
    : ring_(setup.ring) {
    InstanceStartOptions options;
    options.instanceNumber = setup.instanceIndex;
    // The composite codec comes with the instance; without callbacks its log
    // goes to the console and to the instance's codec log folder.
    options.codecEnabled = 1;
    // The instance block is 64-byte aligned; a failed allocation has printed
    // its message and yields null.
    common_ = new Common(&options, lowLatency, std::getenv("HOME"), hvdMode);
    if (common_ != nullptr) {
        for (int input = 0; input < 2; ++input)
            analyserTaps_[input] = std::make_unique<InstanceAnalyserTaps>(*common_, input);
    }
}

CommonInstance::~CommonInstance() {
    for (auto& taps : analyserTaps_)
        taps.reset();
    delete common_;
}

SCInstance* CommonInstance::soundCardInstance() {
    return ring_ != nullptr && common_->io != nullptr ? this : nullptr;
}

void CommonInstance::processInterleaved(float* samples, bool displayFlag, int frames,
                                        const float* second, float sampleRate) {
    common_->processInterleaved(samples, displayFlag, static_cast<unsigned>(frames), second,
                                sampleRate);
}

void CommonInstance::processSecondChainSample(bool firstOfBlock, float sample, float secondSample,
                                              float rate, float rate2) {
    common_->processSecondChainSample(firstOfBlock, sample, secondSample, rate, rate2);
}

void CommonInstance::processRdsSync(const float* multiplex, int frames, int channels,
                                    int sampleRate) {
    common_->processRdsSync(multiplex, frames, channels, static_cast<float>(sampleRate));
}

void CommonInstance::setMultiplexDecodingActive(bool active) {
    common_->fmAnalysisInput.store(active, std::memory_order_relaxed);
}

FmAnalyserSettings CommonInstance::fmAnalyserSettings() const {
    FmAnalyserSettings settings = common_->fmAnalyser.load();
    settings.tiltMain = common_->inputTiltOn.load(std::memory_order_relaxed);
    return settings;
}

bool CommonInstance::externalRds() const {
    return common_->externalRdsInput.load(std::memory_order_relaxed);
}

FmAnalyserTaps* CommonInstance::fmAnalyserTaps(int input) {
    return input == 0 || input == 1 ? analyserTaps_[input].get() : nullptr;
}

float CommonInstance::tiltSample(int source, float sample) {
    return common_->multiplexTilt(source, sample);
}

void CommonInstance::updateBlockConfiguration(float sampleRate) {
    common_->updateBlockConfiguration(sampleRate);
}

void CommonInstance::publishPendingSettings() {
    common_->publishPendingSettings();
}

void CommonInstance::applyInstanceSettings() {
    common_->applyInstanceSettings();
    // The sample rate chosen in the settings is the processing rate (unless
    // the rate follows the input): the next block configuration hands it to
    // the routes, which reopen their devices at it. It is taken when it
    // changes only: a device that runs at a rate of its own (a JACK server's)
    // sets the processing rate to it, and a publish of other settings must
    // not take that back.
    const std::int32_t rate = common_->soundCardSampleRate.load(std::memory_order_relaxed);
    const std::int32_t mode = ioState_.rateMode.load();
    if (mode != 3 && rate > 0 && (rate != appliedRate_ || mode != appliedRateMode_))
        ioState_.processingRate.store(rate);
    appliedRate_ = rate;
    appliedRateMode_ = mode;
    // Input 2: added to the main input, its backup, or a stream of its own
    // that travels with each block while the processing reads it (the
    // microphones, the SCA audio or an external multiplex for the RDS).
    const bool on = common_->secondInputOn.load();
    ioState_.secondInputUsed.store(on);
    ioState_.secondInputMixed.store(common_->secondInputAdded.load());
    ioState_.secondInputAsBackup.store(common_->secondInputBackup.load());
    ioState_.carrySecondInput[0].store(on);
    ioState_.carrySecondInput[1].store(common_->microphoneInputMode.load() ||
                                       common_->scaInputMode.load() ||
                                       common_->externalRdsInput.load());
    // The low-latency chain is fed, and its monitoring output opened, while
    // the low-latency output is switched on and the instance has that chain.
    if (common_->io != nullptr) {
        const bool lowLatency =
            common_->secondFramework != nullptr &&
            common_->io->syncSwitch[Common::kLowLatencyOutputSwitch].load();
        ioState_.feedLowLatency.store(lowLatency);
        common_->io->routeAvailable[routecode::kLowLatencyOutput].store(lowLatency);
        publishInputSettings(*common_->io);
    }
}

void CommonInstance::publishInputSettings(const InstanceIo& io) {
    constexpr auto r = std::memory_order_relaxed;
    // The input gains apply where the routes read the devices. The balance
    // is the right channel's level over the left's, split evenly between the
    // two so that it leaves the middle where the gain puts it.
    const float gain = io.routeLevel[2].load(r);
    const float balance = io.inputBalance.load(r);
    const float half = balance > 0.0f && std::isfinite(balance) ? std::sqrt(balance) : 1.0f;
    ioState_.route0Gain[0].store(gain / half);
    ioState_.route0Gain[1].store(gain * half);
    const float second = io.routeLevel[3].load(r);
    ioState_.route1Gain[0].store(second);
    ioState_.route1Gain[1].store(second);
    ioState_.channelMode.store(io.inputChannelMode.load(r));
    ioState_.silenceLevel.store(io.backupLevel.load(r));
    ioState_.silenceDelay.store(io.backupTime.load(r));
    for (int route = 0; route < 3; ++route)
        ioState_.routeControl[route].store(io.follow[route].load());
}

void CommonInstance::parseTimeSchedule() {
    ::parseTimeSchedule(common_->schedule);
}

std::atomic<std::int32_t>& CommonInstance::mainSampleBudget() {
    return common_->mainFramework != nullptr ? common_->mainFramework->sampleBudget : noBudget_;
}

std::atomic<std::int32_t>* CommonInstance::secondSampleBudget() {
    return common_->secondFramework != nullptr ? &common_->secondFramework->sampleBudget : nullptr;
}

std::int32_t CommonInstance::sampleRate() const {
    return ioState_.processingRate.load();
}

void CommonInstance::setChannelCount(int channels) {
    common_->channels.store(std::clamp(channels, 1, Common::kMaxChannels));
}

std::int32_t CommonInstance::latencySetting() const {
    return common_->fftOrderSetting.load(std::memory_order_relaxed);
}

float CommonInstance::screenUpdateRate() const {
    return common_->screenUpdateRate.load(std::memory_order_relaxed);
}

float CommonInstance::qualitySetting() const {
    return common_->overlapSetting.load(std::memory_order_relaxed);
}

std::uint32_t CommonInstance::processingDelay() const {
    return static_cast<std::uint32_t>(std::max(2, common_->latency.load()));
}

LatencyValues CommonInstance::latencyValues() const {
    LatencyValues v;
    v.mainLatency = static_cast<float>(common_->latency.load());
    return v;
}

float CommonInstance::displayDelay() const {
    return common_->io != nullptr
               ? common_->io->displaySyncDelay(common_->displaySync.load(std::memory_order_relaxed))
               : 0.0f;
}

bool CommonInstance::rdsSyncRanLastBlock() const {
    return common_->rdsSyncRan.load(std::memory_order_relaxed);
}

void CommonInstance::setLatencyReadouts(float mainLatency, float secondLatency, bool rdsSyncRan) {
    mainLatencyReadout_.store(mainLatency, std::memory_order_relaxed);
    secondLatencyReadout_.store(secondLatency, std::memory_order_relaxed);
    common_->rdsSyncRan.store(rdsSyncRan, std::memory_order_relaxed);
}

std::int32_t CommonInstance::processingThreadCount() const {
    return std::max(1, common_->publishedMainThreads());
}

std::int32_t CommonInstance::mainBlockAdvance() const {
    return common_->plan.hop();
}

bool CommonInstance::hasSecondChain() const {
    return common_->secondFramework != nullptr;
}

std::int32_t CommonInstance::secondChainMode() const {
    return common_->secondChainOverlapMode.load();
}

const char* CommonInstance::basePath() const {
    return common_->folders.basePath;
}
const char* CommonInstance::settingsFilePath() const {
    return common_->paths != nullptr ? common_->paths->rcPath : "";
}

bool CommonInstance::webInterfaceEnabled() const {
    return common_->webEnabled != 0;
}
std::uint32_t CommonInstance::webPort() const {
    return common_->webPort;
}
std::string CommonInstance::webWhitelist() const {
    char text[Common::kWhitelistBytes];
    common_->copyWhitelist(text, sizeof text);
    return text;
}

bool CommonInstance::watchedFileOn() const {
    return common_->schedule.fileEnabled.load(std::memory_order_relaxed) != 0;
}
const char* CommonInstance::watchedFilePath() const {
    return common_->schedule.fileName;
}
std::int32_t CommonInstance::watchedFileScope() const {
    return common_->schedule.fileLoadAll.load(std::memory_order_relaxed);
}
bool CommonInstance::scheduleOn() const {
    return common_->schedule.enabled.load(std::memory_order_relaxed) != 0;
}
std::int32_t CommonInstance::scheduleScope() const {
    return common_->schedule.loadAll.load(std::memory_order_relaxed);
}
std::int32_t CommonInstance::scheduleEventCount() const {
    return common_->schedule.eventCount.load(std::memory_order_relaxed);
}

ScheduleEvent CommonInstance::scheduleEvent(int index) const {
    return index >= 0 && index < kMaxScheduleEvents ? common_->schedule.events[index]
                                                    : ScheduleEvent{};
}

const char* CommonInstance::schedulePresetName(int index) const {
    return index >= 0 && index < kScheduleEntries ? common_->schedule.files[index] : "";
}

std::int32_t CommonInstance::forcedScheduleIndex() const {
    return common_->schedule.forcedIndex.load(std::memory_order_relaxed);
}

void CommonInstance::setScheduleCurrentIndex(std::int32_t index) {
    common_->schedule.currentIndex = index;
}

void CommonInstance::setScheduleLoadResult(bool result, std::int32_t loadedIndex) {
    common_->schedule.loadResult = result ? 1 : 0;
    common_->schedule.loadedIndex = loadedIndex;
}

UecpServerSettings CommonInstance::uecpServer(int index) const {
    UecpServerSettings out;
    const UecpSettingsRecord* record = common_->uecpSettings;
    if (record != nullptr && index >= 0 && index < UecpSettingsRecord::kServers) {
        const UecpSettingsRecord::Server& s = record->servers[index];
        out.enabled = s.enabled.load(std::memory_order_relaxed);
        out.port = s.port.load(std::memory_order_relaxed);
        out.udp = s.udp.load(std::memory_order_relaxed);
        out.active = s.active.load(std::memory_order_relaxed);
        out.binding = s.bindingSerial.load(std::memory_order_relaxed);
    }
    return out;
}

bool CommonInstance::rdsEncoderOn() const {
    return common_->rds != nullptr && common_->fmOutputSwitch() &&
           common_->rdsEncoding.load(std::memory_order_relaxed);
}

bool CommonInstance::uecpExtraServers() const {
    const UecpSettingsRecord* record = common_->uecpSettings;
    return record != nullptr && record->extraServers.load(std::memory_order_relaxed);
}

bool CommonInstance::uecpRestoreOnIdle() const {
    const UecpSettingsRecord* record = common_->uecpSettings;
    return record != nullptr && record->restoreOnIdle.load(std::memory_order_relaxed);
}

void CommonInstance::restoreConfiguredRds() {
    RDS* rds = common_->rds;
    if (rds == nullptr) {
        return;
    }
    // The texts the settings set, in place of what the clients sent; an
    // empty copy (no configured text yet) keeps the current script.
    const std::string ps = rds->configuredText(0);
    const std::string rt = rds->configuredText(1);
    const std::string ptyn = rds->configuredText(2);
    if (!ps.empty()) {
        rds->setPsText(ps, true, true);
    }
    if (!rt.empty()) {
        rds->setRadioText(rt, true, 0, true);
    }
    if (!ptyn.empty()) {
        rds->setPtynText(ptyn, true);
    }
}

RDS* CommonInstance::rdsEncoder() { return common_->rds; }

UecpSettingsRecord* CommonInstance::uecpStatusTable() { return common_->uecpSettings; }

void CommonInstance::featureStates(std::uint8_t out[5]) const {
    std::fill(out, out + 5, 0);
    out[3] = common_->webEnabled != 0 ? 1 : 0;
}

InstanceIo& CommonInstance::io() {
    return *common_->io;
}
SCFramework* CommonInstance::mainFramework() {
    return common_->mainFramework;
}
SCFramework* CommonInstance::lowLatencyFramework() {
    return common_->secondFramework;
}

void CommonInstance::ioChanged() {
    // A rate that follows the input takes the input's rate.
    if (ioState_.rateMode == 3 && common_->io != nullptr) {
        const int input = common_->io->routeRate[2];
        ioState_.processingRate = ioState_.use48k ? 48000 : (input > 0 ? input : 44100);
    }
}

void CommonInstance::setCodecErrorList(Param* errorList) {
    if (codec::KorvanQuadrel* quadrel = common_->codecObject())
        quadrel->setKoek(dynamic_cast<PKorvanKoekError*>(errorList));
}

std::uint32_t CommonInstance::warningState(WarningState which) const {
    if (which == WarningState::CodecVersion0) {
        // The older stream format in use: the multiplex feeds an enabled encoder.
        const CodecSettingsRecord& codec = common_->codecSettings;
        return common_->codecObject() != nullptr && common_->codecFeedOn.load() &&
                       codec.encoderEnabled != 0 && codec.version == 0
                   ? 1
                   : 0;
    }
    if (which == WarningState::PresetUpgrade) {
        return common_->presetUpgradeMarker.load(std::memory_order_relaxed);
    }
    if (which == WarningState::ScheduleEnabled) {
        return common_->schedule.enabled.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    }
    constexpr auto r = std::memory_order_relaxed;
    // Switches are read from the staged settings, which the passes write and
    // the callers (the popups of a frame or a page's preparation) read under
    // the parameter set's settings lock; the chain's own records belong to
    // its audio worker, which copies each new version into them.
    const ProcessingSettings* staged = common_->processingSettings;
    switch (which) {
    case WarningState::StereoRdsRate: {
        // A multiplex output below 120 kHz carries neither the RDS carrier
        // (57 kHz) nor the whole stereo subcarrier band (up to 53 kHz). An
        // audio server at another rate keeps the route closed: the output
        // then runs at the server's rate.
        const std::int32_t refused =
            common_->io != nullptr ? common_->io->multiplexRefusedRate.load(r) : 0;
        const float rate = refused > 0 ? static_cast<float>(refused)
                                       : common_->planMultiplexRate.load(r);
        return common_->planEncodersOnMultiplex.load(r) && rate < 120000.0f ? 0 : 1;
    }
    case WarningState::DeclipperRate:
        // The input waveform marks clipped samples only where the declipper
        // works on the input's own frames.
        return staged != nullptr && staged->declipper.enabled && common_->planFrameReduced.load(r)
                   ? 1
                   : 0;
    case WarningState::ButterworthDeemphasis:
        return common_->fmTransmitter.nonLinearDeemphasis.load(r) ? 1 : 0;
    default:
        break;
    }
    if (const DisplayHistories* h = common_->histories) {
        // The detectors of the display update, one flag each.
        switch (which) {
        case WarningState::NoiseGate: return h->warnNoiseGate.load(r);
        case WarningState::AgcLevel: return h->warnAgc.load(r);
        case WarningState::LowInput: return h->warnLowInput.load(r);
        case WarningState::Bs412Level: return h->warnBs412.load(r);
        case WarningState::ProcessorLoad: return h->warnHighCpu.load(r);
        case WarningState::NormalOutputBuffer: return h->warnOutputBuffer.load(r);
        case WarningState::FmOutputBuffer: return h->warnFmBuffer.load(r);
        case WarningState::NoAudio: return h->warnNoInput.load(r);
        default: break;
        }
    }
    if (which == WarningState::PnrContinuousLearning) {
        return staged != nullptr && staged->pnr.enabled && staged->pnr.continuousLearning ? 1 : 0;
    }
    if (which == WarningState::PnrMismatch && common_->chainSettings != nullptr) {
        // 1 while the analysis fits the blocks: no analysis, or one that
        // filters (a training in progress is no mismatch either). Only the
        // live record's flags are read, which its blocks keep atomic.
        const PnrSharedState& pnr = common_->chainSettings->pnr;
        const bool training = pnr.training.load(std::memory_order_relaxed) != 0;
        return !dehummerHasAnalysis() || training || pnr.filterUsable(0) ? 1 : 0;
    }
    return ProcessingInstance::warningState(which);
}

void CommonInstance::applyFirstStartSettings() {
    // Written into the staged settings; the settings-to-parameters pass that
    // follows shows them and the next publish makes them live.
    if (common_ == nullptr || common_->processingSettings == nullptr)
        return;
    common_->processingSettings->declipper.enabled = 0;
    common_->processingSettings->ndMultiband.enabled = false;
    // The bass clipper starts on, at a drive of 1.26.
    common_->processingSettings->bassClipper.enabled = 1;
    common_->processingSettings->bassClipper.drive = 1.26f;
    // The simple clipper's drive starts at 70 %.
    common_->processingSettings->finalClipper.preAmp = 0.7f;
    // An FM output starts in stereo (and pre-emphasised, as every start),
    // with the pilot at its start-up level (RDS stays off until the operator
    // sets its texts). In HVD mode the FM route is the program's one output,
    // so the transmitter starts on and the route sends the multiplex.
    common_->stereoEncoding.store(true, std::memory_order_relaxed);
    if (common_->io != nullptr && common_->io->hvdMode())
        common_->fmPathActive.store(true, std::memory_order_relaxed);
}

void CommonInstance::clearDehummerTraining(bool microphone) {
    if (common_->chainSettings != nullptr) {
        (microphone ? common_->chainSettings->micPnr : common_->chainSettings->pnr).clearTraining();
    }
}

bool CommonInstance::dehummerHasAnalysis() const {
    return common_->chainSettings != nullptr &&
           common_->chainSettings->pnr.ready.load(std::memory_order_relaxed) != 0;
}

void CommonInstance::setOldSamplesValue(int view) {
    common_->setOldSamplesValue(view);
}

bool CommonInstance::multibandAgcInUse() const { return common_->bandGainsOn.load(); }
float CommonInstance::agcLevelSetting() const { return common_->agcLevel.load(); }
float CommonInstance::agcInputLevel() const { return common_->agcStartupInputLevel.load(); }
// The legacy AGC hears the input after the pre amplifier and its drive: its
// start gain allows for both.
float CommonInstance::agcInputGain() const {
    const float drive =
        common_->processingSettings ? common_->processingSettings->agcLevels.inputGain : 1.0f;
    return common_->preAmp.load() * drive;
}
void CommonInstance::setAgcStartGain(float gain) { common_->setAgcStartGain(gain); }

void CommonInstance::clearMultibandDisplayHistories() {
    if (common_) {
        for (ProcessingChain* chain : {common_->mainChain, common_->secondChain}) {
            if (chain) {
                chain->clearMultibandDisplayHistories();
            }
        }
    }
}

void CommonInstance::clearBandDisplayHistory(int section) {
    if (common_) {
        for (ProcessingChain* chain : {common_->mainChain, common_->secondChain}) {
            if (chain) {
                chain->clearBandDisplayHistory(section);
            }
        }
    }
}
