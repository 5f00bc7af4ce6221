#pragma once
// The RDS group builders, one per scheduler slot.
//
// 0A programme service name with the alternative frequencies and the
// decoder identification, 2A RadioText (at each text start preceded by the
// RT+ groups 3A and 12A when the text carries tags), 4A clock time, 10A
// programme type name, queued raw and open-data groups, 14A/14B other
// networks, 1A slow labelling and 15B fast basic tuning. Every group carries
// the station's PI, PTY and TP, which live once in RdsProgram for all slots.
//
// Threads: buildGroup() and the frame state are the processing-chain
// thread's. RdsProgram is written by the settings pass and the command
// servers (relaxed atomics, taken at the next group); the raw-group queues
// have one writer per group code and the chain thread as reader.

#include "engine/RdsEon.h"
#include "engine/RdsFrameList.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>

class RdsText;
class RdsTimeSource;

/// The scheduler's slots.
enum class RdsSlot : int {
    Ps = 0,
    RadioText = 1,
    ClockTime = 2,
    Ptyn = 3,
    RawGroups = 4,
    Eon = 5,
    SlowLabelling = 6,
    FastTuning = 7,
};
inline constexpr int kRdsSlots = 8;

/// The station's data, shared by every group builder.
struct RdsProgram {
    static constexpr int kAfCodes = 25;
    static constexpr int kLists = 11;
    static constexpr int kListCodes = 206;
    static constexpr int kRawAfBytes = 8192;

    RdsProgram();

    std::atomic<std::uint16_t> pi{0xFFFF};
    std::atomic<bool> tp{false}, ta{false};
    std::atomic<std::int32_t> pty{0};
    /// Decoder identification: d0 stereo, d1 artificial head, d2 compressed,
    /// d3 dynamic PTY.
    std::atomic<bool> stereo{false}, artificialHead{false}, compressed{false}, dynamicPty{false};
    std::atomic<bool> musicSpeech{false};
    /// Method B cycles through the networks; allows the extended groups.
    std::atomic<bool> extendedGroups{true};
    std::atomic<bool> mapCharacters{true};
    /// Method A: AF codes 1..204 (FM) or 205 and above (LF/MF); -1 none.
    std::atomic<std::int32_t> afCodes[kAfCodes];
    /// 0 method A, 1 method B from the own list, 2 from the network lists.
    std::atomic<std::int32_t> afMethod{0};
    /// Per list (0 own, 1..10 networks 0..9): the tuning code (0 or less: none)
    /// and the codes carrying the same programme or a regional variant.
    std::atomic<std::int32_t> networkTuning[kLists];
    std::atomic<std::uint8_t> networkSame[kLists][kListCodes];
    std::atomic<std::uint8_t> networkRegional[kLists][kListCodes];
    /// AF pairs received verbatim (UECP).
    std::atomic<bool> rawAf{false};
    std::atomic<std::uint8_t> rawAfBytes[kRawAfBytes];
    // 1A slow labelling.
    std::atomic<bool> linkageActuator{false};
    std::atomic<std::int32_t> pin{0};
    std::atomic<std::int32_t> slowLabellingBurst{0};
    std::atomic<std::int32_t> slowLabelling[8];
    // 15B fast basic tuning: groups still to send.
    std::atomic<std::int32_t> fastTuningCount{0};
    /// 14A/14B on.
    std::atomic<bool> eonOn{false};
};

/// Raw-group queues for the 32 group codes (type x 2 + version).
class RdsRawGroups {
public:
    static constexpr int kCodes = 32;
    static constexpr int kQueue = 1024;
    /// 0 send once, 1 discard, 2 send once and repeat, 3 clear the repeats.
    struct Entry {
        std::uint32_t blockBLow5 = 0, blockC = 0, blockD = 0;
        std::uint16_t mode = 0;
    };
    /// Queues a group (one writer per code). False when the queue is full.
    bool push(int code, const Entry& e);
    /// Chain thread: the entry to send for `code` (or any code in turn when
    /// `oneCode` is false). True when one was found.
    bool take(bool oneCode, int code);

    int sendingCode = -1; ///< code of the group taken, -1 none
    Entry sending;
    int activity = 0;

private:
    struct Queue {
        Entry entries[kQueue];
        std::atomic<std::int32_t> read{0}, write{0};
        Entry repeats[kQueue];
        std::int32_t repeatCount = 0, repeatPosition = 0;
    };
    bool takeCode(int code);
    std::unique_ptr<Queue[]> queues_{new Queue[kCodes]};
    int lastCode_ = 0;
};

