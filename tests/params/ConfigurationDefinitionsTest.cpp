/*
 * Builds the root, overview and configuration pages into a recording target instead of a live
 * parameter set, then checks the recorded elements. The helper build() puts the startup flags in
 * place, runs the two builders over one shared counter and leaves recorder, hooks and counts in a
 * Build for the tests to read. That counter is also the position of the next element, which lets
 * the tests compare positions with what the hooks saw. The tests cover element counts per startup
 * configuration, ids, the order of written keys, elements that are not written, and choices made
 * from the defaults. The expected numbers depend on one another, so a row added to a builder
 * usually changes several of them.
 */
#include "params/definitions/ConfigurationDefinitions.h"

#include "DefinitionRecorder.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionIds.h"
#include "params/options/OptionTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <utility>

namespace {

// Stands in for the real hooks and notes what the builders pass to it. The fields start at -1, a
// value that none of the recorded calls is expected to leave behind, so a hook that was not called
// shows up as a failed comparison.
class FakeHooks : public ConfigurationHooks {
public:
    void applyZoomAndSpacing(double zoom, double compactness) override {
        zoomApplied = zoom;
        compactnessApplied = compactness;
    }
    void applySse2Target(bool on) override { sse2 = on ? 1 : 0; }
    // Adds no elements of its own and only notes the counter, which is the position that the first
    // element of a real CPU page would take. The elements after it therefore start at this same
    // position in these tests.
    void defineCpuAndLatency(DefinitionContext& context) override { cpuPageAt = context.counter(); }

