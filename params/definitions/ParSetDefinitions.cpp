// The parameter set's own constructor: it builds the whole tree with the
// definition builders, in tree order, through one order counter and one
// section record.

#include "params/ParSet.h"

#include "audio_io/InstanceIo.h"
#include "codec/KorvanQuadrel.h"
#include "engine/Common.h"

#include "params/HeaderWidths.h"
#include "params/InstanceDisplaySources.h"
#include "params/CpuPreferences.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionBuilders.h"
#include "params/definitions/FmAndAmDefinitions.h"
#include "params/definitions/ListActions.h"
#include "params/definitions/ParSetDefinitionTarget.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/ButtonsAndBottomBarRows.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/ConfigurationRows.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/HighsBassClippersShared.h"
#include "params/sync/PhaseAgcAvailability.h"
#include "params/sync/InputOutputRows.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/VisibilityPass.h"

namespace {

// Until the window and the processing instance provide them, zoom and
// compactness are applied by the window when it opens, and the listener and
// codec calls do nothing.
class DefaultConfigurationHooks : public ConfigurationHooks {};
class DefaultInputOutputHooks : public InputOutputHooks {};

// The defaults a processing instance holds that differ from a fresh one's
// (the web settings, the schedule, the bypass switch, the instance number,
// the window and interface settings).
void takeInstanceDefaults(const Common& common, ConfigurationDefaults& configuration,
                          InputOutputDefaults& io) {
    io.instanceNumber = common.instanceNumber;
    io.numbers[524] = common.webEnabled;
    io.numbers[525] = common.webPort;
    char whitelist[Common::kWhitelistBytes];
    common.copyWhitelist(whitelist, sizeof whitelist);
    io.texts[4121] = whitelist;
    configuration.bypass = common.bypass.load(std::memory_order_relaxed) ? 1 : 0;
    io.numbers[PARAM_MultibandLinkAttackSpeeds] = common.appSettings.linkAttackSpeeds;
    io.numbers[PARAM_MultibandLinkDecaySpeeds] = common.appSettings.linkDecaySpeeds;
    const ScheduleSettings& schedule = common.schedule;
    configuration.scheduleEnabled = schedule.enabled;
    configuration.scheduleLoadConfig = schedule.loadAll;
    for (int i = 0; i < static_cast<int>(configuration.scheduleTimes.size()); ++i) {
        configuration.scheduleTimes[i] = schedule.times[i];
        configuration.scheduleFiles[i] = schedule.files[i];
        configuration.scheduleTests[i] = schedule.tests[i];
    }
    configuration.activeScheduleEntry = schedule.currentIndex;
    takeAppSettingsDefaults(common.appSettings, configuration);
    takeFmAndAmDefaults(common, io.numbers);
}

// Every route whose device is not chosen yet gets the default device of its
// direction, in the instance's I/O block and as its device parameter's
// default: the parameter then names the device the route opens, and handing
// it back to the block keeps that device instead of a value no list holds.
// Without a device the parameter stays unchosen (a settings file then names
// none, rather than "No sound cards found").
void chooseDefaultDevices(InstanceIo& block, const RuntimeOptionLists& lists,
                          InputOutputDefaults& io) {
    block.chooseDefaultDevices(lists.defaultInput, lists.defaultOutput);
    for (int code = 0; code < InstanceIo::kCodes; ++code) {
        const int id = deviceParamOfRoute(code);
        const std::int32_t selection = block.deviceSelection[code].load(std::memory_order_relaxed);
        if (id >= 0 && selection >= 0)
            io.numbers[id] = selection;
    }
}

} // namespace

ParSet::ParSet(Common* instance_, ParamOwner* model_, InputOutputHooks* ioHooks_)
    : model(model_), instance(instance_), ioHooks(ioHooks_),
      discovery(std::make_unique<DiscoveryState>()) {
    prepare();
    int counter = 0;
    // The buttons of the tables run their owner's actions.
    ParSetDefinitionTarget target(*this, [this](ButtonAction kind) {
        return model != nullptr ? model->actionFor(kind) : ModelAction{nullptr};
    });
    // Factory defaults: the values a freshly constructed processing instance
    // holds (no settings file has been read yet).
    ConfigurationDefaults configuration;
    InputOutputDefaults io;
    if (instance != nullptr) {
        takeInstanceDefaults(*instance, configuration, io);
        target.activeScheduleEntry = &instance->schedule.currentIndex;
        displaySources = std::make_unique<InstanceDisplaySources>(instance);
        target.displaySources = displaySources.get();
        target.blockMeters = displaySources.get();
        codecDestinationTable = std::make_unique<RecordDestinationTable>(instance->codecSettings);
        target.codecDestinations = codecDestinationTable.get();
        // The readouts' average bit rate is the instance's codec's.
        if (codec::KorvanQuadrel* quadrel = instance->codecObject()) {
            hooks.averageBitrate = [quadrel] {
                const float kbps = quadrel->getAverageBitrate();
                return kbps < 0.0f ? -1.0f : kbps * 1000.0f;
            };
        }
    }
    // Processing defaults: the instance's staged settings (what its
    // constructor and the default settings left there), else a fresh block.
    const ProcessingSettings* processing =
        instance != nullptr ? instance->processingSettings : nullptr;
    DefinitionContext context(target, counter, configuration, processing);
    context.userLevel = userLevel;
    context.numberOverrides = &io.numbers;
    context.textOverrides = &io.texts;
    const bool devices = ioHooks == nullptr || ioHooks->listsSoundCards();
    optionLists.build(instance, devices ? describeSoundCards(true) : std::vector<DeviceDescription>{},
                      devices ? describeSoundCards(false) : std::vector<DeviceDescription>{},
                      languageFolder(*this));
    optionLists.handTo(context);
    if (instance != nullptr && instance->io != nullptr)
        chooseDefaultDevices(*instance->io, optionLists, io);
    DefaultConfigurationHooks configurationHooks;
    DefaultInputOutputHooks noHooks;
    InputOutputHooks& builderHooks = ioHooks != nullptr ? *ioHooks : noHooks;
    // Codec presence is one answer: the one the tree was built with.
    hasCodec = builderHooks.hasCodec();
    BuilderCounts counts =
        defineConfigurationAndInputOutput(context, configurationHooks, io, builderHooks, *discovery);
    // The CPU page's preference chooses the processing threads from the
    // start, as it does after every change and load.
    SyncState& sync = syncStateOf(*this);
    applyCpuPreferences(*this, sync.cpuSupport, sync.cpu);
    defineProcessingPages(context, counts);
    for (int g = 0; g < 9; ++g)
        groupLengths[g] = counts.group(g);
    // The walks' tables per tree position, made once the groups are known.
    prepareEqualizerMultibandSteps(*this);
    prepareHighsBassClippersSteps(*this);
    preparePhaseAgcStereoSteps(*this);
    // The row flagged as the settings end set it; until the tree has one,
    // the whole-settings file holds every group built.
    if (!target.settingsEndRegistered())
        settingsEnd = counter;
    target.resolveLinks();
    storeReservedWidths(*this);
    // The bars' first layout and the exclusive hear step that closes the tree.
    finishButtonsAndBottomBar(*this);
    // Levels and categories of every element, with the user level -1.
    try {
        applyLevelVisibilityPass(*this);
    } catch (const WalkMisaligned& e) {
        visibilityFault = e.what();
        std::fprintf(stderr, "Visibility pass: %s\n", e.what());
    }
}
