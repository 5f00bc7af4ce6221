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
    const bool running =
        !firstPacket_ && std::chrono::duration<double>(now - lastArrival_).count() <= gapSeconds;
    if (running) {
        const auto early = static_cast<std::int32_t>(timestamp - expected);
        if (early + frames <= 0 || early > window) {
            ++droppedPackets; // written already, or far off the time line
            return;
        }
        if (early < 0) {
            // Its first frames were written already: only the rest is new.
            samples += static_cast<std::ptrdiff_t>(-early) * channels;
            frames += early;
            timestamp = expected;
        }
    }
    // Where the packet goes on the output's time line. The output has played
    // delivered_ frames (silence, for packets that were late) beyond the end
    // of the last packet: a packet that continues the stream within them (a
    // sender that stalled and then sent its backlog at once) is played only
    // from where the output is, never over what it played already, so the
    // output keeps the stream's length and every later frame its time. A
    // packet further behind than the maximum gap, or beyond what a gap may
    // fill, takes the time line up anew.
    const std::int64_t offset = static_cast<std::uint32_t>(timestamp - expected);
    const std::int64_t limit = static_cast<std::int64_t>(std::floor(rate * gapSeconds));
    std::int64_t played = 0;  // its first frames, which the output played already
    std::int64_t missing = 0; // the silence that fills a gap before it
    bool restart = firstPacket_;
    if (!firstPacket_) {
        if (offset <= delivered_) {
            played = delivered_ - offset;
            restart = played > limit;
        } else if (offset - delivered_ <= limit && !firstGap_) {
            missing = offset - delivered_;
        } else {
            restart = true;
        }
    }
    if (restart)
        played = 0;
    played = std::min<std::int64_t>(played, frames);
    // Only what the output takes counts against the clock.
    const std::int64_t placed = missing + frames - played;
    if (running) {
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
    if (!firstPacket_ && offset > delivered_)
        firstGap_ = false; // the first gap after a start is never filled

    receiving = true;
    latestPacketFrames = frames;
    for (int i = static_cast<int>(played); i < frames; ++i) {
        float* frame = ring_.get() +
                       static_cast<std::size_t>((timestamp + static_cast<std::uint32_t>(i)) &
                                                (kRingFrames - 1)) *
                           kMaxChannels;
        std::memcpy(frame, samples + i * channels, sizeof(float) * channels);
    }
    lastArrival_ = now;
    packetArrived_ = true;
    packetCondition_.notify_all();

    if (restart)
        readPos_ = static_cast<int>(timestamp & (kRingFrames - 1));
    deliverFrames(placed, true);
    // What the output played beyond this packet's end (it played the whole
    // packet already), else nothing.
    delivered_ = !restart && played == frames ? delivered_ - offset - frames : 0;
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
