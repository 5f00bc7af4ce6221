#include "codec/CodecState.h"

namespace codec {

void CodecState::clear() {
    for (int c = 0; c < 3; ++c) {
        quantizerState_[c] = {};
        history_[c] = {};
        floatQuantizerState_[c] = {};
        floatHistory_[c] = {};
    }
    needsReset_ = true;
    startPosition_ = 0;
    position_ = 0;
    positionBroken_ = false;
    receiveValueA_ = 0;
    receiveValueB_ = 0;
    receiveFlag_ = false;
    lowRate_ = false;
    modeFlag_ = false;
    stepFactor_ = 1;
    rateBitRate_ = std::numeric_limits<std::uint32_t>::max();
    mono_ = false;
    rateControlMode_ = -1;
    bitRate_ = 0;
    reservoir_ = 0;
}

} // namespace codec
