/*
 * Predicts the next GPS second by counting samples and steers that prediction with measured
 * offsets. process() adds each block to count_ and compares it with nextMark_; once the mark is
 * reached, the received code is checked against expected_ and the mark goes out. Its send time is
 * compared at once with the reader's stamp, or parked in pending_ until that stamp arrives. Both
 * ways lead to learnOffset(), which feeds the averagers behind the later corrections. reset()
 * drops the prediction, and process() then estimates it afresh.
 */
#include "codec/GpsPulseStamper.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace codec {

namespace {
using F = UserSettings::FloatSetting;
constexpr std::uint32_t kDay = 86400;
constexpr double kLargestOffset = 10.0; // seconds a measured pulse may be off
} // namespace

GpsPulseStamper::GpsPulseStamper(QuadrelContext& context, const platform::Clock& steady,
                                 const WallClock& wall, bool startReaderThread)
    : context_(context), steady_(steady), reader_(context, steady, wall),
      startReaderThread_(startReaderThread),
      averagers_{ExponentialAverager(0.999, 0.001, 6), ExponentialAverager(0.998, 0.002, 6),
                 ExponentialAverager(0.996, 0.004, 6), ExponentialAverager(0.992, 0.008, 6),
                 ExponentialAverager(0.984, 0.016, 6), ExponentialAverager(0.968, 0.032, 6),
                 ExponentialAverager(0.936, 0.064, 6), ExponentialAverager(0.872, 0.128, 6)} {}

GpsPulseStamper::~GpsPulseStamper() { stop(); }

void GpsPulseStamper::start() {
    if (started_)
        return;
    reset();
    started_ = true;
    if (startReaderThread_)
        reader_.start();
}

void GpsPulseStamper::stop() {
    reader_.stop();
    started_ = false;
}

void GpsPulseStamper::reset() {
    // nextMark_ and count_ keep their old values: resync_ makes process() recompute the mark
    // relative to count_.
    resync_ = true;
    expected_ = 0;
    for (auto& a : averagers_)
        a.clear(6);
    pending_ = {};
    matched_ = 0;
    weight_ = 1.0;
    lastBadCode_ = -1;
    reader_.resetFilters();
}

void GpsPulseStamper::publish() {
    record_.nmeaSecond = reader_.latestCode();
    context_.streamFeedback().setRecord(record_);
}

double GpsPulseStamper::meanOffset() const {
    double mean = 0.0;
    for (const auto& a : averagers_)
        mean += a.mean();
    return mean / static_cast<double>(averagers_.size());
}

void GpsPulseStamper::learnOffset(double offset) {
    if (std::fabs(offset) <= kLargestOffset) {
        for (auto& a : averagers_)
            a.add(offset);
    } else {
        context_.logger().log(QuadrelLogger::Warning, "Large pulse offset: {}, ignoring pulse",
                              offset);
    }
    const std::uint32_t before = matched_++;
    // The 8th to 31st match pull nextMark_ towards the measured interval with falling weight. At
    // 48000 samples per second, a 1 s period and an offset of 0.01 s, the target is 48480; from
    // 48000 with weight 1 the result is 48240, and the next target weighs 0.9.
    if (before >= 7 && before <= 30) {
        const double target = (offset + period_) * rate_;
        nextMark_ = (nextMark_ + target * weight_) / (1.0 + weight_);
        weight_ *= 0.9;
    }
}

