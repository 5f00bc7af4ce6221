/*
 * Fills a route's stereo output from the rings of an input device and keeps account of how far
 * each ring has been read. getAvailableFrames must come first, because it leaves in
 * availableFrames the count that advanceRead compares with the requested frames before it moves a
 * position. readFrames copies audio without moving the ring cursors. Backup and linked routes are
 * read recursively into the same output, but advanceRead touches this route's own targets only.
 * While a target shows a problem, a clock-paced frame count and a warning tone can replace the
 * device.
 */
#include "audio_io/SCCombiner.h"

#include "audio_io/DriftController.h"
#include "audio_io/SCConnection.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

/// Frames a route read may use: the input buffers and the mix buffer hold 4,096.
constexpr int kMaxReadFrames = SCCombiner::kMixFrames;

/// Scratch for resampling into a mix, one for all routes: only the sound-card
/// processing thread reads routes.
float mixScratch[2 * kMaxReadFrames];

constexpr float kPi = 3.14159265358979f;

} // namespace

SCCombiner::SCCombiner(int routeIndex, std::int64_t nowMicros) : SCAudioInterface(routeIndex) {
    for (int i = 0; i < kTargets; ++i) {
        targets_[i] = std::make_unique<Subtarget>(routeIndex, i, nowMicros);
    }
}

// A restart also drops the linked routes, which have to be set again afterwards. The count of -1
// keeps advanceRead from moving anything until getAvailableFrames has measured anew.
void SCCombiner::reset(bool restart, bool clearSelection) {
    resetSubtargets(restart, clearSelection);
    if (restart) {
        for (auto& t : targets_) {
            t->availableFrames = -1;
            t->linkedRoute = nullptr;
        }
    }
}

// Counts each selected side as one user of the device, so a stereo pair adds two, even when both
// sides name the same channel. The claimed fields remember what was counted for releaseChannels.
bool SCCombiner::Subtarget::attach(SCConnection& connection) {
    SCDeviceBase* d = device.load();
    SCInputDevice* input = d ? d->asInputDevice() : nullptr;
    if (!input) {
        return false;
    }
    const int instance = connection.instanceIndex;
    if (!rateAcceptable(instance)) {
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        const int channel = side == 0 ? leftChannel.pending : rightChannel.pending;
        if (channel < 0 || channel >= SCInputDevice::kChannels) {
            continue;
        }
        ++input->channelUse[channel].pending;
        // The first user starts with the live flags cleared; a later one keeps live as it is and
        // only records it in wasLive.
        if (input->users == 0) {
            input->live = false;
            input->wasLive = false;
        } else {
            input->wasLive = input->live.load();
        }
        ++input->users;
        input->restartRequested = true;
        (side == 0 ? claimedLeft : claimedRight) = channel;
    }
    rateConflict = false;
    d->sampleRate.pending = sampleRate.pending;
    connection.restartOutputs(true);
    clearText(statusText);
    return true;
}

// Undoes attach from the claimed channels, not the pending ones, so a selection changed in the
// meantime still gives back what was counted. Setting each claim to -1 makes a second call
// harmless to the counts.
bool SCCombiner::Subtarget::releaseChannels(SCAudioInterface&, SCConnection&) {
    SCDeviceBase* d = device.load();
    SCInputDevice* input = d ? d->asInputDevice() : nullptr;
    bool released = false;
    for (SharedField<std::int32_t>* claim : {&claimedLeft, &claimedRight}) {
        const int channel = claim->load();
        if (channel < 0) {
            continue;
        }
        if (input) {
            if (input->channelUse[channel].pending > 0) {
                --input->channelUse[channel].pending;
            }
            if (input->users > 0) {
                --input->users;
                if (input->users == 0) {
                    input->restartRequested = false;
                    input->live = false;
                    input->wasLive = false;
                }
            }
        }
        *claim = -1;
        released = true;
    }
    return released;
}

// Checks the current channels once the device has started and its channel count is known, and
// succeeds only while the device is live. A target that was not valid before also requests an
// input restart.
bool SCCombiner::Subtarget::validateChannels(SCConnection& connection) {
    SCDeviceBase* d = device.load();
    SCInputDevice* input = d ? d->asInputDevice() : nullptr;
    if (!input || !textEmpty(statusText) || d->showsStatus() || d->closeState.pending ||
        !d->startState.current || !validationArmed) {
        return false;
    }
    // A negative count means the number of channels is not known, so the range check is skipped.
    // With 2 device channels, a selection of 0 and 2 puts only channel 2 in the bad list.
    if (input->deviceChannels >= 0) {
        int bad[2];
        int badCount = 0;
        for (int channel : {leftChannel.current, rightChannel.current}) {
            if (channel >= input->deviceChannels) {
                bad[badCount++] = channel;
            }
        }
        if (!settleChannelCheck(bad, badCount, input->deviceChannels, "input", "")) {
            return false;
        }
    }
    if (!input->live) {
        return false;
    }
    if (!valid) {
        connection.inputRestart = true;
    }
    return true;
}