namespace rds {
/// The ISO 8859-1 character an RDS character code shows (0 where none).
extern const unsigned char kCharacterTable[256];
/// The RDS code to send for the ISO 8859-1 character `c`.
std::uint8_t toRdsCharacter(unsigned char c);
/// Modified Julian Day of a civil date (month 1..12).
int modifiedJulianDay(int year, int month, int day);
} // namespace rds

class RdsGroupEncoder {
public:
    static constexpr int kFinished = 99999;
    static constexpr int kMaxAfPairs = 1024;

    RdsGroupEncoder(RdsSlot slot, RdsProgram& program, RdsFrameList* frames, int* totalGroups,
                    std::uint64_t (*groupCounts)[2], const RdsTimeSource& time);

    /// Builds the slot's next group into `blocks` (all ones first). False
    /// when the current frame is finished or nothing is available. Chain
    /// thread.
    bool buildGroup(std::uint32_t blocks[4], int abMode);
    /// Moves to the next frame when the current one has been shown long and
    /// often enough. True when a frame is ready.
    bool advanceFrame();
    /// The next 1A variant; false when nothing is to be sent.
    bool selectSlowLabelling();
    /// Starts the frame list over (text change).
    void resetFrames() {
        frameIndex = -1;
        charPosition = kFinished;
    }

    /// The frame text last put on air (text slots; the clock text for the
    /// clock slot), copied into `out` (`size` bytes, terminated). Any thread.
    void copyShownText(char* out, std::size_t size) const;
    /// Moves whenever the shown text changes. Any thread.
    std::uint32_t shownSerial() const { return shownSerial_.load(std::memory_order_acquire); }
    /// Set when the shown text changed; taken (cleared) by the display.
    std::atomic<bool> shownChanged{false};

    /// The AF bytes as 0A groups carry them, rebuilt now (tests, displays).
    void rebuildAfList();
    int afPairCount() const { return afPairCount_; }
    const std::uint8_t* afBytes() const { return afBytes_; }

    RdsSlot slot;
    RdsProgram& program;
    RdsFrameList* frameList;
    RdsEon* eon = nullptr;            ///< slot Eon
    RdsRawGroups* rawGroups = nullptr; ///< slot RawGroups
    RdsText* text = nullptr;          ///< RadioText: the tags

    int frameIndex = -1;
    int charPosition = kFinished;
    int transmissions = 0;
    int frameStartGroup = 0;
    int rtPlusState = 0;
    bool rtPlusAnnounced = false;
    bool textChanged = false;
    int rtAbFlag = 0, ptynAbFlag = 0;
    int slowLabellingVariant = 0;
    int afNetworkIndex = -1;
    int afPosition = 0;
    /// Printable form of the last clock group.
    char clockText[64] = {};

private:
    std::uint32_t blockB(int type, int version, std::uint32_t low5) const;
    void finish(std::uint32_t blocks[4], int type, int version);
    void buildPs(std::uint32_t blocks[4]);
    bool buildRadioText(std::uint32_t blocks[4], int abMode);
    void buildClock(std::uint32_t blocks[4]);
    void buildPtyn(std::uint32_t blocks[4]);
    bool buildRaw(std::uint32_t blocks[4]);
    void buildEon(std::uint32_t blocks[4]);
    void buildSlowLabelling(std::uint32_t blocks[4]);
    void buildFastTuning(std::uint32_t blocks[4]);
    std::uint16_t pair(char a, char b) const;
    std::string_view currentFrame() const;
    /// Publishes `text` for the displays (chain thread).
    void publishShown(std::string_view text);

    int* totalGroups_;
    std::uint64_t (*groupCounts_)[2];
    const RdsTimeSource& time_;
    char lastText_[129] = {};
    char lastRtText_[64] = {};
    char lastPtynText_[8] = {};
    bool firstRt_ = true, firstPtyn_ = true;
    std::uint8_t afBytes_[2 * kMaxAfPairs + 2] = {};
    // The shown text under a sequence count: odd while the chain thread
    // writes it; a reader retries when the count was odd or moved.
    std::atomic<char> shown_[129] = {};
    std::atomic<std::uint32_t> shownSerial_{0};
    int afPairCount_ = 0;
};
