// The UDP sender: the counting semaphore's stop, the rate limiter on a fake
// clock, the destination commands, the bit-rate window and the delivery of a
// stream to two test sockets on 127.0.0.1.
#include "ReferencePacketDecoder.h"
#include "UdpReceiver.h"
#include "codec/CountingSemaphore.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelLogSetup.h"
#include "codec/TRPSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using codec::Networking::Sender;
using codec::TRP::Priority;
using I = codec::UserSettings::IntegerSetting;
using Bytes = std::vector<std::uint8_t>;

// An abort has to be remembered, not just signalled: post(3) and wait(2) leave 1, abortWaiters()
// drops that to 0, and the following wait(1) returns false although no waiter existed at the time.
TEST(CountingSemaphoreTest, AStopSentWhileNobodyWaitsReachesTheNextWaiter) {
    codec::CountingSemaphore s;
    s.post(3);
    EXPECT_TRUE(s.wait(2));
    EXPECT_EQ(s.count(), 1);
    s.abortWaiters(); // nobody waits now
    EXPECT_EQ(s.count(), 0);
    EXPECT_FALSE(s.wait(1)) << "returns at once instead of waiting for ever";
    codec::CountingSemaphore t;
    std::thread waiter([&] { EXPECT_FALSE(t.wait(1)); });
    // The sleep gives the waiter time to block, so the abort meets a thread already inside wait().
    // If the thread is late, the abort arrives first and the case above applies, so the result is
    // the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.abortWaiters();
    waiter.join();
    codec::CountingSemaphore u;
    std::thread poster([&] { u.post(2); });
    EXPECT_TRUE(u.wait(2));
    poster.join();
}

// With a third argument of 0 the result is 50 ms. Two blocks add 13 ms at 100,000 and 26 ms at
// 50,000, so the addition grows as the first argument shrinks.
TEST(SenderTest, TheAllowedDelayOfTheRateLimiter) {
    EXPECT_EQ(Sender::allowedDelayMs(100000, 320, 2, 192000), 63);
    EXPECT_EQ(Sender::allowedDelayMs(100000, 320, 0, 192000), 50);
    EXPECT_EQ(Sender::allowedDelayMs(50000, 320, 2, 192000), 76);
}

/// A sender without threads on a fake clock whose pacing sleep moves the clock.
class SenderFixture : public ::testing::Test {
protected:
    SenderFixture() {
        clock.setMicros(1000000000);
        sender = std::make_unique<Sender>(context, clock, false);
        // Pacing costs no real time: the requested sleep is added to the fake clock, in whole
        // microseconds, with the remainder of the division by 1,000 dropped.
        sender->setSleeper([this](std::int64_t nanos) { clock.advanceMicros(nanos / 1000); });
        sender->setDestinationPause(std::chrono::milliseconds(0));
    }
    // The packet buffer is gone when this returns, before any sendTurn() takes the entry from the
    // queue.
    void queue(std::size_t bytes, Priority p) {
        const Bytes packet(bytes, 0x33);
        sender->queuePacket(packet.data(), packet.size(), p);
    }
    // Clock and context are declared before the sender because members are destroyed in reverse
    // order: both must outlive the object constructed with them.
    platform::FakeClock clock;
    codec::QuadrelContext context;
    std::unique_ptr<Sender> sender;
};

TEST_F(SenderFixture, TheCeilingPacesPacketsToItsRate) {
    context.userSettings().setInt(I::RateLimit, 10000); // bytes per second
    for (int i = 0; i < 10; ++i)
        queue(1000, Priority::High);
    // Only the sleeper moves the clock from here on, so the difference measured after the loop is
    // the sum of the pacing sleeps: nine of 100,000 µs.
    const std::int64_t start = clock.nowMicros();
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(sender->sendTurn(), Sender::Turn::Sent) << i;
    // The first goes at once, each further one 1,000 bytes / 10,000 B/s later.
    EXPECT_EQ(clock.nowMicros() - start, 900000);
    EXPECT_EQ(sender->queued(), 0u);
}

