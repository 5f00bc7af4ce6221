/*
 * Moves audio from the input devices into the instance ring, one pass at a time, on a thread of
 * its own. scProcessingThread waits for work and calls scProcessingStep, which advances the
 * connection's state and runs scProcessDevices while the connection is running. A pass configures
 * the routes, resynchronises if asked, steps the drift controllers, settles a frame count that
 * suits both inputs, reads and mixes that many frames, and wakes the workers that read the ring.
 * The controllers run before the frame count is used, because their resampling step decides how
 * many device frames each input must supply.
 */
#include "audio_io/SCProcessingThread.h"

#include "audio_io/DriftController.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/InstanceRing.h"
#include "audio_io/SCCombiner.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCInstance.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCOutputDevice.h"
#include "audio_io/SCSplitter.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Upper limit for the frames of one pass; a larger backlog is spread over several passes.
constexpr int kMaxPassFrames = 2048;
constexpr std::uint32_t kMicrophoneTag = 0x4D696372u; // "Micr"

/// Resynchronisation: drops what the workers have not read yet. Returns true
/// when both reader locks were obtained; `dropped` receives the frames dropped
/// per worker.
bool dropQueuedAudio(InstanceRing& ring, int dropped[2]) {
    dropped[0] = dropped[1] = 0;
    // Both locks are held together while the read positions move, so neither worker reads in
    // between. Each wait is limited to 250 ms, and a lock already taken is released on the early
    // return.
    std::unique_lock<std::timed_mutex> first(ring.readerLock[0], std::chrono::milliseconds(250));
    if (!first.owns_lock()) {
        return false;
    }
    std::unique_lock<std::timed_mutex> second(ring.readerLock[1], std::chrono::milliseconds(250));
    if (!second.owns_lock()) {
        return false;
    }
    const int w = ring.writePos.load();
    for (int r = 0; r < 2; ++r) {
        // Positions count samples, two to a frame, and the mask undoes a wrap. If the writer is at
        // 100 and a reader stands 20 samples before the ring's end, 120 samples or 60 frames are
        // dropped.
        dropped[r] = ((w - ring.readPos[r].load() + InstanceRing::kSamples) & InstanceRing::kMask) / 2;
        ring.readPos[r] = w;
    }
    return true;
}

