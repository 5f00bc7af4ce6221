/*
 * Decides when a device should open, close or be tried again. The watchdog turns missing data,
 * changed settings and channel use into the pending halves of openState and closeState, and
 * isReopenDue spaces out the attempts. prepareOpen clears the state left from the attempt before.
 */
#include "audio_io/SCDeviceBase.h"

#include "audio_io/DriftController.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <algorithm>
#include <cstdio>

SCDeviceBase::SCDeviceBase(SCManager* manager) : manager(manager) {}

SCDeviceBase::~SCDeviceBase() {
    for (auto& route : cursors) {
        for (SCCursor& c : route) {
            // The cursors own their drift controllers, so these are freed here with the device.
            DriftController::destroy(c.controller);
            c.controller = nullptr;
        }
    }
}

void SCDeviceBase::watchdog(int elapsedMs) {
    if (startState.current && !showsStatus()) {
        // fetch_add returns the old value, hence the second addition. With a timeout of 5000, 4990
        // plus 20 gives 5010 and times out; a timeout below 1 disables the test.
        const int counted = msWithoutData.fetch_add(elapsedMs) + elapsedMs;
        if (counted > timeoutMs && timeoutMs >= 1) {
            ++timeoutCount;
            setStatusTextF(statusText, sizeof(statusText), "Device timed out - reopen attempt %d",
                           timeoutCount.load());
            timedOut = true;
            // This copy outlasts the clearing of statusText in prepareOpen.
            copyText(lastErrorText, sizeof(lastErrorText), statusText);
        } else if (dataArrived) {
            // Audio arrives again: the device is back, and what went wrong
            // before is no longer shown.
            timeoutCount = 0;
            clearText(lastErrorText);
        }
    }
    // Recount first: the count feeds the tests below, whatever they decide.
    const bool newChannel = updateUsedChannelCount();
    const bool open = openState.current;
    closeState.pending = (needsReopen() && open) || (newChannel && open) ||
                         (getActiveChannelCount() >= 1 && getUsedChannelCount() == 0);
    const bool valid = isDeviceValid();
    openState.pending = valid && getUsedChannelCount() >= 1;
    if (!valid && getUsedChannelCount() >= 1) {
        setStatusText(statusText, "Invalid device selected");
    }
    // A newly requested close starts the count again, so the first reopening does not have to
    // wait.
    if (closeState.pending && !closeState.current) {
        reopenAttempts = 0;
    }
}

bool SCDeviceBase::needsReopen() { return sampleRate.changed() || forceReopen; }

// A true result counts as an attempt, so ask only when ready to open. The first is immediate;
// after one attempt the wait is 5000 ms, after two 6000, and from 26 on 30000.
bool SCDeviceBase::isReopenDue() {
    const std::int64_t now = manager->clock.nowMicros();
    const std::int64_t elapsedMicros = now - lastOpenAttempt;
    const std::int64_t wait = std::min<std::int64_t>(1000LL * reopenAttempts + 4000, 30000);
    if (reopenAttempts > 0 && elapsedMicros / 1000 < wait) {
        return false;
    }
    ++reopenAttempts;
    lastOpenAttempt = elapsedMicros > 999 ? now : 0;
    return true;
}

void SCDeviceBase::prepareOpen() {
    updateHostTag();
    clearText(statusText);
    lastOpenAttempt = manager->clock.nowMicros();
    resetChannelUse();
    timeoutMs = 5000;
}
