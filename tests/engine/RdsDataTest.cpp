// The RDS data: frame lists and their timing, text scripts and their file
// escapes, the group builders' raw groups, the AF and other-network texts,
// and the scheduler's group pattern.
#include "dsp/RdsSignal.h"
#include "engine/RDS.h"
#include "engine/RdsEon.h"
#include "engine/RdsFrameList.h"
#include "engine/RdsGroupEncoder.h"
#include "engine/RdsGroupScheduler.h"
#include "engine/RdsText.h"
#include "platform/Clock.h"
#include "support/ScheduledThread.h"
#include "support/TempDir.h"
#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A wall clock that stands still unless moved.
class FixedTime : public RdsTimeSource {
public:
    // The value is atomic, so a test may call set() while another thread reads now().
    explicit FixedTime(std::time_t t) : t_(t) {}
    std::time_t now() const override { return t_.load(); }
    void set(std::time_t t) { t_.store(t); }

private:
    std::atomic<std::time_t> t_;
};

/// Sets TZ for the test's lifetime.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        // The text is copied because the setenv() below may invalidate the pointer that getenv()
        // returned.
        if (old)
            old_ = old;
        setenv("TZ", tz, 1);
        // setenv() alone only changes the environment; tzset() makes the C library take over the
        // new zone. Both act on the whole process, so overlapping instances must end in reverse
        // order of their creation.
        tzset();
    }
    ~ScopedTimeZone() {
        // A variable that was unset is removed again rather than set to an empty text, because the
        // C library treats the two differently.
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

/// 2031-03-04 09:05:07 UTC.
constexpr std::time_t kMorning = 1930381507;

// One received group: the four 16-bit data words and the offset word found for each block. The top
// four bits of word[1] are the group type and the next bit its version, so code() gives 2A as 2 *
// 2 + 0 = 4 and 15B as 15 * 2 + 1 = 31. The tests below compare groups by these codes.
struct Group {
    std::uint16_t word[4];
    int type() const { return word[1] >> 12; }
    int version() const { return word[1] >> 11 & 1; }
    int code() const { return type() * 2 + version(); }
    std::uint32_t offset[4];
};

/// The next group out of a bit source, with each block's offset word.
Group nextGroup(RdsBitSource& source) {
    // There is no search for block limits here: the source must stand at the start of a group.
    // Reading exactly 4 * 26 = 104 bits leaves it at the start of the next one, so calls can
    // follow each other.
    Group g{};
    for (int b = 0; b < 4; ++b) {
        std::uint32_t block = 0;
        for (int i = 0; i < 26; ++i)
            block = block << 1 | static_cast<std::uint32_t>(source.nextBit());
        // Bits arrive highest first, so the upper 16 of the 26 are the data and the lower 10 the
        // check bits. The syndrome is taken over all 26.
        g.word[b] = static_cast<std::uint16_t>(block >> 10);
        g.offset[b] = rds::syndrome(block);
    }
    return g;
}

// Copies the frames into strings of their own, so a result stays valid when the list is rebuilt.
std::vector<std::string> frames(const RdsFrameList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.frameCount(); ++i)
        out.emplace_back(list.frame(i));
    return out;
}

} // namespace

// ---- Frame lists ----

TEST(RdsFrameList, PlainPsPacksWordsCutsLongOnesAndCentresShortPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // The first text packs "SHOW" and "ON" into one frame and centres the three letters of "AIR"
    // with two blanks before and three after. "IJK" is the rest of a word that was cut at eight,
    // and it stays at the left. "NEWS" with its blanks still fills eight places after trimming, so
    // nothing is left to centre.
    const Case cases[] = {
        {"MORNING SHOW ON AIR", {"MORNING ", "SHOW ON ", "  AIR   "}},
        {"ABCDEFGHIJK", {"ABCDEFGH", "IJK     "}},
        {"NEWS        ", {"NEWS    "}}, // blanks trimmed only down to eight
    };
    for (const Case& c : cases) {
        RdsFrameList list(8, true);
        list.buildFromSegment(c.text, "", 0, 0, true, false, 3.0f);
        EXPECT_EQ(frames(list), c.expected) << c.text;
        // With no timing text, a frame gets the default time passed as the last argument, and a
        // count of -1 says that no number of transmissions is set.
        for (int i = 0; i < list.frameCount(); ++i) {
            EXPECT_EQ(list.displayTime(i), 3.0f) << c.text;
            EXPECT_EQ(list.count(i), -1) << c.text;
        }
    }
}

