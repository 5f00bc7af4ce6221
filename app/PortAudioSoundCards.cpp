/*
 * Forwards sound-card requests to a SoundCardLayer it owns, and keeps one count of its own for
 * instances attached without a sound-card side. That count is included in the total and is used up
 * first on detaching.
 */
#include "app/PortAudioSoundCards.h"

#include "audio_io/SCManager.h"
#include "audio_io/SoundCardLayer.h"

PortAudioSoundCards::PortAudioSoundCards() : layer_(std::make_unique<SoundCardLayer>()) {}

PortAudioSoundCards::~PortAudioSoundCards() = default;

bool PortAudioSoundCards::start() {
    return layer_->begin();
}

bool PortAudioSoundCards::waitUntilStarted() {
    return layer_->finishStart();
}

std::recursive_mutex& PortAudioSoundCards::connectionLock() {
    return layer_->manager().connectionLock;
}

SCConnection* PortAudioSoundCards::connection() {
    return layer_->connection();
}

bool PortAudioSoundCards::attachInstance(SCInstance* instance, Model* owner) {
    if (instance == nullptr) {
        // An instance without a sound-card side is supervised all the same.
        ++detachedInstances_;
        return true;
    }
    return layer_->attachInstance(*instance, owner);
}

void PortAudioSoundCards::waitForDevicesTried(std::chrono::milliseconds limit) {
    layer_->waitForOpeningPass(limit);
}

bool PortAudioSoundCards::detachInstance(std::chrono::milliseconds timeout) {
    // The call does not say which instance leaves; with one null attach and one real one, the
    // first detach lowers the count and the second reaches the layer.
    if (detachedInstances_ > 0) {
        --detachedInstances_;
        return true;
    }
    return layer_->detachInstance(timeout);
}

int PortAudioSoundCards::instanceCount() const {
    return layer_->manager().connectionCount.load() + detachedInstances_;
}

int PortAudioSoundCards::connectionState() const {
    const int state = layer_->state();
    // The layer's negative states are folded into the one value kConnectionNone.
    return state < 0 ? kConnectionNone : state;
}

void PortAudioSoundCards::stop() {
    layer_->stop();
}
