/*
 * Carries changed target settings from selection to use and watches the targets afterwards.
 * detectChanges compares pending with current settings and raises release and attach requests,
 * which releasePendingTargets and attachPendingTargets serve on the devices. changeState leads
 * each target through this round, and commitTargets ends it by making the pending settings
 * current. From then on checkHealth validates the channels and raises the attach request again
 * after a failure. Release has to run before attach, because it clears the device pointer that
 * attach sets.
 */
#include "audio_io/SCAudioInterface.h"

#include "audio_io/SCConnection.h"
#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <cstdio>
#include <cstring>

SubtargetBase::SubtargetBase(int routeIndex, int targetIndex, std::int64_t nowMicros)
    : routeIndex(routeIndex), targetIndex(targetIndex), lastAttachTime(nowMicros) {}

bool SubtargetBase::showsProblem() const {
    if (!textEmpty(statusText)) {
        return true;
    }
    SCDeviceBase* d = device.load();
    return d && d->showsStatus();
}

// Needs a device, since the pointer is used unchecked; attachPendingTargets sets it before it
// calls attach. On success an earlier text and rateConflict stay as they are.
bool SubtargetBase::rateAcceptable(int instance) {
    SCDeviceBase* d = device.load();
    if (d->sampleRate.pending != sampleRate.pending && !d->isFreeFor(instance)) {
        setStatusTextF(statusText, sizeof(statusText),
                       "Can't set sample rate to %.1f kHz, device already open at %.1f kHz",
                       sampleRate.pending * 0.001, d->sampleRate.pending * 0.001);
        rateConflict = true;
        return false;
    }
    return true;
}

// For example, bad channels 4 and 5 on a device with 2 of kind "output" give "Invalid output
// channel(s) selected: 5, 6. Device supports 2 output channels". At most two bad channels are
// named.
bool SubtargetBase::settleChannelCheck(const int* bad, int badCount, int supported,
                                       const char* kind, const char* ending) {
    if (badCount > 0) {
        char text[160];
        int n = std::snprintf(text, sizeof(text), "Invalid %s channel(s) selected: %i", kind,
                              bad[0] + 1);
        if (badCount > 1) {
            n += std::snprintf(text + n, sizeof(text) - n, ", %i", bad[1] + 1);
        }
        std::snprintf(text + n, sizeof(text) - n, ". Device supports %i %s channels%s", supported,
                      kind, ending);
        setStatusText(statusText, text);
    }
    // A text set before this call fails the check too, not only the one written above.
    if (!textEmpty(statusText)) {
        validationArmed = false;
        return false;
    }
    SCDeviceBase* d = device.load();
    validationArmed = !(d && d->showsStatus());
    return validationArmed;
}

bool SubtargetBase::detectChanges(bool restartRequested) {
    // A round is still under way; the target is compared again once commitTargets has set the
    // state back to 0.
    if (changeState != 0) {
        return false;
    }
    // A requested restart counts as a change only for a target whose pending type is
    // SC_DEVICE_KIND1.
    const bool changed = (deviceType.pending == SC_DEVICE_KIND1 && restartRequested) ||
                         enabled.changed() || deviceType.changed() || deviceIndex.changed() ||
                         sampleRate.changed() || leftChannel.changed() || rightChannel.changed();
    if (changed && (valid || showsProblem())) {
        if (!enabled.pending && !textEmpty(statusText)) {
            clearText(statusText);
        }
        validationArmed = true;
        valid = false;
    }
    // Release follows the committed state, attach the pending one. A rate change from 44100 to
    // 48000 on an enabled target asks for both, switching off only for a release, switching on
    // only for an attach. The OR keeps a request that has not been served yet.
    releasePending = releasePending || (enabled.current && changed);
    if (enabled.pending) {
        attachPending = attachPending || changed;
        attachWanted = attachWanted || changed;
    } else {
        attachPending = false;
        attachWanted = false;
    }
    if (changed) {
        changeState = 1;
    }
    return changed;
}

