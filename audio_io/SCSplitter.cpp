/*
 * Connects an output route's targets to device channels and gives each a ring set to play from.
 * attach claims the channels and marks the target with needsPrepare; prepareBuffers later builds
 * the set that is not active, enters it in the device's channel table and then makes it the active
 * one. A callback may still be reading the old set, so retiredSetFree holds back its reuse and
 * releaseInactiveSets its freeing. When two sets share a ring, their owned and borrowed flags
 * decide which of them frees it.
 */
#include "audio_io/SCSplitter.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCOutputDevice.h"
#include "audio_io/SCText.h"
#include "audio_io/SCManager.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <cstring>

SCSplitter::SCSplitter(int routeIndex, std::int64_t nowMicros) : SCAudioInterface(routeIndex) {
    for (int i = 0; i < kTargets; ++i) {
        targets_[i] = std::make_unique<Subtarget>(routeIndex, i, nowMicros);
    }
}

// Unforced release frees a ring once even if one set lent it to the other: the lender has it
// marked borrowed and only drops the pointer.
SCSplitter::Subtarget::~Subtarget() {
    bufferSets[0].release(false);
    bufferSets[1].release(false);
}

// With restart alone, current becomes 0 while pending keeps the selected latency, so a selection
// other than 0 stands as a change still to be applied.
void SCSplitter::reset(bool restart, bool clearSelection) {
    resetSubtargets(restart, clearSelection);
    for (auto& t : targets_) {
        if (restart) {
            t->latency.current = 0.0f;
        }
        if (clearSelection) {
            t->latency.pending = 0.0f;
        }
    }
}

namespace {

/// Appends "instance %d, target %d-%d" (instance from 1) as far as there is room.
void appendOwner(char* text, std::size_t capacity, const SCChannelOwner& owner) {
    char piece[64];
    std::snprintf(piece, sizeof(piece), "instance %d, target %d-%d", owner.instance + 1,
                  owner.route, owner.subtarget);
    appendText(text, capacity, piece, capacity - 1);
}

} // namespace

// Claims both channels or neither. The first loop only looks for conflicts, so a right channel
// held by another target leaves the left one unclaimed too. The claims go into the pending owner
// fields.
bool SCSplitter::Subtarget::attach(SCConnection& connection) {
    SCDeviceBase* d = device.load();
    SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
    if (!output) {
        return false;
    }
    const int instance = connection.instanceIndex;
    if (!rateAcceptable(instance)) {
        return false;
    }
    const SCChannelOwner me{instance, routeIndex, targetIndex};
    char text[128] = {};
    bool inUse = false;
    for (int side = 0; side < 2; ++side) {
        const int channel = side == 0 ? leftChannel.pending : rightChannel.pending;
        if (channel < 0 || channel >= SCOutputDevice::kChannels) {
            continue;
        }
        const SCChannelOwner& owner = output->channelOwner[channel].pending;
        // A channel this target already holds is no conflict, so attaching again with the same
        // channels passes.
        if (owner.complete() && !(owner == me)) {
            char piece[48];
            // Channels count from 1 in the text. Indexes 2 and 3, both held by target 0 of route 4
            // in the first instance, give "Channel 3 already in use in instance 1, target 4-0,
            // channel 4 in instance 1, target 4-0".
            std::snprintf(piece, sizeof(piece),
                          inUse ? ", channel %d in " : "Channel %d already in use in ",
                          channel + 1);
            appendText(text, sizeof(text), piece, sizeof(text) - 1);
            appendOwner(text, sizeof(text), owner);
            inUse = true;
        }
    }
    if (inUse) {
        channelConflict = true;
        setStatusText(statusText, text);
        return false;
    }
    d->sampleRate.pending = sampleRate.pending;
    needsPrepare = true;
    rateConflict = false;
    channelConflict = false;
    if (leftChannel.pending >= 0 && leftChannel.pending < SCOutputDevice::kChannels) {
        output->channelOwner[leftChannel.pending].pending = me;
        // Remembers what was really claimed, since the selection can change before releaseChannels
        // runs. Only indexes below kChannels are stored here.
        claimedLeft = leftChannel.pending;
    }
    if (rightChannel.pending >= 0 && rightChannel.pending < SCOutputDevice::kChannels) {
        output->channelOwner[rightChannel.pending].pending = me;
        claimedRight = rightChannel.pending;
    }
    clearText(statusText);
    return true;
}

