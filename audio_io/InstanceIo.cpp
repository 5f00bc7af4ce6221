/*
 * Runs the audio routes of one instance: their default settings, the writing of finished blocks
 * into the output devices' rings, and the fill, delay and status readings for displays. Routes are
 * addressed by a code that codeToSlot maps to a slot of the current connection, which may be null.
 * writeOutputBlock holds the device lock while it writes, and the readings hold a DeviceUse while
 * they follow route and device pointers. restartOutput sets the fade that writeOutputBlock then
 * applies, and monitorOutputFill leaves the flags that routeStatusText turns into words.
 */
#include "audio_io/InstanceIo.h"

#include "audio_io/SCCombiner.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCDeviceBase.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCOutputDevice.h"
#include "audio_io/SCSplitter.h"
#include "audio_io/SCText.h"

#include <algorithm>
#include <cmath>
#include <mutex>

// Three kinds have one fixed selection each and kind 3 has a whole range, both ends included.
// Everything else is kind 0, including the negative placeholders -1 and -2 that reset stores.
std::int32_t InstanceIo::kindOfSelection(std::int32_t selection) {
    if (selection == kSelectKind5) {
        return 5;
    }
    if (selection == kSelectKind4) {
        return 4;
    }
    if (selection >= -300000 && selection <= -200001) {
        return 3;
    }
    if (selection == kSelectKind1) {
        return 1;
    }
    return 0;
}