TEST(RdsFrameList, ScrollsAndWordByWordFramesAndRadioTextFill) {
    RdsFrameList ps(8, true);
    // A window of eight moving one place at a time over ten characters gives 10 - 8 + 1 = 3
    // frames. Scrolled frames default to a count of 2 instead of a time.
    ps.buildFromSegment("0123456789", "", 1, 0, true, false, 3.0f);
    ASSERT_EQ(frames(ps), (std::vector<std::string>{"01234567", "12345678", "23456789"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ps.code(i), i + 1);
        EXPECT_EQ(ps.count(i), 2);
    }
    // Scrolling right starts at the end.
    ps.buildFromSegment("0123456789", "", -1, 0, true, false, 3.0f);
    EXPECT_EQ(frames(ps), (std::vector<std::string>{"23456789", "12345678", "01234567"}));
    // Two word marks: every blank ends a frame, a double blank gives an empty one.
    ps.buildFromSegment("A  B", "", 0, 2, true, false, 3.0f);
    EXPECT_EQ(frames(ps), (std::vector<std::string>{"A       ", "        ", "B       "}));

    RdsFrameList rt(64, false);
    rt.buildFromSegment("HELLO", "", 0, 0, false, false, 30.0f);
    ASSERT_EQ(rt.frameCount(), 1);
    // An odd length is first filled with one blank, so the carriage returns start at an even
    // position: 5 + 1 + 58 = 64. "HI" is even already and gets none: 2 + 62 = 64.
    EXPECT_EQ(std::string(rt.frame(0)), "HELLO " + std::string(58, '\r'));
    rt.buildFromSegment("HI", "", 0, 0, false, false, 30.0f);
    EXPECT_EQ(std::string(rt.frame(0)), "HI" + std::string(62, '\r'));
    // A static script's lone frame is rebuilt after every transmission.
    rt.buildFromSegment("HI", "", 0, 0, false, true, 30.0f);
    EXPECT_EQ(rt.displayTime(0), 0.0f);
}

TEST(RdsFrameList, TimingTexts) {
    struct Case {
        const char* timing;
        int scroll;
        std::vector<float> seconds;
        std::vector<int> counts;
    };
    // Frames are numbered from 1, and negative numbers count from the end: with three frames,
    // "2..-2" covers frame 2 alone and "-1" is frame 3. A range without a start begins at frame 1,
    // so "..2" leaves frame 3 with the scroll default of 2. Where only a count applies the time
    // reads -1, and where only a time applies the count does. The unit letter may be a capital.
    const Case cases[] = {
        // The missing count overwrites the scroll default of 2.
        {"2s", 1, {2.0f, 2.0f, 2.0f}, {-1, -1, -1}},
        {"1=1.5s,2..-2=2t,-1=1.5s", 1, {1.5f, -1.0f, 1.5f}, {-1, 2, -1}},
        {"..2=4s3t", 1, {4.0f, 4.0f, -1.0f}, {3, 3, 2}},
        // A single frame takes only the number 0.
        {"1=1.5s", 0, {3.0f}, {-1}},
        {"0=1.5s", 0, {1.5f}, {-1}},
        {"5T", 0, {-1.0f}, {5}},
    };
    for (const Case& c : cases) {
        RdsFrameList list(8, true);
        list.buildFromSegment("0123456789", c.timing, c.scroll, 0, true, false, 3.0f);
        // Unscrolled, the ten characters would make two frames. Building again replaces them with
        // the single frame that the last three rows are about.
        if (c.scroll == 0)
            list.buildFromSegment("ABC", c.timing, 0, 0, true, false, 3.0f);
        ASSERT_EQ(list.frameCount(), static_cast<int>(c.seconds.size())) << c.timing;
        for (int i = 0; i < list.frameCount(); ++i) {
            EXPECT_EQ(list.displayTime(i), c.seconds[i]) << c.timing << " frame " << i;
            EXPECT_EQ(list.count(i), c.counts[i]) << c.timing << " frame " << i;
        }
    }
}

// ---- Text scripts ----

class RdsTextTest : public ::testing::Test {
protected:
    /// The segments of one pass through `script`: "timing|text".
    std::vector<std::string> segments(RdsText& text, const std::string& script) {
        text.set(script);
        std::vector<std::string> out;
        // The limit keeps a script that never reaches its end from hanging the test. Any result
        // other than Ready ends the pass, so a Busy would show up as missing segments.
        for (int i = 0; i < 20; ++i) {
            if (text.nextSegment() != RdsText::Result::Ready)
                break;
            out.push_back(std::string(text.timing()) + "|" + std::string(text.segmentText()));
        }
        return out;
    }
    void writeFile(const std::string& name, const std::string& content) {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before a script reads it. Binary mode keeps the bytes as given.
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
    }
    ScopedTimeZone tz{"UTC0"};
    FixedTime time{kMorning};
    testsupport::TempDir dir;
    /// The RDS text folder, inside the temporary folder.
    const std::string folder = [this] {
        // This runs while the fixture's members are being initialised and uses dir, which
        // therefore has to stay declared above folder.
        std::filesystem::create_directory(dir.file("texts"));
        return dir.file("texts");
    }();
};

TEST_F(RdsTextTest, SegmentsTimingEscapesAndMarks) {
    struct Case {
        const char* script;
        std::vector<std::string> expected;
    };
    // An unescaped slash starts a new segment, and a timing belongs to its own segment only, so
    // "TWO" has none. After the timing, a further plain colon is dropped, as is a lone backslash
    // at the end. In the time escapes a number is the width, filled with blanks, or with zeros if
    // it starts with 0: at 09:05, "\T02m" gives "05", "\T2h" gives " 9" and "\T03h" gives "009".
    const Case cases[] = {
        {"2s:ONE/TWO", {"2s|ONE", "|TWO"}},
        {"A\\/B\\:C\\\\D\\|", {"|A/B:C\\D|"}},
        {"1s:X:Y", {"1s|XY"}},
        {"\\T02m \\T2h \\D2y \\Dy \\Tq \\Tu\\Ta", {"|05  9 31 2031 - 9a"}},
        {"\\T03h|\\T1m", {"|0095"}},
        {"END\\", {"|END"}},
    };
    for (const Case& c : cases) {
        RdsText text(false, false, time, folder);
        EXPECT_EQ(segments(text, c.script), c.expected) << c.script;
    }
    RdsText text(false, false, time, folder);
    // The marks come before the timing and are not part of the text: two "<" and one ">" come out
    // as one scroll step, and the bar as one word mark. The only segment holds nothing variable,
    // so the script counts as static.
    text.set("<<>|2s:X");
    ASSERT_EQ(text.nextSegment(), RdsText::Result::Ready);
    EXPECT_EQ(text.scrollSteps(), 1);
    EXPECT_EQ(text.wordMarks(), 1);
    EXPECT_TRUE(text.staticSingle());
    EXPECT_EQ(text.nextSegment(), RdsText::Result::End);
}

TEST_F(RdsTextTest, FileEscapesReadOnlyPlainNamesInTheFolder) {
    writeFile("title.txt", "\xEF\xBB\xBFsong\r\n");
    writeFile("script.txt", "1s:first/second");
    writeFile("self.txt", "\\f\"self.txt\"x");
    // This file really exists, one level above the text folder. If the "../" name were followed,
    // its content would appear between "a" and "b".
    std::ofstream(dir.file("outside.txt")) << "SECRET";
    struct Case {
        const char* script;
        std::vector<std::string> expected;
        unsigned refused;
    };
    // "\R" and "\r" insert the file as text, without its byte order mark and line end. "\F" and
    // "\f" splice it in as script, so its colon and slash work as timing and separator. The
    // capital forms also turn the content into capitals, even the timing: "1S". A name that is
    // refused and a file that is missing both leave nothing behind and raise the same counter.
    const Case cases[] = {
        {"[\\R\"title.txt\"][\\r\"title.txt\"]", {"|[SONG][song]"}, 0},
        {"\\f\"script.txt\"/third", {"1s|first", "|second", "|third"}, 0},
        {"\\F\"script.txt\"", {"1S|FIRST", "|SECOND"}, 0},
        {"a\\R\"../outside.txt\"b", {"|ab"}, 1},
        {"a\\R\"/etc/passwd\"b", {"|ab"}, 1},
        {"a\\R\"sub/x\"b\\R\"missing\"", {"|ab"}, 2},
        {"a\\R\".\"b", {"|ab"}, 1},
        {"a\\W\"x\"", {"|aERROR: CURRENT TRACK INFO IS ONLY AVAILABLE IN THE WINAMP PLUGIN "
                       "VERSION OF KORVAN LUMIVOX"},
         0},
    };
    for (const Case& c : cases) {
        RdsText text(false, false, time, folder);
        EXPECT_EQ(segments(text, c.script), c.expected) << c.script;
        EXPECT_EQ(text.filesRefused.load(), c.refused) << c.script;
        // None of these scripts counts as static, even where it gives a single segment.
        EXPECT_FALSE(text.staticSingle()) << c.script;
    }
    // A file that splices itself ends: bounded splices, bounded script.
    RdsText text(false, false, time, folder);
    // Each splice puts the escape back at the front and adds one "x" behind it, so after n splices
    // n letters have gathered. At the limit the escape gives nothing more and the letters alone
    // remain.
    const auto got = segments(text, "\\f\"self.txt\"");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "|" + std::string(RdsText::kMaxSplices, 'x'));
}