/// Steps the drift controls of the instance's routes; false when no output
/// is open and running to steer them by (then none of them runs). A cycle
/// that cannot read the output's fill leaves the controls as they were.
bool stepDriftControls(SCConnection& c, SCInstance& instance) {
    SCInstanceState& st = instance.ioState();
    InstanceIo& io = instance.io();
    // Slots 0 to 2 take the instance's own control settings. The later slots get mode 2, which the
    // test for enabled further down treats as off.
    for (int slot = 0; slot < 3; ++slot) {
        c.records[slot].control = st.routeControl[slot];
    }
    for (int slot = 3; slot < SCConnection::kRoutes; ++slot) {
        c.records[slot].control.mode = 2;
    }

    SCSplitter* out4 = c.splitter(4);
    SCSplitter* out2 = c.splitter(2);
    auto openOutput = [](SCSplitter* route) -> SCDeviceBase* {
        SCDeviceBase* d = route ? route->target(0).device.load() : nullptr;
        return d && d->asOutputDevice() && d->openState.current ? d : nullptr;
    };
    // The reference clock is the first target of route 4 if that output is open, otherwise that of
    // route 2. The other devices are steered relative to it.
    int refSlot = 4;
    SCDeviceBase* ref = openOutput(out4);
    if (!ref) {
        refSlot = 2;
        ref = out2 ? out2->target(0).device.load() : nullptr;
    }
    SCSplitter* refRoute = c.splitter(refSlot);
    if (!ref || !refRoute || !ref->asOutputDevice() || !ref->openState.current ||
        !ref->startState.current || ref->showsStatus()) {
        return false;
    }
    SCSplitter::Subtarget& refTarget = refRoute->target(0);
    const int refChannel = refTarget.leftChannel.current;
    if (refChannel < 0) {
        return true;
    }
    bool automaticAllowed = true;
    // A negative latency on an open output rules out automatic control (mode 0); mode 1 is not
    // affected.
    if ((openOutput(out4) && io.routeLatency[0] < 0.0f) ||
        (openOutput(out2) && io.routeLatency[4] < 0.0f)) {
        automaticAllowed = false;
    }
    const double refRatio = ref->getClockRatio();
    // The fill the output watch and displays measure (the ring against what
    // it was placed to hold): the controllers steer towards the same point.
    // An input's target adds what the input held at that placement.
    int target = 0;
    int fill = 0;
    bool unavailable = false;
    SCOutputDevice* refOutput = ref->asOutputDevice();
    if (!refOutput->getFillLevel(refChannel, target, fill, unavailable)) {
        return true;
    }
    const float refRate = static_cast<float>(std::max(ref->sampleRate.current.load(), 1));
    // With a target of 3072 frames, 1024 input frames at placement and 48000 Hz, this gives 4096 /
    // 48000, about 0.085 s. A negative placement value counts as 0.
    const float inputTargetSeconds =
        (target + std::max(refOutput->inputFramesAtPlacement(refChannel), 0)) / refRate;
    const float fillSeconds = fill / refRate;

    for (int slot = 0; slot < SCConnection::kRoutes; ++slot) {
        SCConnection::RouteRecord& record = c.records[slot];
        SCAudioInterface* route = record.route;
        if (!route) {
            continue;
        }
        for (int ti = 0; ti < SCAudioInterface::kTargets; ++ti) {
            SubtargetBase& t = route->getSubtarget(ti);
            SCDeviceBase* d = t.device.load();
            if (!d || !d->openState.current || !d->startState.current || d->showsStatus() ||
                d->isPassive()) {
                continue;
            }
            SCCursor& cursor = d->cursor(slot, ti);
            // The reference cannot follow itself, so its cursor stays without resampling.
            if (slot == refSlot && ti == 0) {
                cursor.active = false;
                continue;
            }
            // Only mode 0 depends on this result. It stays false, which permits automatic control,
            // unless both routes are enabled and one of the cases below finds a shared clock.
            bool sameClock = false;
            if (record.enabled.current && c.records[refSlot].enabled.current) {
                const bool kind1 = t.deviceType.current == SC_DEVICE_KIND1;
                const bool refKind1 = refTarget.deviceType.current == SC_DEVICE_KIND1;
                if (d->hostTag == kJackServerTag && ref->hostTag == kJackServerTag) {
                    // Every port of the JACK server runs on its clock, the
                    // default device's and a named one's alike.
                    sameClock = true;
                } else if (kind1 && refKind1) {
                    sameClock = true;
                } else if (kind1 != refKind1) {
                    sameClock = false;
                } else if (t.showsProblem() || refTarget.showsProblem()) {
                    // A device that shows a problem is treated as sharing the clock, which keeps
                    // automatic control off for it.
                    sameClock = true;
                } else {
                    sameClock = d->hostTag == ref->hostTag && d->hostTag != kMicrophoneTag &&
                                ref->hostTag != kMicrophoneTag;
                }
            }
            const int mode = record.control.mode;
            // Mode 1 is on regardless of clocks, mode 0 needs differing clocks and no negative
            // latency, and other modes are off.
            const bool enabled = mode == 1 || (mode == 0 && !sameClock && automaticAllowed);
            // An existing controller is updated even when it is now off, so that the status copied
            // into the record below shows the change.
            if (cursor.controller) {
                cursor.controller->setParams(record.control);
                cursor.controller->status.enabled = enabled;
            }
            cursor.active = enabled;

            // Inputs are steered by the reference output's target and fill plus their own latency
            // in Fi. Outputs replace T and Fo with their own values, in seconds of their own rate.
            float T = inputTargetSeconds;
            float Fi = 0.0f;
            float Fo = fillSeconds;
            if (SCInputDevice* input = slot < 2 ? d->asInputDevice() : nullptr) {
                float ringSeconds = 0.0f;
                input->getLatency(c.instanceIndex, true, slot, ringSeconds, Fi);
            } else if (SCOutputDevice* output = d->asOutputDevice()) {
                int ownTarget = 0;
                int ownFill = 0;
                bool ownUnavailable = false;
                const float rate = static_cast<float>(std::max(d->sampleRate.current.load(), 1));
                if (t.leftChannel.current >= 0 &&
                    output->getFillLevel(t.leftChannel.current, ownTarget, ownFill,
                                         ownUnavailable)) {
                    T = ownTarget / rate;
                    Fo = ownFill / rate;
                } else {
                    // Negative values tell the controller that this output has no fill reading.
                    T = -1.0f;
                    Fo = -1.0f;
                }
            }
            if (enabled) {
                // Controllers are made on first need and kept for later passes. If creation fails,
                // cursor.active is already true, which is why the frame calculation in
                // scProcessDevices tests the controller as well.
                if (!cursor.controller) {
                    cursor.controller = DriftController::create(c.manager.clock);
                    if (!cursor.controller) {
                        continue;
                    }
                    cursor.controller->status.enabled = true;
                }
                cursor.controller->setParams(record.control);
                cursor.controller->step(T, Fi, Fo, refRatio, d->getClockRatio(),
                                        static_cast<float>(d->sampleRate.current));
            }
            // A route reports the status of its first target only.
            if (ti == 0 && cursor.controller) {
                record.controlStatus = cursor.controller->status;
            }
        }
    }
    for (int slot = 0; slot < 3; ++slot) {
        st.routeStatus[slot] = c.records[slot].controlStatus;
    }
    return true;
}

