// The main chain's per-block switches, derived from the settings records
// the chain reads and from the block configuration.

#include "engine/Common.h"

#include "engine/ProcessingChain.h"

void Common::publishChainSwitches() {
    if (!mainChain)
        return;
    chain::ChainSwitches sw = mainChain->switches().load();
    sw.bypass = bypass.load(std::memory_order_relaxed);
    mainChain->switches().store(sw);
}
