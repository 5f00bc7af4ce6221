/*
 * Takes six-float input records from a feeding thread, cuts them into blocks on a thread of its
 * own and sends each coded block as one packet through the TRPSender. The feed side writes to
 * input_ and posts one semaphore unit per record; encodeLoop waits for a block's worth and calls
 * encodeBlock, which picks the coder for the format version, assembles the payload and gives the
 * packet's size back to the coder's rate control. Requests pass between the threads as atomic
 * flags, above all resetNeeded_, which puts a reset section at the head of the next packet.
 */
#include "codec/AudioSource.h"

#include "codec/CodecMessages.h"
#include "codec/QuadrelContext.h"
#include "codec/ThreadPriority.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

namespace codec {

namespace {
using UI = UserSettings::IntegerSetting;
using UB = UserSettings::BooleanSetting;
using UF = UserSettings::FloatSetting;
using II = InternalSettings::IntegerSetting;
using IB = InternalSettings::BooleanSetting;
using IF = InternalSettings::FloatSetting;

static_assert(sizeof(InputRecord) == 6 * sizeof(float), "records are read as six-float frames");

// Turns a failed construction into a null pointer, so that chooseEncoder can report Coder::None
// and the encode thread lives on instead of ending the process with an uncaught exception.
template <class E> std::shared_ptr<E> makeEncoder(QuadrelContext& context) {
    try {
        E* e = new E(context); // 64-byte aligned; null when the memory is not there
        return std::shared_ptr<E>(e);
    } catch (const std::exception& error) {
        context.logger().log(QuadrelLogger::Error, "Encoder could not start: {}", error.what());
        return nullptr;
    }
}

// Maps 0..1 to 0..255 with rounding: 0.5 gives 127.5 + 0.5 = 128, and anything above 1 gives 255.
// There is no lower clamp, so callers must pass a value that is not negative.
std::uint8_t levelByte(float scaled) {
    return static_cast<std::uint8_t>(std::min(scaled, 1.0f) * 255.0f + 0.5f);
}
} // namespace

AudioSource::AudioSource(TRPSender& sender, QuadrelContext& context, const platform::Clock& steady,
                         const WallClock& wall, bool startGpsThread)
    : sender_(sender), context_(context), steady_(steady),
      codecRate_(static_cast<std::uint32_t>(context.internalSettings().getInt(II::WorkingRate))),
      sourceRate_(static_cast<std::uint32_t>(context.internalSettings().getInt(II::InputSampleRate))),
      mono_(context.userSettings().getBool(UB::Boolean19)),
      bitRate_(context.userSettings().getInt(UI::Bitrate)),
      input_(context, "AudioSource.inputBuffer"), huffmanCoder_(context), sortedListCoder_(context),
      rds_(context),
      stamper_(context, steady, wall, startGpsThread) {
    // encodeBlock divides by codecRate_ for both the decimation and the block's duration, so zero
    // must not get past this point.
    if (codecRate_ == 0)
        codecRate_ = 38400;
    stagePeriod_ = 1.0 / std::max<std::uint32_t>(sourceRate_.load(), 1);
    // The thread uses the members as soon as it runs, so it starts only after the initialiser list
    // and the two assignments above are done.
    thread_ = std::thread([this] { encodeLoop(); });
    pthread_setname_np(thread_.native_handle(), "QuadrelEncode");
    applyThreadPriority(thread_.native_handle(),
                        context.userSettings().getInt(UI::EncoderThreadPriority));
    if (context.userSettings().getInt(UI::StreamFormatVersion) < 2)
        reportMessage(context, 0, QuadrelLogger::Info,
                      "You're using a legacy Quadrel stream format. Update all encoders and "
                      "decoders and then switch to the new format for improved audio quality and "
                      "codec behavior.");
}

// The flag must be cleared before the waiters are woken, or the loop could go back to waiting. The
// stamper and the encoders are touched by the encode thread without a lock, so they are stopped
// and freed only after the join.
AudioSource::~AudioSource() {
    running_.store(false);
    encodeSemaphore_.abortWaiters();
    if (thread_.joinable())
        thread_.join();
    if (stamper_.isStarted())
        stamper_.stop();
    legacyEncoder_.reset();
    doubleEncoder_.reset();
    floatEncoder_.reset();
}

// --- Feed side -----------------------------------------------------------------

void AudioSource::resetBuffers() {
    // The semaphore's count has to match the records in input_, so both are emptied together. rds_
    // belongs to the encode thread and is therefore only flagged here; encodeBlock resets it
    // before it reads its next block.
    input_.clear();
    rdsResetPending_.store(true);
    encodeSemaphore_.reset();
    resetNeeded_.store(true);
}

// Returns false when the records did not all fit; they are then lost along with everything still
// waiting in the buffer, and the stream resumes with a reset section.
bool AudioSource::writeInput(const InputRecord* records, std::size_t n) {
    const std::uint32_t rate = sourceRate_.load();
    // setSampleRate leaves the buffer alone; the first write after it notices the new rate and
    // drops the records of the old one, so no block mixes two rates.
    if (rate != lastWriteRate_) {
        lastWriteRate_ = rate;
        resetBuffers();
    }
    if (input_.write(records, n) == n) {
        encodeSemaphore_.post(static_cast<std::int32_t>(n));
        return true;
    }
    context_.logger().log(QuadrelLogger::Error, "Input buffer full, resetting buffers in audiosource");
    resetBuffers();
    return false;
}

// Sets the nominal rate and restarts the smoothing from it. The encode loop works out its block
// length from this rate on every pass.
void AudioSource::setSampleRate(std::uint32_t rate) {
    if (rate == sourceRate_.load())
        return;
    sourceRate_.store(rate);
    stagePeriod_ = 1.0 / std::max<std::uint32_t>(rate, 1);
    stageWeight_ = 1.0;
    stageQ_ = stageV_ = 0.0;
}

// Estimates the true input rate by timing about one second's worth of records at a time and
// smoothing the result twice. nanos is the time of this feed and count the records it brought; the
// estimate goes to the time stamper through measuredRate_.
void AudioSource::measureSampleRate(std::int64_t nanos, double count) {
    const std::uint32_t rate = std::max<std::uint32_t>(sourceRate_.load(), 1);
    // encodeBlock asks for this when the stamper is reconfigured. The exchange takes the request
    // exactly once, and the next ten valid measurements are kept out of the period average.
    if (restartStages_.exchange(false)) {
        skip_ = 10;
        stagePeriod_ = 1.0 / rate;
        stageWeight_ = 1.0;
        stageQ_ = stageV_ = 0.0;
    }
    // The first feed's records arrived before the mark, so their count is not added; counting them
    // would make the rate look too high.
    if (markNanos_ == 0) { // the first feed only sets the mark
        markNanos_ = nanos;
        return;
    }
    markCount_ += count;
    if (markCount_ < rate)
        return;
    const double elapsed = static_cast<double>(nanos - markNanos_) * 1e-9;
    // A nominal second that took less than half or more than one and a half seconds points to a
    // clock step or a gap in the feed. It is left out of the averages, but the mark and count
    // below still restart, so the next measurement is unaffected.
    if (elapsed < 0.5 || elapsed > 1.5) {
        context_.logger().log(QuadrelLogger::Warning,
                              "System time offset detected, time difference is {} in sample rate "
                              "measurement",
                              elapsed);
    } else {
        if (skip_ > 0) {
            --skip_;
        } else {
            stagePeriod_ = 0.999 * stagePeriod_ + 0.001 * (elapsed / markCount_);
            stageWeight_ = 0.999 * stageWeight_ + 0.001;
        }
        // Both sums start at zero and grow with the same weights, so their quotient has no warm-up
        // error: after the first pass it is 0.0001 / (0.0001 / r) = r. Averaging 1/r means that
        // periods, not rates, are averaged.
        const double r = stageWeight_ / stagePeriod_;
        stageQ_ = 0.9999 * stageQ_ + 0.0001 / r;
        stageV_ = 0.9999 * stageV_ + 0.0001;
        measuredRate_.store(stageQ_ > 0.0 ? stageV_ / stageQ_ : 0.0);
    }
    markNanos_ = nanos;
    markCount_ = 0.0;
}

void AudioSource::setPilotLevel(float level) {
    // 0.18 counts as full scale: a level of 0.09 is stored as 0.5 and goes out as byte 128 in the
    // next reset section. The setting below receives the unscaled level.
    pilotLevelScaled_.store(std::min(level / 0.18f, 1.0f));
    context_.internalSettings().setFloat(IF::Float6, level);
}

void AudioSource::setPilotPresent(bool present) {
    pilotPresent_.store(present);
    context_.internalSettings().setBool(IB::PilotPresent, present);
}

// A one-place mailbox to the encode thread. Returns false when the data is too long or the
// previous data has not been taken yet; the caller has to try again later. A length of zero leaves
// the mailbox empty.
bool AudioSource::feedAncillaryData(const std::uint8_t* data, std::uint64_t length,
                                    std::int32_t type, bool repeat) {
    if (length > kMaxAncillary || ancillaryLength_.load(std::memory_order_acquire) != 0)
        return false;
    if (length > 0)
        std::memcpy(ancillary_, data, length);
    ancillaryType_ = type == 2 ? 1 : type;
    ancillaryRepeat_ = repeat;
    // The length doubles as the "full" flag, so it is stored last and with release order: a reader
    // that sees it non-zero also sees the bytes, type and repeat flag written above.
    ancillaryLength_.store(static_cast<std::uint32_t>(length), std::memory_order_release);
    return true;
}

void AudioSource::resetAverageBitrate() { sender_.resetBitrateWindow(); }

float AudioSource::getAverageBitrate() const {
    const float bits = sender_.averageBitrate();
    // The sender's figure is divided by 1000; a negative one, whatever its size, becomes exactly
    // -1.
    return bits < 0.0f ? -1.0f : bits / 1000.0f;
}

// Squeezes a value towards a byte by halving the part above each threshold in turn, from the
// largest down. 100 becomes 64 + 18 = 82 and then 32 + 25 = 57, while values up to 32 stay as they
// are.
std::uint8_t AudioSource::compressCodingValue(std::int32_t v) {
    for (std::int32_t t : {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32})
        if (v > t)
            v = t + (v - t) / 2;
    return static_cast<std::uint8_t>(v & 0xFF);
}

// --- Encode thread -------------------------------------------------------------

void AudioSource::encodeLoop() {
    while (running_.load()) {
        const std::uint32_t f = sourceRate_.load();
        // The block covers the same stretch of time at each input rate, unless kMaxRecords cuts it
        // short. The product is formed in 64 bits so that it cannot overflow; a very low rate can
        // round down to zero, which the next test catches.
        const std::uint32_t b = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(f) * kStreamBlock / kStreamRate, kMaxRecords));
        if (b == 0) {
            encodeSemaphore_.waitFor(1, std::chrono::milliseconds(100));
            continue;
        }
        if (!encodeSemaphore_.waitFor(static_cast<std::int32_t>(b), std::chrono::milliseconds(500)))
            continue; // time-out (a quiet host) or stop
        if (!running_.load())
            break;
        if (sourceRate_.load() != f) {
            // The rate changed while waiting: these records belong to blocks
            // of the new length.
            encodeSemaphore_.post(static_cast<std::int32_t>(b));
            continue;
        }
        encodeBlock(b, f);
    }
    stopped_.store(true);
}

