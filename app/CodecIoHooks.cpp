/*
 * Gives the codec bit rate in bits per second, with -1 for none.
 */
#include "app/CodecIoHooks.h"

#include "codec/KorvanQuadrel.h"

int CodecIoHooks::codecAverageBitrate() const {
    if (!instance_)
        return inner_->codecAverageBitrate();
    if (codec_ == nullptr)
        return -1;
    const float kbps = codec_->getAverageBitrate();
    // Converts kilobits to bits, cutting the fraction: 256.5 gives 256500.
    return kbps < 0.0f ? -1 : static_cast<int>(kbps * 1000.0f);
}