void driftControl(SCConnection& c, SCInstance& instance) {
    const bool stepped = stepDriftControls(c, instance);
    InstanceIo& io = instance.io();
    for (int slot = 0; slot < 3; ++slot) {
        // The record keeps its status from earlier passes, so it counts only if this pass had a
        // reference output to steer by.
        io.followRunning[slot].store(stepped && c.records[slot].controlStatus.enabled,
                                     std::memory_order_relaxed);
    }
}

// Works in place on interleaved stereo. For the pair 0.2, 0.6, mode 1 gives 0.2, 0.2, mode 2 gives
// 0.6, 0.6, mode 3 gives 0.4, 0.4 and mode 1000 gives 0.6, 0.2. Other values change nothing.
void applyChannelMode(float* frames, int n, int mode) {
    switch (mode) {
    case 1:
        for (int i = 0; i < n; ++i) {
            frames[2 * i + 1] = frames[2 * i];
        }
        break;
    case 2:
        for (int i = 0; i < n; ++i) {
            frames[2 * i] = frames[2 * i + 1];
        }
        break;
    case 3:
        for (int i = 0; i < n; ++i) {
            const float m = (frames[2 * i] + frames[2 * i + 1]) * 0.5f;
            frames[2 * i] = frames[2 * i + 1] = m;
        }
        break;
    case 1000:
        for (int i = 0; i < n; ++i) {
            std::swap(frames[2 * i], frames[2 * i + 1]);
        }
        break;
    default:
        break;
    }
}

/// Measures the main input's unread audio and asks for a forced reopen when it
/// has grown past the expected latency.
void inputLatencyWatchdog(SCConnection& c, InstanceIo& io, SCInstanceState& st) {
    float fill = 0.0f;
    int status = 0;
    if (!io.inputFillLevel(2, fill, status)) {
        return;
    }
    // The fill above is a display value (half the ring's share); the watchdog
    // needs the unread audio itself, in seconds of the device's rate.
    SCCombiner* route = c.combiner(InstanceIo::codeToSlot[2]);
    SCDeviceBase* d = route ? route->target(0).device.load() : nullptr;
    SCInputDevice* input = d ? d->asInputDevice() : nullptr;
    if (!input) {
        return;
    }
    int size = 0;
    int filled = 0;
    bool flag = false;
    if (!input->getFillLevel(io.instanceNumber, false, route->routeIndex, size, filled, flag)) {
        return;
    }
    const int rate = input->sampleRate.current;
    if (rate <= 0 || size <= 1) {
        return;
    }
    // The ring counts as full when one more callback would reach its end: with 47600 of 48000
    // filled and callbacks of 512, the sum is 48112.
    const bool full = filled + input->framesPerCallback.load() >= size;
    float tolerance = 0.0f;
    // The tolerance is the larger latency of the available output routes, or 0 if there are none,
    // in which case excess audio is due at once.
    if (io.routeAvailable[0]) {
        tolerance = io.routeLatency[0];
    }
    if (io.routeAvailable[4] && io.routeLatency[4] > tolerance) {
        tolerance = io.routeLatency[4];
    }
    const float seconds = static_cast<float>(filled) / static_cast<float>(rate);
    if (scInputLatencyExcessDue(st, seconds, full, io.routeLatency[2], tolerance,
                                c.manager.clock.nowMillis())) {
        // The lower bound keeps the backlog above zero whenever a reopen is requested here. It is
        // stored before the flag is raised.
        io.backlogSeconds = std::max(seconds, 1e-6f);
        io.reopenRequested = true;
    }
}

