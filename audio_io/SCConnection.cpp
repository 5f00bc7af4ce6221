/*
 * Builds the six routes and passes changes of targets and devices on to them through restart
 * flags. Slots 0 and 1 are input routes, 2 to 5 output routes. Target changes and devices that
 * start again set a record's restart flag, which restartOutputs later consumes for the output
 * slots. An input change sets inputRestart instead, and this makes releaseTargets and
 * attachTargets flag every route.
 */
#include "audio_io/SCConnection.h"

#include "audio_io/InstanceIo.h"
#include "audio_io/SCCombiner.h"
#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCSplitter.h"

SCConnection::SCConnection(SCManager& manager, int instanceIndex)
    : manager(manager), instanceIndex(instanceIndex) {}

SCConnection::~SCConnection() = default;

// The records hold plain pointers into routes_, which owns the routes. Until this has run,
// combiner and splitter return null for every slot.
void SCConnection::buildRoutes() {
    const std::int64_t now = manager.clock.nowMicros();
    for (int slot = 0; slot < kRoutes; ++slot) {
        if (slot < 2) {
            routes_[slot] = std::make_unique<SCCombiner>(slot, now);
        } else {
            routes_[slot] = std::make_unique<SCSplitter>(slot, now);
        }
        records[slot].route = routes_[slot].get();
    }
}

SCCombiner* SCConnection::combiner(int slot) {
    return records[slot].route ? records[slot].route->asCombiner() : nullptr;
}

SCSplitter* SCConnection::splitter(int slot) {
    return records[slot].route ? records[slot].route->asSplitter() : nullptr;
}

// Each half can be cleared alone, and either one leaves every record flagged for restart. With
// both arguments false only the three connection flags are cleared.
void SCConnection::reset(bool current, bool pending) {
    inputRestart = false;
    restartPending = false;
    resyncRequested = false;
    for (RouteRecord& record : records) {
        if (record.route) {
            record.route->reset(current, pending);
        }
        if (current) {
            record.enabled.current = false;
            record.restart = true;
        }
        if (pending) {
            record.enabled.pending = false;
            record.restart = true;
        }
    }
    if (current) {
        routeTrackerA.current = -1;
        routeTrackerB.current = 0;
    }
    if (pending) {
        routeTrackerA.pending = -1;
        routeTrackerB.pending = 0;
    }
}

void SCConnection::releaseTargets() {
    for (RouteRecord& record : records) {
        // The release call stands before the inputRestart test so that it always runs; the other
        // order would skip it whenever inputRestart is set.
        if (record.route && (record.route->releasePendingTargets(*this) || inputRestart)) {
            record.restart = true;
        }
    }
}

void SCConnection::attachTargets() {
    for (RouteRecord& record : records) {
        if (record.route && (record.route->attachPendingTargets(*this) || inputRestart)) {
            record.restart = true;
        }
    }
}

void SCConnection::acknowledgeTargets() {
    for (RouteRecord& record : records) {
        if (record.route) {
            record.route->acknowledgeTargetChanges();
        }
    }
}

void SCConnection::markTargetsServiced() {
    for (RouteRecord& record : records) {
        if (record.route) {
            record.route->markTargetsServiced();
        }
    }
}

void SCConnection::releaseOutputBuffers() {
    for (int slot = 2; slot < kRoutes; ++slot) {
        if (SCSplitter* out = splitter(slot)) {
            out->prepareBuffers(*this);
            out->releaseInactiveSets(*this);
        }
    }
}

// Handles output slots only, so the restart flags of the input records stay set. A flag is cleared
// even when no instance is attached, but the targets are still marked for preparation.
void SCConnection::restartOutputs(bool all) {
    // Loaded once, so the null test and the later calls see the same instance.
    SCInstance* owner = instance.load();
    for (int slot = 2; slot < kRoutes; ++slot) {
        RouteRecord& record = records[slot];
        if (!record.restart && !all) {
            continue;
        }
        record.restart = false;
        if (owner) {
            owner->io().restartOutput(InstanceIo::slotToCode[slot]);
        }
        if (SCSplitter* out = splitter(slot)) {
            for (int t = 0; t < SCAudioInterface::kTargets; ++t) {
                out->target(t).needsPrepare = true;
            }
        }
    }
}

// Only sets flags; the restart itself waits for restartOutputs. One matching target is enough to
// flag the route.
void SCConnection::markOutputRoutesOf(const SCDeviceBase* device) {
    for (int slot = 2; slot < kRoutes; ++slot) {
        SCAudioInterface* r = records[slot].route;
        for (int t = 0; r && t < SCAudioInterface::kTargets; ++t) {
            if (r->getSubtarget(t).device.load() == device) {
                records[slot].restart = true;
                break;
            }
        }
    }
}

// An activated input device affects the whole connection through inputRestart, while on an output
// route just the matching targets are prepared again.
void SCConnection::deviceActivated(SCDeviceBase* device) {
    for (int slot = 0; slot < kRoutes; ++slot) {
        SCAudioInterface* r = records[slot].route;
        if (!r) {
            continue;
        }
        for (int t = 0; t < SCAudioInterface::kTargets; ++t) {
            if (r->getSubtarget(t).device.load() != device) {
                continue;
            }
            if (slot < 2) {
                inputRestart = true;
            } else if (SCSplitter* out = r->asSplitter()) {
                out->target(t).needsPrepare = true;
            }
        }
    }
}

void SCConnection::deviceDeactivated(SCDeviceBase* device) {
    for (int slot = 0; slot < kRoutes; ++slot) {
        SCAudioInterface* r = records[slot].route;
        // Every route has to revalidate its targets, outputs included, so the slot test must stay
        // behind the call.
        if (r && r->revalidateTargetsOn(device) && slot < 2) {
            inputRestart = true;
        }
    }
}