// Works out how many frames a device would have delivered by now: wall-clock time summed in
// pacedSeconds, less the time already handed out, which advanceRead adds to deliveredSeconds. The
// first call after a restart returns 0, as no time has elapsed yet.
int SCCombiner::pacedFrameCount(SCConnection& connection) {
    const std::int64_t now = connection.manager.clock.nowMicros();
    double elapsed = 0.0;
    if (pacingRestart) {
        pacedSeconds = 0.0;
        deliveredSeconds = 0.0;
    } else {
        elapsed = static_cast<double>(now - pacingClock) * 0.000001;
    }
    pacingRestart = false;
    pacingClock = now;
    pacedSeconds += elapsed;
    const double lag = std::max(pacedSeconds - deliveredSeconds, 0.0);
    const int frames = static_cast<int>(pacingRate * lag + 0.5);
    if (lag > 1.0) {
        // Catch up instead of bursting.
        deliveredSeconds = pacedSeconds;
        return 0;
    }
    // Rounds down to whole blocks of at least 32 frames; the rest stays in the lag for the next
    // call. At 48000 Hz a lag of 0.0105 s is 504 frames, of which 480 are returned and 24 wait.
    const int g = pacingGranularity > 31 ? pacingGranularity : 32;
    return std::max(frames / g * g, 0);
}

// Takes the smallest count among this route and its valid backup and linked routes, so that no
// contributing ring is read past its data. Counts of 300, 256 and -1 give 256, since routes
// without audio are ignored. The call recurses, so routes must not be linked in a loop.
int SCCombiner::getAvailableFrames(bool raw, SCConnection& connection, int granularity) {
    int result = -1;
    Subtarget& t = *targets_[0];
    if (t.enabled.current) {
        SCDeviceBase* d = t.device.load();
        SCInputDevice* input = d ? d->asInputDevice() : nullptr;
        if (t.valid && input) {
            int count;
            if (raw) {
                if (!input->live) {
                    count = -1;
                } else {
                    // The write position may have wrapped while the read position has not: write
                    // 100 and read 4000 in a ring of 4096 give -3900, corrected to 196.
                    count = input->writePos.load() - d->cursor(routeIndex, 0).readPos.load();
                    if (count < 0) {
                        count += input->ringSize.load();
                    }
                    input->lastFill = count;
                }
            } else {
                count = input->estimateDrift(connection.instanceIndex, routeIndex, 0);
            }
            t.availableFrames = count;
            result = count > -2 ? count : -1;
        } else if (!t.valid && t.showsProblem() && t.toneOnError) {
            // The rate set here is also what warningTone and advanceRead use to turn frames into
            // time.
            pacingRate = t.sampleRate.pending;
            pacingGranularity = granularity;
            result = pacedFrameCount(connection);
        }
    }
    auto combine = [&](SCCombiner* other) {
        if (!other) {
            return;
        }
        Subtarget& o = *other->targets_[0];
        if (!o.enabled.current || !o.valid) {
            return;
        }
        const int b = other->getAvailableFrames(raw, connection, granularity);
        if (b >= 0) {
            result = result < 0 ? b : std::min(result, b);
        }
    };
    combine(backupRoute);
    for (auto& target : targets_) {
        combine(target->linkedRoute);
    }
    return result;
}