// Versions 3 and up use the float coder, 1 and 2 the double coder, and 0 or less the legacy one.
// Returns false when the coder could not be built; the next block then tries again.
bool AudioSource::chooseEncoder(std::int32_t version) {
    const Coder wanted = version >= 3 ? Coder::Float : version >= 1 ? Coder::Double : Coder::Legacy;
    auto present = [&](Coder c) {
        return c == Coder::Legacy ? legacyEncoder_ != nullptr
               : c == Coder::Double ? doubleEncoder_ != nullptr
                                    : floatEncoder_ != nullptr;
    };
    if (!present(wanted)) {
        // The old coder is freed before the new one is built, so two are never held at once. The
        // new one starts without history, hence the reset request.
        legacyEncoder_.reset();
        doubleEncoder_.reset();
        floatEncoder_.reset();
        if (wanted == Coder::Legacy)
            legacyEncoder_ = makeEncoder<LegacyEncoder>(context_);
        else if (wanted == Coder::Double)
            doubleEncoder_ = makeEncoder<Encoder<double, 0>>(context_);
        else
            floatEncoder_ = makeEncoder<Encoder<float, 4>>(context_);
        resetNeeded_.store(true);
    }
    coder_ = present(wanted) ? wanted : Coder::None;
    return coder_ != Coder::None;
}

