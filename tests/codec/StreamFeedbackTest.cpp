// The codec's stream feedback record and the slot arithmetic of its status ring.
#include "codec/StreamFeedback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using codec::StreamFeedback;
using codec::StreamFeedbackRecord;

// A slot takes in the positions after one multiple of this length up to and including the next, so
// while the ring counts up from zero, k * kSlot is the last position of slot k.
constexpr std::uint64_t kSlot = StreamFeedback::kSlotLength;

TEST(StreamFeedbackTest, AFreshRecordIsZeroExceptWordSix) {
    StreamFeedback feedback;
    const StreamFeedbackRecord r = feedback.record();
    // Compares the record by word position and not by field name, so a field that moves within the
    // first 68 bytes shows up here.
    std::uint32_t words[17];
    std::memcpy(words, &r, sizeof words);
    for (int i = 0; i < 17; ++i) {
        if (i != 6) {
            EXPECT_EQ(words[i], 0u) << "word " << i;
        }
    }
    EXPECT_EQ(r.word6, 3600.0f);
    EXPECT_EQ(feedback.endPosition(), 0u);
    EXPECT_EQ(feedback.current(), 0u);
    EXPECT_FALSE(feedback.changed());

    StreamFeedbackRecord published;
    published.stamping = 1;
    published.lockState = 4;
    published.pulseSecond = 86399;
    published.meanPulseOffset = -0.25f;
    published.sampleRate = 192000.0f;
    // The whole record is replaced and read back; the byte comparison below also covers the fields
    // that keep their defaults.
    feedback.setRecord(published);
    const StreamFeedbackRecord back = feedback.record();
    EXPECT_EQ(std::memcmp(&published, &back, sizeof published), 0);
}

TEST(StreamFeedbackTest, PositionsAtTheEndAdvanceByWholeSlots) {
    struct Case {
        std::uint64_t position;
        std::uint64_t end;
        std::uint32_t current;
    };
    // The end is the position rounded up to a whole slot: kSlot still belongs to slot 1, while
    // kSlot + 1 opens slot 2 and moves the end to 2 * kSlot.
    for (const Case c :
         {Case{0, 0, 0}, Case{1, kSlot, 1}, Case{kSlot, kSlot, 1}, Case{kSlot + 1, 2 * kSlot, 2}}) {
        SCOPED_TRACE(c.position);
        auto s = std::make_unique<StreamFeedback>();
        EXPECT_EQ(s->slotIndex(c.position), static_cast<std::int32_t>(c.current));
        EXPECT_EQ(s->endPosition(), c.end);
        EXPECT_EQ(s->current(), c.current);
        EXPECT_TRUE(s->changed()); // the forward branch marks a change even without an advance
    }
    // Only the high bits beyond 32 are ignored.
    auto s = std::make_unique<StreamFeedback>();
    EXPECT_EQ(s->slotIndex((std::uint64_t{5} << 32) + 1), 1);
    EXPECT_EQ(s->endPosition(), kSlot);
}

TEST(StreamFeedbackTest, PositionsBehindTheEndFindTheirSlotOrAreTooOld) {
    auto s = std::make_unique<StreamFeedback>();
    // Move to E = 10 * 2040 with current = 10, and count in the current slot.
    ASSERT_EQ(s->slotIndex(10 * kSlot), 10);
    // Kept in 32 bits so that e - behind wraps the way stream positions do; e is only 20400, and
    // most distances below reach back past zero.
    const std::uint32_t e = 10 * kSlot;
    s->countInSlot(e);
    struct Case {
        std::uint32_t behind;
        std::int32_t slot;
    };
    // 2039 back is still the current slot and 2040 is the one before. 2088959 back is 1023 whole
    // slots, and 10 - 1023 wraps to 11 in a ring of 1024; one position more is a full ring back
    // and too old.
    for (const Case c : {Case{0, 10}, Case{2039, 10}, Case{2040, 9}, Case{2088959, 11},
                         Case{2088960, -1}, Case{5760000, -1}}) {
        SCOPED_TRACE(c.behind);
        EXPECT_EQ(s->slotIndex(static_cast<std::uint32_t>(e - c.behind)), c.slot);
        EXPECT_EQ(s->endPosition(), e) << "looking back never moves the ring";
        EXPECT_EQ(s->current(), 10u);
    }
    EXPECT_EQ(s->slot(10).count, 1u);

    // One more position back wraps round to far ahead: the whole ring is
    // emptied and the end lands 825 positions past that position.
    const std::uint32_t wrapped = e - 5760001u;
    // Seen forwards, the position is 4289207295 ahead, which is 2102552 whole slots and 1215
    // positions, so rounding up adds 825. The current index stays at 10 because an advance of a
    // ring or more empties the slots without moving it.
    EXPECT_EQ(s->slotIndex(wrapped), 10);
    EXPECT_EQ(s->endPosition(), static_cast<std::uint32_t>(e - 5759176u));
    EXPECT_EQ(static_cast<std::uint32_t>(s->endPosition()) - wrapped, 825u);
    EXPECT_EQ(s->slot(10).count, 0u);
}

