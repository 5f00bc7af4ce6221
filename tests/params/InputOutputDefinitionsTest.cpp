/*
 * Builds the CPU, latency and input/output parameter definitions into a recorder and checks the
 * result: element counts, ids, stored sections and keys, flags, visibility and defaults adjusted
 * during the build. An IoBuild is filled with overrides or hook answers first, run once, and then
 * read back by element id or position. The run hands one context to the two definition functions
 * in turn, so they share its counter and recorder. Requests to the network side end up as strings
 * in the fake hooks, which lets a test compare their order.
 */
#include "params/definitions/InputOutputDefinitions.h"

#include "DefinitionRecorder.h"
#include "params/definitions/ConfigurationDefaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Answers the questions the definitions ask and logs the actions they request. Set codec and
// bitrate before the run, because the answers are used while the elements are being built.
class FakeIoHooks : public InputOutputHooks {
public:
    // The argument is dropped, so a test can see that a restart was requested but not with which
    // value.
    void restartAnnouncementListener(std::uint32_t) override { calls.push_back("restart"); }
    void startAnnouncementListener() override { calls.push_back("start"); }
    void stopAnnouncementListener() override { calls.push_back("stop"); }
    void closeLivewireSocket() override { calls.push_back("livewire"); }
    void closeMdnsSocket() override { calls.push_back("mdns"); }
    void closeSapSocket() override { calls.push_back("sap"); }
    bool hasCodec() const override { return codec; }
    int codecAverageBitrate() const override { return bitrate; }
    // ValuesAdjustedAtBuildTime expects this 99 again as the maximum of element 2175, so the two
    // must change together.
    int realtimePriorityMax() const override { return 99; }

    std::vector<std::string> calls;
    bool codec = true;
    // A negative rate means no figure is available yet, which the definitions report differently
    // from a rate of 0.
    int bitrate = -1;
};

// These constants are filled by position, so reordering the fields of StartupFlags would change
// their meaning without a compile error.
const StartupFlags kDefault{};
const StartupFlags kMarker{false, false, true, true};
const StartupFlags kHvd{true, false, false, false};

// Holds everything one build reads and writes. Use a fresh object for each build: run does not
// clear the recorder, so a second run would mix its elements with those of the first.
struct IoBuild {
    DefinitionRecorder recorder;
    FakeIoHooks hooks;
    DiscoveryState discovery;
    InputOutputDefaults defaults;
    ConfigurationDefaults configuration;
    // Starts at 0 so that the context's counter equals the number of elements defined so far.
    std::int32_t counter = 0;
    int ioCount = 0, cpuCount = 0;

    void run(const StartupFlags& flags, int userLevel = -1) {
        // Needs a name: an unnamed temporary would be destroyed at the end of this statement,
        // before the definition functions run.
        ScopedStartupFlags scoped(flags);
        DefinitionContext context(recorder, counter, configuration);
        context.userLevel = userLevel;
        // The context gets pointers to the maps in defaults, so overrides have to be in place
        // before run is called.
        context.numberOverrides = &defaults.numbers;
        context.textOverrides = &defaults.texts;
        defineCpuAndLatency(context, defaults, hooks);
        // Read between the two calls, as this is the only moment when the counter covers just the
        // CPU and latency part. In the default configuration it is 58 here and 896 at the end,
        // which leaves 838 for input/output.
        cpuCount = context.counter();
        defineInputOutput(context, defaults, hooks, discovery);
        ioCount = context.counter() - cpuCount;
    }
    // Looks up an element that must exist. A missing id is recorded as a failure, but a blank
    // element is returned so that the caller can go on reading fields without a null pointer. To
    // check that an element is absent, call recorder.find directly, since this method would fail
    // the test.
    const RecordedElement& at(std::int32_t id) const {
        const RecordedElement* e = recorder.find(id);
        EXPECT_NE(e, nullptr) << id;
        // Static because a reference to it is returned and must stay valid after the call.
        static const RecordedElement none{};
        return e ? *e : none;
    }
};