TEST_F(RdsTextTest, RadioTextTagsAndAThreadThatCollectsLateResults) {
    RdsText rt(true, true, time, folder);
    // The long reply time lets the decode thread answer within the call, so the test can demand
    // Ready at once.
    rt.setReplyTimeout(2000);
    // The tag marks take up no place in the text. "Song" starts at 0 with length 4, and "Song by "
    // is eight characters long, so "Band" starts at 8. Tags are indexed by their type, which the
    // script gives as a number or as letters: "ar" lands in entry 4.
    rt.set("\\+01Song\\- by \\+arBand\\-");
    ASSERT_EQ(rt.nextSegment(), RdsText::Result::Ready);
    EXPECT_EQ(rt.segmentText(), "Song by Band");
    ASSERT_TRUE(rt.hasTags());
    EXPECT_TRUE(rt.tags()[1].present);
    EXPECT_EQ(rt.tags()[1].start, 0);
    EXPECT_EQ(rt.tags()[1].length, 4);
    EXPECT_TRUE(rt.tags()[4].present);
    EXPECT_EQ(rt.tags()[4].start, 8);
    EXPECT_TRUE(rt.tags()[4].changed);
    // The same tags again are not new.
    rt.tags()[1].changed = rt.tags()[4].changed = false;
    // The flags are cleared by the user of the tags. A later pass sets them again only for tags
    // that differ, which is why the same script replayed leaves them false.
    rt.restartFromText();
    ASSERT_EQ(rt.nextSegment(), RdsText::Result::Ready);
    EXPECT_FALSE(rt.tags()[1].changed);
    EXPECT_FALSE(rt.tags()[4].changed);
    // A set while the script runs takes over at its next restart.
    rt.set("NEW");
    EXPECT_EQ(rt.nextSegment(), RdsText::Result::End);
    rt.restartFromText();
    ASSERT_EQ(rt.nextSegment(), RdsText::Result::Ready);
    EXPECT_EQ(rt.segmentText(), "NEW");
}