/// Writes the pass's block into the instance ring; false when it was dropped
/// because the instance or the connection stops.
bool writeRing(SCConnection& c, InstanceRing& ring, SCInstanceState& st, int n, bool carry) {
    const float* main = c.inputBuffers[0];
    const float* second = c.inputBuffers[1];
    int w = ring.writePos.load(std::memory_order_relaxed);
    for (;;) {
        // Checked on every turn, so a full ring cannot hold this thread once the instance, the
        // manager or the connection stops.
        if (ring.stopFlag || c.manager.stopFlag || c.state != SCConnection::Running) {
            return false;
        }
        const int r = ring.readPos[0].load(std::memory_order_acquire);
        // The limit is reader 0's position, one lap ahead if it is not in front of the writer. The
        // strict comparison below keeps the writer from catching up with it, since equal positions
        // mean an empty ring.
        const int limit = r > w ? r : r + InstanceRing::kSamples;
        if (w + 2 * n < limit) {
            break;
        }
        // A timeout only records an error text; the loop then tests the space again and the block
        // is kept.
        if (!ring.room.waitFor(std::chrono::milliseconds(500))) {
            setLastErrorText(kRingTimeoutText);
        }
    }
    // The description is stored at the index of the block's first sample, the same index that
    // blockStart marks below.
    InstanceRing::BlockInfo& info = ring.blockInfo[w];
    info.secondInput = carry;
    info.frames = n;
    info.channels = 2;
    info.sampleRate = st.processingRate;
    const std::uint8_t lowLatency = st.feedLowLatency ? 1 : 0;
    for (int i = 0; i < 2 * n; ++i) {
        const int index = (w + i) & InstanceRing::kMask;
        ring.samples[index] = main[i];
        if (carry) {
            ring.secondInput[index] = second[i];
        }
        // Clears marks left by the previous lap; otherwise a reader could take an old block start
        // inside the new block.
        ring.blockStart[index] = 0;
        ring.lowLatency[index] = lowLatency;
    }
    ring.blockStart[w] = 1;
    // The release store comes after the samples, marks and block info, so a reader that acquires
    // this position sees them complete. The workers are signalled only after that.
    ring.writePos.store((w + 2 * n) & InstanceRing::kMask, std::memory_order_release);
    ring.workerWake[0].signal();
    ring.workerWake[1].signal();
    return true;
}

} // namespace