    double zoomApplied = -1, compactnessApplied = -1;
    int sse2 = -1;
    int cpuPageAt = -1;
};

// Holds what one build leaves behind, so that a test can inspect it after the context and the
// startup flags are gone. A Build is meant for a single build() call, because recorder and counter
// are not reset.
struct Build {
    DefinitionRecorder recorder;
    FakeHooks hooks;
    std::int32_t counter = 0;
    int rootCount = 0;
    int configurationCount = 0;
};

// Runs the builders in the order root and overview first, configuration second. The two counts
// depend on that order, since the second is the distance the counter moved after the first.
void build(Build& b, const StartupFlags& flags, const ConfigurationDefaults& defaults = {},
           std::int32_t userLevel = -1) {
    // Must come before the context and stay alive until both builders have run, because the
    // builders choose their elements by the flags in force. They are put back when this function
    // returns.
    ScopedStartupFlags scoped(flags);
    DefinitionContext context(b.recorder, b.counter, defaults);
    // Set before the first builder runs, so both builders see the same level. The default of -1 is
    // what most tests here use.
    context.userLevel = userLevel;
    defineRootAndOverview(context, b.hooks);
    b.rootCount = context.counter();
    defineConfiguration(context, b.hooks);
    // The counter keeps running across builders, so the root's share is taken off: in the default
    // build it ends at 186, and 186 - 19 gives 167.
    b.configurationCount = context.counter() - b.rootCount;
}

// The three startup configurations used below: nothing set, the marker file present, and HVD mode.
// The values are positional, so they depend on the order of the fields in StartupFlags.
const StartupFlags kDefault{};
const StartupFlags kMarker{false, false, true, true};
const StartupFlags kHvd{true, false, false, false};

TEST(ConfigurationDefinitions, ElementCountsInTheThreeConfigurations) {
    struct Case {
        const char* name;
        StartupFlags flags;
        int root, configuration;
    };
    // Configuration builder: 46 page elements, 15 skeleton elements (12 without
    // the low-latency headers), 59 scheduler elements (none in HVD mode), 47
    // warning and question elements.
    const Case cases[] = {{"default", kDefault, 19, 46 + 15 + 59 + 47},
                          {"marker file", kMarker, 19, 46 + 12 + 59 + 47},
                          {"--hvd", kHvd, 19, 46 + 12 + 0 + 47}};
    // The sums are 167 for the default build, 164 with the marker file (three header elements
    // fewer) and 105 in HVD mode, which loses the 59 scheduler elements as well. They are written
    // as sums so that a mismatch can be traced to one block of elements.
    for (const Case& c : cases) {
        Build b;
        build(b, c.flags);
        std::printf("[ %-11s ] root and overview %d, configuration %d\n", c.name, b.rootCount,
                    b.configurationCount);
        EXPECT_EQ(b.rootCount, c.root) << c.name;
        EXPECT_EQ(b.configurationCount, c.configuration) << c.name;
        // Each defined element must advance the counter by exactly one. If an element were
        // recorded without counting, or counted without being recorded, positions and elements
        // would drift apart.
        EXPECT_EQ(b.counter, static_cast<int>(b.recorder.elements.size()));
    }
}

TEST(ConfigurationDefinitions, IdsAreUniqueValidAndOutsideTheUnusedRuns) {
    Build b;
    build(b, kDefault);
    std::set<int> seen;
    for (const RecordedElement& e : b.recorder.elements) {
        SCOPED_TRACE(e.identifier);
        // The second part of the insert result is false when the id was already in the set, which
        // is how a duplicate is caught. The set lives outside the loop, so ids are compared across
        // both builders.
        EXPECT_TRUE(seen.insert(e.id).second) << "duplicate id " << e.id;
        EXPECT_GE(e.id, 0);
        EXPECT_LE(e.id, 14502);
        // Both ends belong to a run: 566 and 819 are refused, while 565 and 820 would pass this
        // check.
        for (auto [first, last] : {std::pair{566, 819},
                                   {1005, 1258},
                                   {1276, 1529},
                                   {1549, 1802},
                                   {1896, 2149},
                                   {5917, 6120},
                                   {6123, 6326},
                                   {8481, 8999},
                                   {9155, 9999}})
            EXPECT_FALSE(e.id >= first && e.id <= last);
        for (const std::string& name : e.names)
            EXPECT_LE(name.size(), 100u);
        // An assertion rather than an expectation, because the next line dereferences the result.
        ASSERT_NE(b.recorder.find(e.id), nullptr);
        // Looks the element up by id and expects to land on the same position again, so the index
        // by id and the list in build order must agree.
        EXPECT_EQ(b.recorder.find(e.id)->position, e.position);
    }
    // The literal ids below pin the id table itself. Comparing only through the enumerators would
    // still pass if an enumerator were given another number.
    EXPECT_EQ(b.recorder.find(defid::ID_TOPLEVEL)->position, 0);
    EXPECT_EQ(b.recorder.find(12283)->identifier, "ID_TOPLEVEL");
    EXPECT_EQ(b.recorder.find(14499)->identifier, "ID_GLOBAL_OVERVIEW");
    EXPECT_EQ(b.recorder.find(3003)->identifier, "PARAM_PASSWORD");
    // Schedule entries have consecutive ids, so entry 11 lies eleven past entry 0. Other tests
    // rely on this when they add an entry number to the id of entry 0.
    EXPECT_EQ(b.recorder.find(11511)->identifier, "NOSAVEPARAM_PollQksTimeScheduleTime_11");
    EXPECT_EQ(b.recorder.find(11661)->identifier, "NOSAVEPARAM_PollQksTimeSchedule_Active_11");
    // The id table reserves 50 per schedule kind; only 12 are used.
    EXPECT_EQ(b.recorder.find(11512), nullptr);
    // Checks the last reserved id as well as the first unused one, 11512, so both ends of the gap
    // are covered.
    EXPECT_EQ(b.recorder.find(11549), nullptr);
}

// The sections and keys a fresh set writes for these pages.
TEST(ConfigurationDefinitions, WrittenSectionsAndKeys) {
    Build b;
    build(b, kDefault);
    std::vector<std::pair<std::string, std::string>> written;
    // Collects the pairs in build order, and the comparison at the end is one of whole vectors. A
    // key that moves fails the test just as a missing or renamed one does.
    for (const RecordedElement& e : b.recorder.elements)
        if (DefinitionRecorder::isWritten(e))
            written.emplace_back(e.section, e.key);

    // These 43 pairs come before the schedule rows. The count is repeated as a number further
    // down, so adding or removing a pair here means changing it there too.
    const std::pair<std::string, std::string> expected[] = {
        {"Lumivox Configuration", "Main Window position X"},
        {"Lumivox Configuration", "Main Window position Y"},
        {"Lumivox Configuration", "Main Window DPI"},
        {"Lumivox Configuration", "Main Window width"},
        {"Lumivox Configuration", "Main Window height"},
        {"Lumivox Configuration", "Main Window Maximized"},
        {"Lumivox Configuration", "Main waveform displays interval time"},
        {"Lumivox Configuration", "Startup window top"},
        {"Lumivox Configuration", "Startup window bottom"},
        {"Preset info", "Config source"},
        {"Preset info", "Repair source"},
        {"Preset info", "Processing source"},
        {"Preset info", "Transmitter source"},
        {"Lumivox Configuration", "Zoom"},
        {"Lumivox Configuration", "Compactness"},
        {"Lumivox Configuration", "HACK: LowLatencyDualProcessingHack"},
        {"Lumivox Configuration", "Bypass Lumivox"},
        {"Lumivox Configuration", "Language"},
        {"Lumivox Configuration", "Iconify on minimize"},
        {"Lumivox Configuration", "Iconify at startup"},
        {"Lumivox Configuration", "Operating mode"},
        {"Lumivox Configuration", "Show tooltips"},
        {"Lumivox Configuration", "Force display deprecated settings"},
        {"Lumivox Configuration", "Keep deprecated settings"},
        {"Lumivox Configuration", "GUI Skin"},
        {"Lumivox Configuration", "GUI Brightness"},
        {"Lumivox Configuration", "Full screen mode"},
        {"Lumivox Configuration", "Draw scopes at half height"},
        {"Lumivox Configuration", "Center texts"},
        {"Lumivox Configuration", "New mouse behavior"},
        {"Lumivox Configuration", "Enable Hear and Difference buttons"},
        {"Lumivox Configuration", "Extra info in title bar"},
        {"Lumivox Configuration", "Block all processing when doing difficult calculations"},
        {"Lumivox Configuration", "Hide medians"},
        {"Lumivox Configuration", "Password"},
        {"Lumivox Configuration", "Password protection enabled"},
        {"Lumivox Configuration", "Running in VMware"},
        {"Lumivox Dynamic Settings", "Poll QKS Enabled"},
        {"Lumivox Dynamic Settings", "Poll QKS File name"},
        {"Lumivox Dynamic Settings", "Poll QKS Load all settings"},
        {"Lumivox Dynamic Settings", "Scheduler Enabled"},
        {"Lumivox Dynamic Settings", "Scheduler load config"},
        {"Lumivox Dynamic Settings", "Scheduler items shown"},
    };
    std::vector<std::pair<std::string, std::string>> want(std::begin(expected), std::end(expected));
    // Appends a time and a file for each entry, so the rows alternate: time 0, file 0, time 1,
    // file 1 and so on.
    for (int i = 0; i < kScheduleEntryCount; ++i) {
        want.emplace_back("Lumivox Dynamic Settings", "Schedule time " + std::to_string(i));
        want.emplace_back("Lumivox Dynamic Settings", "Schedule file " + std::to_string(i));
    }
    // Reorder: the schedule rows come right after "Scheduler items shown".
    std::vector<std::pair<std::string, std::string>> ordered(want.begin(), want.begin() + 43);
    // The time of entry i is at 43 + 2i and its file directly after it. For entry 1 that is 45 and
    // 46, because 43 and 44 belong to entry 0.
    for (int i = 0; i < kScheduleEntryCount; ++i) {
        ordered.emplace_back(want[43 + 2 * i]);
        ordered.emplace_back(want[44 + 2 * i]);
    }
    EXPECT_EQ(written, ordered);
}

TEST(ConfigurationDefinitions, UnwrittenElements) {
    Build b;
    build(b, kDefault);
    // The enumerators are cast to int so that the braced list has a single element type. The last
    // two ids stand for their whole schedule kinds by way of entry 0.
    for (int id :
         {int(defid::PARAM_ClientWidth), int(defid::PARAM_ClientHeight),
          int(defid::NOSAVEPARAM_PASSWORD_LOGIN), int(defid::PARAM_CPUFEATURES_TARGET_SSE2),
          int(defid::PARAM_CPUFEATURES_TARGET_AVX2), int(defid::PARAM_close_dontshow),
          int(defid::NOSAVEPARAM_PollQksTimeSchedule_Test_0),
          int(defid::NOSAVEPARAM_PollQksTimeSchedule_Active_0)}) {
        const RecordedElement* e = b.recorder.find(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_FALSE(DefinitionRecorder::isWritten(*e)) << e->identifier;
    }
    // Remembered answers: no options until their popups add them, not available.
    int choices = 0;
    // Remembered answers are recognised by their shape, not by their ids: an enum without options
    // that does not allow unlisted values. An ordinary enum that lost its options would be counted
    // here too and break the total of 36.
    for (const RecordedElement& e : b.recorder.elements)
        if (e.kind == ElementKind::Enum && e.optionCount == 0 && !(e.flags & kAllowUnlisted)) {
            ++choices;
            EXPECT_TRUE(e.flags & kNotAvailable) << e.identifier;
            EXPECT_TRUE(e.flags & kNotTranslated) << e.identifier;
            EXPECT_EQ(e.level, 100);
        }
    EXPECT_EQ(choices, 36);
    // Password fields are masked.
    EXPECT_TRUE(b.recorder.find(defid::PARAM_PASSWORD)->flags & kMasked);
    EXPECT_TRUE(b.recorder.find(defid::NOSAVEPARAM_PASSWORD_LOGIN)->flags & kMasked);
}

// Compares builds to show that a skipped element leaves no gap: whatever follows moves up into its
// position.
TEST(ConfigurationDefinitions, MarkerFileShiftsLaterElements) {
    Build full, marker;
    build(full, kDefault);
    build(marker, kMarker);
    EXPECT_NE(full.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY_LQLL), nullptr);
    EXPECT_EQ(marker.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY_LQLL), nullptr);
    // Without the low-latency headers, the next header takes the position that the first of them
    // holds in the full build. This holds only while nothing before that point depends on the
    // marker file.
    EXPECT_EQ(marker.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY)->position,
              full.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY_LQLL)->position);
    // The CPU page is spliced in right after the audio I/O skeleton.
    EXPECT_EQ(full.hooks.cpuPageAt, full.recorder.find(defid::ID_OPEN_SAMPLERATE)->position + 1);
    EXPECT_NE(marker.recorder.find(defid::ID_SUBLEVEL_GLOBAL_SCHEDULER), nullptr);

    Build hvd;
    build(hvd, kHvd);
    EXPECT_EQ(hvd.recorder.find(defid::ID_SUBLEVEL_GLOBAL_SCHEDULER), nullptr);
    EXPECT_EQ(hvd.recorder.find(defid::PARAM_LISTMANAGER_TIMESCHEDULE), nullptr);
    // In HVD mode no scheduler elements come between the CPU page and the warnings. As the fake
    // hook adds nothing, the warnings header lands exactly where the hook was called.
    EXPECT_EQ(hvd.recorder.find(defid::ID_Hide_WarningsQuestions)->position, hvd.hooks.cpuPageAt);
}

