/*
 * Splits interleaved stereo into two planes and writes them to the available output routes piece
 * by piece under the collect lock, then takes each piece off the queued frames.
 */
#include "app/PassThroughOutputs.h"

#include <algorithm>
#include <chrono>
#include <mutex>

PassThroughOutputs::PassThroughOutputs(InstanceRing& ring, bool hvdMode)
    : ring_(ring), io_(std::make_unique<InstanceIo>()),
      planes_(new float[2 * InstanceIo::kPlaneStride]()) {
    io_->init(hvdMode);
}

PassThroughOutputs::~PassThroughOutputs() {
    io_->reset();
}

void PassThroughOutputs::ioChanged() {
    // A rate that follows the input takes the input's rate.
    if (state_.rateMode == 3) {
        const int input = io_->routeRate[2];
        // The 48k flag wins over the input: with it set the rate is 48000 even for a 44100 input;
        // without it, an input rate of 0 gives 44100.
        state_.processingRate = state_.use48k ? 48000 : (input > 0 ? input : 44100);
    }
}

void PassThroughOutputs::writeOutputs(const float* interleaved, int frames) {
    float* left = planes_.get();
    float* right = left + InstanceIo::kPlaneStride;
    for (int done = 0; done < frames;) {
        // A plane holds kPlaneStride frames, so longer blocks go out in several rounds; with a
        // stride of 1000, 2500 frames would make 1000, 1000 and 500.
        const int n = std::min(frames - done, InstanceIo::kPlaneStride);
        for (int i = 0; i < n; ++i) {
            left[i] = interleaved[2 * (done + i)];
            right[i] = interleaved[2 * (done + i) + 1];
        }
        // An output's first-use synchronisation that missed the collect lock
        // waits for this side to let go; give it the chance (bounded).
        if (framework.lockMissed) {
            framework.collectReleased.waitFor(std::chrono::milliseconds(100));
        }
        std::unique_lock<std::recursive_timed_mutex> collect(framework.collectLock,
                                                             std::chrono::milliseconds(100));
        if (collect.owns_lock()) {
            const float seconds =
                static_cast<float>(n) / static_cast<float>(std::max<int>(state_.processingRate, 1));
            for (int code : {4, 0}) {
                if (io_->routeAvailable[code]) {
                    io_->monitorOutputFill(code, seconds);
                    io_->writeOutputBlock(code, 2, planes_.get(), n, n, 0);
                }
            }
        }
        // Done even if the lock timed out, so the piece is dropped instead of staying queued.
        framework.addQueuedFrames(-n);
        done += n;
    }
}
