#pragma once
// Audio-over-IP reception, last stage: samples on a time line by RTP
// timestamp, delivered on, with silence, when packets are late or missing.
//
// The packet side (poll thread) writes each frame into a ring indexed by its
// timestamp and delivers from the read position; a timestamp jump up to the
// maximum gap is filled with silence first, and the frames of a late packet
// that the output filled with silence already are not played again (a sender
// that stalls and then sends its backlog keeps its length on the output). No
// packet writes faster than real
// time: one whose frames were all written already, or that lies further
// ahead than the maximum gap, is dropped and counted while the time line
// runs (a longer jump is taken only once the time line has been silent for
// the maximum gap), and the frames placed may run ahead of the clock by at
// most the maximum gap (1 % over the nominal rate for a sender's clock). The
// timer side (a delivery thread) keeps the consumer fed with silence at the
// sample rate once packets are later than their duration plus the extra
// delay, and asks for a rejoin after 30 s of that. A mutex covers the ring,
// the positions and counts; the consumer runs with it held.

#include "audio_io/Aes67Receiver.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Aes67 {

class TimedAes67Receiver : public Aes67Receiver {
public:
    static constexpr int kRingFrames = 131072;
    static constexpr int kStagingFloats = 1024;

    TimedAes67Receiver();
    ~TimedAes67Receiver() override;

    /// Starts the delivery thread and then the poll thread.
    bool start() override;
    /// Stops both threads and clears the receiving flag.
    void stop() override;

    void onAudio(const float* samples, int frames, std::uint32_t timestamp) override;
    /// onAudio at time `now` (tests give their own).
    void placeAudio(const float* samples, int frames, std::uint32_t timestamp,
                    std::chrono::steady_clock::time_point now);
    double maximumGapSeconds() const override { return maxGap.load(); }

    /// One round of the timer side at time `now`, after a wait of one packet's
    /// duration found no packet (the delivery thread; tests call it directly).
    void deliverLate(std::chrono::steady_clock::time_point now);
    /// How long the delivery thread waits for a packet before a round: the
    /// latest packet's duration, at least 5 ms.
    double roundSeconds() const;

    /// Set by every packet, cleared when the timer starts filling.
    std::atomic<bool> receiving{false};
    std::atomic<double> extraDelay{0.1};
    std::atomic<double> maxGap{0.4};
    /// Frames of the latest packet.
    std::atomic<std::int64_t> latestPacketFrames{8};
    /// Packets dropped for their timestamps: already written, too far from
    /// the time line, or faster than real time.
    std::atomic<std::uint64_t> droppedPackets{0};
    /// Filler frames delivered since the last packet.
    std::int64_t fillerFrames() const { return filler_; }
    std::mutex& mutex() { return mutex_; }

private:
    void deliverFrames(std::int64_t count, bool fromPacket);
    void deliverLateLocked(std::chrono::steady_clock::time_point now);
    void deliveryLoop();

    bool firstPacket_ = true;
    bool firstGap_ = true;
    std::uint32_t lastTimestamp_ = 0;
    std::uint32_t lastFrames_ = 0;
    std::unique_ptr<float[]> ring_;
    float staging_[kStagingFloats] = {};
    int readPos_ = 0;
    std::int64_t delivered_ = 0;
    std::int64_t filler_ = 0;
    std::chrono::steady_clock::time_point lastArrival_;
    /// Frames the packets may still place before the clock allows more, and
    /// when it was last topped up.
    double allowance_ = 0.0;
    std::chrono::steady_clock::time_point allowanceTime_;
    std::atomic<bool> running_{false};
    platform::Thread deliveryThread_;
    std::mutex mutex_;
    std::condition_variable packetCondition_;
    bool packetArrived_ = false;
};

} // namespace Aes67