TEST(ConfigurationDefinitions, DefaultsAndBuildTimeChoices) {
    // Each field is given a value that differs from what the plain build at the end shows, so a
    // builder that ignored a default would fail one of the two halves.
    ConfigurationDefaults d;
    d.fmHdOutput = false;
    d.activeScheduleEntry = 3;
    d.processorHasSse2 = false;
    d.zoom = 2.0;
    d.compactness = 0.25;
    d.windowHostsInterface = true;
    d.scheduleTimes[1] = "mon 10:30";
    Build b;
    build(b, kDefault, d, 4);
    EXPECT_EQ(b.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY_FMNORMAL)->names,
              std::vector<std::string>{"Audio"});
    // Exactly one entry is marked active, the one named by the defaults. The others are checked as
    // well, so a builder that set several of them would be noticed.
    for (int i = 0; i < kScheduleEntryCount; ++i) {
        const RecordedElement* active =
            b.recorder.find(defid::NOSAVEPARAM_PollQksTimeSchedule_Active_0 + i);
        EXPECT_EQ(active->value, i == 3 ? 1.0 : 0.0) << i;
        EXPECT_EQ(active->shortCode, "");
        EXPECT_FALSE(active->keepShortCode);
    }
    const RecordedElement* time1 =
        b.recorder.find(defid::NOSAVEPARAM_PollQksTimeScheduleTime_0 + 1);
    EXPECT_EQ(time1->defaultText, "mon 10:30");
    // The entry number is padded with spaces to four characters, so entry 1 gives three spaces and
    // a 1. The key carries the plain number instead.
    EXPECT_EQ(time1->shortCode, "GlPS   1");
    EXPECT_EQ(time1->key, "Schedule time 1");
    // The hook turns the boolean into 0 or 1, so this 0 means it was called with false. A hook
    // that was never called would have left -1.
    EXPECT_EQ(b.hooks.sse2, 0);
    EXPECT_EQ(b.hooks.zoomApplied, 2.0);
    EXPECT_EQ(b.hooks.compactnessApplied, 0.25);
    EXPECT_EQ(b.recorder.find(defid::PARAM_Language)->widthPercent, 50);
    EXPECT_FALSE(b.recorder.find(defid::PARAM_ClientWidth)->flags & kNotAvailable);

    // The counterpart with untouched defaults and user level -1. It shows that the values checked
    // above came from the changed settings and are not fixed in the rows.
    Build low;
    build(low, kDefault);
    EXPECT_EQ(low.recorder.find(defid::PARAM_Language)->widthPercent, 100);
    EXPECT_EQ(low.recorder.find(defid::ID_OPEN_QKX_IO_LATENCY_FMNORMAL)->names,
              std::vector<std::string>{"FM / HD"});
    EXPECT_EQ(low.hooks.sse2, 1);
    EXPECT_TRUE(low.recorder.find(defid::PARAM_ClientWidth)->flags & kNotAvailable);
    EXPECT_EQ(low.recorder.find(defid::PARAM_MainWindowPos_X)->defaultNumber, -1000);
    EXPECT_EQ(low.recorder.find(defid::PARAM_OperatingMode)->optionCount, 5u);
    EXPECT_EQ(low.recorder.find(defid::PARAM_Skin)->optionCount, 7u);
    EXPECT_EQ(low.recorder.find(defid::PARAM_VMware)->optionCount, 3u);
    EXPECT_EQ(low.recorder.find(defid::PARAM_switch_to_48kHz_dontshow)->key,
              "Don't show livewire sample rate change warning");
}

} // namespace