namespace {

/// The system id of the thread named `name` in this process (0: none).
int threadNamed(const std::string& name) {
    // Linux lists every thread of the process here under its id, with the name in "comm". A thread
    // that ends during the loop leaves comm empty, which matches no name asked for here.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::ifstream in(task.path() / "comm");
        std::getline(in, comm);
        if (comm == name)
            return std::atoi(task.path().filename().c_str());
    }
    return 0;
}

} // namespace

// The decode thread runs at the priority of the thread that last asked, when
// that is 1 to 4, and keeps its own scheduling policy.
TEST_F(RdsTextTest, TheDecodeThreadTakesThePriorityOfTheThreadThatAsks) {
    std::unique_ptr<RdsText> text;
    // Made on a round-robin thread: the decode thread inherits that policy.
    if (!testsupport::runScheduled(
            SCHED_RR, 10, [&] { text = std::make_unique<RdsText>(false, true, time, folder); }))
        GTEST_SKIP() << "the system refuses real-time scheduling here";
    text->setReplyTimeout(2000);
    text->set("AB/CD/EF/GH");
    const int decoder = threadNamed("RDS text");
    ASSERT_GT(decoder, 0);
    // On Linux these calls accept a thread id, so they report on the decode thread alone and not
    // on the thread that runs the test.
    auto schedule = [decoder] {
        sched_param param{};
        sched_getparam(decoder, &param);
        return std::make_pair(sched_getscheduler(decoder), param.sched_priority);
    };
    // The rows run in order on one decode thread, so the second and third expect the priority 2
    // that the first left behind. Its policy stays round-robin although the asking threads use
    // others.
    const struct {
        int policy, priority;
        std::pair<int, int> decoderAfter;
    } cases[] = {{SCHED_FIFO, 2, {SCHED_RR, 2}},
                 {SCHED_FIFO, 7, {SCHED_RR, 2}}, // 5 and above are not handed on
                 {SCHED_OTHER, 0, {SCHED_RR, 2}},
                 {SCHED_FIFO, 4, {SCHED_RR, 4}}};
    for (const auto& c : cases) {
        RdsText::Result result = RdsText::Result::Busy;
        ASSERT_TRUE(
            testsupport::runScheduled(c.policy, c.priority, [&] { result = text->nextSegment(); }));
        ASSERT_NE(result, RdsText::Result::Busy);
        EXPECT_EQ(schedule(), c.decoderAfter) << c.policy << " " << c.priority;
    }
    text.reset();
}

// ---- Group builders ----

class RdsBuilderTest : public ::testing::Test {
protected:
    RdsGroupEncoder& ps() { return scheduler.encoder(RdsSlot::Ps); }
    std::vector<std::pair<int, int>> afPairs() {
        // The codes are plain stored values; the byte list is made from them by the rebuild, so it
        // has to come first for a change to show.
        ps().rebuildAfList();
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < ps().afPairCount(); ++i)
            out.emplace_back(ps().afBytes()[2 * i], ps().afBytes()[2 * i + 1]);
        return out;
    }
    void setCodes(std::initializer_list<int> codes) {
        // -1 marks an empty place. Clearing all of them first keeps codes of a longer earlier list
        // from trailing behind a shorter new one.
        for (auto& c : scheduler.program().afCodes)
            c.store(-1);
        int i = 0;
        for (const int c : codes)
            scheduler.program().afCodes[i++].store(c);
    }
    Group next() { return nextGroup(scheduler); }
    /// The next group of `code`, within `limit` groups.
    Group nextOf(int code, int limit = 400) {
        // Groups passed over on the way are used up, so a later call continues behind the one
        // returned. The limit turns a missing group into a test failure instead of an endless
        // loop.
        for (int i = 0; i < limit; ++i) {
            const Group g = next();
            if (g.code() == code)
                return g;
        }
        ADD_FAILURE() << "no group " << code;
        return {};
    }
    ScopedTimeZone tz{"UTC0"};
    FixedTime time{kMorning};
    platform::FakeClock clock;
    // The scheduler is handed clock and time, and rds the scheduler's address. Members are built
    // in the order of declaration and destroyed in reverse, so this order must be kept.
    RdsGroupScheduler scheduler{clock, time, {false, ""}};
    RDS rds{&scheduler};
};