bool GpsPulseStamper::process(std::uint32_t samples, double rate, double& position,
                              std::uint32_t& code) {
    period_ = reader_.period();
    const std::int64_t burst = reader_.latestBurstTime();
    if (!(rate > 0.0) || !(period_ > 0.0) || burst == 0) {
        record_.lockState = 0;
        record_.stamping = 0;
        publish();
        return false;
    }
    rate_ = rate;
    count_ += samples;
    pulseOffset_ = std::trunc(context_.userSettings().getFloat(F::PulseOffset) * 1000.0) / 1000.0;

    if (resync_) {
        // The first estimate: the time left until the next GPS second begins.
        double remaining = static_cast<double>(burst) * 1e-9 + period_ - pulseOffset_ - nowSeconds();
        while (remaining < 0.0)
            remaining += period_;
        // The block starts at count_ - samples, and the clock reading is taken as that instant.
        // With the burst at 100.0 s, a 1 s period, an offset of 0.1 s and now at 100.3 s, 0.6 s
        // remain: 28800 samples at 48000 per second.
        nextMark_ = count_ - samples + remaining * rate;
        resync_ = false;
    }
    if (nextMark_ > count_)
        return false;

    if (reader_.takeDiscontinuity()) {
        reset();
        record_.lockState = 0;
        record_.stamping = 0;
        return false;
    }

    const std::uint32_t received = reader_.latestCode();
    record_.pulseSecond = received;
    const bool haveExpected = expected_ != 0;
    const std::uint32_t distance =
        static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(received) - expected_));
    if (haveExpected && distance >= 61) {
        if (static_cast<std::int64_t>(received) != lastBadCode_)
            context_.logger().log(QuadrelLogger::Error,
                                  "GPS pulse: expected {}, received {}, offset more than 60 "
                                  "seconds - switching off until good pulses arrive again",
                                  expected_, received);
        reset();
        // Has to follow reset(), which sets it back to -1; a repeat of the same bad code then goes
        // unlogged.
        lastBadCode_ = received;
        return false;
    }
    // Distances 0 and 1 are normal. With 10 expected, a 5 that was already there at the previous
    // mark still passes, while a fresh 6 counts as out of sync.
    if (!haveExpected || distance >= 2) {
        // A code the reader has not moved on from yet is as good as a near one.
        if (haveExpected && received == lastReceived_) {
            record_.stamping = 1;
            record_.lockState = matched_ < 20 ? 2 : matched_ < 32 ? 4 : 1;
        } else if (haveExpected) {
            context_.logger().log(QuadrelLogger::Error, "GPS pulses out of sync, expected {}, received {}",
                                  expected_, received);
            reset();
            return false;
        } else {
            // More than half a second after the burst, the mark belongs to the following second:
            // code 45296 received 0.7 s ago gives 45297, and 86399 wraps to 0.
            const bool old = nowSeconds() - static_cast<double>(burst) * 1e-9 > 0.5;
            expected_ = (received + (old ? 1 : 0)) % kDay;
            for (auto& a : averagers_)
                a.clear(5);
            pending_ = {};
            record_.stamping = 1;
            record_.lockState = 0;
        }
    } else {
        record_.stamping = 1;
        record_.lockState = matched_ < 20 ? 2 : matched_ < 32 ? 4 : 1;
    }

    lastReceived_ = received;
    // pendingIndex_ is the newest slot, so at 2 the order is 3, 0, 1, 2.
    for (std::size_t k = 1; k <= pending_.size(); ++k) { // oldest first
        Pending& p = pending_[(pendingIndex_ + k) % pending_.size()];
        if (!p.pending)
            continue;
        if (const auto stamp = reader_.findStamp(p.code)) {
            // A positive offset means the mark went out early: a stamp at 100.25 s less a pulse
            // offset of 0.1 s, against a send time of 100.10 s, gives 0.05 s.
            learnOffset(stamp->time - pulseOffset_ - p.sendTime);
            context_.logger().log(QuadrelLogger::Debug, "Already sent but seen now {} {}", p.code,
                                  stamp->time);
            p.pending = false;
        }
    }

    // Learning moves the mark about to go out: past this block it waits for
    // the next one, and one that fell before the block goes out at its start.
    if (nextMark_ > count_) {
        publish();
        return false;
    }
    nextMark_ = std::max(nextMark_, count_ - samples);
    position = nextMark_ - count_ + samples;
    // Samples after the mark carry over, fraction included: 48200 counted with the mark at 48000
    // leaves 200 towards the next second.
    count_ -= nextMark_;

    record_.meanPulseOffset = static_cast<float>(meanOffset());
    // From 8 to 31 matches the interval stays as learnOffset() left it; otherwise it is the
    // nominal period plus a small correction. At 48000 samples per second a mean of 0.01 s adds
    // 1.2 samples, and the limit caps the change at about 2.5.
    if (matched_ < 8 || matched_ >= 32) {
        const double limit = rate * kCorrectionLimit;
        nextMark_ = period_ * rate +
                    std::clamp(static_cast<double>(record_.meanPulseOffset) * rate * 0.0025, -limit, limit);
    }
    record_.sampleRate = static_cast<float>(rate);

    const double now = nowSeconds();
    if (const auto stamp = reader_.findStamp(expected_)) {
        // Runs after nextMark_ has become the next interval, because learnOffset() may blend its
        // target into it.
        learnOffset(stamp->time - pulseOffset_ - now);
        context_.logger().log(QuadrelLogger::Debug,
                              "Sending out stamp that's already received through NMEA {} {}",
                              expected_, stamp->time);
    } else {
        pendingIndex_ = (pendingIndex_ + 1) % pending_.size();
        // Overwrites the oldest of the four slots, so a mark still unmatched when the fourth later
        // one is parked is no longer learned from.
        pending_[pendingIndex_] = Pending{expected_, now, true};
        context_.logger().log(QuadrelLogger::Debug,
                              "Sending out stamp that's not yet arrived {}, next expected {}",
                              expected_, (expected_ + 1) % kDay);
    }
    code = expected_;
    expected_ = (expected_ + 1) % kDay;
    context_.logger().log(QuadrelLogger::Debug, "Stamped code {}, latest received {}", code,
                          received);
    publish();
    return matched_ >= 33;
}

} // namespace codec