TEST(InputOutputDefinitions, ElementCountsInTheThreeConfigurations) {
    struct Case {
        const char* name;
        StartupFlags flags;
        int io, cpu;
    };
    // 253 construction sites; the calibration loop adds 18 x 5 and the
    // destination loop 99 x 5 elements. HVD mode drops the input sync pair,
    // the Input #2 and Normal Output pages and the sound-card sync header; the
    // low-latency page has 9 elements.
    const Case cases[] = {{"default", kDefault, 253 + 90 + 495, 58},
                          {"marker file", kMarker, 253 + 90 + 495 - 9, 48},
                          {"--hvd", kHvd, 253 + 90 + 495 - 9 - 2 - 58 - 1, 47}};
    // The checks in this loop are non-fatal, so one run reports the counts of all three
    // configurations even when the first is off.
    for (const Case& c : cases) {
        IoBuild b;
        b.run(c.flags);
        std::printf("[ %-11s ] input/output %d, CPU and latency %d\n", c.name, b.ioCount,
                    b.cpuCount);
        EXPECT_EQ(b.ioCount, c.io) << c.name;
        EXPECT_EQ(b.cpuCount, c.cpu) << c.name;
    }
    IoBuild noCodec;
    noCodec.hooks.codec = false;
    noCodec.run(kDefault);
    // Without a codec the 495 destination elements and 52 others are missing: 838 - 495 - 52 =
    // 291. The calibration loop's 90 remain.
    EXPECT_EQ(noCodec.ioCount, 253 + 90 - 52);
    EXPECT_EQ(noCodec.recorder.find(11030), nullptr);
    EXPECT_EQ(noCodec.recorder.elements.back().id, 11485);
}

TEST(InputOutputDefinitions, IdsAreUniqueAndLoopsUseTheirBases) {
    IoBuild b;
    b.run(kDefault);
    std::set<int> seen;
    // insert returns false in second for an id already in the set, so a duplicate is reported with
    // its identifier. The recorder holds the elements of both definition functions, so clashes
    // between them are found too.
    for (const RecordedElement& e : b.recorder.elements)
        EXPECT_TRUE(seen.insert(e.id).second) << e.identifier << " " << e.id;
    // Here k starts at 1, because base + 0 is not a row of the loop: 162, for example, is the
    // calibration switch itself. The ranges touch without overlapping: 162 + 19 is 181, and the
    // next base starts its rows at 182.
    for (int k = 1; k <= 19; ++k)
        for (int base : {14042, 162, 8999, 181, 9018})
            EXPECT_NE(b.recorder.find(base + k), nullptr) << base + k;
    // Here the index starts at 0 and gives 100 rows, one more than the 99 that the count test
    // attributes to the loop. The last row of base 8300 is 8399.
    for (int i = 0; i < 100; ++i)
        for (int base : {4217, 4317, 4417, 4653, 8300})
            EXPECT_NE(b.recorder.find(base + i), nullptr) << base + i;
    EXPECT_EQ(b.at(4217 + 99).identifier, "PARAM_QDRL_Enabled_99");
    EXPECT_EQ(b.at(4417 + 7).key, "Korvan Quadrel Port 7");
    EXPECT_EQ(b.at(4417 + 7).shortCode, "QDRPo7");
    // The level changes between rows 8 and 9, so both sides of the step are checked. Row 8 of base
    // 8300 has a level of its own.
    EXPECT_EQ(b.at(4217 + 8).level, 0);
    EXPECT_EQ(b.at(4217 + 9).level, 100);
    EXPECT_EQ(b.at(8300 + 8).level, 3);
    // The element after the last destination is the GPS page.
    EXPECT_EQ(b.recorder.elements[b.at(8399).position + 1].id, 11796);
}

TEST(InputOutputDefinitions, CalibrationLoopOrderTextsAndTests) {
    IoBuild b;
    b.defaults.calibrationTestMode = -1;
    b.defaults.calibrationTestBand = -2;
    b.run(kDefault);
    const int first = b.at(14042).position + 1;
    // The order of k on the page: 1 to 10 with 11 to 19 slotted in between. Ids therefore do not
    // rise with position.
    const int order[] = {1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9, 19, 10};
    // Every step records five elements, so step n begins 5 * n after the first. For n = 1 that is
    // the sixth element, with id 14042 + 11 = 14053.
    for (int n = 0; n < 19; ++n)
        EXPECT_EQ(b.recorder.elements[first + 5 * n].id, 14042 + order[n]) << n;
    EXPECT_EQ(b.at(14042 + 1).text, "20 Hz");
    // For k = 11 the short code ends in 11 but the identifier in 10: the identifier counts from 0,
    // the short code from 1.
    EXPECT_EQ(b.at(162 + 11).key, "FM Transmitter Calibration - Volume 19000 Hz");
    EXPECT_EQ(b.at(162 + 11).shortCode, "FmCaV11");
    EXPECT_EQ(b.at(162 + 11).identifier, "PARAM_FM_Calibrate_Volume_10");
    EXPECT_EQ(b.at(181 + 1).names, std::vector<std::string>{"Phase {20} Hz|%.2f deg"});
    EXPECT_EQ(b.at(181 + 1).section, "FM Transmitter");
    EXPECT_EQ(b.at(9038).value, 0);
    EXPECT_EQ(b.at(9039).value, 1);
    EXPECT_EQ(b.at(9040).value, 0);

    // Phase test rule: mode 2 with band 12 turns nothing on; mode 4 band 9 is k = 14.
    for (auto [mode, band, on] :
         {std::tuple{2, 12, -1}, {2, 3, 3}, {3, 0, 11}, {4, 9, 14}, {5, 10, 17}}) {
        // A new build for each tuple, as the mode and band take effect only while the elements are
        // being defined.
        IoBuild t;
        t.defaults.calibrationTestMode = mode;
        t.defaults.calibrationTestBand = band;
        t.run(kDefault);
        // Checks that exactly the expected row is on. In the first tuple on is -1, which no k
        // equals, so all nineteen values must be 0.
        for (int k = 1; k <= 19; ++k)
            EXPECT_EQ(t.at(9018 + k).value, k == on ? 1 : 0) << mode << "/" << band << " k " << k;
    }
}