// Runs one pass. The I/O lock is held from the resynchronisation to the end, the device lock only
// until the read positions are settled.
void scProcessDevices(SCConnection& c) {
    SCManager& m = c.manager;
    SCInstance* instance = c.instance.load();
    if (!instance) {
        return;
    }
    InstanceIo& io = instance->io();
    SCInstanceState& st = instance->ioState();
    InstanceRing& ring = instance->ring();

    scConfigureRoutes(c);

    for (auto& record : c.records) {
        record.ready = false;
        if (!record.route || !record.enabled.current) {
            continue;
        }
        record.ready = record.route->allTargetsReady();
    }

    bool resynced = false;
    int dropped[2] = {0, 0};
    const bool resync = c.resyncRequested;
    // Done before the two locks below are taken, because waiting for the reader locks can last up
    // to 250 ms each.
    const bool readersLocked = resync && dropQueuedAudio(ring, dropped);
    std::unique_lock<std::recursive_mutex> ioGuard(m.ioLock);
    std::unique_lock<std::recursive_timed_mutex> deviceGuard(m.deviceLock);
    SCFramework* mainFramework = instance->mainFramework();
    SCFramework* lowLatencyFramework = instance->lowLatencyFramework();
    if (readersLocked) {
        c.resyncRequested = false;
        // The resynchronisation covers a pending input restart too, so the flag is cleared to
        // avoid requesting a second one.
        c.inputRestart = false;
        int timeouts = 0;
        // Gives the workers time to finish with what they had taken. Both readers share a budget
        // of 20 timeouts of 250 ms, about 5 seconds, and reader 1 is skipped when the ring has no
        // low-latency reader.
        for (int r = 0; r < 2 && timeouts < 20 && !ring.stopFlag; ++r) {
            if (r == 1 && !ring.lowLatencyReader) {
                continue;
            }
            while (timeouts < 20 && !ring.stopFlag &&
                   ring.readPos[r].load() != ring.writePos.load()) {
                if (!ring.workerDrained[r].waitFor(std::chrono::milliseconds(250))) {
                    ++timeouts;
                }
            }
        }
        if (mainFramework) {
            // Frames were added to the queue count when earlier passes read them, so the dropped
            // ones are taken off again.
            mainFramework->addQueuedFrames(-dropped[0]);
            mainFramework->restartGathering();
        }
        if (lowLatencyFramework) {
            lowLatencyFramework->addQueuedFrames(-dropped[1]);
            lowLatencyFramework->restartGathering();
        }
        for (int slot = 0; slot < 2; ++slot) {
            SCCombiner* input = c.combiner(slot);
            SCDeviceBase* d = input ? input->target(0).device.load() : nullptr;
            SCInputDevice* in = d ? d->asInputDevice() : nullptr;
            // Only inputs that were live are asked to restart; clearing the flag keeps the request
            // from being repeated until the input is live again.
            if (in && in->live) {
                in->restartRequested = true;
                in->live = false;
            }
        }
        if (mainFramework) {
            mainFramework->takeBlockLatency();
        }
        if (lowLatencyFramework) {
            lowLatencyFramework->takeBlockLatency();
        }
        resynced = true;
    }

    if (c.inputRestart.exchange(false)) {
        c.restartPending = true;
    }

    driftControl(c, *instance);

    int granularity = 512;
    SCSplitter* out2 = c.splitter(2);
    if (SCDeviceBase* d = out2 ? out2->target(0).device.load() : nullptr) {
        // Route 2's device sets the step in which input is taken, capped at 2048 frames; without
        // that device it is 512.
        granularity = std::min(d->blockSize.load(), kMaxPassFrames);
    }

    int n = -1;
    for (int slot = 0; slot < 2; ++slot) {
        if (SCCombiner* input = c.combiner(slot)) {
            const int available = input->getAvailableFrames(false, c, granularity);
            // The smaller count wins, so that both inputs can deliver: 960 and 512 give 512. A
            // negative count is ignored, so -1 and 512 also give 512, and two negatives end as 0.
            if (available >= 0 && (n < 0 || available < n)) {
                n = available;
            }
        }
    }
    if (n < 0) {
        n = 0;
    }

    // An input device that opened asks for every output to start over (fade-in,
    // fresh buffer sets), as does a resynchronised pass. The flag is taken here,
    // on the thread that owns the output state, not by the audio worker.
    const bool inputOpened = c.outputRestart.exchange(false);
    // Called before the return for n == 0, so the outputs restart even if no input frames are
    // ready.
    c.restartOutputs(resynced || inputOpened);

    if (n > 0) {
        // A pending restart becomes a resynchronisation request only once frames are flowing, and
        // the next pass acts on it. A pass without frames leaves it pending.
        c.resyncRequested = c.restartPending;
        c.restartPending = false;
    }
    // With 5000 frames available this pass takes 2048, and skipWait makes the thread start the
    // next pass without waiting for a signal.
    if (n > kMaxPassFrames) {
        n = kMaxPassFrames;
        m.skipWait = true;
    }
    if (n == 0) {
        return;
    }

    for (int slot = 0; slot < 2; ++slot) {
        SCCombiner* input = c.combiner(slot);
        for (int ti = 0; input && ti < SCAudioInterface::kTargets; ++ti) {
            SCDeviceBase* d = input->target(ti).device.load();
            if (!d) {
                continue;
            }
            SCCursor& cursor = d->cursor(slot, ti);
            cursor.framesWanted = n;
            int toRead = n;
            if (cursor.active && cursor.controller) {
                const double step = cursor.controller->resampler.inputStep;
                const double buffered = cursor.controller->bufferedFrames();
                // Converts n output frames to device frames, less what the resampler already
                // holds, with 1.5 added before truncation. For n = 512, a step of 1.001 and 4
                // buffered frames, this is 508.512 + 1.5, so 510 are read.
                toRead = static_cast<int>((n - buffered / step) * step + 1.5);
            }
            // The result is negative when the resampler holds more than enough, hence the lower
            // bound; the upper one is the combiner's mixing size.
            cursor.framesToRead = std::clamp(toRead, 0, SCCombiner::kMixFrames);
        }
    }
    for (int slot = 0; slot < 2; ++slot) {
        if (SCCombiner* input = c.combiner(slot)) {
            // Opens the read for both inputs under the device lock; the matching call with false
            // comes after the block has gone to the ring.
            input->advanceRead(true, c.instanceIndex, n);
        }
    }
    if (mainFramework) {
        mainFramework->addQueuedFrames(n);
    }
    if (st.feedLowLatency && lowLatencyFramework) {
        lowLatencyFramework->addQueuedFrames(n);
    }
    // Released before mixing and writing, as writeRing may wait a long time for a slow worker and
    // would keep others from the devices.
    deviceGuard.unlock();

    const bool backup = c.backupFlag;
    const bool mixed = c.mixFlag;
    SCCombiner* input0 = c.combiner(0);
    SCCombiner* input1 = c.combiner(1);
    // While the input is held, this pass reads nothing and leaves the buffers as they are, but a
    // block of n frames is still written.
    if (!st.inputHeld && input0) {
        input0->target(0).leftGain = st.route0Gain[0].load();
        input0->target(0).rightGain = st.route0Gain[1].load();
        std::memset(c.inputBuffers[0], 0, sizeof(float) * 2 * n);
        if (!input0->readFrames(c, n, c.inputBuffers[0], false)) {
            c.records[0].status = false;
        }
        // The second input gets a buffer of its own only when it is neither a backup for the first
        // nor mixed into it.
        if (input1 && !backup && !mixed && c.records[1].enabled.current) {
            input1->target(0).leftGain = st.route1Gain[0].load();
            input1->target(0).rightGain = st.route1Gain[1].load();
            std::memset(c.inputBuffers[1], 0, sizeof(float) * 2 * n);
            if (!input1->readFrames(c, n, c.inputBuffers[1], false)) {
                c.records[1].status = false;
            }
        }
        applyChannelMode(c.inputBuffers[0], n, st.channelMode);
    }

    bool mainActive = true;
    bool backupActive = false;
    // Mixing makes both inputs active, backup makes exactly one of them active, and otherwise only
    // the main input is.
    if (st.secondInputUsed && mixed) {
        backupActive = true;
    } else if (st.secondInputUsed && backup && input0) {
        backupActive = input0->backupActive;
        mainActive = !backupActive;
    }
    io.mainInputActive = mainActive;
    io.backupInputActive = backupActive;
    const int statusBits = (mainActive ? 1 : 0) | (backupActive ? 2 : 0);
    // The instance is told only of changes: when the backup takes over, the bits go from 1 to 2
    // and one call is made.
    if (statusBits != c.reportedInputStatus) {
        c.reportedInputStatus = statusBits;
        instance->inputStatusChanged(mainActive, backupActive);
    }

    inputLatencyWatchdog(c, io, st);

    // Must come before writeRing, which stamps the processing rate into the block's description.
    if (st.rateMode == 3) {
        if (st.use48k) {
            st.processingRate = 48000;
        } else if (st.reportedInputRate > 0) {
            st.processingRate = st.reportedInputRate.load();
        }
    }

    const bool carry = st.carrySecondInput[0] && st.carrySecondInput[1] && !mixed && !backup;
    writeRing(c, ring, st, n, carry);

    for (int slot = 0; slot < 2; ++slot) {
        if (SCCombiner* input = c.combiner(slot)) {
            input->advanceRead(false, c.instanceIndex, n);
        }
    }
}

