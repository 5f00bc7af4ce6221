/*
 * Feeds an RDS signal one bit at a time and decides, group by group, what those bits say.
 * nextBit() shifts out the four blocks of the current group; once they are spent, chooseSlot()
 * names a slot and build() has that slot's encoder fill the blocks again, with refill() fetching
 * the next text segment when the frames run out. Choosing a slot moves counters and may take an
 * item from a queue, so it belongs only where a group is about to be built. The setters leave
 * atomics and marks behind, which the bit side reads between groups.
 */
#include "engine/RdsGroupScheduler.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Enough for values that stand alone. sequenceLength_ uses acquire and release instead, because it
// publishes the entries of sequence_.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Index into frames_ and texts_. The -1 becomes a null pointer in text() and frameList(), which is
// how build() and refill() recognise a slot without text.
int textIndex(RdsSlot s) {
    switch (s) {
    case RdsSlot::Ps:
        return 0;
    case RdsSlot::RadioText:
        return 1;
    case RdsSlot::Ptyn:
        return 2;
    default:
        return -1;
    }
}

/// Splits a sequence text into group codes ("2A" -> 4, "/" -> -1). False
/// for a token that is not a group.
bool parseCodes(std::string_view text, int* out, int capacity, int& count) {
    // On failure the count and the codes read so far stay in place, so the caller has to discard
    // them.
    count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',' || c == ':') {
            ++i;
            continue;
        }
        if (count >= capacity)
            return false;
        if (c == '/') {
            out[count++] = -1;
            ++i;
            continue;
        }
        int type = 0;
        bool digits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // The cap stops a long run of digits from overflowing the int; 1000 is still far too
            // large and is refused by the range check below.
            type = std::min(type * 10 + (text[i] - '0'), 1000);
            digits = true;
            ++i;
        }
        // Number and letter must touch: "2", "A" and "2 A" are all refused.
        if (!digits || i >= text.size())
            return false;
        const char v = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (v != 'A' && v != 'B')
            return false;
        ++i;
        // "0A" gives 0, "2B" gives 5 and "15B" gives 31, the highest code accepted; "16A" gives 32
        // and fails.
        const int code = type * 2 + (v == 'B' ? 1 : 0);
        if (code > 31)
            return false;
        out[count++] = code;
    }
    return true;
}

} // namespace

RdsGroupScheduler::RdsGroupScheduler(const platform::Clock& clock, const RdsTimeSource& time,
                                     Options options)
    : clock_(clock), time_(time), options_(std::move(options)), eon_(new RdsEon),
      raw_(new RdsRawGroups) {
    frames_[0] = std::make_unique<RdsFrameList>(8, true);
    frames_[1] = std::make_unique<RdsFrameList>(64, false);
    // PTYN pads with blanks: 10A sends all eight characters.
    frames_[2] = std::make_unique<RdsFrameList>(8, true);
    for (int t = 0; t < 3; ++t)
        texts_[t] = std::make_unique<RdsText>(t == 1, options_.textThreads, time_,
                                              options_.textFolder);
    for (int s = 0; s < kRdsSlots; ++s) {
        const auto slot = static_cast<RdsSlot>(s);
        const int t = textIndex(slot);
        // The encoders keep pointers to the frame lists and counters of this object. encoders_ is
        // declared after frames_, texts_, eon_ and raw_, so it is destroyed before them; keep that
        // order.
        encoders_[s] = std::make_unique<RdsGroupEncoder>(
            slot, program_, t >= 0 ? frames_[t].get() : nullptr, &totalGroups, groupCounts, time_);
    }
    encoders_[static_cast<int>(RdsSlot::Eon)]->eon = eon_.get();
    encoders_[static_cast<int>(RdsSlot::RawGroups)]->rawGroups = raw_.get();
    encoders_[static_cast<int>(RdsSlot::RadioText)]->text = texts_[1].get();
    // Zero would be a valid code (0A), so an unused entry needs -1.
    for (auto& s : sequence_)
        s.store(-1, kRelaxed);
    for (auto& row : alternatives_)
        for (auto& a : row)
            a.store(-1, kRelaxed);
    for (auto& c : alternativeCount_)
        c.store(0, kRelaxed);
}