TEST(InputOutputDefinitions, WrittenSectionsAndKeys) {
    IoBuild b;
    b.run(kDefault);
    // Goes through at, so a missing id fails the test instead of passing quietly as not written.
    auto written = [&](int id) { return DefinitionRecorder::isWritten(b.at(id)); };
    struct Expect {
        int id;
        const char* section;
        const char* key;
    };
    // Sections and keys are compared character for character, including the two spaces before
    // "version". They name the place where a value is stored, so altering one in the definitions
    // changes where that setting is found.
    const Expect expected[] = {
        {524, "Lumivox Configuration", "Enable web interface"},
        {525, "Lumivox Configuration", "Port"},
        {4121, "Lumivox Configuration", "Whitelist"},
        {10170, "Lumivox Configuration", "Small buttons"},
        {526, "Soundcard - Input", "Synchronize display with"},
        {500, "Soundcard - Input", "Sample rate"},
        {9051, "Soundcard - Input", "Device ID"},
        {10390, "Soundcard - Input", ""},
        {518, "Soundcard - Input 2", "Enabled"},
        {3837, "Soundcard - Input 2", "Use SCA Input as external RDS input"},
        {508, "Soundcard - Normal output", "Enabled"},
        {3803, "Soundcard - Normal output", "FM transmitter synchronization enabled"},
        {152, "Direct soundcard access", "Enabled"},
        {3835, "Direct soundcard access", "Delay one of the MPX outpus - channel"},
        {162, "FM Transmitter", "FM Transmitter Calibration Enabled"},
        {156, "Low latency output", "Enabled"},
        {6830, "I/O self test", "Test type"},
        {6637, "Korvan Quadrel", "Korvan Quadrel  version"},
        {5350, "Korvan Quadrel", "Stream hash key"},
        {6998, "Korvan Quadrel", "Number of active outputs"},
        {8042, "Lumivox Configuration", "CPU preferences"},
        {263, "Common", "Latency (samples)"},
        {6722, "Common", "Block heavy CPU processing"},
        {3826, "Lumivox Configuration", "Ignore high frequencies"},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(b.at(e.id).section, e.section);
        EXPECT_EQ(b.at(e.id).key, e.key);
    }
    // The tilt-corrected waveform is written under the empty key; the key
    // record of the two older input #2 switches carries a second name.
    EXPECT_TRUE(b.at(10390).flags == 0 || !(b.at(10390).flags & kNotSaved));
    // The web interface is off by default, and the whitelist's /32 prefix covers a single address.
    EXPECT_EQ(b.at(524).defaultNumber, 0);
    EXPECT_EQ(b.at(525).defaultNumber, 8080);
    EXPECT_EQ(b.at(4121).defaultText, "127.0.0.1/32");
    // Never written: waveform with a key, run switches, override, codec secrets, test tone.
    for (int id : {10389, 11072, 11073, 11484, 11485, 11284, 11286, 10174, 10175, 10176, 6695, 2174,
                   2175, 3949, 9000, 9038})
        EXPECT_FALSE(written(id)) << b.at(id).identifier;
    // 5350 is written even though it carries the secret and not-editable flags; those flags do not
    // keep a value out of storage.
    for (int id : {524, 525, 4121, 5350, 9048, 4653, 6998})
        EXPECT_TRUE(written(id)) << b.at(id).identifier;
}