void scProcessingStep(SCManager& m) {
    SCConnection* c = m.connection(0);
    if (!c) {
        return;
    }
    const int state = c->state;
    if (state == SCConnection::DisableRequested) {
        // The instance is cleared before the acknowledgement, so whoever sees the new state finds
        // this connection already detached from it.
        c->instance = nullptr;
        c->state = SCConnection::DisableAcknowledged;
    } else if (state == SCConnection::Enabled) {
        c->reset(true, false);
        c->state = SCConnection::Running;
    }
    // Read again because the state may have changed above or on another thread. A disable request
    // that arrives in between still gets this pass and is acknowledged by the next step.
    const int now = c->state;
    if (now == SCConnection::Running || now == SCConnection::DisableRequested) {
        // The pass reaches devices through the route targets, partly before
        // it takes the device lock.
        const SCManager::DeviceUse use(&m);
        // An exception ends only the current pass; it is recorded and the thread carries on.
        try {
            scProcessDevices(*c);
        } catch (...) {
            recordFailure("SCProcessingThread");
        }
    }
    // Uses the state read on entry, so it applies to the step that moved the connection from
    // Enabled to Running.
    if (state == SCConnection::Enabled) {
        // The overseer opens the devices the connection's first pass has
        // made: now, not at the end of its current wait. A pass already
        // under way may have begun before they were there: the next one.
        m.openingTick.store(m.ticksBegun.load() + 1);
        m.overseerSemaphore.signal();
    }
}