// The decode threads have to stop before the members are torn down.
RdsGroupScheduler::~RdsGroupScheduler() { stopTexts(); }

void RdsGroupScheduler::stopTexts() {
    for (auto& t : texts_) {
        if (t)
            t->destroy();
    }
}

RdsText* RdsGroupScheduler::text(RdsSlot s) {
    const int t = textIndex(s);
    return t >= 0 ? texts_[t].get() : nullptr;
}

RdsFrameList* RdsGroupScheduler::frameList(RdsSlot s) {
    const int t = textIndex(s);
    return t >= 0 ? frames_[t].get() : nullptr;
}

// blockIndex_ starts far above 3, so the very first call builds a group. The housekeeping runs
// only between groups, and before the choice, so that an expired announcement already affects the
// group built next.
int RdsGroupScheduler::nextBit() {
    if (blockIndex_ > 3) {
        if (resetCountsRequest.exchange(false, kRelaxed)) {
            for (auto& pair : groupCounts)
                for (std::uint64_t& count : pair)
                    std::atomic_ref<std::uint64_t>(count).store(0, kRelaxed);
        }
        const std::int64_t deadline = taDeadline_.load(kRelaxed);
        if (deadline > 0 && clock_.nowMicros() >= deadline)
            expireTa();
        chooseAndBuild();
        blockIndex_ = 0;
        bitIndex_ = 0;
    }
    // Highest bit first: bitIndex_ 0 shifts by 25 and bitIndex_ 25 by 0, so a block gives 26 bits
    // and a group 104.
    const int bit = static_cast<int>(blocks[blockIndex_] >> (25 - bitIndex_) & 1u);
    if (++bitIndex_ > 25) {
        bitIndex_ = 0;
        ++blockIndex_;
    }
    return bit;
}

bool RdsGroupScheduler::chooseAndBuild() {
    // The second pass calls chooseSlot() again with its counters moved on. A RadioText slot that
    // had nothing to build has reset radioTextCounter_, for example, so it is not due again at
    // once.
    for (int pass = 0; pass < 2; ++pass) {
        if (build(chooseSlot()))
            return true;
    }
    // Nothing built: the builder left all four blocks at all ones.
    return false;
}