TEST(InputOutputDefinitions, SafetyFlags) {
    IoBuild b;
    b.run(kDefault);
    // The web settings are edited only from the main window, and ports outside
    // 1..65535 are refused; the AES67 stream number keeps its own range.
    for (int id : {524, 525, 4121})
        EXPECT_TRUE(b.at(id).flags & kMainViewEditOnly) << id;
    EXPECT_TRUE(b.at(10051).flags & kMainViewOnly);
    // Takes 525 and both ends of the destination port rows, 4417 and 4516.
    for (int id : {525, 4417, 4417 + 99}) {
        EXPECT_TRUE(b.at(id).flags & kPortNumber) << id;
        EXPECT_EQ(b.at(id).minimum, 1);
        EXPECT_EQ(b.at(id).maximum, 65535);
    }
    // The stream number may go up to 99999, beyond the 65535 allowed by the port flag, so it must
    // not carry that flag.
    EXPECT_FALSE(b.at(4013).flags & kPortNumber);
    EXPECT_EQ(b.at(4013).maximum, 99999);
    EXPECT_TRUE(b.at(5350).flags & kSecret);
    EXPECT_TRUE(b.at(5350).flags & kNotEditable);
    for (int id : {11284, 11286}) {
        EXPECT_TRUE(b.at(id).flags & kMasked) << id;
        EXPECT_TRUE(b.at(id).flags & kNotSaved) << id;
    }
}

TEST(InputOutputDefinitions, DiscoveryControlAtBuildTime) {
    struct Case {
        double livewire, dante, ravenna;
        std::vector<std::string> calls;
    };
    // If one of the three protocols is on, a single start comes first, followed by one socket call
    // per enabled protocol: 1, 0, 1 gives start, livewire, sap. With all three off nothing is
    // called.
    const Case cases[] = {{1, 0, 1, {"start", "livewire", "sap"}},
                          {0, 0, 1, {"start", "sap"}},
                          {0, 0, 0, {}},
                          {0, 1, 0, {"start", "mdns"}}};
    for (const Case& c : cases) {
        IoBuild b;
        b.defaults.numbers = {{8297, c.livewire}, {8298, c.dante}, {8299, c.ravenna}};
        b.run(kDefault);
        EXPECT_EQ(b.hooks.calls, c.calls);
        // The state passed into the build must agree with the calls: running is true exactly when
        // a start was logged.
        EXPECT_EQ(b.discovery.running, !c.calls.empty());
    }
}

TEST(InputOutputDefinitions, VisibilityRulesAtBuildTime) {
    // The visible range includes its lower end and excludes its upper one: -300000 shows the
    // element and -300001 hides it, while -200001 shows it and -200000 hides it.
    for (auto [device, visible] : {std::pair{-250000.0, true},
                                   {-200001.0, true},
                                   {-200000.0, false},
                                   {0.0, false},
                                   {-300000.0, true},
                                   {-300001.0, false}}) {
        IoBuild b;
        b.defaults.numbers[9051] = device;
        b.run(kDefault);
        EXPECT_EQ(b.at(8202).visible, visible) << device;
    }
    IoBuild b;
    b.defaults.numbers[533] = 2;  // input sync "Off"
    b.defaults.numbers[3803] = 1; // normal output sync "On"
    b.defaults.numbers[8042] = 3; // CPU preferences manual
    b.defaults.numbers[4115] = 2; // two low-latency threads
    b.defaults.numbers[6759] = 2; // GPS on /dev/ttyUSB2
    b.run(kDefault);
    for (int id : {13288, 534, 10406, 537})
        EXPECT_FALSE(b.at(id).visible) << id;
    for (int id : {13287, 3804, 3805, 4123, 3806, 3808, 3809})
        EXPECT_TRUE(b.at(id).visible) << id;
    EXPECT_FALSE(b.at(2864).visible); // input tilt is off
    EXPECT_FALSE(b.at(3997).visible);
    EXPECT_TRUE(b.at(14161).visible);
    EXPECT_FALSE(b.at(13395).visible);
    // With 4115 at 2, the first two of these three elements are visible and the third is not.
    EXPECT_TRUE(b.at(11055).visible);
    EXPECT_TRUE(b.at(11056).visible);
    EXPECT_FALSE(b.at(11057).visible);
    EXPECT_FALSE(b.at(6760).visible);
    // The recorder keeps shown and visible as separate fields, so a check has to read the one that
    // the definition sets.
    EXPECT_TRUE(b.at(8213).shown);
    EXPECT_FALSE(b.at(8469).shown);
    // GPS time marking off: the five status rows start invisible.
    for (int id : {11771, 13024, 13025, 13037, 13041})
        EXPECT_FALSE(b.at(id).visible) << id;
    // Version "4" (value 3) shows only the later bit-rate list.
    EXPECT_FALSE(b.at(4016).shown);
    EXPECT_TRUE(b.at(6682).shown);
    // Four columns at the default user level of -1; the build at level 4 further down expects
    // five.
    EXPECT_EQ(b.at(11031).columns, 4);

    IoBuild fresh;
    fresh.run(kDefault);
    EXPECT_TRUE(fresh.at(6760).shown); // device -1: the device name is typed in
}