void scProcessingThread(SCManager& m) {
    while (!m.stopFlag) {
        // The wait's result is ignored, so a step runs at least about every 250 ms even without a
        // signal. That keeps state changes moving when no device is calling.
        if (!m.skipWait.exchange(false)) {
            m.processingSemaphore.waitFor(std::chrono::milliseconds(250));
        }
        if (m.stopFlag) {
            break;
        }
        scProcessingStep(m);
    }
    // Set after the last step, so it tells others that this thread does no more passes.
    m.processingEnded = true;
}

// Decides whether buffered input has grown too far beyond the latency plus 0.03 s. With a latency
// of 0.1 and a tolerance of 0.05, 0.15 s buffered is an excess of 0.02 and must last beyond
// kExcessTimeLimit seconds, while 0.2 s is an excess of 0.07 and due at once.
bool scInputLatencyExcessDue(SCInstanceState& st, float bufferedSeconds, bool ringFull,
                             float latency, float tolerance, std::int64_t nowMillis) {
    // A full ring is due whatever the excess, but the timer below is still kept up to date.
    bool due = ringFull;
    const float excess = bufferedSeconds - latency - 0.03f;
    if (excess > 0.0f && excess <= tolerance) {
        // A negative start time means that no excess is being timed.
        if (st.excessSinceMillis < 0) {
            st.excessSinceMillis = nowMillis;
        } else if (static_cast<float>(nowMillis - st.excessSinceMillis) >
                   SCInstanceState::kExcessTimeLimit * 1000.0f) {
            // Stops the timer, so that the next small excess has to last the full time again.
            st.excessSinceMillis = -1;
            due = true;
        }
    } else if (excess > tolerance) {
        st.excessSinceMillis = -1;
        due = true;
    } else {
        // One reading without excess is enough to restart the timing, so short peaks do not add
        // up.
        st.excessSinceMillis = -1;
    }
    return due;
}
