/*
 * Runs the definition builders in tree order over one shared context and measures each stretch as
 * the distance the context's order counter moves while it runs. The CPU page is defined from
 * inside the configuration builder, through a wrapper around the caller's hooks, so its share is
 * counted there and taken out of the configuration figure. The processing pages run from a table
 * pairing each builder with its count field, and must follow the configuration and input/output
 * stretch on the same context to keep their place in the tree.
 */
#include "params/definitions/DefinitionBuilders.h"

#include "params/definitions/ButtonsAndBottomBarDefinitions.h"
#include "params/definitions/EqualizerMultibandDefinitions.h"
#include "params/definitions/FmAndAmDefinitions.h"
#include "params/definitions/HighsBassClippersDefinitions.h"
#include "params/definitions/MicrophoneChainDefinitions.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/RepairAndProcessingStartDefinitions.h"

namespace {

// Hands the configuration builder's hooks on and splices the CPU page in.
class SplicedHooks : public ConfigurationHooks {
public:
    // Keeps references only, so the hooks and defaults must outlive this object.
    SplicedHooks(ConfigurationHooks& inner, const InputOutputDefaults& io,
                 InputOutputHooks& ioHooks)
        : inner_(inner), io_(io), ioHooks_(ioHooks) {}

    void applyZoomAndSpacing(double zoom, double compactness) override {
        inner_.applyZoomAndSpacing(zoom, compactness);
    }
    void applySse2Target(bool on) override { inner_.applySse2Target(on); }
    // The leading :: in the call below picks the free builder; without it the name would find this
    // method, which takes one argument.
    void defineCpuAndLatency(DefinitionContext& context) override {
        const int before = context.counter();
        ::defineCpuAndLatency(context, io_, ioHooks_);
        cpuCount = context.counter() - before;
    }

    // Stays 0 until the hook has run; a second run would replace the figure, not add to it.
    int cpuCount = 0;

private:
    ConfigurationHooks& inner_;
    const InputOutputDefaults& io_;
    InputOutputHooks& ioHooks_;
};

} // namespace

BuilderCounts defineConfigurationAndInputOutput(DefinitionContext& context,
                                                ConfigurationHooks& configurationHooks,
                                                const InputOutputDefaults& ioDefaults,
                                                InputOutputHooks& ioHooks,
                                                DiscoveryState& discovery) {
    BuilderCounts counts;
    SplicedHooks hooks(configurationHooks, ioDefaults, ioHooks);
    int start = context.counter();
    defineRootAndOverview(context, hooks);
    counts.rootAndOverview = context.counter() - start;
    start = context.counter();
    defineConfiguration(context, hooks);
    // Readable only now, as the hook runs inside defineConfiguration. If that call moves the
    // counter by 100 and the hook accounts for 30, the configuration count is 70.
    counts.cpuAndLatency = hooks.cpuCount;
    counts.configuration = context.counter() - start - hooks.cpuCount;
    start = context.counter();
    defineInputOutput(context, ioDefaults, ioHooks, discovery);
    counts.inputOutput = context.counter() - start;
    return counts;
}

// Group 0 adds the CPU count back, since the configuration count leaves it out. Numbers outside 0
// to 8 give 0.
int BuilderCounts::group(int g) const {
    switch (g) {
    case 0:
        return rootAndOverview + configuration + cpuAndLatency;
    case 1:
        return inputOutput;
    case 2:
        return fmAndAm;
    case 3:
        return microphoneChain;
    case 4:
        return repairAndProcessingStart;
    case 5:
        return phaseAgcStereo;
    case 6:
        return equalizerMultiband;
    case 7:
        return highsBassClippers;
    case 8:
        return buttonsAndBottomBar;
    default:
        return 0;
    }
}

void defineProcessingPages(DefinitionContext& context, BuilderCounts& counts) {
    struct Builder {
        void (*define)(DefinitionContext&);
        int BuilderCounts::*count;
    };
    // The order of these entries is the order in which elements are registered, so moving one
    // shifts the position of the elements after it.
    static constexpr Builder kBuilders[] = {
        {defineFmAndAm, &BuilderCounts::fmAndAm},
        {defineMicrophoneChain, &BuilderCounts::microphoneChain},
        {defineRepairAndProcessingStart, &BuilderCounts::repairAndProcessingStart},
        {definePhaseAgcStereo, &BuilderCounts::phaseAgcStereo},
        {defineEqualizerMultiband, &BuilderCounts::equalizerMultiband},
        {defineHighsBassClippers, &BuilderCounts::highsBassClippers},
        {defineButtonsAndBottomBar, &BuilderCounts::buttonsAndBottomBar},
    };
    for (const Builder& b : kBuilders) {
        const int start = context.counter();
        b.define(context);
        // Writes through the member pointer of the entry; the counts of the earlier stretches in
        // the same record stay as they were.
        counts.*b.count = context.counter() - start;
    }
}
