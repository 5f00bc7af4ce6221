#pragma once
// Marks, once per GPS second, the sample of the stream at which that second
// begins. Runs on the audio source's encode thread once per block: predicts
// where the next second starts, hands out the mark (its position in the
// block and the second's code), and once the reader's estimate for that
// second is known measures how far off the mark was and corrects the next
// prediction. Its state is published as the stream feedback record.
//
// One thread (the encode thread) calls everything but the reader's own
// thread; the reader is reached only through its query operations.

#include "codec/GpsNmeaTimeReader.h"
#include "codec/StreamFeedback.h"

#include <array>
#include <cstdint>

namespace codec {

class GpsPulseStamper {
public:
    /// `startReaderThread` false leaves the reader's steps to the caller (tests).
    explicit GpsPulseStamper(QuadrelContext& context,
                             const platform::Clock& steady = platform::SteadyClock::instance(),
                             const WallClock& wall = SystemWallClock::instance(),
                             bool startReaderThread = true);
    ~GpsPulseStamper();
    GpsPulseStamper(const GpsPulseStamper&) = delete;
    GpsPulseStamper& operator=(const GpsPulseStamper&) = delete;

    void start();
    void stop();
    bool isStarted() const { return started_; }
    void reset();

    /// One block of `samples` at `rate` samples per second. When a second
    /// begins in this block, `position` receives its fractional sample
    /// position in the block and `code` its second of the day; returns true
    /// when such a mark was made and at least 33 pulses have been matched.
    bool process(std::uint32_t samples, double rate, double& position, std::uint32_t& code);

    /// Learns from one measured offset (seconds between the reader's start of
    /// a second and the mark sent for it): offsets beyond ±10 s are ignored.
    void learnOffset(double offset);
    /// The mean of the eight offset averagers.
    double meanOffset() const;

    GpsNmeaTimeReader& reader() { return reader_; }
    const StreamFeedbackRecord& record() const { return record_; }
    std::uint32_t matchedPulses() const { return matched_; }

private:
    struct Pending {
        std::uint32_t code = 0;
        double sendTime = 0.0;
        bool pending = false;
    };
    void publish();
    double nowSeconds() const { return steady_.nowSeconds(); }

    QuadrelContext& context_;
    const platform::Clock& steady_;
    GpsNmeaTimeReader reader_;
    bool startReaderThread_;
    bool started_ = false;
    bool resync_ = true;
    double nextMark_ = 0.0;
    double count_ = 0.0;
    std::uint32_t expected_ = 0;
    std::uint32_t lastReceived_ = 0;
    std::array<ExponentialAverager, 8> averagers_;
    std::array<Pending, 4> pending_{};
    std::size_t pendingIndex_ = 0;
    std::uint32_t matched_ = 0;
    double weight_ = 1.0;
    std::int64_t lastBadCode_ = -1;
    StreamFeedbackRecord record_{};
    double period_ = 0.0;
    double rate_ = 0.0;
    double pulseOffset_ = 0.0;
    static constexpr double kCorrectionLimit = 1.0 / 19000.0;
};

} // namespace codec