int RdsGroupScheduler::chooseSlot() {
    const bool extended = program_.extendedGroups.load(kRelaxed);
    // a. The clock group in the first group of a minute. Local seconds equal
    // UTC seconds for every whole-minute offset.
    if (clockOn.load(kRelaxed)) {
        const std::time_t now = time_.now();
        const std::int64_t minute = static_cast<std::int64_t>(now) / 60;
        // Several groups fit into one second, so lastClockMinute_ lets only the first of them
        // carry the time. If no choice falls within second 0, that minute goes without a clock
        // group.
        if (now % 60 == 0 && minute != lastClockMinute_) {
            lastClockMinute_ = minute;
            return static_cast<int>(RdsSlot::ClockTime);
        }
    }
    // b, c. Bursts of 15B and 14B.
    if (extended && program_.fastTuningCount.load(kRelaxed) > 0)
        return static_cast<int>(RdsSlot::FastTuning);
    if (eon_->burstActive && eon_->burstCount.load(kRelaxed) > 0 &&
        eon_->selectNext(program_.eonOn.load(kRelaxed)))
        return static_cast<int>(RdsSlot::Eon);
    // d. Custom sequence, slow labelling, raw groups.
    if (extended) {
        int slot = -1;
        // A group from the sequence ends the pass here, so the counters below stand still
        // meanwhile.
        if (customSequenceOn.load(kRelaxed) && trySequence(slot))
            return slot;
        RdsGroupEncoder& slow = encoder(RdsSlot::SlowLabelling);
        const int burst = program_.slowLabellingBurst.load(kRelaxed);
        // Every fourth pass while a burst is pending, otherwise every ninth. A due turn uses up
        // one step of the burst even if nothing can be selected.
        slowLabellingCounter_ = (slowLabellingCounter_ + 1) % (burst >= 1 ? 4 : 9);
        if (slowLabellingCounter_ == 0) {
            program_.slowLabellingBurst.store(std::max(burst - 1, 0), kRelaxed);
            if (slow.selectSlowLabelling())
                return static_cast<int>(RdsSlot::SlowLabelling);
        }
        rawGroupCounter_ = (rawGroupCounter_ + 1) % 3;
        if (rawGroupCounter_ == 0) {
            if (raw_->take(false, 0))
                return static_cast<int>(RdsSlot::RawGroups);
            // With nothing queued, -1 becomes 0 on the next pass, so the queue is asked again at
            // once; after a group has been sent, two passes go by first.
            rawGroupCounter_ = -1;
        }
    }
    // e. Other networks.
    eonCounter_ = (eonCounter_ + 1) % 5;
    // If no network can be selected, the turn falls through to RadioText, PTYN or PS and the next
    // one comes five counts later.
    if (eonCounter_ == 0 && eon_->selectNext(program_.eonOn.load(kRelaxed)))
        return static_cast<int>(RdsSlot::Eon);
    // f. RadioText more often the longer the PS frame has been on air;
    // every ninth pass the PTYN.
    const int previous = ptynCounter_++;
    if (previous < 8 || !ptynOn.load(kRelaxed)) {
        const int sent = encoder(RdsSlot::Ps).transmissions;
        const int interval = sent <= 2 ? 8 : sent <= 5 ? 4 : 2;
        // The comparison is >= because the interval can shrink while counting: a counter at 5 is
        // due immediately when 8 drops to 4. The counter also restarts with RadioText off, and the
        // turn then goes to the PS.
        if (++radioTextCounter_ >= interval) {
            radioTextCounter_ = 0;
            if (radioTextOn.load(kRelaxed))
                return static_cast<int>(RdsSlot::RadioText);
        }
    } else {
        ptynCounter_ = 0;
        return static_cast<int>(RdsSlot::Ptyn);
    }
    return static_cast<int>(RdsSlot::Ps);
}

// Codes are type x 2 + version, so 20 is 10A and 28 is 14A. A true result may already have
// selected or taken the item to send, so the caller must use the slot. Codes not listed, such as 8
// (4A), report false and the sequence tries its next candidate.
bool RdsGroupScheduler::slotAvailableForCode(int code, int& slot) {
    switch (code) {
    case 0:
        slot = static_cast<int>(RdsSlot::Ps);
        return true;
    case 2:
        slot = static_cast<int>(RdsSlot::SlowLabelling);
        return encoder(RdsSlot::SlowLabelling).selectSlowLabelling();
    case 4:
        slot = static_cast<int>(RdsSlot::RadioText);
        return radioTextOn.load(kRelaxed);
    case 6:
    case 10:
    case 12:
    case 14:
    case 16:
    case 18:
    case 22:
    case 24:
    case 26:
        slot = static_cast<int>(RdsSlot::RawGroups);
        return raw_->take(true, code);
    case 20:
        slot = static_cast<int>(RdsSlot::Ptyn);
        return ptynOn.load(kRelaxed);
    case 28:
        slot = static_cast<int>(RdsSlot::Eon);
        return eon_->selectNext(program_.eonOn.load(kRelaxed));
    default:
        return false;
    }
}

// alternativeIndex_ is -1 for the entry itself, then 0 upwards for its alternatives. With 3A
// replaced by 5A, entry 6 is tried first, then code 10, then the next entry. sequenceTries_ counts
// finished entries, so a sequence with nothing to send ends after one round instead of looping
// forever.
bool RdsGroupScheduler::trySequence(int& slot) {
    const int length = sequenceLength_.load(std::memory_order_acquire);
    sequenceTries_ = 0;
    while (length > 0) {
        // setSequence() may have stored a shorter sequence since the last call.
        if (sequenceIndex_ >= length)
            sequenceIndex_ = 0;
        const int entry = sequence_[sequenceIndex_].load(kRelaxed);
        int code = entry;
        if (alternativeIndex_ >= 0 && entry >= 0)
            code = alternatives_[entry][std::min(alternativeIndex_, 31)].load(kRelaxed);
        if (code < 0 || sequenceTries_ >= length)
            return false;
        if (slotAvailableForCode(code, slot)) {
            alternativeIndex_ = -1;
            sequenceIndex_ = (sequenceIndex_ + 1) % length;
            ++sequenceTries_;
            return true;
        }
        ++alternativeIndex_;
        if (entry < 0 || alternativeIndex_ >= alternativeCount_[entry].load(kRelaxed)) {
            alternativeIndex_ = -1;
            sequenceIndex_ = (sequenceIndex_ + 1) % length;
            ++sequenceTries_;
        }
    }
    return false;
}