TEST_F(RdsBuilderTest, AlternativeFrequencyListsOfMethodsAAndB) {
    using Pairs = std::vector<std::pair<int, int>>;
    // The first byte is 224 plus the number of frequencies: 227 for three. Code 210 goes out as
    // 250 followed by 210 - 204 = 6, and these two must share a pair, so 205 fills the place
    // beside code 2. An empty list is 224 with the filler.
    setCodes({1, 2, 210});
    EXPECT_EQ(afPairs(), (Pairs{{227, 1}, {2, 205}, {250, 6}}));
    setCodes({1, 210});
    EXPECT_EQ(afPairs(), (Pairs{{226, 1}, {250, 6}}));
    setCodes({});
    EXPECT_EQ(afPairs(), (Pairs{{224, 205}}));

    scheduler.program().afMethod.store(2);
    EXPECT_EQ(afPairs(), (Pairs{{224, 224}})); // no list
    // Tuning 88.5 (10), same programme 88.0 (5) and 89.5 (20), regional 90.5 (30).
    EXPECT_TRUE(rds.setAlternativeFrequencyText(0, 0, "88.5"));
    EXPECT_TRUE(rds.setAlternativeFrequencyText(0, 1, "88.0, 89.5"));
    EXPECT_TRUE(rds.setAlternativeFrequencyText(0, 2, "90.5"));
    // An FM code is the distance from 87.5 MHz in steps of 0.1, so 88.5 is 10. The header is 224 +
    // 7 for the seven codes that follow it. Each later pair joins the tuned frequency with an
    // alternative: lower code first for the same programme, as in 5, 10, and higher code first for
    // a regional one, as in 30, 10.
    EXPECT_EQ(afPairs(), (Pairs{{231, 10}, {5, 10}, {10, 20}, {30, 10}}));
    // Invalid texts leave nothing.
    EXPECT_FALSE(rds.setAlternativeFrequencyText(0, 0, "87.6 88.0"));
    EXPECT_EQ(scheduler.program().networkTuning[1].load(), -1);
    EXPECT_FALSE(rds.setAlternativeFrequencyText(0, 0, "87.65"));
    EXPECT_TRUE(rds.setAlternativeFrequencyText(0, 0, "87.6"));
    EXPECT_EQ(scheduler.program().networkTuning[1].load(), 1);
}

TEST_F(RdsBuilderTest, PsGroupsCarryTheDecoderIdentificationAndTheName) {
    rds.setPsText("STATION", true);
    scheduler.program().pi.store(0x2A5C);
    scheduler.program().stereo.store(true);     // d0, segment 3
    scheduler.program().dynamicPty.store(true); // d3, segment 0
    scheduler.program().ta.store(true);
    scheduler.program().musicSpeech.store(true);
    // With radio text and clock off, only 0A groups are left, which the loop insists on.
    scheduler.radioTextOn = false;
    scheduler.clockOn = false;
    std::string name(8, '?');
    bool di[4] = {};
    // Each 0A group brings two characters and one decoder bit for the segment in its lowest two
    // address bits, so eight groups are two full passes. A segment that never came would leave
    // question marks in the name.
    for (int i = 0; i < 8; ++i) {
        const Group g = next();
        ASSERT_EQ(g.code(), 0);
        EXPECT_EQ(g.word[0], 0x2A5C);
        EXPECT_EQ(g.offset[0], rds::kOffsetA);
        EXPECT_EQ(g.offset[2], rds::kOffsetC);
        EXPECT_EQ(g.word[1] & 0x18, 0x18u); // TA, MS
        const int segment = g.word[1] & 3;
        di[segment] = g.word[1] & 4;
        name[2 * segment] = static_cast<char>(g.word[3] >> 8);
        name[2 * segment + 1] = static_cast<char>(g.word[3] & 0xFF);
    }
    EXPECT_EQ(name, "STATION ");
    EXPECT_TRUE(di[0]);  // d3 at address 0
    EXPECT_FALSE(di[1]); // d2
    EXPECT_FALSE(di[2]); // d1
    EXPECT_TRUE(di[3]);  // d0 at address 3
}

TEST_F(RdsBuilderTest, RadioTextWithItsToggleAddressesAndEnd) {
    scheduler.clockOn = false;
    rds.setRadioText("Hello world", true, 0);
    std::string text;
    int flag = -1;
    for (int i = 0; i < 4; ++i) {
        // Each 2A group carries four characters: "Hell", "o wo", "rld " and then four returns at
        // address 3, where the loop stops.
        const Group g = nextOf(4);
        EXPECT_EQ(g.word[1] & 15, i); // address
        // The starting value of the A/B flag is not fixed, so the first group sets what the others
        // must match.
        if (flag < 0)
            flag = g.word[1] >> 4 & 1;
        EXPECT_EQ(g.word[1] >> 4 & 1, flag);
        for (const int w : {g.word[2], g.word[3]}) {
            text += static_cast<char>(w >> 8);
            text += static_cast<char>(w & 0xFF);
        }
        if (text.find('\r') != std::string::npos)
            break;
    }
    // Eleven characters, a blank, then the carriage return: three groups.
    EXPECT_EQ(text, "Hello world \r\r\r\r");
    // The next pass starts at address 0 again: nothing after the return.
    EXPECT_EQ(nextOf(4).word[1] & 15, 0);
    // abMode 2 toggles once even for the same text; abMode 0 keeps it.
    auto nextStart = [&] {
        // Goes on to the next group at address 0, so that the flag read belongs to a pass that
        // began after the text was set.
        for (int i = 0; i < 100; ++i) {
            const Group g = nextOf(4);
            if ((g.word[1] & 15) == 0)
                return g;
        }
        return Group{};
    };
    rds.setRadioText("Hello world", true, 2);
    const int toggled = nextStart().word[1] >> 4 & 1;
    EXPECT_NE(toggled, flag);
    rds.setRadioText("Hello world", true, 0);
    EXPECT_EQ(nextStart().word[1] >> 4 & 1, toggled);
}

