/*
 * Keeps track of which processing instance and route own a device's output channels, and hands the
 * audio callback a pointer into the ring that feeds a channel. Changes of ownership gather in the
 * pending halves, which the used count and the free check read; applySettings commits them under
 * the device lock and copies them into atomics the callback can read without it. On a ring's first
 * read, getChannelReadPointer places the write position from the ring's target, the frames queued
 * in the framework and those held by the input. The fill queries have values to report from that
 * placement on.
 */
#include "audio_io/SCOutputDevice.h"

#include "audio_io/SCCombiner.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCSplitter.h"

#include <algorithm>
#include <chrono>
#include <mutex>

// The mirror arrays and channelRingIndex have no initialiser in the class, so they are set here.
// With -1 in them getChannelReadPointer returns null until a channel has an owner.
SCOutputDevice::SCOutputDevice(SCManager* manager) : SCDeviceBase(manager) {
    for (int c = 0; c < kChannels; ++c) {
        channelOwner[c].reset(SCChannelOwner::none());
        liveOwnerInstance[c] = -1;
        liveOwnerRoute[c] = -1;
        channelRingIndex[c] = -1;
    }
}

SCOutputDevice::~SCOutputDevice() = default;

// The mirror stores are relaxed because they order nothing else; the ring's contents are guarded
// by the acquire loads of its enabled and synced flags in getChannelReadPointer.
void SCOutputDevice::commitOwners() {
    for (int c = 0; c < kChannels; ++c) {
        channelOwner[c].commit();
        liveOwnerInstance[c].store(channelOwner[c].current.instance, std::memory_order_relaxed);
        liveOwnerRoute[c].store(channelOwner[c].current.route, std::memory_order_relaxed);
    }
}

// The sample rate is committed on every call, but the device lock is taken only when an owner has
// changed, so a pass without changes does not wait for it.
void SCOutputDevice::applySettings() {
    sampleRate.commit();
    bool any = false;
    for (const auto& owner : channelOwner) {
        any = any || owner.changed();
    }
    if (!any) {
        return;
    }
    std::lock_guard<std::recursive_timed_mutex> guard(manager->deviceLock);
    commitOwners();
}

// Judges by the pending owners alone: a channel released there no longer counts, even while its
// current half still names another instance.
bool SCOutputDevice::isFreeFor(int instance) {
    for (const auto& owner : channelOwner) {
        if (owner.pending.instance >= 0 && owner.pending.instance != instance) {
            return false;
        }
    }
    return true;
}

// Writes the callback's mirror directly instead of through commitOwners. The ring pointers are
// left as they are, since the -1 owner stops getChannelReadPointer before it looks at them.
void SCOutputDevice::resetChannelUse() {
    for (int c = 0; c < kChannels; ++c) {
        channelOwner[c].reset(SCChannelOwner::none());
        liveOwnerInstance[c] = -1;
        liveOwnerRoute[c] = -1;
        channelOpen[c] = false;
    }
}

// Recounts the channels wanted after the next commit. True means that one of them has no current
// owner and is not in the open stream: with channels 0 and 1 pending and only 0 owned and open so
// far, the count is 2 and the result true.
bool SCOutputDevice::updateUsedChannelCount() {
    int used = 0;
    bool unopened = false;
    for (int c = 0; c < kChannels; ++c) {
        const SCChannelOwner& pending = channelOwner[c].pending;
        const SCChannelOwner& current = channelOwner[c].current;
        if (pending.instance >= 0) {
            ++used;
            if (current.instance == -1 && !channelOpen[c]) {
                unopened = true;
            }
        } else if (current.instance >= 0) {
            // Owned now but no longer wanted: the ring entry is cleared ahead of the commit, so
            // the callback gets null although the mirror still names the old owner.
            channelRing[c] = nullptr;
            channelsChanged = true;
        }
    }
    channelCount.pending = used;
    return unopened;
}

// Both halves must be free: an owner gone from the pending half still uses the device until the
// commit, and a new claim counts before it.
bool SCOutputDevice::isUnused() {
    for (const auto& owner : channelOwner) {
        if (owner.current.instance != -1 || owner.pending.instance != -1) {
            return false;
        }
    }
    return true;
}

void SCOutputDevice::activate() {
    channelCount.current = channelCount.pending;
    if (channelCount.current == 0) {
        return;
    }
    // A connection is told once, however many channels it owns.
    bool notified[SCManager::kMaxConnections] = {};
    for (const auto& owner : channelOwner) {
        const int instance = owner.pending.instance;
        if (instance >= 0 && instance < SCManager::kMaxConnections && !notified[instance]) {
            notified[instance] = true;
            if (SCConnection* connection = manager->connection(instance)) {
                connection->deviceActivated(this);
            }
        }
    }
}

void SCOutputDevice::deactivate() {
    if (channelCount.current == 0) {
        return;
    }
    // Zeroed before the connections are told. The count is also the guard above, so a second call
    // notifies nobody again.
    channelCount.current = 0;
    bool notified[SCManager::kMaxConnections] = {};
    for (const auto& owner : channelOwner) {
        const int instance = owner.pending.instance;
        if (owner.pending.complete() && instance < SCManager::kMaxConnections &&
            !notified[instance]) {
            notified[instance] = true;
            if (SCConnection* connection = manager->connection(instance)) {
                connection->deviceDeactivated(this);
            }
        }
    }
}