// Reads the settings afresh, restarts the active coder and writes the section to the start of
// payload_, returning its length. Changes of bit rate or mono therefore take effect only at a
// reset. The caller must have chosen a coder, since the last branch uses floatEncoder_ unchecked.
std::size_t AudioSource::writeResetSection(std::int32_t version) {
    UserSettings& u = context_.userSettings();
    mono_ = u.getBool(UB::Boolean19);
    bitRate_ = u.getInt(UI::Bitrate);
    context_.logger().log(QuadrelLogger::Trace, "Preparing reset packet");
    samplesSinceReset_ = 0;
    resetNeeded_.store(false);

    std::uint8_t record[kResetRecordBytes] = {};
    const std::uint32_t rate = static_cast<std::uint32_t>(std::max(bitRate_, 0));
    bool s16 = false, s17 = false, ancillary = false;
    std::int32_t g = 1, h = 0;
    std::uint32_t escapeBits = 0;
    if (coder_ == Coder::Double) {
        doubleEncoder_->resetState(record + 5);
        doubleEncoder_->setRateControlMode(version);
        escapeBits = doubleEncoder_->configure(rate, false, false, 1, 0, false);
    } else if (coder_ == Coder::Legacy) {
        legacyEncoder_->resetState(record + 5);
        escapeBits = legacyEncoder_->configure(rate);
        huffmanCoder_.setDirectRange(rate);
        if (legacyEncoder_->configured()) {
            // refusedRate_ remembers the rate last complained about. The block is retried with
            // each new one, so without it the same error would be reported for every block.
            refusedRate_ = -1;
        } else if (refusedRate_ != bitRate_) {
            refusedRate_ = bitRate_;
            reportMessage(context_, 2, QuadrelLogger::Error,
                          "Bit rate {} kbit/s is outside the range of stream format version 0 "
                          "({} to {} kbit/s); no audio is sent",
                          bitRate_, LegacyQuantizer<true>::kLowestRate, LegacyQuantizer<true>::kHighestRate);
        }
    } else {
        ancillary = ancillaryLength_.load(std::memory_order_acquire) > 0;
        s16 = u.getBool(UB::Boolean16);
        if (s16) {
            s17 = u.getBool(UB::Boolean17);
            g = u.getInt(UI::Integer19);
            h = u.getInt(UI::MaximumBitrate);
        }
        floatEncoder_->resetState(record + 5);
        floatEncoder_->setRateControlMode(version);
        escapeBits = floatEncoder_->configure(rate, s16, s17, static_cast<std::uint32_t>(std::max(g, 0)),
                                              static_cast<std::uint32_t>(h < 1 ? bitRate_ : h), mono_);
    }
    // Both entropy coders get the width that the active coder returned, because writeAudioSections
    // later compares the channel difference with it.
    sortedListCoder_.setEscapeBits(escapeBits);
    huffmanCoder_.setEscapeBits(escapeBits);

    record[0] = mono_ ? 0 : levelByte(pilotLevelScaled_.load());
    // This level comes from an earlier block: encodeBlock writes the reset section before it runs
    // rds_ on the current one.
    record[1] = levelByte(rdsLevelScaled_);
    // The bit rate goes high byte first: 320 is sent as 1 and 64. The ancillary length further
    // down goes low byte first.
    record[2] = static_cast<std::uint8_t>((bitRate_ >> 8) & 0xFF);
    record[3] = static_cast<std::uint8_t>(bitRate_ & 0xFF);
    record[4] = static_cast<std::uint8_t>((external_.load() ? 0x80 : 0) | (s16 ? 0x40 : 0) |
                                          (s17 ? 0x20 : 0) | (ancillary ? 0x10 : 0) |
                                          (mono_ ? 0x08 : 0));
    std::uint8_t* out = payload_;
    std::size_t length = 0;
    // The short form is 17 + 14 + 2 = 33 bytes long. Bit 0x40 of byte 4 is set in just this case
    // and so tells the two forms apart.
    if (s16) { // bytes 17-20 and 35-38 left out
        std::memcpy(out, record, 17);
        std::memcpy(out + 17, record + 21, 14);
        std::memcpy(out + 31, record + 39, 2);
        length = 33;
    } else {
        std::memcpy(out, record, kResetRecordBytes);
        length = kResetRecordBytes;
    }
    if (s17) {
        const std::int32_t maximum = h < 1 ? bitRate_ : h;
        out[length++] = compressCodingValue(g);
        out[length++] = static_cast<std::uint8_t>((maximum >> 8) & 0xFF);
        out[length++] = static_cast<std::uint8_t>(maximum & 0xFF);
    }
    const std::uint32_t pending = ancillaryLength_.load(std::memory_order_acquire);
    if (ancillary) {
        out[length++] = static_cast<std::uint8_t>(pending & 0xFF);
        out[length++] = static_cast<std::uint8_t>(pending >> 8);
        std::memcpy(out + length, ancillary_, pending);
        length += pending;
    } else if (pending > 0) {
        // Only the single-precision format carries ancillary data; leaving it
        // pending would ask for a reset section in every packet.
        context_.logger().log(QuadrelLogger::Warning,
                              "Ancillary data dropped: stream format version {} does not carry it",
                              version);
    }
    if (pending > 0) {
        repeatCopy_ = ancillaryRepeat_;
        // Storing zero lets feedAncillaryData overwrite ancillary_ and its flags, so it must come
        // after the copy and after ancillaryRepeat_ has been read.
        ancillaryLength_.store(0, std::memory_order_release);
    }
    return length;
}

