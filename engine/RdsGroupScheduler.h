#pragma once
// The RDS encoder's bit source: which group goes out next, built by the
// group builder of its slot, and the traffic-announcement timer.
//
// Per group: the clock group (4A) in the first group of every minute, a
// pending 15B burst, a 14B burst, the custom sequence (extended groups), the
// slow labelling, the raw groups, every fifth pass the other networks, then
// RadioText (every 8th, 4th or 2nd pass, the more often the longer the PS
// frame has been on air) or every ninth the PTYN, otherwise the PS.
//
// Owns the eight group builders, the three text slots (PS, RadioText, PTYN,
// each with its decode thread) and their frame lists, the raw-group queues
// and the other networks.
//
// Threads: nextBit() and everything it calls run on the processing-chain
// thread. The settings pass and the command servers write the program data,
// the on flags, the text-change marks, the TA state and the sequences
// (relaxed atomics; they take effect at the next group or frame boundary)
// and hand new scripts to the texts (setText).

#include "dsp/RdsSignal.h"
#include "engine/RdsEon.h"
#include "engine/RdsFrameList.h"
#include "engine/RdsGroupEncoder.h"
#include "engine/RdsText.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// Told of TA changes (optional).
class RdsTaListener {
public:
    virtual ~RdsTaListener() = default;
    virtual void taChanged(bool ta) = 0;
};

class RdsGroupScheduler : public RdsBitSource {
public:
    static constexpr int kSequenceLength = 1024;

    struct Options {
        /// The text slots expand on decode threads (off: on the chain thread,
        /// for tests of the scheduling alone).
        bool textThreads = true;
        /// The RDS text folder of the file escapes (empty: none allowed).
        std::string textFolder;
    };

    /// Builds the slots; the PI is 0xFFFF until set. `clock` times the TA
    /// (monotonic), `time` is the wall clock of the clock group and the
    /// escapes. Allocates and starts threads: not on an audio thread.
    RdsGroupScheduler(const platform::Clock& clock, const RdsTimeSource& time, Options options);
    RdsGroupScheduler(const platform::Clock& clock, const RdsTimeSource& time)
        : RdsGroupScheduler(clock, time, Options{}) {}
    ~RdsGroupScheduler() override;

    /// The next bit of the current group (RdsBitSource). Chain thread.
    int nextBit() override;

    /// Releases the frame lists' use and stops the text threads; the chain
    /// thread must no longer call nextBit (teardown).
    void stopTexts();

    // ---- Setters (any thread) ----
    /// Replaces a text slot's script; `flag` marks a text change that the
    /// scheduler applies at the next frame boundary; `abMode` 0 toggles the
    /// A/B flag on a change, 1 keeps it, 2 toggles it once.
    void setText(RdsSlot slot, std::string_view script, bool flag, int abMode);
    /// TA on or off: a change starts four 15B groups (extended groups on);
    /// on starts the time-out (none while taTimeoutSeconds is 0 or less).
    void setTrafficAnnouncement(bool ta);
    /// The custom group sequence ("0A 2A 3A", "/" an empty entry) and the
    /// alternatives ("3A 4A / 5A 6A": 3A replaced by 4A, 5A by 6A). False
    /// (and an empty sequence) when a token is not a group.
    bool setSequence(std::string_view sequence);
    bool setAlternatives(std::string_view alternatives);
    /// Queues a raw group for code type x 2 + version (one writer per code).
    bool queueRawGroup(int code, const RdsRawGroups::Entry& entry);

    /// Time left of a timed traffic announcement (0: none runs). Any thread.
    std::int64_t taRemainingMicros() const {
        const std::int64_t deadline = taDeadline_.load(std::memory_order_relaxed);
        return deadline > 0 ? std::max<std::int64_t>(deadline - clock_.nowMicros(), 1) : 0;
    }

    RdsProgram& program() { return program_; }
    RdsEon& eon() { return *eon_; }
    RdsGroupEncoder& encoder(RdsSlot s) { return *encoders_[static_cast<int>(s)]; }
    RdsText* text(RdsSlot s);
    RdsFrameList* frameList(RdsSlot s);

    // ---- Flags (any thread writes) ----
    std::atomic<bool> clockOn{true}, radioTextOn{true}, ptynOn{false};
    std::atomic<bool> customSequenceOn{false};
    std::atomic<float> taTimeoutSeconds{120.0f};
    std::atomic<std::uint8_t> textChanged[kRdsSlots] = {};
    std::atomic<std::int32_t> abMode[kRdsSlots] = {};
    RdsTaListener* taListener = nullptr;

    /// Groups built per type and version, and in all (chain thread writes;
    /// other threads read the counters through std::atomic_ref, relaxed).
    alignas(8) std::uint64_t groupCounts[16][2] = {};
    /// Zeroes groupCounts at the next group (any thread asks).
    std::atomic<bool> resetCountsRequest{false};
    /// Counter of type `type` (0 .. 15), version `version` (0 A, 1 B). Any thread.
    std::uint64_t groupCount(int type, int version) {
        return std::atomic_ref<std::uint64_t>(groupCounts[type][version])
            .load(std::memory_order_relaxed);
    }
    int totalGroups = 0;
    /// The four blocks of the current group.
    std::uint32_t blocks[4] = {};

private:
    bool chooseAndBuild();
    int chooseSlot();
    bool trySequence(int& slot);
    bool slotAvailableForCode(int code, int& slot);
    bool build(int slot);
    bool refill(int slot);
    void expireTa();

    const platform::Clock& clock_;
    const RdsTimeSource& time_;
    Options options_;
    RdsProgram program_;
    std::unique_ptr<RdsEon> eon_;
    std::unique_ptr<RdsRawGroups> raw_;
    std::unique_ptr<RdsFrameList> frames_[3];
    std::unique_ptr<RdsText> texts_[3];
    std::unique_ptr<RdsGroupEncoder> encoders_[kRdsSlots];

    int blockIndex_ = 9999;
    int bitIndex_ = 0;
    int modeForBuild_ = 0;
    int radioTextCounter_ = 0, ptynCounter_ = 0;
    std::int64_t lastClockMinute_ = -1;
    int rawGroupCounter_ = 0, eonCounter_ = 0, slowLabellingCounter_ = 0;
    int sequenceIndex_ = 0, sequenceTries_ = -1, alternativeIndex_ = -1;
    std::atomic<std::int64_t> taDeadline_{0}; ///< clock micros; 0 = idle

    // Sequences: written by the settings pass, adopted by serial.
    std::atomic<std::int32_t> sequence_[kSequenceLength];
    std::atomic<std::int32_t> sequenceLength_{0};
    std::atomic<std::int32_t> alternatives_[32][32];
    std::atomic<std::int32_t> alternativeCount_[32];
    std::mutex setterLock_;
};