TEST(InputOutputDefinitions, ValuesAdjustedAtBuildTime) {
    IoBuild b;
    b.defaults.numbers = {{535, 0.05}, {534, 0.2}, {3806, 0.3}, {3804, 0.2},
                          {4008, 1},   {4588, 10}, {4589, 1}};
    b.defaults.codecActiveKey = std::string(40, 'k');
    b.hooks.bitrate = 600;
    b.defaults.instanceNumber = 1;
    b.run(kDefault);
    // 535 is raised from 0.05 to 0.2, the value given to 534. 3806 keeps its 0.3, which is already
    // above the 0.2 of 3804.
    EXPECT_DOUBLE_EQ(b.at(535).value, 0.2);
    EXPECT_DOUBLE_EQ(b.at(3806).value, 0.3);
    EXPECT_EQ(b.at(14207).text,
              "Minimum required decoder latency for error correction: 0.2 seconds");
    // The key set above has 40 characters and is cut to 32.
    EXPECT_EQ(b.at(5350).defaultText.size(), 32u);
    // The rate is rounded to the nearest thousand: 600 gives 1 and the 400 used below gives 0.
    // Plain integer division would give 0 for both.
    EXPECT_EQ(b.at(13257).text, "1 kbit/s");
    EXPECT_EQ(b.at(516).defaultNumber, 2);
    EXPECT_EQ(b.at(517).defaultNumber, 3);
    EXPECT_EQ(b.at(511).defaultNumber, 2);
    EXPECT_EQ(b.at(2175).maximum, 99);
    // The first tilt time constants are narrow only for the highest user level.
    EXPECT_EQ(b.at(458).widthPercent, 100);
    EXPECT_EQ(b.at(462).widthPercent, 100);
    EXPECT_EQ(b.at(463).widthPercent, 50);
    IoBuild expert;
    expert.run(kDefault, 4);
    EXPECT_EQ(expert.at(458).widthPercent, 50);
    EXPECT_EQ(expert.at(11031).columns, 5);

    IoBuild w;
    w.defaults.numbers = {{4588, 0}};
    w.hooks.bitrate = 400;
    w.defaults.processorsOnline = 1;
    w.run(kDefault);
    // The element is still recorded, with an empty text; at would fail if it were missing.
    EXPECT_EQ(w.at(14207).text, "");
    EXPECT_EQ(w.at(13257).text, "0 kbit/s");
    // With one processor online these defaults come down to 1. The build with untouched defaults
    // below expects 10 for 8044 and 7 for 8043.
    EXPECT_EQ(w.at(8044).defaultNumber, 1);
    EXPECT_EQ(w.at(8043).defaultNumber, 1);
    EXPECT_EQ(w.at(3914).defaultNumber, 1);

    IoBuild n;
    n.run(kDefault);
    // Uses the fake's initial rate of -1, so the text says that data is missing instead of showing
    // 0 kbit/s.
    EXPECT_EQ(n.at(13257).text, "Waiting for sufficient data");
    EXPECT_TRUE(n.at(14208).visible == false);
    EXPECT_EQ(n.at(8044).defaultNumber, 10);
    EXPECT_EQ(n.at(8043).defaultNumber, 7);
}

TEST(InputOutputDefinitions, HvdStretches) {
    IoBuild b;
    b.run(kHvd);
    // Uses find because these elements must be absent, which at would report as a failure.
    for (int id : {10166, 533, 10189, 518, 10190, 508, 3809, 12319, 10192, 2168, 12257, 11059})
        EXPECT_EQ(b.recorder.find(id), nullptr) << id;
    // The FM output page follows the main input's last waveform view.
    EXPECT_EQ(b.recorder.elements[b.at(10390).position + 1].id, 10191);
    // The FM tilt header is followed by the FM transmitter sync header.
    EXPECT_EQ(b.recorder.elements[b.at(14085).position + 1].id, 10630);
}

} // namespace