// Codes one run of values with the entropy coder that goes with the active encoder. Returns the
// bytes used, or 0 when they do not fit in capacity; callers take 0 as a refusal.
std::size_t AudioSource::codeSequence(const std::int32_t* values, std::uint64_t count,
                                      std::uint8_t* out, std::size_t capacity, std::int32_t version,
                                      bool zeroRuns) {
    std::uint64_t n = 0;
    if (coder_ == Coder::Legacy) {
        n = zeroRuns ? huffmanCoder_.encodeWithZeroRuns(values, count, out, capacity)
                     : huffmanCoder_.encode(values, count, out, capacity);
    } else {
        // In mono the bit rate is passed doubled: 128 goes in as 256.
        const std::int32_t c = (mono_ ? 2 : 1) * bitRate_;
        n = sortedListCoder_.encode(values, count, out, capacity, c, version);
    }
    return n > capacity ? 0 : static_cast<std::size_t>(n);
}

// Writes the coded channels to out and returns their length, or 0 when a needed part did not fit.
// In stereo it codes the first two channels together, tries first channel plus difference as well,
// and sets difference when the second form won.
std::size_t AudioSource::writeAudioSections(std::uint8_t* out, std::size_t capacity,
                                            std::uint32_t n, std::int32_t version,
                                            bool thirdSilent, bool& difference) {
    const std::int32_t* a = coded_;
    const std::int32_t* b = coded_ + kMaxRecords;
    const std::int32_t* third = coded_ + 2 * kMaxRecords;
    difference = false;
    std::size_t length = 0;
    if (mono_) {
        length = codeSequence(a, n, out, capacity, version);
    } else {
        std::int32_t largest = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            joint_[i] = a[i];
            // The second channel follows directly after the n values of the first, not at
            // kMaxRecords, since the coder takes one unbroken run of 2n values.
            joint_[n + i] = b[i];
            difference_[i] = b[i] - a[i];
            largest = std::max(largest, std::abs(difference_[i]));
        }
        length = codeSequence(joint_, 2ull * n, out, capacity, version);
        if (length == 0)
            return 0;
        const std::uint64_t escapeBits =
            coder_ == Coder::Legacy ? huffmanCoder_.escapeBits() : sortedListCoder_.escapeBits();
        // The difference form is tried only if the largest difference fits in escapeBits bits:
        // with 4 bits, 15 passes and 16 does not.
        if ((static_cast<std::uint64_t>(largest) >> escapeBits) == 0) {
            // The trial is coded behind the packet's own area of payload_, so the joint form in
            // out stays intact if the trial fails or is no shorter. On a tie the joint form is
            // kept.
            std::uint8_t* scratch = payload_ + kPayloadBytes;
            const std::size_t first = codeSequence(a, n, scratch, capacity, version);
            const std::size_t second =
                first > 0 ? codeSequence(difference_, n, scratch + first, capacity - first, version) : 0;
            if (second > 0 && first + second < length) {
                std::memcpy(out, scratch, first + second);
                length = first + second;
                difference = true;
            }
        }
    }
    if (length == 0)
        return 0;
    if (!mono_ && !thirdSilent) {
        const std::size_t c = codeSequence(third, n, out + length, capacity - length, version,
                                           coder_ == Coder::Legacy);
        if (c == 0)
            return 0;
        length += c;
    }
    return length;
}

