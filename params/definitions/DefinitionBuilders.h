#pragma once
// The definition builders in tree order: the root and overview, the
// configuration pages with the CPU and latency page spliced in after the
// audio I/O skeleton, the input/output pages (groups 1 and 2), then the
// processing pages of groups 3 to 9.

#include "params/definitions/ConfigurationDefinitions.h"
#include "params/definitions/InputOutputDefinitions.h"

/// How many elements each builder registered (the passes that walk the tree
/// by position rely on these staying what the tables say).
struct BuilderCounts {
    int rootAndOverview = 0;
    int configuration = 0; ///< without the CPU and latency page
    int cpuAndLatency = 0;
    int inputOutput = 0;
    int fmAndAm = 0;                  ///< group 3, the RDS pages included
    int microphoneChain = 0;          ///< group 4
    int repairAndProcessingStart = 0; ///< group 5
    int phaseAgcStereo = 0;           ///< group 6
    int equalizerMultiband = 0;       ///< group 7
    int highsBassClippers = 0;        ///< group 8
    int buttonsAndBottomBar = 0;      ///< group 9

    /// The number of elements of group `g` (0 .. 8 for groups 1 .. 9).
    int group(int g) const;
};

/// Runs the builders of groups 1 and 2 through `context`, in tree order.
BuilderCounts defineConfigurationAndInputOutput(DefinitionContext& context,
                                                ConfigurationHooks& configurationHooks,
                                                const InputOutputDefaults& ioDefaults,
                                                InputOutputHooks& ioHooks,
                                                DiscoveryState& discovery);

/// Runs the builders of groups 3 to 9 through `context`, in tree order, and
/// enters their counts in `counts`.
void defineProcessingPages(DefinitionContext& context, BuilderCounts& counts);
