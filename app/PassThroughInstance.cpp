/*
 * Stands in for a processing chain by leaving the samples untouched and recording what it was
 * asked to do. When the setup holds a ring, the constructor creates the output side:
 * processInterleaved() then hands it each block, and the sample budget and the rate come from it.
 * Without a ring both come from plain members and the blocks are only counted. The getters with an
 * index answer out-of-range values with an empty result.
 */
#include "app/PassThroughInstance.h"

#include "app/PassThroughOutputs.h"
#include "params/options/StartupFlags.h"

#include <cstdlib>

PassThroughInstance::PassThroughInstance(const InstanceSetup& setupRecord) : setup(setupRecord) {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; otherwise the path would become /.lumivox.rc in the root
    // folder.
    base = home != nullptr && *home != 0 ? std::string(home) + "/.lumivox.rc" : ".lumivox.rc";
    settingsFile = base;
    warnings[static_cast<std::size_t>(WarningState::StereoRdsRate)] = 1;
    warnings[static_cast<std::size_t>(WarningState::PnrMismatch)] = 1;
    if (setup.ring != nullptr) {
        outputs_ = std::make_unique<PassThroughOutputs>(*setup.ring, hvdMode.load() != 0);
    }
}

// Defined here, where PassThroughOutputs is a complete type, because the unique_ptr needs its
// destructor.
PassThroughInstance::~PassThroughInstance() = default;

SCInstance* PassThroughInstance::soundCardInstance() {
    return outputs_.get();
}

std::atomic<std::int32_t>& PassThroughInstance::mainSampleBudget() {
    // With outputs the caller gets the framework's own counter by reference, and mainBudget stays
    // unused.
    return outputs_ ? outputs_->framework.queued : mainBudget;
}

std::int32_t PassThroughInstance::sampleRate() const {
    return outputs_ ? outputs_->ioState().processingRate.load() : rate;
}

void PassThroughInstance::processInterleaved(float* samples, bool displayFlag, int frames,
                                             const float*, float) {
    // The samples stay as they are: this is the pass-through.
    if (outputs_) {
        outputs_->writeOutputs(samples, frames);
    }
    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
    framesProcessed.fetch_add(frames, std::memory_order_relaxed);
    if (displayFlag) {
        displayBlocks.fetch_add(1, std::memory_order_relaxed);
    }
}

void PassThroughInstance::processSecondChainSample(bool, float, float, float, float) {
    secondChainSamples.fetch_add(1, std::memory_order_relaxed);
}

void PassThroughInstance::processRdsSync(const float*, int, int, int) {
    rdsSyncBlocks.fetch_add(1, std::memory_order_relaxed);
}

void PassThroughInstance::updateBlockConfiguration(float sampleRate) {
    blockConfigurations.fetch_add(1);
    lastConfiguredRate.store(sampleRate);
}

void PassThroughInstance::applyInstanceSettings() {
    settingsPublished.fetch_add(1);
}
void PassThroughInstance::parseTimeSchedule() {
    schedulesParsed.fetch_add(1);
}

void PassThroughInstance::setLatencyReadouts(float mainLatency, float secondLatency, bool) {
    mainLatencyReadout.store(mainLatency, std::memory_order_relaxed);
    secondLatencyReadout.store(secondLatency, std::memory_order_relaxed);
}

UecpServerSettings PassThroughInstance::uecpServer(int index) const {
    return index >= 0 && index < 4 ? uecp[static_cast<std::size_t>(index)] : UecpServerSettings{};
}

ScheduleEvent PassThroughInstance::scheduleEvent(int index) const {
    // The bound is the array size and not eventCount, so an index past the count yields whatever
    // that slot holds.
    return index >= 0 && index < kMaxScheduleEvents ? events[static_cast<std::size_t>(index)]
                                                    : ScheduleEvent{};
}

// The pointer refers to the string in presetNames, so it holds only until that name changes.
const char* PassThroughInstance::schedulePresetName(int index) const {
    return index >= 0 && index < kScheduleEntries
               ? presetNames[static_cast<std::size_t>(index)].c_str()
               : "";
}

void PassThroughInstance::setScheduleLoadResult(bool result, std::int32_t loadedIndex) {
    scheduleLastResult.store(result);
    scheduleLastLoaded.store(loadedIndex);
    // Counted last: a reader that sees the new count also sees the result and index stored before
    // it.
    scheduleLoads.fetch_add(1);
}

void PassThroughInstance::featureStates(std::uint8_t out[5]) const {
    for (std::size_t i = 0; i < 5; ++i) {
        out[i] = features[i];
    }
}

void PassThroughInstance::setAgcStartGain(float gain) {
    lastAgcStartGain.store(gain);
}