void SubtargetBase::commitSettings() {
    // enabled goes last, so a target being switched on has its other settings committed before it
    // counts as on.
    sampleRate.commit();
    deviceIndex.commit();
    deviceType.commit();
    leftChannel.commit();
    rightChannel.commit();
    enabled.commit();
}

bool SubtargetBase::checkHealth(SCConnection& connection) {
    // A target that is off or in the middle of a change must not hold the others back, so it
    // counts as healthy.
    if (!enabled.current || changeState != 0) {
        return true;
    }
    // Nothing to examine now, so the last verdict stands.
    if (!validationArmed || attachPending || releasePending) {
        return valid;
    }
    SCDeviceBase* d = device.load();
    if (textEmpty(statusText) && d) {
        // The device reported an error, so the attach is repeated if it is still wanted.
        if (d->fetchErrorText()) {
            attachPending = attachWanted && enabled.pending;
        } else {
            valid = validateChannels(connection);
            // A valid target needs no further attach; a failed one keeps the wish, which the retry
            // below relies on.
            attachWanted = attachWanted && !valid;
            if (!showsProblem()) {
                return valid;
            }
            attachPending = false;
        }
    }
    if (!showsProblem()) {
        return valid;
    }
    const double t =
        static_cast<double>(connection.manager.clock.nowMicros() - lastAttachTime) * 1e-6;
    // A rate or channel conflict waits until more than 2.5 s have passed since the last attempt:
    // after one at 10.0 s, a check at 12.0 s does nothing and one at 12.6 s asks for an attach.
    // Other problems are retried without a wait.
    if ((rateConflict && t <= 2.5) || (channelConflict && !rateConflict && t <= 2.5)) {
        return valid;
    }
    attachPending = attachWanted;
    return valid;
}

void SCAudioInterface::resetSubtargets(bool restart, bool clearSelection) {
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        t.attachWanted = false;
        t.attachPending = false;
        t.releasePending = false;
        // Resetting only the current side makes a kept selection look new: a pending rate of 48000
        // differs from -1, so the next detectChanges asks for an attach. No release is asked for,
        // because enabled.current is false.
        if (restart) {
            t.validationArmed = true;
            t.valid = false;
            t.enabled.current = false;
            t.sampleRate.current = -1;
            t.deviceIndex.current = -1;
            t.deviceType.current = SC_DEVICE_PORTAUDIO;
            t.leftChannel.current = -1;
            t.rightChannel.current = -1;
            t.device = nullptr;
            clearText(t.statusText);
            t.rateConflict = false;
            t.leftGain = 1.0f;
            t.rightGain = 1.0f;
        }
        if (clearSelection) {
            clearText(t.statusText);
            t.enabled.pending = false;
            t.sampleRate.pending = -1;
            t.deviceIndex.pending = -1;
            t.deviceType.pending = SC_DEVICE_PORTAUDIO;
            t.leftChannel.pending = -1;
            t.rightChannel.pending = -1;
        }
    }
}

void SCAudioInterface::reset(bool restart, bool clearSelection) {
    resetSubtargets(restart, clearSelection);
}

bool SCAudioInterface::hasPendingChanges(bool restartRequested) {
    bool any = false;
    for (int i = 0; i < kTargets; ++i) {
        // Every target is examined: no short-circuit.
        any = getSubtarget(i).detectChanges(restartRequested) || any;
    }
    return any;
}

bool SCAudioInterface::releasePendingTargets(SCConnection& connection) {
    bool any = false;
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        if (!t.releasePending) {
            continue;
        }
        t.releasePending = false;
        if (SCDeviceBase* d = t.device.load()) {
            const bool released = t.releaseChannels(*this, connection);
            any = any || released;
            if (released && d->showsStatus()) {
                // The overseer closes and reopens a device that showed a problem.
                d->timedOut = true;
                copyText(d->lastErrorText, sizeof(d->lastErrorText), d->statusText);
            }
        }
        // Cleared even when no channel was released, so the target no longer points at the old
        // device.
        t.device = nullptr;
    }
    return any;
}

