#include "engine/Mpx.h"

#include "engine/OrderSlots.h"

void MpxFeed::feedCodec(const float* left, const float* right, int length, int overlap,
                        bool moreThanHalf, const float* crossfade) {
    if (!codec)
        return;
    // The codec takes the blocks one at a time and in block order.
    if (orders && thread >= 0)
        orders->passOrderPoint(thread, kCodecFeedPoint);
    codec->feed(*this, left, right, length, overlap, moreThanHalf, crossfade);
    codecFeeds.fetch_add(1, std::memory_order_relaxed);
    if (codecFeedCounter)
        codecFeedCounter->fetch_add(1, std::memory_order_relaxed);
    if (orders && thread >= 0)
        orders->announce(thread, kCodecDonePoint);
}
