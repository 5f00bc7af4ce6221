/*
 * Exercises the clear, move and show actions on list entries whose data is spread over several
 * parameters of a ParSet. An entry has no object of its own here: entry n is the group of
 * parameters at fixed base ids plus n, so the tests write and read those ids directly. Destination
 * actions also act on a CodecDestinationTable, tried once with a recorder and once over a real
 * settings record. No state passes between tests, because each builds its own set or record.
 */
#include "params/definitions/ListActions.h"

#include "engine/settings/CodecSettingsRecord.h"
#include "params/ListParams.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returning std::string makes EXPECT_EQ compare characters instead of pointers. The cast result is
// used unchecked, so id must name a PString.
std::string textOf(ParSet& set, int id) {
    return set.paramAs<PString>(id)->getValue(5);
}

void setText(ParSet& set, int id, const char* text) {
    // The local copy supplies a writable, null-terminated buffer, which a const char* argument
    // cannot.
    std::string copy(text);
    set.paramAs<PString>(id)->setValue(copy.data());
}

// Stands in for the second store and logs the calls as text, so that one vector comparison checks
// arguments, count and order together.
class RecordingTable : public CodecDestinationTable {
public:
    void clear(int k) override { calls.push_back("clear " + std::to_string(k)); }
    void move(int from, int to) override {
        calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
    }
    std::vector<std::string> calls;
};

TEST(ListActions, ScheduleEntriesMoveWithTheActiveIndex) {
    ParSet set(nullptr, nullptr);
    setText(set, 11500 + 2, "mon 10:30");
    setText(set, 11550 + 2, "morning.qks");
    set.paramAs<PBool>(11600 + 2)->setValue(true);

    int active = 2;
    // Entry 2 is the active one, so the index passed by reference follows it to 5.
    moveScheduleEntry(set, 2, 5, active);
    EXPECT_EQ(active, 5);
    EXPECT_EQ(textOf(set, 11500 + 5), "mon 10:30");
    EXPECT_EQ(textOf(set, 11550 + 5), "morning.qks");
    EXPECT_TRUE(set.paramAs<PBool>(11600 + 5)->getValue(5));

    // Moving another entry onto the active one leaves no active entry.
    moveScheduleEntry(set, 1, 5, active);
    EXPECT_EQ(active, -1);
    active = 3;
    // Neither 4 nor 6 is the active entry 3, so the index stays as it was.
    moveScheduleEntry(set, 4, 6, active);
    EXPECT_EQ(active, 3);

    clearScheduleEntry(set, 2);
    EXPECT_EQ(textOf(set, 11500 + 2), "");
    EXPECT_EQ(textOf(set, 11550 + 2), "");
    EXPECT_FALSE(set.paramAs<PBool>(11600 + 2)->getValue(5));
}

TEST(ListActions, ShowingEntriesIsNotAValueChange) {
    ParSet set(nullptr, nullptr);
    for (int id : {11500 + 4, 4217 + 7})
        set.param(id)->takeChanged(30);
    showScheduleEntry(set, 4, false);
    showCodecDestination(set, 7, false);
    // Four ids belong to schedule entry 4 (11504 to 11654 in steps of 50), and five to destination
    // 7. Hiding must reach every one of them without marking it changed.
    for (int id : {11500 + 4, 11550 + 4, 11600 + 4, 11650 + 4, 4217 + 7, 4317 + 7, 4417 + 7,
                   4653 + 7, 8300 + 7}) {
        EXPECT_FALSE(set.param(id)->visible) << id;
        EXPECT_FALSE(set.param(id)->takeChanged(30)) << id;
    }
    showScheduleEntry(set, 4, true);
    EXPECT_TRUE(set.param(11650 + 4)->visible);
}

TEST(ListActions, CodecDestinationsClearAndMoveInBothPlaces) {
    ParSet set(nullptr, nullptr);
    RecordingTable table;
    set.paramAs<PBool>(4217 + 3)->setValue(true);
    setText(set, 4317 + 3, "192.0.2.7");
    set.paramAs<PInt>(4417 + 3)->setValue(9000);
    setText(set, 8300 + 3, "studio link");

    // Destination 0 uses the bare base ids, such as 4317 for the address.
    moveCodecDestination(set, 3, 0, &table);
    EXPECT_TRUE(set.paramAs<PBool>(4217)->getValue(5));
    EXPECT_EQ(textOf(set, 4317), "192.0.2.7");
    EXPECT_EQ(set.paramAs<PInt>(4417)->getValue(5), 9000);
    EXPECT_EQ(textOf(set, 8300), "studio link");

    clearCodecDestination(set, 3, &table);
    EXPECT_FALSE(set.paramAs<PBool>(4217 + 3)->getValue(5));
    EXPECT_EQ(textOf(set, 4317 + 3), "");
    // A cleared port takes a named constant, and the choice at 4653 + 3 becomes -1.
    EXPECT_EQ(set.paramAs<PInt>(4417 + 3)->getValue(5), kClearedDestinationPort);
    EXPECT_EQ(set.paramAs<PEnum>(4653 + 3)->getValue(5), -1);
    EXPECT_EQ(textOf(set, 8300 + 3), "");
    EXPECT_EQ(table.calls, (std::vector<std::string>{"move 3 0", "clear 3"}));
}

TEST(ListActions, TheInstanceTableIsTheCodecSettingsRecord) {
    CodecSettingsRecord record;
    RecordDestinationTable table(record);
    record.destinations[3].enabled = 1;
    std::strcpy(record.destinations[3].address, "192.0.2.7");
    record.destinations[3].port = 9000;
    std::strcpy(record.destinations[3].interfaceName, "eth0");
    table.move(3, 0);
    EXPECT_EQ(record.destinations[0].enabled, 1);
    EXPECT_STREQ(record.destinations[0].address, "192.0.2.7");
    EXPECT_EQ(record.destinations[0].port, 9000);
    EXPECT_STREQ(record.destinations[0].interfaceName, "eth0");
    table.clear(3);
    EXPECT_EQ(record.destinations[3].enabled, 0);
    EXPECT_STREQ(record.destinations[3].address, "");
    EXPECT_EQ(record.destinations[3].port, kClearedDestinationPort);
    EXPECT_EQ(record.destinations[3].interfaceChoice, -1);
    table.clear(100); // outside the table: nothing
    // The target is valid but the source is not, so nothing may be copied into destination 2.
    table.move(-1, 2);
    EXPECT_STREQ(record.destinations[2].address, "");
}

TEST(ListActions, ListManagersHoldTheirActionsAndCounts) {
    ParSet set(nullptr, nullptr);
    auto* schedule = set.paramAs<PListManager>(8140);
    auto* destinations = set.paramAs<PListManager>(6998);
    ASSERT_NE(schedule, nullptr);
    ASSERT_NE(destinations, nullptr);
    EXPECT_EQ(schedule->getValue(5), 1);
    EXPECT_EQ(destinations->getValue(5), 1);
    EXPECT_STREQ(destinations->getKeyName(0), "Number of active outputs");
    setText(set, 4317 + 5, "192.0.2.9");
    // Calls the stored action directly, showing that item 5 maps to id 4322.
    destinations->actions.clearItem(5);
    EXPECT_EQ(textOf(set, 4317 + 5), "");
}

} // namespace
