#include "app/NoSoundCards.h"

bool NoSoundCards::start() {
    stopped_.store(false);
    return true;
}

SCConnection* NoSoundCards::attachInstance(Lumivox&, InstanceRing&) {
    instances_.fetch_add(1);
    state_.store(kConnectionNone);
    // There is no connection object: callers keep the null pointer.
    return nullptr;
}

void NoSoundCards::publishLiveSettings(const void* liveSettings) {
    published_.store(liveSettings != nullptr);
}

void NoSoundCards::detachInstance() {
    if (instances_.load() > 0) {
        instances_.fetch_sub(1);
    }
}

void NoSoundCards::setConnectionState(int state) {
    // No devices to close: a disabling connection is disabled at once.
    const bool disabling =
        state == kConnectionDisableRequested || state == kConnectionDisableAcknowledged;
    state_.store(disabling && !overseerDead.load() ? kConnectionDisabled : state);
}
