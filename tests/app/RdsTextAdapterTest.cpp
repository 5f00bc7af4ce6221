// The RDS display's adapter shows what the builders put on air.
#include "app/RdsTextAdapter.h"

#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(RdsTextAdapter, ShowsThePsTheRadioTextAndTheClockOnceSent) {
    platform::FakeClock clock;
    RdsGroupScheduler scheduler(clock, SystemTimeSource::instance(), {false, ""});
    auto rds = std::make_unique<RDS>(&scheduler);
    RdsTextAdapter adapter(rds.get());
    EXPECT_EQ(adapter.currentIndex(0), -1);
    EXPECT_EQ(std::string(adapter.listEntry(0, 0)), "");
    rds->setPsText("STATION", true);
    rds->setRadioText("Now playing", true, 0);
    scheduler.clockOn = false;
    // Read after both texts are set, so the difference checked below comes from the bits sent, not
    // from the setters.
    const std::int32_t before = adapter.updateCounter();
    // An RDS group is 104 bits, so this pulls 20 groups; the eight PS characters alone take four,
    // at two characters each.
    for (int bit = 0; bit < 104 * 20; ++bit)
        scheduler.nextBit();
    EXPECT_NE(adapter.updateCounter(), before);
    // Taking the flag clears it, so a second call finds nothing new.
    EXPECT_TRUE(adapter.takeTextChanged(0));
    EXPECT_FALSE(adapter.takeTextChanged(0));
    EXPECT_EQ(adapter.currentIndex(0), 0);
    // Seven letters come back padded to the fixed eight of a PS name.
    EXPECT_EQ(std::string(adapter.listEntry(0, 0)), "STATION ");
    EXPECT_EQ(std::string(adapter.listEntry(1, 0)), "Now playing ");
    EXPECT_TRUE(adapter.longTexts(1));
    EXPECT_EQ(std::string(adapter.fallbackText(false, 1)), " KORVAN ");
    EXPECT_EQ(std::string(adapter.plainText()), ""); // no clock group yet
    // A null RDS is allowed and answers as if nothing was sent.
    RdsTextAdapter none(nullptr);
    EXPECT_EQ(none.currentIndex(1), -1);
    EXPECT_FALSE(none.takeTextChanged(1));
}
