#pragma once
// The first two groups of the parameter tree in their order: the root and
// overview, the configuration pages with the CPU and latency page spliced in
// after the audio I/O skeleton, then the input/output pages.

#include "params/definitions/ConfigurationDefinitions.h"
#include "params/definitions/InputOutputDefinitions.h"

/// How many elements each builder registered (the passes that walk the tree
/// by position rely on these staying what the tables say).
struct BuilderCounts {
    int rootAndOverview = 0;
    int configuration = 0; ///< without the CPU and latency page
    int cpuAndLatency = 0;
    int inputOutput = 0;
};

/// Runs the builders of groups 1 and 2 through `context`, in tree order.
BuilderCounts defineConfigurationAndInputOutput(DefinitionContext& context,
                                                ConfigurationHooks& configurationHooks,
                                                const InputOutputDefaults& ioDefaults,
                                                InputOutputHooks& ioHooks,
                                                DiscoveryState& discovery);
