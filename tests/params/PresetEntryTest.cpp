/*
 * Checks preset entries and dated preset file names purely through their text results: fields go
 * in through setters, and the formatted line, date or path is compared whole. Expected dates are
 * fixed UTC strings, so formatting in local time would fail on machines in other zones.
 */
#include "params/PresetEntry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PresetEntry, DisplayLineEndsInTheUsageEvenWithFullFields) {
    PresetEntry e;
    EXPECT_STREQ(e.getDisplayText(), " -  (0); (-1)");
    // Longer than the 64 characters a field keeps, so the finished line is 64 + 3 + 64 + 13 = 144
    // characters.
    const std::string full(80, 'x');
    e.setAuthor(full.c_str());
    e.setName(full.c_str());
    e.setLatency(4096);
    e.setUsageNumber(12);
    EXPECT_EQ(std::string(e.getAuthor()).size(), 64u);
    const std::string line = e.getDisplayText();
    EXPECT_EQ(line, std::string(64, 'x') + " - " + std::string(64, 'x') + " (4096); (12)");
}

TEST(PresetEntry, DateTextIsUtc) {
    PresetEntry e;
    e.setDate(1473197311);
    EXPECT_STREQ(e.getDateText(), "2016-09-06 21:28:31");
    // Zero is a real date, the epoch, not a blank.
    e.setDate(0);
    EXPECT_STREQ(e.getDateText(), "1970-01-01 00:00:00");
    // The first flag is bit 0 and the third bit 2: 1 + 4 = 5.
    e.setContents(true, false, true, false);
    EXPECT_EQ(e.getContentsMask(), 5u);
}

TEST(DatedPresetFileName, FiltersAuthorAndNameAndStampsUtc) {
    struct Case {
        const char* author;
        const char* name;
        std::int64_t time;
        const char* expected;
    };
    // Filtering works per byte: the two UTF-8 bytes of "é" and the dot give three underscores.
    // Empty parts keep their separators.
    const Case cases[] = {
        {"Studio 7", "Rock/Pop 2", 1664625600,
         "/p/Studio_7_-_Rock_Pop_2_-_2022-10-01_12-00-00.qks"},
        {"", "", 0, "/p/_-__-_1970-01-01_00-00-00.qks"},
        {"a!#()@b", "caf\xc3\xa9.x-y_z", 0, "/p/a!#()@b_-_caf___x_y_z_-_1970-01-01_00-00-00.qks"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeDatedPresetFileName("/p/", c.author, c.name, c.time), c.expected);
    }
}

TEST(DatedPresetFileName, LongPartsAreCutSoTheStampStillFits) {
    const std::string folder = "/" + std::string(300, 'f') + "/";
    const std::string longText(100, 'n');
    const std::string path = makeDatedPresetFileName(folder, longText.c_str(), longText.c_str(), 0);
    EXPECT_EQ(path.size(), kPresetPathSize - 1);
    // 26 bytes: separator 3, date and time 19, extension 4.
    EXPECT_EQ(path.substr(path.size() - 26), "_-_1970-01-01_00-00-00.qks");
    // Each of author and name contributes at most 64 bytes.
    const std::string shortFolder = "/p/";
    EXPECT_EQ(makeDatedPresetFileName(shortFolder, longText.c_str(), "n", 0),
              "/p/" + std::string(64, 'n') + "_-_n_-_1970-01-01_00-00-00.qks");
}

} // namespace