TEST_F(SenderFixture, OnlyLowPriorityPacketsThatWaitTooLongAreDropped) {
    context.userSettings().setInt(I::RateLimit, 100000);
    context.userSettings().setInt(I::FecRedundancyBlocks, 2); // allowed delay 63 ms
    // 40 high-priority packets of 4,000 bytes: 1.6 s of queue, none dropped;
    // the low one queued behind them has waited far too long when its turn comes.
    for (int i = 0; i < 40; ++i)
        queue(4000, Priority::High);
    queue(4000, Priority::Low);
    int sent = 0, dropped = 0;
    // Each turn takes one packet off the queue, sent or dropped, so the loop ends. The low packet
    // comes last, which leaves its drop still unreported when the loop finishes.
    while (sender->queued() > 0) {
        const Sender::Turn turn = sender->sendTurn();
        sent += turn == Sender::Turn::Sent;
        dropped += turn == Sender::Turn::Dropped;
    }
    EXPECT_EQ(sent, 40);
    EXPECT_EQ(dropped, 1);

    // Two fresh low packets: 64 ms of queue is more than the 63 ms allowed,
    // 32 ms is not.
    for (int i = 0; i < 2; ++i)
        queue(3200, Priority::Low);
    EXPECT_EQ(sender->sendTurn(), Sender::Turn::Dropped);
    // One drop is left from the loop above and one is new. The next packet that is sent clears the
    // count.
    EXPECT_EQ(sender->droppedCount(), 2u);
    EXPECT_EQ(sender->sendTurn(), Sender::Turn::Sent);
    EXPECT_EQ(sender->droppedCount(), 0u) << "reported and cleared";
}

TEST_F(SenderFixture, AClockStepRestartsThePacing) {
    context.userSettings().setInt(I::RateLimit, 1000);
    queue(1000, Priority::High);
    queue(1000, Priority::High);
    EXPECT_EQ(sender->sendTurn(), Sender::Turn::Sent); // the next may go 1 s later
    // 1,000 bytes at 1,000 B/s ask for a wait of a full second, which is treated as a clock jump,
    // unlike the 100 ms waits of the ceiling test. This turn sends nothing, logs one message and
    // keeps the packet, which goes out on the next turn.
    EXPECT_EQ(sender->sendTurn(), Sender::Turn::ClockStep);
    codec::MessageRows rows;
    ASSERT_EQ(context.messageRing().readAll(rows), 1u);
    EXPECT_NE(std::string(rows[0].data()).find("Unexpected clock value (NTP sync?)"),
              std::string::npos);
    EXPECT_EQ(sender->sendTurn(), Sender::Turn::Sent);
}

TEST_F(SenderFixture, AFullRingDropsTheNewPacket) {
    // No turn runs here, so nothing drains and the last three packets find the ring full.
    for (std::size_t i = 0; i < Sender::kRingSize + 3; ++i)
        queue(10, Priority::High);
    EXPECT_EQ(sender->queued(), Sender::kRingSize);
}

TEST_F(SenderFixture, AnAddThenRemoveBeforeTheManagerRunsCreatesNothing) {
    // Ids are handed out in sequence as soon as the call is made; the destination itself is only
    // created by runCommands().
    const std::int32_t a = sender->addDestination("127.0.0.1", "5004", "", false);
    const std::int32_t b = sender->addDestination("127.0.0.1", "5005", "", false);
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(sender->removeDestination(a));
    EXPECT_TRUE(sender->setDestinationQoSEnabled(b, true))
        << "a waiting destination takes the flag";
    sender->runCommands();
    EXPECT_EQ(sender->destinationCount(), 1u);
    EXPECT_TRUE(sender->setDestinationQoSEnabled(b, false));
    // Once the commands have run, a is neither waiting nor live, so the flag has nowhere to go.
    EXPECT_FALSE(sender->setDestinationQoSEnabled(a, true));
    EXPECT_TRUE(sender->removeDestination(b));
    EXPECT_TRUE(sender->removeDestination(b)); // queued; the manager reports it missing
    sender->runCommands();
    EXPECT_EQ(sender->destinationCount(), 0u);
    for (const char* port : {"0", "65536", "80a", "", "-1"})
        EXPECT_EQ(sender->addDestination("127.0.0.1", port, "", false), -1) << port;
    // The id is b + 1 because the five refused ports used none up. The call still succeeds, since
    // the name is only looked up in runCommands(); the .invalid domain is reserved and never
    // resolves.
    EXPECT_EQ(sender->addDestination("no-such-host.invalid", "5004", "", false), b + 1);
    sender->runCommands();
    EXPECT_EQ(sender->destinationCount(), 0u) << "a name that does not resolve is dropped";
}