// Sets the values that a reset leaves alone, then calls reset for the rest. Calling reset by
// itself therefore keeps levels, latencies, fill limits and the delay settings.
void InstanceIo::init(bool hvdMode) {
    hvdMode_ = hvdMode;
    static constexpr float latency[kCodes] = {1.0f, 0.08f, 0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr float level[kCodes] = {0.707f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int code = 0; code < kCodes; ++code) {
        routeLatency[code] = latency[code];
        routeLevel[code] = level[code];
        routeRightLevel[code] = level[code];
        separateRightLevel[code] = false;
        fillMonitorEnabled[code] = false;
        // With 0 and 2 as limits the fill monitor never trips: a fill is not below 0, and an upper
        // limit from 1.9995 on switches the overflow check off.
        minFill[code] = 0.0f;
        maxFill[code] = 2.0f;
        altChannelPairs[code][0] = -1;
        altChannelPairs[code][1] = -1;
        bufferMode[code] = 0;
        bufferFrames[code] = 1024;
        interfaceAddress[code] = 0;
        addressScheme[code] = 1;
        secondOctet[code] = 192;
        streamNumber[code] = 5001;
        rateFactor[code] = 1;
        bufferTime[code] = 0.1f;
        streamName[code][0] = '\0';
        routeAvailable[code] = false;
        fadeGain[code] = 1.0f;
        fadeStep[code] = 0.0f;
    }
    // Route 2 is available in both modes, routes 3 and 4 only outside hvdMode and route 0 only in
    // it. Routes 1 and 5 keep the false set in the loop.
    routeAvailable[0] = hvdMode;
    routeAvailable[2] = true;
    routeAvailable[3] = !hvdMode;
    routeAvailable[4] = !hvdMode;
    syncSwitch[kFmOutputSwitch] = hvdMode;
    syncSwitch[kNormalOutputSwitch] = !hvdMode;
    // The inputs' synchronisation resamples with 16 taps, the normal output's
    // with 6 (its page's factory default).
    follow[kFollowNormalOutput].taps = 6;
    useAltChannelPairs = false;
    delayEnabled = false;
    delayInvert = false;
    delaySamples = 0.0f;
    delayChannel = 1;
    std::fill(std::begin(delayRing), std::end(delayRing), 0.0f);
    delayPos = 0;
    outputOffsetSeconds = 0.0f;
    mainInputActive = false;
    backupInputActive = false;
    reconfiguring = false;
    ioChanged = false;
    reset();
}

// Puts the routes back to their unopened state and asks for a reopen. The applied rate of -1 also
// makes outputDelay report no measurement until a real rate has been stored.
void InstanceIo::reset() {
    static constexpr std::int32_t selection[kCodes] = {-2, -2, -1, -1, -1, kSelectKind4};
    reopenRequested = true;
    secondInputPublished = false;
    livewireMainInput = false;
    for (int code = 0; code < kCodes; ++code) {
        // Input 2 opens only once its settings switch it on.
        routeEnabled[code] = code != 3;
        appliedKind[code] = 0;
        appliedSelection[code] = -1;
        appliedRate[code] = -1;
        appliedLatency[code] = -1.0f;
        routeRate[code] = 44100;
        // Each instance gets its own stereo pair: instance 0 uses channels 0 and 1, instance 3
        // uses 6 and 7. Route 5 has no channel pair.
        channelPairs[code][0] = code < 5 ? 2 * instanceNumber : -1;
        channelPairs[code][1] = code < 5 ? 2 * instanceNumber + 1 : -1;
        deviceSelection[code] = selection[code];
        deviceKind[code] = code == 5 ? 4 : 0;
        outOfRangeTime[code] = 0.0f;
        fillRatio[code] = 0.0f;
        underflowSeen[code] = false;
        overflowSeen[code] = false;
        restartedOverflow[code] = false;
        restartedUnderflow[code] = false;
    }
}

// Replaces only selections that still count as not chosen, so a user's choice survives. Route 5 is
// left out because reset gives it a fixed selection of its own.
void InstanceIo::chooseDefaultDevices(int defaultInput, int defaultOutput) {
    for (int code = 0; code < 5; ++code) {
        if (notChosen(deviceSelection[code])) {
            const bool input = code == 2 || code == 3;
            deviceSelection[code] = input ? defaultInput : defaultOutput;
        }
    }
}

// Starts the route again from silence and forgets what the fill monitor has gathered, including
// the restart flags behind the status text.
void InstanceIo::restartOutput(int code) {
    fadeGain[code] = 0.0f;
    // The step is per frame, so at 48,000 the fade takes one second, or ten with slowFadeIn. The
    // lower bound of 1 avoids a division by zero for a rate not yet set.
    fadeStep[code] = (slowFadeIn ? 0.1f : 1.0f) / static_cast<float>(std::max<int>(routeRate[code], 1));
    outOfRangeTime[code] = 0.0f;
    fillRatio[code] = 0.0f;
    underflowSeen[code] = false;
    overflowSeen[code] = false;
    restartedOverflow[code] = false;
    restartedUnderflow[code] = false;
    if (SCConnection* c = connection.load()) {
        if (SCSplitter* out = c->splitter(codeToSlot[code])) {
            for (int t = 0; t < SCAudioInterface::kTargets; ++t) {
                out->target(t).needsPrepare = true;
            }
        }
    }
}

// The planes lie kPlaneStride floats apart and are changed in place by delay and fade. The first
// `committed` frames go to the devices; the frames from there up to `total` only get the fade. A
// mono block has no right plane.
void InstanceIo::writeOutputBlock(int code, int channels, float* planes, int committed,
                                  int total, int offset) {
    if (reconfiguring.load(std::memory_order_acquire) || code < 0 || code >= kCodes ||
        channels < 1 || committed < 0) {
        return;
    }
    float* left = planes;
    float* right = channels >= 2 ? planes + kPlaneStride : nullptr;

    if (code == 0 && delayEnabled) {
        const int channel = delayChannel;
        if (channel >= 0 && channel < channels) {
            const int length = static_cast<int>(delaySamples + 0.5f);
            const bool invert = delayInvert;
            // The upper bound keeps delayPos inside the ring. A length of 0 without inversion
            // would change nothing, so the samples are left alone.
            if (length <= kDelayRing - 1 && (length >= 1 || invert)) {
                const float factor = invert ? -1.0f : 1.0f;
                const int wrap = length == 0 ? 1 : length;
                float* samples = planes + static_cast<std::ptrdiff_t>(channel) * kPlaneStride;
                // The delay may have been shortened since the last block, which can leave the
                // position beyond the new end.
                if (delayPos >= wrap) {
                    delayPos = 0;
                }
                for (int i = 0; i < committed; ++i) {
                    // Reading a slot before overwriting it makes the delay equal to the loop
                    // length: with a length of 3, the sample stored in slot 0 comes out when the
                    // position returns there three samples later.
                    const float out = delayRing[delayPos];
                    delayRing[delayPos] = samples[i] * factor;
                    samples[i] = out;
                    if (++delayPos >= wrap) {
                        delayPos = 0;
                    }
                }
            }
        }
    }

    if (fadeGain[code].load(std::memory_order_relaxed) < 1.0f) {
        float g = fadeGain[code].load(std::memory_order_relaxed);
        const float step = fadeStep[code];
        for (int i = 0; i < committed; ++i) {
            g = std::min(g + step, 1.0f);
            left[i] *= g;
            if (right) {
                right[i] *= g;
            }
        }
        // The gain is stored as it stands after the committed frames, so the next block continues
        // from there. With a step of 1/48,000, 480 committed and 720 total frames, a fade from 0
        // stores 0.01 although the tail runs on to 0.015.
        fadeGain[code].store(g, std::memory_order_relaxed);
        for (int i = committed; i < total; ++i) {
            g = std::min(g + step, 1.0f);
            left[i] *= g;
            if (right) {
                right[i] *= g;
            }
        }
        // Only the step of a later restart becomes fast; the ramp already running keeps the step
        // that restartOutput gave it.
        if (fadeGain[code] > 0.1f) {
            slowFadeIn = false;
        }
    }

    if (code == 0) {
        // Route 0 can be shifted in time: 0.01 s at 48,000 moves the write place by 480 frames. A
        // negative setting moves it back.
        offset += static_cast<int>(static_cast<float>(appliedRate[0]) * outputOffsetSeconds);
    }
    const float gainLeft = routeLevel[code];
    const float gainRight = separateRightLevel[code] ? routeRightLevel[code].load() : gainLeft;
    // Samples arrive on a scale of 32,768 and the rings hold -1 to 1, so level and conversion are
    // joined in one factor. At level 0.5 a sample of 16,384 becomes 0.25.
    const float scale[2] = {gainLeft / 32768.0f, gainRight / 32768.0f};

    SCConnection* conn = connection.load();
    if (!manager || !conn) {
        return;
    }
    const int slot = codeToSlot[code];
    // Held to the end of the method, so that the route, its targets and their devices are looked
    // up and used under the same lock.
    std::lock_guard<std::recursive_timed_mutex> guard(manager->deviceLock);
    SCSplitter* route = conn->splitter(slot);
    if (!route) {
        return;
    }
    const int sides = std::min(channels, 2);
    for (int ti = 0; ti < SCAudioInterface::kTargets; ++ti) {
        SCSplitter::Subtarget& t = route->target(ti);
        SCDeviceBase* d = t.device.load();
        SCSampleBuffers* set = t.active();
        // The size check also protects the remainder operations below from dividing by zero.
        if (!d || !t.valid || !set || set->size <= 0) {
            continue;
        }
        set->enabled = true;
        SCCursor& cursor = d->cursor(slot, ti);
        // Without an active cursor and controller the committed frames are copied one to one; with
        // them they pass through that cursor's own resampler, so the number written can differ
        // from the number committed.
        DriftController* controller = cursor.active ? cursor.controller : nullptr;
        int frames = committed;
        if (controller) {
            Resample<2>& r = controller->resampler;
            for (int i = 0; i < committed; ++i) {
                // The resampler has two channels, so a mono block feeds its only channel to both.
                r.push({left[i], right ? right[i] : left[i]});
            }
            // The half-length is held back from the frames available, and one more output frame is
            // kept in reserve. With writePos 1000, readPos 500.25, a half-length of 16 and a step
            // of 1, ahead is 484 and 483 frames are pulled.
            const int ahead = (r.writePos - static_cast<int>(r.readPos) - r.halfLength) &
                              Resample<2>::kRingMask;
            frames = std::max(static_cast<int>(ahead / r.inputStep) - 1, 0);
        }
        const int size = set->size;
        int written = 0;
        while (written < frames) {
            int index = (set->writePos.load(std::memory_order_relaxed) + offset) % size;
            // The remainder of a negative number is negative in C++: size 1000, writePos 100 and
            // offset -300 give -200, which becomes index 800.
            if (index < 0) {
                index += size;
            }
            // A piece stops at the end of the ring, and the next turn of the loop carries on at
            // index 0. This way the inner loops need no wrapping.
            int piece = std::min(frames - written, size - index);
            const float* source[2] = {left + written, right ? right + written : nullptr};
            if (controller) {
                // The scratch holds 128 frames for each channel, left first and then right. The
                // limit must come before the pulls, because each pull consumes input that cannot
                // be fetched again.
                piece = std::min(piece, 128);
                float* scratch = controller->outputScratch;
                for (int i = 0; i < piece; ++i) {
                    const Resample<2>::Frame frame = controller->resampler.pull();
                    scratch[i] = frame[0];
                    scratch[128 + i] = frame[1];
                }
                source[0] = scratch;
                source[1] = scratch + 128;
            }
            for (int side = 0; side < sides; ++side) {
                float* ring = set->buffers[side].data;
                const float* src = source[side];
                if (!ring || !src) {
                    continue;
                }
                const float k = scale[side];
                for (int i = 0; i < piece; ++i) {
                    // The device callback reads the ring without a lock.
                    std::atomic_ref<float>(ring[index + i])
                        .store(std::clamp(src[i] * k, -1.0f, 1.0f), std::memory_order_relaxed);
                }
            }
            // The position advances without the offset, which is added afresh for each piece. The
            // release comes after the samples are stored, so a reader that acquires this position
            // also sees them.
            set->writePos.store((set->writePos.load(std::memory_order_relaxed) + piece) % size,
                                std::memory_order_release);
            set->ahead.fetch_add(piece, std::memory_order_relaxed);
            // Only the first block sets the start of valid data. It is stored before dataEnd,
            // whose release store ends the "no block yet" state, so whoever acquires the new end
            // finds a valid start.
            if (set->dataEnd.load(std::memory_order_relaxed) == SCSampleBuffers::kNoBlockYet) {
                set->dataStart.store(index, std::memory_order_relaxed);
            }
            set->dataEnd.store((index + piece) % size, std::memory_order_release);
            written += piece;
        }
        if (written > 0) {
            // The fill measure adds back what is read from here on.
            set->readAtBlock.store(set->readPos.load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
            set->lastBlock.store(written, std::memory_order_relaxed);
        }
    }
}

// Seconds of audio the first target's device still holds for this route, for example 480 frames at
// 48,000 as 0.01. Returns -1 when there is nothing to measure: no route, no output device, a
// problem shown, no left channel or no applied rate.
float InstanceIo::outputDelay(int code) {
    SCConnection* conn = connection.load();
    const SCManager::DeviceUse use(conn ? &conn->manager : nullptr);
    SCSplitter* route = conn && code >= 0 && code < kCodes ? conn->splitter(codeToSlot[code]) : nullptr;
    if (!route) {
        return -1.0f;
    }
    SCSplitter::Subtarget& t = route->target(0);
    SCDeviceBase* d = t.device.load();
    SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
    const int rate = appliedRate[code].load();
    if (!output || t.showsProblem() || t.leftChannel.current < 0 || rate <= 0) {
        return -1.0f;
    }
    const int frames = output->heldFrames(t.leftChannel.current);
    return frames < 0 ? -1.0f : static_cast<float>(frames) / static_cast<float>(rate);
}

float InstanceIo::displaySyncDelay(int setting) {
    // Route codes of the outputs the settings 1 to 3 name.
    static constexpr int kSyncedRoutes[] = {4, 0, 1};
    if (setting < 1 || setting > 3) {
        return 0.0f;
    }
    // A delay that cannot be measured comes back as -1 and counts as none.
    return std::max(outputDelay(kSyncedRoutes[setting - 1]), 0.0f);
}

// `fill` is written only on success, so callers must preset it. `status` is both input and output:
// a -5 passed in survives when no route or device can be read, and kinds without a case below
// leave the caller's value in place.
void InstanceIo::outputFillLevel(int code, float& fill, int& status) {
    SCConnection* conn = connection.load();
    const SCManager::DeviceUse use(conn ? &conn->manager : nullptr);
    SCSplitter* route = conn ? conn->splitter(codeToSlot[code]) : nullptr;
    if (route) {
        SCSplitter::Subtarget& t = route->target(0);
        SCDeviceBase* d = t.device.load();
        if (!t.showsProblem()) {
            bool ok = false;
            bool unavailable = false;
            int reference = 1;
            int value = 0;
            SCOutputDevice* output = d ? d->asOutputDevice() : nullptr;
            if (output && t.leftChannel.current >= 0) {
                ok = output->getFillLevel(t.leftChannel.current, reference, value, unavailable);
            }
            // This status lasts only if the measurement succeeded. Otherwise it is replaced by 0
            // for an unavailable level, or by -3 at the end unless it is -5.
            switch (appliedKind[code].load()) {
            case 0:
                status = -1;
                break;
            case 1:
                status = -2;
                break;
            case 2:
                status = -7;
                break;
            case 4:
                status = -3;
                break;
            default:
                break;
            }
            if (ok) {
                // 0.5 on the reference, 1.0 at twice it (the measure's cap).
                fill = static_cast<float>(value) / static_cast<float>(std::max(reference, 1)) * 0.5f;
                return;
            }
            if (unavailable) {
                status = 0;
                return;
            }
        }
    }
    if (status != -5) {
        status = -3;
    }
}

// Unlike the output reading, this one tells success by its return value and does not preserve a
// status passed in: on failure it is 0 if the device raised the flag and -3 otherwise.
bool InstanceIo::inputFillLevel(int code, float& fill, int& status) {
    SCConnection* conn = connection.load();
    const SCManager::DeviceUse use(conn ? &conn->manager : nullptr);
    SCCombiner* route = conn ? conn->combiner(codeToSlot[code]) : nullptr;
    bool flag = false;
    if (route) {
        SCCombiner::Subtarget& t = route->target(0);
        SCDeviceBase* d = t.device.load();
        if (!t.showsProblem()) {
            SCInputDevice* input = d ? d->asInputDevice() : nullptr;
            bool ok = false;
            int size = 1;
            int filled = 0;
            if (input) {
                ok = input->getFillLevel(instanceNumber, false, route->routeIndex, size, filled,
                                         flag);
            }
            switch (appliedKind[code].load()) {
            case 0:
                status = -1;
                break;
            case 2:
                status = -7;
                break;
            case 3:
                status = networkInputStatus(d);
                break;
            default:
                break;
            }
            if (ok) {
                // Same scale as the outputs: a fill equal to the reported size gives 0.5.
                fill = static_cast<float>(filled) / static_cast<float>(std::max(size, 1)) * 0.5f;
                return true;
            }
        }
    }
    status = flag ? 0 : -3;
    return false;
}

// Called with the time passed since the last call, in the unit of the applied latency. It times
// how long the fill stays outside its limits and, after the latency plus 10, marks the device as
// timed out.
void InstanceIo::monitorOutputFill(int code, float elapsed) {
    if (!fillMonitorEnabled[code]) {
        return;
    }
    int status = 0;
    float fill = 0.0f;
    // The displays' measure: what they show is what is watched.
    outputFillLevel(code, fill, status);
    // Brings the display scale to that of the limits, where 1.0 is the reference and 2.0 the cap.
    fill *= 2.0f;
    // Only kinds 0 and 1 with a successful measurement give these two values. Any other result
    // leaves timer and flags as they were, neither counting nor clearing.
    if (status != -1 && status != -2) {
        return;
    }
    const bool low = fill < minFill[code];
    // The cause is noted only while the timer is still 0. A fill that starts too low and later
    // swings too high therefore still counts as an underflow.
    if (low && outOfRangeTime[code] == 0.0f) {
        underflowSeen[code] = true;
    }
    const bool high = fill > maxFill[code] && maxFill[code] < 1.9995f;
    if (high && outOfRangeTime[code] == 0.0f) {
        overflowSeen[code] = true;
    }
    // One pass within the limits starts the count again, so short dips never add up.
    if (!low && !high) {
        outOfRangeTime[code] = 0.0f;
        underflowSeen[code] = false;
        overflowSeen[code] = false;
        fillRatio[code] = 0.0f;
        return;
    }
    outOfRangeTime[code] = outOfRangeTime[code] + elapsed;
    // With a latency of 1.0 the limit is 11: passes of 0.5 reach a ratio of exactly 1 at the 22nd,
    // and the 23rd trips.
    const float ratio = outOfRangeTime[code] / (appliedLatency[code] + 10.0f);
    if (ratio > 1.0f) {
        SCConnection* conn = connection.load();
        // outputFillLevel gave up its own DeviceUse on return, so connection, route and device are
        // looked up again under a new one.
        const SCManager::DeviceUse use(conn ? &conn->manager : nullptr);
        SCSplitter* route = conn ? conn->splitter(codeToSlot[code]) : nullptr;
        if (SCDeviceBase* d = route ? route->target(0).device.load() : nullptr) {
            d->timedOut = true;
            if (d->showsStatus()) {
                copyText(d->lastErrorText, sizeof(d->lastErrorText), d->statusText);
            }
        }
        // The cause must be copied before the flags are cleared below, since routeStatusText reads
        // only these copies.
        restartedOverflow[code] = overflowSeen[code].load();
        restartedUnderflow[code] = underflowSeen[code].load();
        outOfRangeTime[code] = 0.0f;
        underflowSeen[code] = false;
        overflowSeen[code] = false;
    }
    fillRatio[code] = ratio;
}

// Takes the first text found, from the target's own status through the device's status and last
// error to the restart notes. Works for inputs and outputs alike, as it needs only their common
// route type. `text` must hold 128 characters and stays untouched when the result is false.
bool InstanceIo::routeStatusText(int code, char* text) {
    SCConnection* conn = connection.load();
    const SCManager::DeviceUse use(conn ? &conn->manager : nullptr);
    SCAudioInterface* route = conn ? conn->route(codeToSlot[code]) : nullptr;
    const char* chosen = nullptr;
    if (route) {
        const SubtargetBase& t = route->getSubtargetConst(0);
        SCDeviceBase* d = t.device.load();
        if (!textEmpty(t.statusText)) {
            chosen = t.statusText;
        } else if (d && !textEmpty(d->statusText)) {
            chosen = d->statusText;
        } else if (d && !textEmpty(d->lastErrorText)) {
            chosen = d->lastErrorText;
        }
    }
    if (!chosen && restartedOverflow[code]) {
        chosen = "Stream restarted after BUFFER OVERFLOW";
    }
    if (!chosen && restartedUnderflow[code]) {
        chosen = "Stream restarted after BUFFER UNDERFLOW";
    }
    if (!chosen) {
        return false;
    }
    // The chosen text may lie inside the target or device, so it is copied while `use` is still in
    // scope.
    copyText(text, 128, chosen);
    return true;
}
