/*
 * Frees and zeroes one ring set so that it can be built again; release settles who frees each ring
 * by its owned and borrowed flags, and clearCounters resets positions only.
 */
#include "audio_io/SCSampleBuffers.h"

#include "platform/AlignedAlloc.h"

void SCSampleBuffers::release(bool force) {
    for (int index : {0, 2, 1, 3}) {
        Buffer& b = buffers[index];
        if (b.data && !b.borrowed && (force || b.owned)) {
            platform::alignedFree(b.data);
        }
        b.data = nullptr;
        b.size = 0;
        b.owned = false;
        b.borrowed = false;
    }
}

void SCSampleBuffers::clearCounters() {
    size = 0;
    latency = 0.0f;
    offset = 0;
    placedFill = 0;
    inputAtPlacement = 0;
    lastBlock = 0;
    readAtBlock = 0;
    readPos = 0;
    writePos = 0;
    // Not 0, which is a valid ring index and would read as data ending there.
    dataEnd = SCSampleBuffers::kNoBlockYet;
    dataStart = SCSampleBuffers::kNoBlockYet;
    fill = 0;
    ahead = 0;
    counted = false;
    fillState = 0;
    enabled = false;
    synced = false;
    channelPair[0] = channelPair[1] = -1;
}
