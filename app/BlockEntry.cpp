/*
 * Takes each block of interleaved audio through the live instance. processBlock tries the
 * multiplex decoder at high rates, decides on a display refresh, processes a private copy, writes
 * it out and mutes it where needed. The state in app.block carries the display timer, the mute
 * countdown and the end time of the previous block from call to call without a lock of its own, so
 * blocks must come one at a time and in order.
 */
#include "app/BlockEntry.h"

#include "app/Lumivox.h"
#include "params/options/StartupFlags.h"
#include "platform/Clock.h"
#include "platform/LastActivity.h"

#include <algorithm>
#include <cstring>

namespace {
/// Two blocks of the audio worker's largest size: the entry never grows its
/// copy on the audio path.
constexpr std::size_t kInputCopyStart = 2 * 32768;
} // namespace

BlockEntryState::BlockEntryState() : inputCopy(kInputCopyStart, 0.0f) {}

void BlockEntryState::decideDisplay(int frames, int sampleRate, bool forced) {
    displayFlag = 0;
    // Time is counted in audio, not by the clock: 4096 frames at 48000 Hz add about 0.085 s.
    displayTime += static_cast<float>(frames) / static_cast<float>(sampleRate);
    if (displayTime > kDisplayInterval) {
        displayTime = 0.0f;
        displayFlag = 1;
    }
    if (sampleRate != displayRate) {
        displayRate = sampleRate;
        displayFlag = 1;
    }
    if (forced) {
        displayFlag = 1;
    }
}

void BlockEntryState::applyMute(float* out, int samples, int sampleRate, float quality,
                                std::uint32_t processingDelay) {
    // A new rate or quality restarts the mute, even one still running.
    if (sampleRate != muteRate || quality != muteQuality) {
        muteRate = sampleRate;
        muteQuality = quality;
        muteCountdown = processingDelay;
    }
    if (muteCountdown > 0 && samples > 0) {
        // The countdown is in interleaved floats: a delay of 10000 with stereo blocks of 4096
        // frames silences 8192, then 1808 of the next block.
        const std::uint32_t n = std::min(muteCountdown, static_cast<std::uint32_t>(samples));
        std::fill(out, out + n, 0.0f);
        muteCountdown -= n;
    }
}

LatencyReadouts computeLatencyReadouts(const LatencyValues& v) {
    const float extra = v.lookAheadEnabled && v.latencySetting >= 12 ? v.lookAheadLatency : 0.0f;
    LatencyReadouts r;
    // A ratio below 1 counts as 1, so zero never divides: latency 4800 with no extra gives 2400 at
    // ratio 2 and stays 4800 at ratio 0.
    r.main = (v.mainLatency + extra) / std::max(1.0f, v.mainOutputRatio);
    r.second = (v.secondLatency * 0.5f + extra) / std::max(1.0f, v.secondOutputRatio);
    return r;
}

int processBlock(Lumivox& app, float* in, float* out, int frames, int channels, int sampleRate,
                 float* second) {
    ProcessingInstance* inst = app.liveInstance();
    const std::size_t samples =
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    // Once shut-down has cleared the live instance, audio passes through unprocessed.
    if (inst == nullptr) {
        if (in != out) {
            std::memmove(out, in, samples * sizeof(float));
        }
        return frames;
    }
    if (frames <= 0 || channels <= 0 || sampleRate <= 0) {
        return frames;
    }

    configureBlockServices(app);

    inst->setMultiplexDecodingActive(false);
    if (sampleRate >= 120001) {
        const FmAnalyserSettings fm = inst->fmAnalyserSettings();
        if (fm.on && app.decoder.run(*inst, fm, in, frames, channels, sampleRate, second)) {
            inst->setMultiplexDecodingActive(true);
        }
    }

    // Shut-down raises this flag before it releases the model, so later blocks stop short of the
    // processing.
    if (app.refreshStop.load()) {
        return frames;
    }

    BlockEntryState& state = app.block;
    state.decideDisplay(frames, sampleRate, inst->takeForcedDisplayUpdate());

    // A long gap since the previous block means the processor fell behind:
    // refresh the displays and mute for one processing delay.
    const std::uint64_t now =
        static_cast<std::uint64_t>(platform::SteadyClock::instance().nowMicros());
    if (inst->overloadWatchEnabled()) {
        // The comparison keeps the unsigned difference from wrapping. lastClock is taken at the
        // end of a block, so the gap leaves out that block's processing time.
        const double gap = now > state.lastClock ? static_cast<double>(now - state.lastClock) : 0.0;
        if (gap * 0.01 > inst->overloadThreshold()) {
            state.displayFlag = 1;
            // No valid rate is -1, so applyMute below sees a change and restarts the countdown.
            state.muteRate = -1;
        }
    }

    inst->setChannelCount(channels);

    bool rdsSyncRan = false;
    try {
        if (state.inputCopy.size() < 2 * samples) {
            // Only a block larger than any the ring carries gets here.
            state.inputCopy.assign(2 * samples, 0.0f);
        }
        float* buffer = state.inputCopy.data();
        // Processing works on the copy; an exception skips both the write to out and the mute.
        std::memcpy(buffer, in, samples * sizeof(float));

        if (!hvdMode.load(std::memory_order_relaxed) && app.model.parameters) {
            app.model.parameters->refreshResamplerViews();
        }

        const float rate = static_cast<float>(sampleRate);
        if (!inst->externalRds() && second != nullptr) {
            inst->processInterleaved(buffer, state.displayFlag != 0, frames, second, rate);
        } else {
            // With external RDS, second feeds the sync step at high rates and the main processing
            // gets none.
            if (sampleRate >= 120001 && second != nullptr) {
                inst->processRdsSync(second, frames, channels, sampleRate);
                rdsSyncRan = true;
            }
            inst->processInterleaved(buffer, state.displayFlag != 0, frames, nullptr, rate);
        }
        std::memcpy(out, buffer, samples * sizeof(float));

        signalWebBlockReady(app);
        state.applyMute(out, static_cast<int>(samples), sampleRate, inst->qualitySetting(),
                        inst->processingDelay());
    } catch (...) {
        recordFailure("Modify_samples call internal");
    }

    state.lastClock = static_cast<std::uint64_t>(platform::SteadyClock::instance().nowMicros());

    const LatencyReadouts readouts = computeLatencyReadouts(inst->latencyValues());
    inst->setLatencyReadouts(readouts.main, readouts.second, rdsSyncRan);
    return frames;
}