TEST_F(RdsBuilderTest, RtPlusAnnouncesAndTagsSongByBand) {
    scheduler.clockOn = false;
    rds.setRadioText("\\+01Song\\- by \\+04Band\\-", true, 0);
    const Group announce = nextOf(6); // 3A
    // The low five bits name the group that will carry the tags, in the same form as code(): 0x18
    // is 24, or 12A, the group fetched next.
    EXPECT_EQ(announce.word[1] & 31, 0x18u);
    EXPECT_EQ(announce.word[2], 0x0000);
    EXPECT_EQ(announce.word[3], 0x4BD7);
    const Group tags = nextOf(24); // 12A
    // Type 1, start 0, length marker 3; type 4, start 8, marker 3.
    const int type1 = (tags.word[1] & 7) << 3 | tags.word[2] >> 13;
    EXPECT_EQ(type1, 1);
    EXPECT_EQ(tags.word[2] >> 7 & 63, 0);
    EXPECT_EQ(tags.word[2] >> 1 & 63, 3);
    const int type2 = (tags.word[2] & 1) << 5 | tags.word[3] >> 11;
    EXPECT_EQ(type2, 4);
    EXPECT_EQ(tags.word[3] >> 5 & 63, 8);
    EXPECT_EQ(tags.word[3] & 31, 3);
    EXPECT_TRUE(tags.word[1] & 8);  // running
    EXPECT_TRUE(tags.word[1] & 16); // new tags: toggle
}

TEST(RdsClock, ModifiedJulianDayAndLocalOffsets) {
    EXPECT_EQ(rds::modifiedJulianDay(2000, 1, 1), 51544);
    EXPECT_EQ(rds::modifiedJulianDay(2031, 3, 4), 62929);
    struct Case {
        const char* tz;
        int sign, halfHours;
    };
    // POSIX zone texts count hours west of Greenwich as positive. "EST5" therefore gives the sign
    // bit 1 and ten half hours, while "IST-5:30" lies east and gives 0 and eleven. The hour in the
    // group stays UTC, 9 for every zone.
    const Case cases[] = {{"UTC0", 0, 0}, {"CET-1", 0, 2}, {"EST5", 1, 10}, {"IST-5:30", 0, 11}};
    for (const Case& c : cases) {
        ScopedTimeZone tz(c.tz);
        FixedTime time(kMorning);
        platform::FakeClock clock;
        RdsGroupScheduler scheduler(clock, time, {false, ""});
        time.set(kMorning - kMorning % 60); // second 0: the clock group first
        const Group g = nextGroup(scheduler);
        ASSERT_EQ(g.code(), 8) << c.tz;
        // The day number has 17 bits: two from the second block and fifteen from the third. 62929
        // arrives as 1 << 15 plus 30161. The hour is split too, with its top bit at the end of the
        // third block.
        const int mjd = (g.word[1] & 3) << 15 | g.word[2] >> 1;
        EXPECT_EQ(mjd, 62929) << c.tz;
        const int hour = (g.word[2] & 1) << 4 | g.word[3] >> 12;
        EXPECT_EQ(hour, 9) << c.tz;
        EXPECT_EQ(g.word[3] >> 6 & 63, 5) << c.tz;
        EXPECT_EQ(g.word[3] >> 5 & 1, c.sign) << c.tz;
        EXPECT_EQ(g.word[3] & 31, c.halfHours) << c.tz;
        // The next clock group waits for the next minute.
        for (int i = 0; i < 20; ++i)
            EXPECT_NE(nextGroup(scheduler).code(), 8) << c.tz;
    }
}

TEST_F(RdsBuilderTest, RawGroupsOnceRepeatedAndOpenData) {
    scheduler.clockOn = false;
    // The fields are the five free bits of the second block, the third and fourth blocks, and the
    // repeat setting. With 0 the group goes out a single time; with 2 it keeps coming back.
    RdsRawGroups::Entry once{5, 0x1111, 0x2222, 0};
    RdsRawGroups::Entry repeat{6, 0x3333, 0x4444, 2};
    ASSERT_TRUE(scheduler.queueRawGroup(16, once));   // 8A
    ASSERT_TRUE(scheduler.queueRawGroup(18, repeat)); // 9A
    std::vector<std::uint16_t> eightA, nineA;
    for (int i = 0; i < 60; ++i) {
        const Group g = next();
        if (g.code() == 16)
            eightA.push_back(g.word[2]);
        if (g.code() == 18) {
            nineA.push_back(g.word[2]);
            EXPECT_EQ(g.word[1] & 31, 6u);
            EXPECT_EQ(g.word[3], 0x4444);
        }
    }
    EXPECT_EQ(eightA, std::vector<std::uint16_t>{0x1111});
    EXPECT_GE(nineA.size(), 3u); // sent from the repeat list afterwards
}

