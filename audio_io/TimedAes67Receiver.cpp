#include "audio_io/TimedAes67Receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace Aes67 {

TimedAes67Receiver::TimedAes67Receiver()
    : ring_(new float[static_cast<std::size_t>(kRingFrames) * kMaxChannels]()),
      lastArrival_(std::chrono::steady_clock::now()) {}

TimedAes67Receiver::~TimedAes67Receiver() { TimedAes67Receiver::stop(); }

bool TimedAes67Receiver::start() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        firstPacket_ = true;
        firstGap_ = true;
        delivered_ = 0;
        filler_ = 0;
        readPos_ = 0;
        packetArrived_ = false;
        receiving = false;
        lastArrival_ = std::chrono::steady_clock::now();
    }
    running_ = true;
    if (!deliveryThread_.start("TimedDelivery", [this] { deliveryLoop(); })) {
        running_ = false;
        return false;
    }
    return OrderedRtpAudioReceiver::start();
}

void TimedAes67Receiver::stop() {
    running_ = false;
    packetCondition_.notify_all();
    deliveryThread_.join();
    RtpReceiver::stop();
    receiving = false;
}

void TimedAes67Receiver::deliverFrames(std::int64_t count, bool fromPacket) {
    const int channels = channels_;
    const int chunk = kStagingFloats / channels;
    while (count > 0) {
        const int n = static_cast<int>(std::min<std::int64_t>(count, chunk));
        for (int i = 0; i < n; ++i) {
            float* frame = ring_.get() + static_cast<std::size_t>(readPos_) * kMaxChannels;
            std::memcpy(staging_ + i * channels, frame, sizeof(float) * channels);
            std::memset(frame, 0, sizeof(float) * channels);
            readPos_ = (readPos_ + 1) & (kRingFrames - 1);
        }
        if (consumer) {
            consumer(staging_, n, channels, fromPacket);
        }
        count -= n;
    }
}

void TimedAes67Receiver::onAudio(const float* samples, int frames, std::uint32_t timestamp) {
    placeAudio(samples, frames, timestamp, std::chrono::steady_clock::now());
}

void TimedAes67Receiver::placeAudio(const float* samples, int frames, std::uint32_t timestamp,
                                    std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> guard(mutex_);
    const int channels = channels_;
    const double rate = std::max(sampleRate.load(), 1);
    const double gapSeconds = maxGap.load();
    const auto window = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(rate * gapSeconds)),
                                               frames);
    const std::uint32_t expected = lastTimestamp_ + lastFrames_;
    // A time line silent for longer than the maximum gap may be taken up
    // anywhere; while it runs, packets must land on it.
    const bool running = !firstPacket_ &&
                         std::chrono::duration<double>(now - lastArrival_).count() <= gapSeconds;
    std::int64_t placed = frames;
    if (running) {
        const auto offset = static_cast<std::int32_t>(timestamp - expected);
        if (offset + frames <= 0 || offset > window) {
            ++droppedPackets; // written already, or far off the time line
            return;
        }
        if (offset < 0) {
            // Its first frames were written already: only the rest is new.
            samples += static_cast<std::ptrdiff_t>(-offset) * channels;
            frames += offset;
            timestamp = expected;
        } else if (static_cast<std::int64_t>(offset) > delivered_) {
            placed += offset - delivered_; // the silence that fills the gap
        }
        allowance_ = std::min(static_cast<double>(window),
                              allowance_ + std::chrono::duration<double>(now - allowanceTime_).count() *
                                               rate * 1.01);
        allowanceTime_ = now;
        if (static_cast<double>(placed) > allowance_) {
            ++droppedPackets; // faster than real time
            return;
        }
    } else {
        allowance_ = static_cast<double>(window);
        allowanceTime_ = now;
    }
    allowance_ -= static_cast<double>(placed);

    receiving = true;
    latestPacketFrames = frames;
    for (int i = 0; i < frames; ++i) {
        float* frame = ring_.get() +
                       static_cast<std::size_t>((timestamp + static_cast<std::uint32_t>(i)) &
                                                (kRingFrames - 1)) *
                           kMaxChannels;
        std::memcpy(frame, samples + i * channels, sizeof(float) * channels);
    }
    lastArrival_ = now;
    packetArrived_ = true;
    packetCondition_.notify_all();

    // The packet that follows the previous one starts where that one ended:
    // its own length says nothing about it (packets of a stream may differ).
    if (timestamp == expected || firstPacket_) {
        if (delivered_ > 0 || firstPacket_) {
            readPos_ = static_cast<int>(timestamp & (kRingFrames - 1));
            delivered_ = 0;
        }
    } else {
        const std::uint32_t gap = timestamp - expected;
        if (static_cast<std::int64_t>(gap) <= delivered_) {
            delivered_ = 0;
        } else {
            const std::int64_t missing = static_cast<std::int64_t>(gap) - delivered_;
            const std::int64_t limit =
                static_cast<std::int64_t>(std::floor(sampleRate.load() * maxGap.load()));
            if (missing <= limit && !firstGap_) {
                deliverFrames(missing, true);
            }
            readPos_ = static_cast<int>(timestamp & (kRingFrames - 1));
            firstGap_ = false;
            delivered_ = 0;
        }
    }
    deliverFrames(frames, true);
    lastTimestamp_ = timestamp;
    lastFrames_ = static_cast<std::uint32_t>(frames);
    firstPacket_ = false;
    filler_ = 0;
}

void TimedAes67Receiver::deliverLate(std::chrono::steady_clock::time_point now) {
    std::lock_guard<std::mutex> guard(mutex_);
    deliverLateLocked(now);
}

void TimedAes67Receiver::deliverLateLocked(std::chrono::steady_clock::time_point now) {
    const double rate = std::max(sampleRate.load(), 1);
    const double d = static_cast<double>(latestPacketFrames.load()) / rate;
    const double late = std::chrono::duration<double>(now - lastArrival_).count() -
                        (d + extraDelay.load());
    if (late <= 0.0) {
        return;
    }
    receiving = false;
    const std::int64_t due = static_cast<std::int64_t>(std::floor(late * rate)) - delivered_;
    const std::int64_t n = std::min<std::int64_t>(due, 100 * latestPacketFrames.load());
    if (n <= 0) {
        return;
    }
    delivered_ += n;
    deliverFrames(n, false);
    filler_ += n;
    if (filler_ > static_cast<std::int64_t>(30 * rate)) {
        filler_ = 0;
        // The session belongs to the poll thread: it leaves and joins again.
        requestRejoin();
    }
}

double TimedAes67Receiver::roundSeconds() const {
    // Packets wake the thread as they come; without them it wakes once a
    // packet's duration, but never more often than every 5 ms (short packets
    // of a few frames, or none yet): the silence it delivers is reckoned from
    // the clock, so fewer rounds deliver the same, and a missing stream costs
    // no core of polling rounds.
    constexpr double kShortestRound = 0.005;
    return std::max(kShortestRound, static_cast<double>(latestPacketFrames.load()) /
                                        std::max(sampleRate.load(), 1));
}

void TimedAes67Receiver::deliveryLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        const double d = roundSeconds();
        packetArrived_ = false;
        const bool woken = packetCondition_.wait_for(
            lock, std::chrono::duration<double>(d), [this] { return packetArrived_ || !running_; });
        if (!running_) {
            break;
        }
        if (woken) {
            packetArrived_ = false;
            continue;
        }
        deliverLateLocked(std::chrono::steady_clock::now());
        packetArrived_ = false;
        // Let the packet side in between rounds.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

} // namespace Aes67
