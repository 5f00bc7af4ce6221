#pragma once
// The render-support block a pixel buffer owns for the meter and signal
// display renderers: their scratch arrays, a logarithmic curve, two
// constants, 111 colour ramps of 256 colours and a table of 2 x 2 splat
// weights. Filled once when the window is made, only read afterwards.
//
// The layout is fixed (byte offsets from the start of the 64-byte aligned
// block), so a renderer addresses ramp n as the 256 words at 640 + 1024 n.
// The values come from app/DisplayTables.h, which the web encoders share.

#include <cstddef>
#include <cstdint>

#include "app/DisplayTables.h"
#include "gui/DrawBuffer.h"

namespace gui {

inline constexpr int kRampCount = displaytables::kRampCount;
inline constexpr int kRampLength = displaytables::kRampLength;

struct alignas(64) RenderSupport {
    ScratchArrays scratch;                           // offset 0
    std::uint8_t pad0[64 - sizeof(ScratchArrays)];
    float logCurve[128];                             // offset 64
    float constants[2];                              // offset 576: 0 and 0.0015021069
    std::uint8_t pad1[640 - 584];
    std::uint32_t ramps[kRampCount][kRampLength];    // offset 640, 0xAARRGGBB
    std::uint8_t splat[8][8][4];                     // offset 114,304: [phase y][phase x]
};

static_assert(sizeof(ScratchArrays) == 32);
static_assert(offsetof(RenderSupport, logCurve) == 64);
static_assert(offsetof(RenderSupport, constants) == 576);
static_assert(offsetof(RenderSupport, ramps) == 640);
static_assert(offsetof(RenderSupport, splat) == 114304);
static_assert(sizeof(RenderSupport) == 114560);

/// Allocates and fills a block. On failure "Memory allocation of size 114560
/// failed." goes to standard error and the result is null. Main thread.
RenderSupport* makeRenderSupport();
/// Fills an allocated block (zeroes it first).
void fillRenderSupport(RenderSupport& block);
/// Frees a block and its scratch arrays (null is ignored).
void freeRenderSupport(RenderSupport* block);

} // namespace gui