// Allows another synchronisation attempt for the routes whose last one missed the collect lock.
// collectSynced blocks repeated attempts in getChannelReadPointer, so it is cleared together with
// the miss; routes that got the lock keep their mark.
void SCOutputDevice::resetTransfer() {
    for (int r = 0; r < 6; ++r) {
        if (collectLockMissed[r]) {
            collectLockMissed[r] = false;
            collectSynced[r] = false;
        }
    }
    transferReset = true;
}

// Returns the ring to its state before any block; the rate is not used at this level. With counted
// cleared, getFillLevel judges by the positions alone until a placement starts the count again.
void SCOutputDevice::resetRingState(int, SCSampleBuffers& buffers, float latencySeconds) {
    buffers.latency = latencySeconds;
    buffers.readPos = 0;
    buffers.writePos = 0;
    buffers.dataEnd = SCSampleBuffers::kNoBlockYet;
    buffers.dataStart = SCSampleBuffers::kNoBlockYet;
    buffers.lastBlock = 0;
    buffers.readAtBlock = 0;
    buffers.ahead = 0;
    buffers.counted = false;
}

int SCOutputDevice::heldFrames(int channel) const {
    const SCSampleBuffers* set =
        channel >= 0 && channel < kChannels ? channelRing[channel].load() : nullptr;
    if (!openState.current || closeState.pending || !set || !set->synced.load()) {
        return -1;
    }
    // A negative stored value comes back as 0, because -1 is kept for a ring that is closed,
    // closing or not synchronised.
    return std::max(set->fill.load(std::memory_order_relaxed), 0);
}

int SCOutputDevice::inputFramesAtPlacement(int channel) const {
    const SCSampleBuffers* set =
        channel >= 0 && channel < kChannels ? channelRing[channel].load() : nullptr;
    if (!set || !set->synced.load()) {
        return -1;
    }
    return set->inputAtPlacement.load(std::memory_order_relaxed);
}

// Works out a signed fill first, then folds it into 0 .. limit with the help of the state reported
// last time. That state is written back to the set, so all callers share one history and a result
// can depend on the call before it.
bool SCOutputDevice::getFillLevel(int channel, int& outReference, int& outFill,
                                  bool& outUnavailable) {
    outUnavailable = false;
    SCSampleBuffers* set =
        channel >= 0 && channel < kChannels ? channelRing[channel].load() : nullptr;
    if (!openState.current || closeState.pending || !set) {
        outUnavailable = true;
        return false;
    }
    if (!set->synced) {
        return false;
    }
    const int size = set->size;
    const int block = std::max(set->lastBlock.load(), 0);
    // The 1 keeps the reference positive when the ring was placed empty and no block has come yet.
    const int reference = std::max({set->placedFill.load(), block, 1});
    outReference = reference;
    const int limit = 2 * reference;
    const int read = set->readPos.load();
    int fill = set->writePos.load() - read;
    if (fill < 0) {
        fill += size;
    }
    const std::int64_t counted = set->ahead.load(std::memory_order_relaxed);
    // With size 8192 and a distance of 100, a count of 8292 means more than a ring ahead and -8092
    // nearly a ring behind. Without a usable count the distance decides: a limit of 2048 puts the
    // threshold at 5120, so 6000 is read as -2192.
    if (set->counted.load(std::memory_order_relaxed) && size > 0 && (counted - fill) % size == 0) {
        // The frames counted as the positions moved tell how many rings
        // apart they are: behind or a ring ahead, however far. (A count that
        // does not match the positions is one side's move half made.)
        fill = static_cast<int>(std::clamp<std::int64_t>(counted, -size, 2L * size));
    } else if (fill > (size - limit) / 2 + limit) {
        // The write position is behind the read position.
        fill -= size;
    }
    if (fill > 0 && block > 0) {
        // Frames read since the newest block are added back: 300 held and 212 read since a block
        // of 512 give 512.
        int sinceBlock = read - set->readAtBlock.load();
        if (sinceBlock < 0) {
            sinceBlock += size;
        }
        fill += std::min(sinceBlock, block);
    }
    // With a limit of 2048, a fill of 700 is reported as it is. The last state settles the
    // doubtful cases: 3000 after -1 still counts as empty, and -50 after 1 still counts as full.
    const int state = set->fillState.load();
    int reported;
    int newState;
    if (fill >= 0 && fill > limit && state < 0) {
        // Far ahead right after an underrun: the writer is behind by more
        // than the ring's half.
        reported = 0;
        newState = -1;
    } else if ((fill >= 0 || state < 1) && fill < 1) {
        reported = 0;
        newState = -1;
    } else if (fill >= 0 && fill < limit) {
        reported = fill;
        newState = 0;
    } else {
        // Full, or behind right after being full: the writer wrapped ahead.
        reported = limit;
        newState = 1;
    }
    outFill = reported;
    set->fillState = newState;
    return true;
}