// Codes and sends one block of b records at input rate f, on the encode thread. A block given up
// after the read sets resetNeeded_, because the receivers miss a packet and need a fresh start.
void AudioSource::encodeBlock(std::uint32_t b, std::uint32_t f) {
    if (rdsResetPending_.exchange(false))
        rds_.reset();
    const std::size_t got = input_.read(block_, b, b);
    if (got < b) {
        context_.logger().log(QuadrelLogger::Warning, "Not enough audio data to send: {} {}",
                              input_.fill(), b);
        return;
    }
    float level = 0.0f;
    for (std::uint32_t i = 0; i < b; ++i)
        level = std::max(level, std::fabs(block_[i].values[5]));

    UserSettings& u = context_.userSettings();
    bool stamped = false;
    double stampPosition = 0.0;
    std::uint32_t stampCode = 0;
    if (u.getBool(UB::GpsTimeStamps)) {
        if (!stamper_.isStarted())
            stamper_.start();
        // The request is cleared as it is taken, so one setting of it causes one restart of the
        // stamper and of the rate measurement.
        if (u.getBool(UB::ReconfigureRequest)) {
            u.setBool(UB::ReconfigureRequest, false);
            stamper_.reset();
            restartStages_.store(true);
        }
        stamped = stamper_.process(b, measuredRate_.load(), stampPosition, stampCode);
    } else if (stamper_.isStarted()) {
        stamper_.stop();
    }

    // Keeps every d-th record to get down to the working rate: 192000 / 38400 gives d = 5. A
    // source slower than the working rate gets d = 1 and is passed on as it is.
    const std::uint32_t d = std::max<std::uint32_t>(f / codecRate_, 1);
    const std::uint32_t n = b / d;
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < n; ++i)
            planar_[c * kMaxRecords + i] = block_[i * d].values[c];

    const std::int32_t version = u.getInt(UI::StreamFormatVersion);
    if (!chooseEncoder(version)) {
        uncoded_.fetch_add(1);
        resetNeeded_.store(true);
        return;
    }

    samplesSinceReset_ += b;
    // Type 1 data (type 2 is stored as 1) forces a reset section right away; other types wait for
    // the next one that comes up anyway.
    if (ancillaryLength_.load(std::memory_order_acquire) > 0 && ancillaryType_ == 1) {
        resetNeeded_.store(true);
    }
    if (repeatCopy_) {
        resetNeeded_.store(true);
        repeatCopy_ = false;
    }
    const float interval = u.getFloat(UF::ResetInterval);
    // The counter runs in input records, so the interval in seconds is multiplied by f: 2 s at
    // 192000 asks for a reset once more than 384000 records have been counted.
    const bool reset = static_cast<double>(samplesSinceReset_) >
                           std::trunc(static_cast<double>(interval) * f) ||
                       resetNeeded_.load();
    const std::size_t resetLength = reset ? writeResetSection(version) : 0;
    if (coder_ == Coder::Legacy && !legacyEncoder_->configured()) {
        // A bit rate the older format cannot code: nothing is sent, and the
        // next block tries the setting again.
        uncoded_.fetch_add(1);
        resetNeeded_.store(true);
        return;
    }

    rds_.setSampleRate(f);
    const std::size_t rdsLength =
        rds_.encodeBlock(&block_[0].values[0], b, payload_ + resetLength + 2);
    const float rdsLevel = rds_.level();
    rdsLevelScaled_ = std::min(rdsLevel / 0.09f, 1.0f);
    context_.internalSettings().setFloat(IF::Float7, rdsLevel);

    float phase = block_[b - 1].values[3];
    // Brings a phase in -1..0 up to 0..1 before it is sent as a 16-bit fraction: -0.25 becomes
    // 0.75, or 49152, sent as 0xC0 0x00. The mask makes a full 1.0 wrap to 0.
    if (phase < 0.0f)
        phase += 1.0f;
    const auto phaseCode = static_cast<std::uint32_t>(phase * 65536.0f) & 0xFFFFu;
    payload_[resetLength] = static_cast<std::uint8_t>(phaseCode >> 8);
    payload_[resetLength + 1] = static_cast<std::uint8_t>(phaseCode & 0xFF);

    float energy = 0.0f;
    std::uint64_t count = 0;
    const bool thirdSilent = coder_ == Coder::Legacy   ? legacyEncoder_->encode(planar_, coded_, n, energy, count)
                             : coder_ == Coder::Double ? doubleEncoder_->encode(planar_, coded_, n, energy, count)
                                                       : floatEncoder_->encode(planar_, coded_, n, energy, count);

    const std::size_t head = resetLength + 2 + rdsLength;
    bool difference = false;
    const std::size_t audio = writeAudioSections(payload_ + head, kPayloadBytes - head, n,
                                                 version, thirdSilent, difference);
    if (audio == 0) {
        // The receivers' state no longer matches the encoder's: no packet,
        // and the next one starts afresh.
        refused_.fetch_add(1);
        resetNeeded_.store(true);
        context_.logger().log(QuadrelLogger::Error, "Audio block refused by the entropy coder");
        return;
    }

    TRPSender::Header header;
    header.reset = resetLength > 0;
    header.difference = difference;
    header.thirdSilent = thirdSilent;
    header.pilotPresent = pilotPresent_.load();
    header.timeStamp = stamped;
    header.secondCode = stampCode;
    // The writer converts the offset from the input rate to the stream's rate;
    // a resampled source's offset is at the working rate, so it goes in scaled.
    const std::int32_t inputRate = context_.internalSettings().getInt(II::InputSampleRate);
    header.stampOffset = static_cast<float>(stampPosition * (inputRate > 0 ? inputRate : f) / f);
    header.level = level;
    const std::uint64_t sampleCount = static_cast<std::uint64_t>(b) * kStreamRate / f;
    const std::size_t packet = sender_.writePacket(payload_, version, head + audio, sampleCount, header);
    packets_.fetch_add(1);

    // The block's length in microseconds: 3840 samples at 38400 give 100000.
    const std::uint64_t duration = static_cast<std::uint64_t>(n) * 1000000ull / codecRate_;
    // The reset section is not charged to the rate control, which would otherwise lower the
    // quality after each reset to pay for it.
    const std::uint64_t used = packet - resetLength;
    if (coder_ == Coder::Legacy)
        legacyEncoder_->updateRateControl(duration, used, count, energy);
    else if (coder_ == Coder::Double)
        doubleEncoder_->updateRateControl(duration, used, 2 * n, count, energy);
    else
        floatEncoder_->updateRateControl(duration, used, 2 * n, count, energy);
}

} // namespace codec