// ---- Other networks ----

TEST(RdsEon, FrequencyTextsAndTheFilter) {
    RdsEon eon;
    auto triples = [&](const char* text) {
        eon.parseFrequencies(7, text);
        std::vector<std::string> out;
        for (int k = 0; k < eon.frequencyCount[7].load(); ++k) {
            // Entry and variant are set before every call, so no result depends on what the last
            // call left. The variant that comes back in v can differ from the 4 asked for, as the
            // mapped pairs show.
            eon.entry = 7;
            eon.variant = 4;
            int v = 0;
            const std::uint16_t info = eon.variantInformation(v);
            out.push_back(std::to_string(v) + "," + std::to_string(info >> 8) + "," +
                          std::to_string(info & 0xFF));
        }
        return out;
    };
    using V = std::vector<std::string>;
    // A leading 4 starts a plain list, which has its count in front: 224 + 3 = 227, then codes 1,
    // 5 and 9. A leading 5 starts a pair of tuned and mapped frequency, 87.6 and 102.3 being 1 and
    // 148. A pair without its second half voids the whole text, even what came before it.
    EXPECT_EQ(triples("4 87.6 88.0 88.4"), (V{"4,227,1", "4,5,9"}));
    EXPECT_EQ(triples("5 87.6 102.3"), (V{"5,1,148"}));
    EXPECT_EQ(triples("5 87.6"), V{});
    EXPECT_EQ(triples("5 87.6 102.3 5 87.6"), V{});
    EXPECT_EQ(triples("4 87.6 5 87.6 88.0"), (V{"4,225,1", "5,1,5"}));
    EXPECT_EQ(triples("3 87.6"), V{});

    // With the filter on, slot 0 lets number 12 through but not 13. 256 passes without being
    // entered here, while 257 does not.
    eon.filterOn = true;
    eon.filterNumber[0] = 12;
    eon.configuredOn[0] = true;
    EXPECT_TRUE(eon.passesFilter(12));
    EXPECT_FALSE(eon.passesFilter(13));
    EXPECT_TRUE(eon.passesFilter(256));
    EXPECT_FALSE(eon.passesFilter(257));
}

TEST_F(RdsBuilderTest, OtherNetworkGroupsAndTheirTaBurst) {
    scheduler.clockOn = false;
    RdsEon& eon = scheduler.eon();
    scheduler.program().eonOn = true;
    eon.pi[12] = 0xD123;
    // Each group carries two of the eight characters. The lowest byte is sent first, so 0x48 and
    // 0x47 make the word 0x4847.
    eon.ps[12] = 0x4142434445464748ull; // "HGFEDCBA" in byte order, lowest first
    eon.tp[12] = true;
    const Group g = nextOf(28);
    EXPECT_EQ(g.word[3], 0xD123);
    EXPECT_EQ(g.word[1] & 15, 0u); // variant 0: PS characters 0 and 1
    EXPECT_EQ(g.word[2], 0x4847);
    EXPECT_TRUE(g.word[1] & 16);
    // The flag is set before the burst starts, because the 14B groups carry it: 0x18 is the other
    // network's TP and TA together.
    eon.ta[12] = true;
    eon.startTaBurst(12);
    int burst = 0;
    for (int i = 0; i < 80; ++i) {
        const Group h = next();
        if (h.code() == 29) {
            ++burst;
            EXPECT_EQ(h.word[2], 0xFFFF); // the own PI (0xFFFF until set), offset C'
            EXPECT_EQ(h.offset[2], rds::kOffsetCPrime);
            EXPECT_EQ(h.word[1] & 0x18, 0x18u);
        }
    }
    EXPECT_EQ(burst, 8);
}

// ---- Scheduler ----

TEST_F(RdsBuilderTest, RadioTextComesMoreOftenTheLongerThePsIsOnAir) {
    scheduler.clockOn = false;
    rds.setPsText("STATION", true);
    rds.setRadioText("Text", true, 0);
    // Runs of 0A between two 2A groups.
    std::vector<int> runs;
    int run = 0;
    for (int i = 0; i < 200; ++i) {
        const Group g = next();
        if (g.code() == 4) {
            runs.push_back(run);
            run = 0;
        } else {
            ASSERT_EQ(g.code(), 0);
            ++run;
        }
    }
    ASSERT_GT(runs.size(), 12u);
    EXPECT_EQ(runs[0], 7);
    EXPECT_GE(runs[1], 6);
    // The runs may only shrink: from seven name groups between two texts down to one, passing
    // through 3 on the way.
    for (std::size_t k = 1; k < runs.size(); ++k)
        EXPECT_LE(runs[k], runs[k - 1]) << k;
    EXPECT_NE(std::find(runs.begin(), runs.end(), 3), runs.end());
    EXPECT_EQ(runs.back(), 1);
    // After a PS change it starts over.
    rds.setPsText("OTHER", true);
    runs.clear();
    run = 0;
    for (int i = 0; i < 60; ++i) {
        const Group g = next();
        if (g.code() == 4) {
            runs.push_back(run);
            run = 0;
        } else {
            ++run;
        }
    }
    // The old frame ends first (short runs), then seven again.
    ASSERT_GE(runs.size(), 4u);
    // The run length starts from zero here, so the first run may be cut short. The seven only has
    // to turn up among the first four.
    EXPECT_EQ(*std::max_element(runs.begin(), runs.begin() + 4), 7);
}