// Gives back the channels noted in claimedLeft and claimedRight, not those selected now. A claim
// is forgotten even when the device is gone or the channel has another owner; true means at least
// one channel was given up.
bool SCSplitter::Subtarget::releaseChannels(SCAudioInterface& route, SCConnection& connection) {
    SCDeviceBase* d = device.load();
    SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
    const SCChannelOwner me{connection.instanceIndex, routeIndex, targetIndex};
    bool released = false;
    for (SharedField<std::int32_t>* claim : {&claimedLeft, &claimedRight}) {
        const int channel = claim->load();
        if (channel < 0) {
            continue;
        }
        // Only entries whose current owner is this target are cleared, so another target's ring
        // stays connected.
        if (output && output->channelOwner[channel].current == me) {
            output->channelOwner[channel].pending = SCChannelOwner::none();
            output->channelRing[channel] = nullptr;
            output->channelRingIndex[channel] = -1;
            output->channelsChanged = true;
            released = true;
        }
        *claim = -1;
    }
    route.prepareBuffers(connection);
    return released;
}

// Tells whether the target may play on its channels. Until validationArmed is set and the device
// has reported its channel count (negative before that), the channels are not judged and the
// answer is true.
bool SCSplitter::Subtarget::validateChannels(SCConnection& connection) {
    SCDeviceBase* d = device.load();
    SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
    if (!output || !textEmpty(statusText) || d->showsStatus() || !d->startState.current ||
        d->closeState.pending) {
        return false;
    }
    if (!validationArmed || output->deviceChannels < 0) {
        return true;
    }
    const SCChannelOwner me{connection.instanceIndex, routeIndex, targetIndex};
    int bad[2];
    int badCount = 0;
    for (int channel : {leftChannel.pending, rightChannel.pending}) {
        if (channel < 0) {
            continue;
        }
        const bool owned =
            channel < SCOutputDevice::kChannels && output->channelOwner[channel].current == me;
        // On a device with 2 channels, index 2 is bad unless this target already owns it. At most
        // two entries are added, one per side, which is what the array holds.
        if (!owned && channel >= output->deviceChannels) {
            bad[badCount++] = channel;
        }
    }
    if (!settleChannelCheck(bad, badCount, output->deviceChannels, "output", ".")) {
        return false;
    }
    // The check above looked at the pending channels; this one wants the committed ones to belong
    // to this target. A side set to -1 passes.
    for (int channel : {leftChannel.current, rightChannel.current}) {
        if (channel < 0) {
            continue;
        }
        if (channel >= SCOutputDevice::kChannels || !(output->channelOwner[channel].current == me)) {
            return false;
        }
    }
    return true;
}

// Runs through all targets without stopping at the first change, because each changed one needs
// its own needsPrepare mark for prepareBuffers.
bool SCSplitter::hasPendingChanges(bool restartRequested) {
    bool any = SCAudioInterface::hasPendingChanges(restartRequested);
    for (auto& t : targets_) {
        if (t->latency.changed()) {
            t->needsPrepare = true;
            any = true;
        }
    }
    return any;
}

// With retiredMark at 41, the set stays blocked until callbacksFinished reads something else, such
// as 42. Testing for inequality keeps this right when the unsigned count wraps to 0. Once free,
// retiredBy is cleared and later calls return at once.
bool SCSplitter::Subtarget::retiredSetFree() {
    SCOutputDevice* reader = retiredBy;
    if (!reader) {
        return true;
    }
    // A target that moved to another device no longer names the old one's
    // entries; otherwise wait for the callback that was running to end.
    if (device.load() != reader ||
        reader->callbacksFinished.load(std::memory_order_acquire) != retiredMark) {
        retiredBy = nullptr;
        return true;
    }
    return false;
}

