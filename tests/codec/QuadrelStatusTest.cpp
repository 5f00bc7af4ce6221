// The codec's shared status object: the peer table on a fake steady clock,
// the range ring and the feedback it publishes into the context.
#include "codec/QuadrelStatus.h"
#include "codec/QuadrelContext.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace {

using codec::QuadrelContext;
using codec::QuadrelStatus;

/// Writes down every hook it receives.
class RecordingStatus : public QuadrelStatus {
public:
    using QuadrelStatus::QuadrelStatus;
    void onPeerAdded(const char* text) override { events.push_back(std::string("added ") + text); }
    void onPeerLost(const char* text) override { events.push_back(std::string("lost ") + text); }
    void onPeerReturned(const char* text) override {
        events.push_back(std::string("returned ") + text);
    }
    void onPeerTableFull() override { events.push_back("full"); }
    void onRangeMiss() override { events.push_back("miss"); }
    void onRangeChanged(const RangeEntry& e) override {
        events.push_back("range " + std::to_string(e.id));
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::vector<std::string> events;
};

sockaddr_in peer(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

const sockaddr* sa(const sockaddr_in& a) {
    return reinterpret_cast<const sockaddr*>(&a);
}

TEST(QuadrelStatusTest, PeersAreAddedLostAfterFiveSecondsAndReturn) {
    QuadrelContext context;
    platform::FakeClock clock;
    clock.setMicros(1000000);
    RecordingStatus status(context, clock);
    const auto a = peer("10.0.0.1", 5000), aOtherPort = peer("10.0.0.1", 6000),
               b = peer("10.0.0.2", 5000);
    status.onPeerPacket(sa(a));
    status.onPeerPacket(sa(aOtherPort)); // the port plays no part
    EXPECT_EQ(status.take(), (std::vector<std::string>{"added 10.0.0.1"}));
    clock.advanceMillis(5000);
    status.onPeerPacket(sa(b));
    EXPECT_EQ(status.take(), (std::vector<std::string>{"added 10.0.0.2"})) << "5 s is not yet lost";
    clock.advanceMillis(1);
    status.onPeerPacket(sa(b));
    EXPECT_EQ(status.take(), (std::vector<std::string>{"lost 10.0.0.1"}));
    status.onPeerPacket(sa(a));
    EXPECT_EQ(status.take(), (std::vector<std::string>{"returned 10.0.0.1"}));
}

TEST(QuadrelStatusTest, AFullTableOfActivePeersRefusesANewOne) {
    QuadrelContext context;
    platform::FakeClock clock;
    RecordingStatus status(context, clock);
    for (int i = 0; i < 10; ++i)
        status.onPeerPacket(sa(peer(("10.0.0." + std::to_string(i + 1)).c_str(), 1)));
    status.take();
    status.onPeerPacket(sa(peer("10.0.1.1", 1)));
    EXPECT_EQ(status.take(), (std::vector<std::string>{"full"}));
}

TEST(QuadrelStatusTest, RangesCollectIntoTheNewestThatHoldsThePosition) {
    QuadrelContext context;
    platform::FakeClock clock;
    RecordingStatus status(context, clock);
    status.addToRange(5, 1.0f);
    EXPECT_EQ(status.take(), (std::vector<std::string>{"miss"}));
    status.beginRange(0, 10000);         // id 0
    status.beginRange(4000, 6000);       // id 1, newer, inside the first
    status.beginRange(0xFFFFFF00u, 100); // id 2 wraps: from 0xFFFFFF00 on and below 100
    status.take();
    status.addToRange(5000, 2.5f);
    status.addToRange(7000, 1.0f);
    status.addToRange(50, 1.0f);
    EXPECT_EQ(status.take(), (std::vector<std::string>{"range 1", "range 0", "range 2"}));
    EXPECT_EQ(status.range(1).accumulator, 2.5f);
    EXPECT_EQ(status.range(0).accumulator, 1.0f);

    status.setFirstFlag(true);
    status.countRange(0, 4080); // steps at 0 and 2040
    EXPECT_EQ(status.range(0).counter, 2);
    EXPECT_TRUE(status.range(0).flag);
    EXPECT_EQ(status.range(1).counter, 0);
}

TEST(QuadrelStatusTest, PublishedFeedbackLandsInTheContext) {
    QuadrelContext context;
    auto status = std::make_shared<QuadrelStatus>(context);
    context.setStatus(status);
    codec::StreamFeedbackRecord r;
    r.stamping = 1;
    r.nmeaSecond = 4321;
    context.status()->setStreamFeedback(r);
    EXPECT_EQ(context.streamFeedback().record().nmeaSecond, 4321u);
    EXPECT_EQ(context.streamFeedback().record().stamping, 1);
}

} // namespace