bool RdsGroupScheduler::build(int slot) {
    RdsGroupEncoder& enc = *encoders_[slot];
    const RdsSlot s = static_cast<RdsSlot>(slot);
    RdsFrameList* frames = frameList(s);
    // Strictly between 0 and the width, part of the frame is already on air; a new text waits so
    // that receivers do not get a mixture of two.
    const bool midFrame =
        frames && enc.charPosition > 0 && enc.charPosition < frames->width();
    int mode = 0;
    if (textChanged[slot].load(kRelaxed) == 0 || midFrame) {
        blockIndex_ = 0;
        if (enc.buildGroup(blocks, 0))
            return true;
        // The current frame is used up: move to the next one. Only when none is left does a text
        // slot go on to refill(), while other slots give up here.
        if (enc.advanceFrame() && enc.buildGroup(blocks, 0))
            return true;
        if (!frames)
            return false;
    } else {
        // A new text replaces the frames at this frame boundary.
        textChanged[slot].store(0, kRelaxed);
        // The mark is cleared before the restart, so a setText() arriving meanwhile marks the slot
        // again. Only PS, RadioText and PTYN may be marked, since text(s) is null elsewhere.
        text(s)->restartFromText();
        enc.resetFrames();
        mode = abMode[slot].load(kRelaxed);
        // Mode 2 serves one change and then becomes 1, so later changes keep the flag.
        if (mode == 2)
            abMode[slot].store(1, kRelaxed);
    }
    if (!refill(slot))
        return false;
    if (enc.buildGroup(blocks, mode))
        return true;
    return enc.advanceFrame() && enc.buildGroup(blocks, mode);
}

bool RdsGroupScheduler::refill(int slot) {
    const RdsSlot s = static_cast<RdsSlot>(slot);
    RdsText* t = text(s);
    RdsFrameList* frames = frameList(s);
    if (!t || !frames)
        return false;
    const float defaultSeconds = s == RdsSlot::RadioText ? 30.0f : 3.0f;
    // Bounded because a script may yield only ends and empty segments, and this runs on the chain
    // thread. Normally an End costs one attempt and the restarted text fills the next.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const RdsText::Result result = t->nextSegment();
        if (result == RdsText::Result::End) {
            t->restartFromText();
            continue;
        }
        if (result == RdsText::Result::Busy) {
            // The decode thread is reading a file: the last frame once more.
            const int last = frames->frameCount() - 1;
            if (last < 0)
                return false;
            char previous[64];
            const std::string_view f = frames->frame(last);
            // The view points into the frame list, so the characters are copied out before
            // clear().
            std::memcpy(previous, f.data(), f.size());
            const std::size_t width = f.size();
            frames->clear();
            frames->addFrame({previous, width}, 0);
            frames->applyTiming("1t", 0, 0);
            frames->tagTable = nullptr;
            return true;
        }
        if (t->segmentText().empty())
            continue;
        frames->buildFromSegment(t->segmentText(), t->timing(), t->scrollSteps(),
                                 t->wordMarks(), s == RdsSlot::Ps, t->staticSingle(),
                                 defaultSeconds);
        // Set on every refill, so that no table of an earlier segment stays attached.
        frames->tagTable = s == RdsSlot::RadioText && t->hasTags() ? t->tags() : nullptr;
        return frames->frameCount() > 0;
    }
    return false;
}