TEST_F(SenderFixture, AFullCommandRingRefusesMore) {
    // Without runCommands() the slots stay taken. Removals need a slot as well, so both kinds of
    // command are refused afterwards, with -1 and false.
    for (std::size_t i = 0; i < Sender::kCommandSlots; ++i)
        ASSERT_NE(sender->addDestination("127.0.0.1", "5004", "", false), -1);
    EXPECT_EQ(sender->addDestination("127.0.0.1", "5004", "", false), -1);
    EXPECT_FALSE(sender->removeDestination(0));
}

TEST_F(SenderFixture, TheBitRateNeedsTwoSecondsOfWindow) {
    sender->resetBitrateWindow();
    EXPECT_EQ(sender->averageBitrate(), -1.0f);
    for (int i = 0; i < 21; ++i) {
        queue(992, Priority::High);
        sender->sendTurn();
        // No step follows the last packet, so the window spans exactly 20 x 100 ms. The 1 ms added
        // below takes it past the limit and gives about 83,958 bits per second.
        if (i < 20)
            clock.advanceMicros(100000);
    }
    // 21 packets of 1,000 bytes counted (992 + 8) over 2,000 ms: the window is not old enough yet.
    EXPECT_EQ(sender->averageBitrate(), -1.0f);
    clock.advanceMicros(1000);
    EXPECT_FLOAT_EQ(sender->averageBitrate(), 21000.0f * 1000.0f / 2001.0f * 8.0f);
    // After a pause of more than 2 s the window starts again.
    clock.advanceMicros(2500000);
    queue(992, Priority::High);
    sender->sendTurn();
    EXPECT_EQ(sender->averageBitrate(), -1.0f);
}

TEST(SenderDeliveryTest, TwoDestinationsOnLoopbackGetEveryPacketInOrder) {
    codec::QuadrelContext context;
    testsupport::UdpReceiver v4, mapped;
    context.userSettings().setInt(I::RateLimit, 200000);
    context.userSettings().setInt(I::FecDataBlocks, 5);
    context.userSettings().setInt(I::FecRedundancyBlocks, 1);
    codec::TRPSender writer(context);
    writer.addDestination("127.0.0.1", v4.port(), "lo", true);
    writer.addDestination("::ffff:127.0.0.1", mapped.port(), "", false);
    // This sender runs its own threads and creates destinations in the background, so the test
    // polls for up to 3 s. Packets written before both exist could miss one of them.
    for (int i = 0; i < 300 && writer.destinationCount() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(writer.destinationCount(), 2u);

    writer.setPosition(1000);
    const auto start = std::chrono::steady_clock::now();
    // 391 payload bytes behind a 9-byte header make the 400-byte packets checked below, and the
    // counter in payload[0] arrives as p[9].
    Bytes payload(391, 0x5C);
    for (int i = 0; i < 10; ++i) {
        payload[0] = static_cast<std::uint8_t>(i);
        writer.writePacket(payload.data(), 3, payload.size(), 2040, codec::TRPSender::Header{});
    }
    for (testsupport::UdpReceiver* r : {&v4, &mapped}) {
        std::uint32_t position = 1000;
        int data = 0, redundancy = 0;
        // Five data blocks to one redundancy block turn 10 data packets into 12 in total. The top
        // bit of byte 1 tells the two kinds apart, and redundancy packets do not advance the
        // position.
        for (int n = 0; n < 12; ++n) {
            const Bytes p = r->receive(3000);
            ASSERT_FALSE(p.empty()) << "packet " << n;
            if (p[1] & 0x80) {
                ++redundancy;
                EXPECT_EQ(refdecoder::readRedundancyHeader(p.data()).k, 5u);
                continue;
            }
            ASSERT_EQ(p.size(), 400u);
            EXPECT_EQ(refdecoder::readDataHeader(p.data()).position, position);
            EXPECT_EQ(p[9], data) << "in order";
            position += 2040;
            ++data;
        }
        EXPECT_EQ(data, 10);
        EXPECT_EQ(redundancy, 2);
    }
    // 10 data packets of 400 and 2 redundancy packets of 411 bytes at 200,000 B/s.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The total is 4,822 bytes. The last packet need not be waited out, so 4,411 bytes / 200,000
    // B/s, about 22 ms, is the least pacing time; the bound sits just below it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
}

} // namespace