// Both halves of the bracket keep their own position and fill: the begin call moves restartPos and
// lastFill, the end call readPos and driftEstimate. The end call also resets availableFrames, so
// the begin call has to precede it.
void SCCombiner::advanceRead(bool begin, int, int frames) {
    for (auto& target : targets_) {
        Subtarget& t = *target;
        SCDeviceBase* d = t.device.load();
        SCInputDevice* input = d ? d->asInputDevice() : nullptr;
        if (t.valid && input) {
            SCCursor& cursor = d->cursor(routeIndex, t.targetIndex);
            // With drift correction the frames taken from the ring can differ from the frames
            // delivered; a negative framesToRead means they are equal.
            const int consumed = cursor.framesToRead < 0 ? frames : cursor.framesToRead;
            const int size = input->ringSize.load();
            if (begin) {
                // Clearing the flag makes the step happen once; a repeated call moves nothing
                // until the flag is set again.
                if (t.availableFrames >= frames && cursor.hasAudio[1]) {
                    cursor.hasAudio[1] = false;
                    input->lastFill -= consumed;
                    if (size > 0 && input->live && consumed > 0) {
                        input->restartPos = (input->restartPos.load() + consumed) % size;
                    }
                }
            } else {
                if (t.availableFrames >= frames && cursor.hasAudio[0]) {
                    cursor.hasAudio[0] = false;
                    input->driftEstimate -= consumed;
                    if (size > 0 && input->live && consumed > 0) {
                        cursor.readPos = (cursor.readPos.load() + consumed) % size;
                    }
                }
                t.availableFrames = -1;
            }
        } else if (!begin && !t.valid && t.showsProblem() && t.toneOnError && pacingRate > 0) {
            // Books the tone as delivered time, so that pacedFrameCount does not offer it again:
            // 480 frames at 48000 Hz add 0.01 s.
            deliveredSeconds += static_cast<double>(frames) / pacingRate;
        }
    }
}

// Produces short bursts separated by growing pauses, with all state kept in members so a burst
// continues across calls. The phase wraps at pi, which is two full periods of the sine of four
// times the phase, so subtracting pi causes no jump.
void SCCombiner::warningTone(int frames, float* out, bool mix) {
    const float keep = mix ? 1.0f : 0.0f;
    const float rate = pacingRate > 0 ? static_cast<float>(pacingRate) : 48000.0f;
    for (int i = 0; i < frames; ++i) {
        toneEnvelope = std::clamp(toneEnvelope + toneEnvelopeStep, 0.0f, 1.0f);
        const float sample = std::sin(4.0f * tonePhase) * 1024.0f * toneEnvelope;
        out[2 * i] = out[2 * i] * keep + sample;
        out[2 * i + 1] = out[2 * i + 1] * keep + sample;
        tonePhase += 1000.0f / rate;
        if (tonePhase > kPi) {
            const int c = toneCycles;
            toneCycles = c + 1;
            if (c < toneInterval) {
                tonePhase -= kPi;
                // After 64 wraps, about 0.2 s, the envelope step changes sign and the burst fades
                // out.
                if (c == 63) {
                    toneEnvelopeStep = -toneEnvelopeStep;
                }
                // Only the longest interval, 4096, gets this far. Every second time the pacing
                // sums start again from zero, in the pause after the burst.
                if (c == 3071) {
                    const int before = toneLongCount;
                    toneLongCount += 1;
                    if (before > 0) {
                        toneLongCount = 0;
                        pacingRestart = true;
                    }
                }
            } else {
                // The interval doubles from 512 up to 4096 wraps, about 1.6 s to 12.9 s. Phase and
                // envelope restart at zero so that the next burst begins without a click.
                toneInterval = toneInterval > 2048 ? 4096 : toneInterval * 2;
                toneCycles = 0;
                toneEnvelopeStep = (1000.0f / rate) * 0.25f;
                tonePhase = 0.0f;
                toneEnvelope = 0.0f;
            }
        }
    }
}

