/*
 * Makes, fills and frees the render-support block, which has its tables computed in place inside
 * one aligned allocation.
 */
#include "gui/RenderSupport.h"

#include <cstring>
#include <new>

#include "app/DisplayTables.h"
#include "platform/AlignedAlloc.h"

namespace gui {

void fillRenderSupport(RenderSupport& block) {
    // The release comes before the memset, which would otherwise wipe the record of the scratch
    // arrays and leave them allocated.
    block.scratch.release();
    std::memset(static_cast<void*>(&block), 0, sizeof(RenderSupport));
    displaytables::fillLogCurve(block.logCurve, block.constants);
    displaytables::fillSplat(block.splat);
    displaytables::fillRamps(block.ramps);
}

RenderSupport* makeRenderSupport() {
    void* memory = platform::alignedAlloc(sizeof(RenderSupport));
    if (memory == nullptr)
        return nullptr;
    auto* block = new (memory) RenderSupport;
    fillRenderSupport(*block);
    return block;
}

void freeRenderSupport(RenderSupport* block) {
    if (block == nullptr)
        return;
    block->scratch.release();
    platform::alignedFree(block);
}

} // namespace gui