void SCSplitter::prepareBuffers(SCConnection& connection) {
    for (auto& target : targets_) {
        Subtarget& t = *target;
        SCDeviceBase* d = t.device.load();
        SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
        // A target skipped here keeps needsPrepare set, so a later call tries again once the
        // device is open, its transfer is reset and the retired set is free.
        if (!output || t.latency.pending < 0.0f || !t.needsPrepare || !t.valid ||
            t.showsProblem() || !d->openState.current || !output->transferReset ||
            !t.retiredSetFree()) {
            continue;
        }
        const int activeIndex = t.activeSet.load();
        // No active set (-1) leads to set 0; after that the two sets alternate.
        const int newIndex = activeIndex == 0 ? 1 : 0;
        SCSampleBuffers& fresh = t.bufferSets[newIndex];
        SCSampleBuffers* active = activeIndex >= 0 ? &t.bufferSets[activeIndex] : nullptr;
        fresh.release(false);
        fresh.clearCounters();
        // clearCounters left size at 0, so the ring length used below has to come from this call,
        // and it must follow the clearing.
        output->resetRingState(d->sampleRate.current, fresh, t.latency.pending);
        fresh.channelPair[0] = t.leftChannel.pending;
        fresh.channelPair[1] = t.rightChannel.pending;

        if (active) {
            // Lend the active set's rings that are large enough: no allocation
            // when the ring shrinks, and the active set will not free them.
            for (int i = 0; i < 2; ++i) {
                SCSampleBuffers::Buffer& b = active->buffers[i];
                if (b.data) {
                    // For a moment, owned false means "may be lent". If the new ring needs 2048
                    // samples, an old one of 4096 can be lent, while one of 1024 stays owned and
                    // is freed with its set.
                    b.owned = static_cast<std::int32_t>(b.size) < fresh.size;
                }
            }
            int next = 0;
            for (int side = 0; side < 2; ++side) {
                // Rings are handed out in the order found, so the old right ring can become the
                // new left one when the old left ring is missing or too small.
                while (next < 2 && !(active->buffers[next].data && !active->buffers[next].owned &&
                                     !active->buffers[next].borrowed)) {
                    ++next;
                }
                if (next >= 2) {
                    break;
                }
                SCSampleBuffers::Buffer& lent = active->buffers[next++];
                fresh.buffers[side].data = lent.data;
                fresh.buffers[side].size = lent.size;
                // The duty to free moves with the ring. size keeps the real allocation, which may
                // exceed fresh.size, so a later rebuild can lend it again for a longer ring.
                fresh.buffers[side].owned = true;
                lent.borrowed = true;
            }
            // Ends the temporary meaning of owned: a ring that was not handed over has to be owned
            // again, or release(false) would drop it without freeing it.
            for (int i = 0; i < 2; ++i) {
                SCSampleBuffers::Buffer& b = active->buffers[i];
                if (b.data && !b.borrowed) {
                    b.owned = true;
                }
            }
        }
        for (int side = 0; side < 2; ++side) {
            const int channel = fresh.channelPair[side];
            SCSampleBuffers::Buffer& b = fresh.buffers[side];
            if (channel < 0) {
                continue;
            }
            // Allocates only where no ring was lent. A failed allocation leaves size 0 and owned
            // false.
            if (!b.data) {
                b.data = static_cast<float*>(
                    platform::alignedAlloc(static_cast<std::size_t>(fresh.size) * sizeof(float)));
                b.size = b.data ? static_cast<std::uint32_t>(fresh.size) : 0;
                b.owned = b.data != nullptr;
            }
            if (b.data) {
                // A lent ring is still the one the device callback reads: it is
                // cleared sample by sample, in the accesses the callback uses.
                for (int i = 0; i < fresh.size; ++i) {
                    std::atomic_ref<float>(b.data[i]).store(0.0f, std::memory_order_relaxed);
                }
            }
        }
        for (int side = 0; side < 2; ++side) {
            const int channel = fresh.channelPair[side];
            if (channel >= 0 && channel < SCOutputDevice::kChannels) {
                output->channelRingIndex[channel] = side;
                // Sequentially consistent, as the callback's reading of it.
                output->channelRing[channel].store(&fresh);
            }
        }
        // A callback that started before the switch may still read the old
        // set: it is freed only after that callback ended. (The entries and
        // the running flag are sequentially consistent on both sides, so a
        // callback this does not see running reads the new entries.)
        if (output->inCallback.load()) {
            t.retiredMark = output->callbacksFinished.load(std::memory_order_acquire);
            t.retiredBy = output;
        }
        output->channelsChanged = true;
        // From here active() returns the new set to the writers. This comes after the rings are
        // allocated, cleared and entered in the device's table.
        t.activeSet = newIndex;
        t.needsPrepare = false;
        t.latency.commit();
    }
    // Also covers targets skipped above, such as one whose old set was still being read during an
    // earlier call.
    releaseInactiveSets(connection);
}

void SCSplitter::releaseInactiveSets(SCConnection& connection) {
    // Deferred: the lock is taken at the first set that holds memory and then kept until return,
    // so one call locks at most once.
    std::unique_lock<std::recursive_timed_mutex> writers(connection.manager.deviceLock, std::defer_lock);
    for (auto& t : targets_) {
        const int active = t->activeSet.load();
        // The test for a negative index also protects the lookup below, since -1 ^ 1 is -2, while
        // 0 and 1 swap.
        if (active < 0 || !t->retiredSetFree()) {
            continue;
        }
        SCSampleBuffers& old = t->bufferSets[active ^ 1];
        const bool holdsMemory = std::any_of(std::begin(old.buffers), std::end(old.buffers),
                                             [](const SCSampleBuffers::Buffer& b) { return b.data != nullptr; });
        if (holdsMemory && !writers.owns_lock()) {
            writers.lock();
        }
        old.release(false);
    }
}