// The caller must pass c in 0 .. kChannels - 1; it is not checked. The first use of a ring may
// wait for two locks in turn, each for up to kCollectLockWaitMs.
float* SCOutputDevice::getChannelReadPointer(int c) {
    const int instance = liveOwnerInstance[c].load(std::memory_order_relaxed);
    const int route = liveOwnerRoute[c].load(std::memory_order_relaxed);
    if (instance < 0 || route < 0 || route >= 6) {
        return nullptr;
    }
    SCSampleBuffers* set = channelRing[c].load();
    if (!set || !set->enabled.load(std::memory_order_acquire)) {
        return nullptr;
    }
    if (!set->synced.load(std::memory_order_acquire)) {
        std::unique_lock<std::recursive_timed_mutex> deviceGuard(
            manager->deviceLock, std::chrono::milliseconds(kCollectLockWaitMs));
        if (!deviceGuard.owns_lock()) {
            return nullptr;
        }
        // Asked again under the lock, since another thread may have placed the ring during the
        // wait.
        if (!set->synced.load() && !collectSynced[route].load()) {
            // One attempt per route and callback, whether or not it succeeds.
            collectSynced[route] = true;
            SCConnection* connection = manager->connection(instance);
            const int state = connection ? connection->state.load() : -1;
            // From state 4 on the connection has no instance: leave the framework alone.
            SCInstance* owner = (connection && state >= SCConnection::Enabled &&
                                 state <= SCConnection::DisableRequested)
                                    ? connection->instance.load()
                                    : nullptr;
            SCFramework* framework = nullptr;
            if (owner) {
                framework = route == 3 ? owner->lowLatencyFramework() : owner->mainFramework();
            }
            bool locked = false;
            if (framework) {
                locked = framework->lockCollect(std::chrono::milliseconds(kCollectLockWaitMs));
                if (!locked) {
                    framework->setLockMissed(true);
                }
            }
            // Also reached when there is no framework. The noted miss is what lets resetTransfer
            // allow another attempt.
            if (!locked) {
                collectLockMissed[route] = true;
                return nullptr;
            }
            collectLockMissed[route] = false;
            // Counted with the collect lock held, and the lock is kept until the ring is placed,
            // so that the queue and the write position belong to the same moment.
            const int queued = framework->queuedFrames();
            framework->setLockMissed(false);
            framework->signalCollectReleased();

            int granularity = 512;
            SCSplitter* output2 = connection->splitter(2);
            SCDeviceBase* output2Device = output2 ? output2->target(0).device.load() : nullptr;
            if (!isLowLatencyKind() && output2Device) {
                // A block size of 256 is passed on as 256, one of 4096 as 2048.
                granularity = std::min(output2Device->blockSize.load(), 2048);
            }
            int latency = -1;
            for (int slot = 0; slot < 2; ++slot) {
                if (SCCombiner* input = connection->combiner(slot)) {
                    const int value = input->getAvailableFrames(true, *connection, granularity);
                    // The smallest valid answer wins and negative ones are ignored: -1 and 480
                    // give 480, two negatives end as 0.
                    if (value >= 0 && (latency < 0 || value < latency)) {
                        latency = value;
                    }
                }
            }
            if (latency < 0) {
                latency = 0;
            }
            const int size = set->size;
            if (size > 0) {
                // An offset of 4800 with 1024 queued and 512 in the input places 3264 frames. With
                // 4096 and 1024 the result would be -320, so the whole 4800 are placed.
                long placed = static_cast<long>(set->offset) - queued - latency;
                // When the input and the chain already hold more than the
                // target fill, the write position would wrap to behind the
                // read position and the audio come out a whole ring late. The
                // ring then keeps its target fill on top of what they hold.
                if (placed < 0) {
                    placed = set->offset;
                }
                set->placedFill = static_cast<std::int32_t>(std::max(placed, 0L));
                set->inputAtPlacement = latency;
                set->lastBlock = 0;
                set->readAtBlock = 0;
                long pos = placed % size;
                if (pos < 0) {
                    pos += size;
                }
                set->readPos = 0;
                set->writePos = static_cast<std::int32_t>(pos);
                // Keeps the number before it was reduced to the ring: 9600 placed in a ring of
                // 9600 gives position 0, and only this count tells full from empty.
                set->ahead = placed;
                set->counted = true;
                set->dataEnd = SCSampleBuffers::kNoBlockYet;
                set->dataStart = SCSampleBuffers::kNoBlockYet;
                set->fillState = 0;
                // Set after the positions: a callback that sees it skips this whole block and must
                // find them in place.
                set->synced = true;
            }
            // The lock was taken here, so it is released here in every state.
            framework->unlockCollect();
            framework->signalWake();
        }
    }
    set->markRead();
    const int index = channelRingIndex[c].load(std::memory_order_relaxed);
    if (index < 0 || index > 3 || !set->buffers[index].data) {
        return nullptr;
    }
    return set->buffers[index].data + set->readPos.load(std::memory_order_relaxed);
}