// A disabled route returns true with the output untouched, and its backup and linked routes are
// not read either. A device that is not live gives false before anything is written.
bool SCCombiner::readFrames(SCConnection& connection, int frames, float* out, bool mix) {
    Subtarget& t = *targets_[0];
    if (!t.enabled.current) {
        return true;
    }
    frames = std::clamp(frames, 0, kMaxReadFrames);
    bool wrote = false;
    SCDeviceBase* d = t.device.load();
    SCInputDevice* input = d ? d->asInputDevice() : nullptr;
    if (t.valid && input) {
        if (!input->live) {
            return false;
        }
        SCCursor& cursor = d->cursor(routeIndex, 0);
        int count = cursor.framesToRead < 0 ? frames : cursor.framesToRead;
        count = std::clamp(count, 0, kMaxReadFrames);
        const int size = input->ringSize.load();
        const int p = cursor.readPos.load();
        // Frames up to the end of the ring; the rest come from its start. With size 4096, position
        // 4000 and count 256, 96 come from the end and 160 from index 0 onwards.
        const int first = std::max(0, std::min(count, size - p));
        const bool resampling = cursor.active && cursor.controller;
        // Ring frames about to be resampled must not be added to the output, so a mix goes through
        // the scratch buffer. It is emptied into the output before any other route is read, which
        // lets nested reads share it.
        float* dest = (mix && resampling) ? mixScratch : out;
        const bool add = mix && !resampling;
        for (int side = 0; side < 2; ++side) {
            const int channel = side == 0 ? t.leftChannel.current : t.rightChannel.current;
            const float gain = side == 0 ? t.leftGain.load() : t.rightGain.load();
            const float* ring = (channel >= 0 && channel < SCInputDevice::kChannels)
                                    ? input->channelBuffers[channel]
                                    : nullptr;
            if (!ring) {
                if (!add) {
                    for (int i = 0; i < count; ++i) {
                        dest[2 * i + side] = 0.0f;
                    }
                }
                continue;
            }
            for (int i = 0; i < count; ++i) {
                const float v = gain * (i < first ? ring[p + i] : ring[i - first]);
                dest[2 * i + side] = add ? dest[2 * i + side] + v : v;
            }
        }
        if (resampling) {
            Resample<2>& r = cursor.controller->resampler;
            for (int i = 0; i < count; ++i) {
                r.push({dest[2 * i], dest[2 * i + 1]});
            }
            const int h = r.halfLength;
            // Estimates how many frames can be pulled without testing the fill each time; beyond m
            // the loop asks the resampler. A distance of 40 with h of 16 and a step of 1 gives 23.
            int m = static_cast<int>(
                        ((r.writePos - static_cast<int>(r.readPos) - h) &
                         Resample<2>::kRingMask) /
                        r.inputStep) -
                    1;
            m = std::clamp(m, 0, frames);
            for (int i = 0; i < frames && (i < m || r.available() > h); ++i) {
                const Resample<2>::Frame frame = r.pull();
                dest[2 * i] = frame[0];
                dest[2 * i + 1] = frame[1];
            }
            if (mix) {
                for (int i = 0; i < 2 * frames; ++i) {
                    out[i] += mixScratch[i];
                }
            }
        }
        // While the device delivers, the pacing clock is kept in restart, so a later tone does not
        // count the time in which real audio was playing.
        pacingRestart = true;
        wrote = true;
    } else if (t.showsProblem() && t.toneOnError) {
        warningTone(frames, out, mix);
        wrote = true;
    } else {
        pacingRestart = true;
    }

    if (SCCombiner* backup = backupRoute) {
        Subtarget& b = *backup->targets_[0];
        if (b.enabled.current && b.valid) {
            const float rate = static_cast<float>(std::max(b.sampleRate.current.load(), 1));
            bool signal = false;
            // The level is tested before the backup is added, otherwise the backup would count as
            // signal and switch itself off.
            for (int i = 0; i < 2 * frames && !signal; ++i) {
                signal = std::fabs(out[i]) > silenceThreshold;
            }
            if (signal) {
                silentTime = 0.0f;
                if (backupActive && !backupFadingOut) {
                    backupFadingOut = true;
                    backupActive = false;
                    backupGainStep = -1.0f / std::max(rate * backupFadeOutTime, 1.0f);
                }
            } else if (!backupActive) {
                // Silence accumulates in seconds: 480 frames at 48000 Hz add 0.01, so a delay of
                // 65 s needs 6500 such passes.
                silentTime += static_cast<float>(frames) / rate;
                if (silentTime >= silenceDelay) {
                    backupActive = true;
                    backupGain = 0.0f;
                    backupGainStep = 1.0f / std::max(rate * backupFadeInTime, 1.0f);
                }
            }
            // The backup may return without writing, so the buffer is cleared first. It is read
            // even while inaudible, which keeps a resampler it uses supplied.
            std::memset(mixBuffer, 0, sizeof(float) * 2 * frames);
            backup->readFrames(connection, frames, mixBuffer, false);
            if (backupActive || backupFadingOut) {
                for (int i = 0; i < frames; ++i) {
                    out[2 * i] += mixBuffer[2 * i] * backupGain;
                    out[2 * i + 1] += mixBuffer[2 * i + 1] * backupGain;
                    backupGain = std::clamp(backupGain + backupGainStep, 0.0f, 1.0f);
                }
                if (backupGain <= 0.0f) {
                    backupGain = 0.0f;
                    backupFadingOut = false;
                    backupGainStep = 0.0f;
                }
            }
        }
    }

    // If nothing has been written and the caller did not ask for a mix, the first linked route
    // must overwrite the output rather than add to old contents.
    bool linkedMix = mix || wrote;
    for (auto& target : targets_) {
        SCCombiner* linked = target->linkedRoute;
        if (linked && linked->targets_[0]->enabled.current) {
            linked->readFrames(connection, frames, out, linkedMix);
            linkedMix = true;
        }
    }
    return true;
}
