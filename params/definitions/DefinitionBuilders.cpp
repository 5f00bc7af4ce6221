#include "params/definitions/DefinitionBuilders.h"

namespace {

// Hands the configuration builder's hooks on and splices the CPU page in.
class SplicedHooks : public ConfigurationHooks {
public:
    SplicedHooks(ConfigurationHooks& inner, const InputOutputDefaults& io,
                 InputOutputHooks& ioHooks)
        : inner_(inner), io_(io), ioHooks_(ioHooks) {}

    void applyZoomAndSpacing(double zoom, double compactness) override {
        inner_.applyZoomAndSpacing(zoom, compactness);
    }
    void applySse2Target(bool on) override { inner_.applySse2Target(on); }
    void defineCpuAndLatency(DefinitionContext& context) override {
        const int before = context.counter();
        ::defineCpuAndLatency(context, io_, ioHooks_);
        cpuCount = context.counter() - before;
    }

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
    counts.cpuAndLatency = hooks.cpuCount;
    counts.configuration = context.counter() - start - hooks.cpuCount;
    start = context.counter();
    defineInputOutput(context, ioDefaults, ioHooks, discovery);
    counts.inputOutput = context.counter() - start;
    return counts;
}