bool SCAudioInterface::attachPendingTargets(SCConnection& connection) {
    bool any = false;
    SCManager& manager = connection.manager;
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        if (!t.attachPending) {
            continue;
        }
        // The request is used up by this attempt, but attachWanted stays set until an attach
        // succeeds, so checkHealth can raise the request again.
        t.attachPending = false;
        const int slot = t.deviceIndex.pending;
        if (slot < 0) {
            setStatusText(t.statusText, "Sound card not detected");
            t.device = nullptr;
            continue;
        }
        // An index at or beyond kMaxDevices is treated like an empty slot.
        SCDeviceBase* d = slot < SCManager::kMaxDevices ? manager.devices[slot].load() : nullptr;
        t.device = d;
        if (!d) {
            continue;
        }
        const bool attached = t.attach(connection);
        if (attached) {
            t.attachWanted = false;
            any = true;
        }
        // Stamped after success and failure alike; checkHealth measures its wait from here.
        t.lastAttachTime = manager.clock.nowMicros();
    }
    return any;
}

void SCAudioInterface::acknowledgeTargetChanges() {
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        // The separate state 2 keeps rounds apart: a change detected after this step stays at 1,
        // so markTargetsServiced does not pass it off as served.
        if (t.changeState == 1) {
            t.changeState = 2;
        }
    }
}

void SCAudioInterface::markTargetsServiced() {
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        if (t.changeState == 2) {
            t.changeState = 3;
        }
    }
}

bool SCAudioInterface::markTargetsReadyToCommit() {
    bool allIdle = true;
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        // Read before the step below, so a target moving from 3 to 4 in this call still counts as
        // busy.
        allIdle = allIdle && t.changeState == 0;
        if (t.changeState == 3) {
            t.changeState = 4;
        }
    }
    return allIdle;
}

void SCAudioInterface::commitTargets() {
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        if (t.changeState != 4) {
            continue;
        }
        // Replaces the more general text that attachPendingTargets gives any negative index; the
        // comparison avoids writing the same text again.
        if (t.enabled.pending && t.deviceIndex.pending == -9999 &&
            std::strcmp(t.statusText, "Selected device not found") != 0) {
            setStatusText(t.statusText, "Selected device not found");
        }
        t.commitSettings();
        // Back to 0 only after the commit, or detectChanges could compare against the old
        // settings.
        t.changeState = 0;
    }
}

bool SCAudioInterface::checkTargets(SCConnection& connection) {
    bool all = true;
    for (int i = 0; i < kTargets; ++i) {
        // checkHealth stands left of the && so that it runs for every target, even after one has
        // failed.
        all = getSubtarget(i).checkHealth(connection) && all;
    }
    return all;
}

bool SCAudioInterface::allTargetsReady() {
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        // Targets without a device do not count, so a route with no device at all is ready.
        if (!t.device.load()) {
            continue;
        }
        if (!t.valid || t.showsProblem()) {
            return false;
        }
    }
    return true;
}

bool SCAudioInterface::revalidateTargetsOn(SCDeviceBase* device) {
    bool uses = false;
    for (int i = 0; i < kTargets; ++i) {
        SubtargetBase& t = getSubtarget(i);
        // `device` must not be null, or every target without a device would match.
        if (t.device.load() != device) {
            continue;
        }
        uses = true;
        // A target that is neither valid nor showing a problem is left as it is, but still counts
        // as using the device.
        if (t.valid || t.showsProblem()) {
            if (!t.enabled.pending && !textEmpty(t.statusText)) {
                clearText(t.statusText);
            }
            t.validationArmed = true;
            t.valid = false;
        }
    }
    return uses;
}