TEST_F(RdsBuilderTest, PtynEveryNinthPassWithoutAdvancingRadioText) {
    scheduler.clockOn = false;
    scheduler.ptynOn = true;
    rds.setPtynText("JAZZ");
    std::vector<int> codes;
    for (int i = 0; i < 90; ++i)
        codes.push_back(next().code());
    std::vector<int> ptyn;
    for (int i = 0; i < 90; ++i) {
        if (codes[i] == 20)
            ptyn.push_back(i);
    }
    // At a spacing of nine, 90 groups have room for ten of these, so nine is a cautious minimum.
    ASSERT_GE(ptyn.size(), 9u);
    for (std::size_t k = 1; k < ptyn.size(); ++k)
        EXPECT_EQ(ptyn[k] - ptyn[k - 1], 9);
    // 10A carries all eight characters, padded with blanks.
    scheduler.ptynOn = true;
    std::string name(8, '?');
    // Each 10A group carries four characters, and its lowest bit says which half. Two in a row
    // complete the name, whichever half comes first.
    for (int k = 0; k < 2; ++k) {
        const Group g = nextOf(20);
        const int s = g.word[1] & 1;
        name[4 * s] = static_cast<char>(g.word[2] >> 8);
        name[4 * s + 1] = static_cast<char>(g.word[2] & 0xFF);
        name[4 * s + 2] = static_cast<char>(g.word[3] >> 8);
        name[4 * s + 3] = static_cast<char>(g.word[3] & 0xFF);
    }
    EXPECT_EQ(name, "JAZZ    ");
}

TEST_F(RdsBuilderTest, TrafficAnnouncementEndsAfterItsTimeOutWithFourFastTuningGroups) {
    scheduler.clockOn = false;
    auto fastTuning = [&](int groups) {
        int n = 0;
        for (int i = 0; i < groups; ++i) {
            const Group g = next();
            if (g.code() == 31) {
                ++n;
                EXPECT_EQ(g.offset[2], rds::kOffsetCPrime);
            }
        }
        return n;
    };
    scheduler.setTrafficAnnouncement(true);
    EXPECT_EQ(fastTuning(20), 4);
    EXPECT_TRUE(scheduler.program().ta.load());
    // The fake clock moves only by these calls. After 119 s the announcement still stands; one
    // more second makes 120 s, and the scheduler drops it and sends the second burst of four 15B
    // groups.
    clock.advanceMillis(119000);
    EXPECT_EQ(fastTuning(20), 0);
    EXPECT_TRUE(scheduler.program().ta.load());
    clock.advanceMillis(1000);
    EXPECT_EQ(fastTuning(20), 4);
    EXPECT_FALSE(scheduler.program().ta.load());
}

TEST_F(RdsBuilderTest, CustomSequenceWithAlternatives) {
    scheduler.clockOn = false;
    scheduler.customSequenceOn = true;
    ASSERT_TRUE(scheduler.setSequence("0A 2A 3A"));
    // The first group named is the one to be replaced; those after it are tried in its place.
    ASSERT_TRUE(scheduler.setAlternatives("3A 10A"));
    scheduler.ptynOn = true;
    std::vector<int> codes;
    for (int i = 0; i < 6; ++i)
        codes.push_back(next().code());
    // Nothing queued for 3A: its first alternative, 10A, goes out.
    EXPECT_EQ(codes, (std::vector<int>{0, 4, 20, 0, 4, 20}));
    // Versions other than A and B and types above 15 are refused.
    EXPECT_FALSE(scheduler.setSequence("0A 2C"));
    EXPECT_FALSE(scheduler.setSequence("16A"));
}

TEST(RdsCharacters, TheCharacterSetMapsLatinOne) {
    // The argument is a Latin-1 code. Letters such as "A" keep their value, and so must the
    // carriage return, which ends a radio text. The dollar sign has to move to 0xAB because 0x24,
    // its place in Latin-1, belongs to the currency sign in the RDS set.
    EXPECT_EQ(rds::toRdsCharacter('A'), 'A');
    EXPECT_EQ(rds::toRdsCharacter('\r'), '\r');
    EXPECT_EQ(rds::toRdsCharacter(0xE1), 0x80);  // a acute
    EXPECT_EQ(rds::toRdsCharacter(0xE3), 0xF0);  // a tilde
    EXPECT_EQ(rds::toRdsCharacter('$'), 0xAB);
    EXPECT_EQ(rds::toRdsCharacter(0xA4), 0x24);  // currency sign
    EXPECT_EQ(rds::toRdsCharacter(0xDF), 0x8D);  // sharp s
}