TEST(StreamFeedbackTest, AnAdvanceOfAWholeRingEmptiesEverySlotInPlace) {
    auto s = std::make_unique<StreamFeedback>();
    s->slotIndex(3 * kSlot);
    // Marks slots 0 to 3 by their last positions. None lies ahead of the end set above, so the
    // ring does not move in between.
    for (std::uint32_t k = 0; k < 4; ++k)
        s->markSlot(k * kSlot);
    s->countInSlot(3 * kSlot);
    ASSERT_TRUE(s->slot(0).marked && s->slot(3).marked);
    // Exactly one ring ahead, which lands on the same index 3; only the emptied slots and the new
    // end show that the ring moved.
    s->slotIndex(3 * kSlot + StreamFeedback::kRingSpan);
    EXPECT_EQ(s->current(), 3u);
    EXPECT_EQ(s->endPosition(), 3 * kSlot + StreamFeedback::kRingSpan);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_FALSE(s->slot(k).marked) << k;
        EXPECT_EQ(s->slot(k).count, 0u) << k;
    }
}

TEST(StreamFeedbackTest, RecordOffsetKeepsTheSmallestSignedOffsetPerCell) {
    auto s = std::make_unique<StreamFeedback>();
    // The remainder of this position modulo 2040 is 144, so the offsets from -3 to +5 used below
    // stay within one slot. As a signed number it is -1879048192.
    const std::uint64_t p = 0x90000000u; // 2^31 and more counts as negative
    // The second argument selects the second cell instead of the first, and the third lets the
    // offset count towards the overall minimum as well.
    s->recordOffset(p, false, true);
    EXPECT_EQ(s->state(), 1u);
    EXPECT_EQ(s->lastUpdate(), 1u);
    const std::uint32_t slot = s->current();
    EXPECT_TRUE(s->slot(slot).firstSet);
    EXPECT_EQ(s->slot(slot).firstMin, static_cast<std::int32_t>(0x90000000u));
    EXPECT_EQ(s->slot(slot).overallMin, static_cast<std::int32_t>(0x90000000u));
    EXPECT_FALSE(s->slot(slot).secondSet);

    s->recordOffset(p + 5, false, false); // larger: left alone
    EXPECT_EQ(s->slot(slot).firstMin, static_cast<std::int32_t>(0x90000000u));
    s->recordOffset(p - 3, false, false); // smaller: replaces the first cell only
    EXPECT_EQ(s->slot(slot).firstMin, static_cast<std::int32_t>(0x90000000u - 3));
    EXPECT_EQ(s->slot(slot).overallMin, static_cast<std::int32_t>(0x90000000u));
    s->recordOffset(p + 1, true, false);
    EXPECT_TRUE(s->slot(slot).secondSet);
    EXPECT_EQ(s->slot(slot).secondMin, static_cast<std::int32_t>(0x90000000u + 1));
}

TEST(StreamFeedbackTest, TooOldPositionsOnlyTouchTheUpdateMarks) {
    auto s = std::make_unique<StreamFeedback>();
    s->slotIndex(StreamFeedback::kRingSpan * 2);
    // Exactly one ring behind the end, the nearest distance that is already too old.
    const std::uint64_t old = StreamFeedback::kRingSpan * 2 - StreamFeedback::kRingSpan;
    const std::uint32_t current = s->current();
    const std::uint64_t end = s->endPosition();

    // Counting leaves both state and update mark alone, whereas recording an offset and marking a
    // slot set the update mark even when no slot is found. The order matters, as each check builds
    // on the values left by the call before.
    s->countInSlot(old);
    EXPECT_EQ(s->state(), 0u);
    EXPECT_EQ(s->lastUpdate(), 0u);
    s->recordOffset(old, false, true);
    EXPECT_EQ(s->state(), 1u);
    EXPECT_EQ(s->lastUpdate(), 1u);
    s->markSlot(old);
    EXPECT_EQ(s->lastUpdate(), 2u);
    EXPECT_EQ(s->current(), current);
    EXPECT_EQ(s->endPosition(), end);
    for (std::uint32_t k = 0; k < StreamFeedback::kSlotCount; ++k) {
        const auto& slot = s->slot(k);
        ASSERT_FALSE(slot.marked || slot.count || slot.firstSet || slot.overallSet) << k;
    }
}

TEST(StreamFeedbackTest, MarkingAMarkedSlotChangesOnlyTheUpdateMark) {
    auto s = std::make_unique<StreamFeedback>();
    s->slotIndex(kSlot * 4);
    // One slot behind the end, so the mark lands in slot 3 while the ring stays at 4.
    s->markSlot(kSlot * 3);
    EXPECT_TRUE(s->slot(3).marked);
    EXPECT_EQ(s->lastUpdate(), 2u);
    s->recordOffset(kSlot * 4, false, false); // lastUpdate back to 1
    s->markSlot(kSlot * 3);
    EXPECT_EQ(s->lastUpdate(), 2u);
    EXPECT_TRUE(s->slot(3).marked);
    EXPECT_EQ(s->slot(3).count, 0u);
}

} // namespace
