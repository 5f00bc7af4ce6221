#pragma once
// The codec's input stage and encode loop. A concrete source writes input
// records into the ring; the encode thread takes one block of 2,040 samples
// at 192 kHz (or the same 10.625 ms at the source rate) at a time, decides
// whether the packet carries a reset section, codes the RDS band and the
// three audio channels with the encoder of the configured stream format,
// entropy-codes the channels and hands the payload to the packet writer.
// It also measures the true input rate against the steady clock, stamps
// packets with GPS seconds and carries ancillary data.
//
// Threads: writeInput and the set/measure calls run on the host's
// processing thread, the encode loop on its own thread; they meet in the
// ring (atomic counters), the semaphore and the atomics below. The feed
// path neither allocates nor locks. A block the coders refuse (or overrun)
// sends no packet; it is counted and the next packet starts with a reset
// section, since the receivers' state no longer matches the encoder's.

#include "codec/CountingSemaphore.h"
#include "codec/Encoder.h"
#include "codec/GpsPulseStamper.h"
#include "codec/HuffmanCoder.h"
#include "codec/LegacyEncoder.h"
#include "codec/RdsStreamEncoder.h"
#include "codec/SlidingBuffer.h"
#include "codec/SortedListHuffmanCoder.h"
#include "codec/TRPSender.h"
#include "dsp/AlignedNew.h"
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace codec {

class AudioSource {
public:
    static constexpr std::size_t kRingSize = 192000;
    static constexpr std::size_t kMaxRecords = 4096;
    static constexpr std::uint32_t kStreamRate = 192000;
    static constexpr std::uint32_t kStreamBlock = 2040;
    static constexpr std::size_t kPayloadBytes = 32768;
    static constexpr std::size_t kResetRecordBytes = 41;
    static constexpr std::uint32_t kMaxAncillary = 1023;

    /// Starts the encode thread. `steady` times the rate measurement and the
    /// GPS stamps; `startGpsThread` false leaves the GPS reader's steps to
    /// the caller (tests).
    AudioSource(TRPSender& sender, QuadrelContext& context,
                const platform::Clock& steady = platform::SteadyClock::instance(),
                const WallClock& wall = SystemWallClock::instance(), bool startGpsThread = true);
    virtual ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    /// Queues `n` records at the source rate; false (and a buffer reset) when
    /// the ring had no room for all of them.
    bool writeInput(const InputRecord* records, std::size_t n);
    void setSampleRate(std::uint32_t rate);
    std::uint32_t sampleRate() const { return sourceRate_.load(); }
    /// One feed of `count` samples (at the source rate) arrived at steady `nanos`.
    void measureSampleRate(std::int64_t nanos, double count);
    /// The measured input rate, 0 until the measurement has settled a first value.
    double measuredSampleRate() const { return measuredRate_.load(); }
    void setPilotLevel(float level);
    void setPilotPresent(bool present);
    void setExternalFlag(bool external) { external_.store(external); }
    /// Queues one block of ancillary data for the next reset section; false
    /// when longer than 1,023 bytes or while an earlier block waits.
    bool feedAncillaryData(const std::uint8_t* data, std::uint64_t length, std::int32_t type,
                           bool repeat);
    void resetAverageBitrate();
    /// kbit/s sent over the sender's window; -1 while it has no value.
    float getAverageBitrate() const;

    /// Blocks sent as packets, blocks refused by the coders, blocks not
    /// coded because the format's encoder is missing.
    std::uint64_t packetsSent() const { return packets_.load(); }
    std::uint64_t refusedBlocks() const { return refused_.load(); }
    std::uint64_t uncodedBlocks() const { return uncoded_.load(); }
    /// The GPS time stamper (its reader's steps are driven by a test without its thread).
    GpsPulseStamper& gpsStamper() { return stamper_; }
    /// Records queued in the input ring.
    std::size_t queuedRecords() const { return input_.fill(); }

    /// The compressed one-byte form of the coding value in the reset section.
    static std::uint8_t compressCodingValue(std::int32_t v);

protected:
    QuadrelContext& context() const { return context_; }
    /// Empties the ring and asks for a reset section.
    void resetBuffers();

private:
    enum class Coder { None, Legacy, Double, Float };

    void encodeLoop();
    void encodeBlock(std::uint32_t b, std::uint32_t f);
    bool chooseEncoder(std::int32_t version);
    std::size_t writeResetSection(std::int32_t version);
    /// Codes the audio sections behind `out`; 0 when a coder refused.
    std::size_t writeAudioSections(std::uint8_t* out, std::size_t capacity, std::uint32_t n,
                                   std::int32_t version, bool thirdSilent, bool& difference);
    /// `zeroRuns`: the older format codes the third channel with zero runs.
    std::size_t codeSequence(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                             std::size_t capacity, std::int32_t version, bool zeroRuns = false);

    TRPSender& sender_;
    QuadrelContext& context_;
    const platform::Clock& steady_;
    std::uint32_t codecRate_;
    std::atomic<std::uint32_t> sourceRate_;
    std::uint32_t lastWriteRate_ = 0;
    bool mono_;
    std::int32_t bitRate_;

    SlidingBuffer<InputRecord, kRingSize> input_;
    CountingSemaphore encodeSemaphore_;
    std::atomic<bool> resetNeeded_{true};
    std::atomic<bool> rdsResetPending_{false};

    // Ancillary store: written by a host thread while nothing is pending, read
    // by the encode thread; the pending length (set last, cleared last) hands it over.
    std::uint8_t ancillary_[1024] = {};
    std::atomic<std::uint32_t> ancillaryLength_{0};
    std::int32_t ancillaryType_ = 0;
    bool ancillaryRepeat_ = false;
    bool repeatCopy_ = false;

    std::shared_ptr<LegacyEncoder> legacyEncoder_;
    std::shared_ptr<Encoder<double, 0>> doubleEncoder_;
    std::shared_ptr<Encoder<float, 4>> floatEncoder_;
    Coder coder_ = Coder::None;
    std::int32_t refusedRate_ = -1; ///< the bit rate last reported as outside the older format's range
    HuffmanCoder huffmanCoder_;
    SortedListHuffmanCoder sortedListCoder_;
    RdsStreamEncoder rds_;

    alignas(64) InputRecord block_[kMaxRecords];
    alignas(64) float planar_[3 * kMaxRecords] = {};
    alignas(64) std::int32_t coded_[3 * kMaxRecords] = {};
    alignas(64) std::int32_t joint_[2 * kMaxRecords] = {};
    alignas(64) std::int32_t difference_[kMaxRecords] = {};
    alignas(64) std::uint8_t payload_[2 * kPayloadBytes] = {}; // payload, then the scratch area

    std::atomic<float> pilotLevelScaled_{0.0f};
    std::atomic<bool> pilotPresent_{false};
    float rdsLevelScaled_ = 0.0f;
    std::atomic<bool> external_{false};
    std::uint32_t samplesSinceReset_ = 0;

    GpsPulseStamper stamper_;

    // Rate measurement (feed thread); the encode thread asks for a restart.
    std::int64_t markNanos_ = 0;
    double markCount_ = 0.0;
    int skip_ = 10;
    double stagePeriod_, stageWeight_ = 1.0, stageQ_ = 0.0, stageV_ = 0.0;
    std::atomic<bool> restartStages_{false};
    std::atomic<double> measuredRate_{0.0};

    std::atomic<std::uint64_t> packets_{0};
    std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> uncoded_{0};

    std::atomic<bool> running_{true};
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

} // namespace codec