void RdsGroupScheduler::setText(RdsSlot slot, std::string_view script, bool flag, int mode) {
    RdsText* t = text(slot);
    if (!t)
        return;
    const int s = static_cast<int>(slot);
    // Compared before set() replaces the script, whereas staticSingle() below is asked about the
    // new one.
    const bool changed = slot == RdsSlot::RadioText && t->script() != script;
    t->set(script);
    abMode[s].store(mode, kRelaxed);
    if (flag || (changed && t->staticSingle()))
        textChanged[s].store(1, kRelaxed);
}

void RdsGroupScheduler::setTrafficAnnouncement(bool ta) {
    const bool before = program_.ta.load(kRelaxed);
    const float timeout = taTimeoutSeconds.load(kRelaxed);
    // Zero means idle, hence the minimum of 1. At clock 5,000,000 with 120 seconds the deadline is
    // 125,000,000. Repeating "on" restarts the time-out but starts no new 15B burst.
    taDeadline_.store(ta && timeout > 0.0f
                          ? std::max<std::int64_t>(
                                clock_.nowMicros() + static_cast<std::int64_t>(timeout * 1e6), 1)
                          : 0,
                      kRelaxed);
    program_.ta.store(ta, kRelaxed);
    if (ta != before)
        program_.fastTuningCount.store(4, kRelaxed);
    if (taListener)
        taListener->taChanged(ta);
}

// Runs on the chain thread, so the listener is called there too and must not block. Clearing the
// deadline first keeps nextBit() from expiring it again at the next group.
void RdsGroupScheduler::expireTa() {
    taDeadline_.store(0, kRelaxed);
    if (program_.ta.load(kRelaxed))
        program_.fastTuningCount.store(4, kRelaxed);
    program_.ta.store(false, kRelaxed);
    if (taListener)
        taListener->taChanged(false);
}

bool RdsGroupScheduler::setSequence(std::string_view text) {
    std::lock_guard<std::mutex> lock(setterLock_);
    int codes[kSequenceLength];
    int count = 0;
    // Length 0 hides the entries while they are rewritten, and the release store at the end
    // publishes them. A rejected text therefore leaves the sequence empty.
    sequenceLength_.store(0, std::memory_order_release);
    // Every token takes at least one character, so 1024 characters cannot overflow the array.
    if (!parseCodes(text.substr(0, 1024), codes, kSequenceLength, count))
        return false;
    for (int i = 0; i < count; ++i)
        sequence_[i].store(codes[i], kRelaxed);
    sequenceLength_.store(count, std::memory_order_release);
    return true;
}

bool RdsGroupScheduler::setAlternatives(std::string_view text) {
    std::lock_guard<std::mutex> lock(setterLock_);
    for (auto& c : alternativeCount_)
        c.store(0, kRelaxed);
    int codes[64];
    // Groups separated by "/": the first code, then its alternatives.
    std::size_t pos = 0;
    int tokens = 0;
    // The <= admits an empty last part, as after a trailing "/"; it parses to no codes and changes
    // nothing.
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos)
            end = text.size();
        int count = 0;
        if (!parseCodes(text.substr(pos, end - pos), codes, 64, count)) {
            for (auto& c : alternativeCount_)
                c.store(0, kRelaxed);
            return false;
        }
        tokens += count;
        // Primaries count too. The list that passes 32 is dropped with all after it, while earlier
        // ones stay and the result is still true.
        if (tokens > 32)
            break;
        if (count >= 1 && codes[0] >= 0) {
            const int primary = codes[0];
            int n = 0;
            for (int k = 1; k < count && n < 32; ++k) {
                if (codes[k] >= 0)
                    alternatives_[primary][n++].store(codes[k], kRelaxed);
            }
            // "3A 4A / 5A 6A" stores 8 under 6 and 12 under 10. A primary given twice keeps its
            // last list.
            alternativeCount_[primary].store(n, kRelaxed);
        }
        pos = end + 1;
    }
    return true;
}

// Takes no setterLock_, so callers must themselves keep to one writer per code.
bool RdsGroupScheduler::queueRawGroup(int code, const RdsRawGroups::Entry& entry) {
    return raw_->push(code, entry);
}
