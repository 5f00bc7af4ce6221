/*
 * Drives the saving, loading and reporting of settings on a small parameter tree. The fixture
 * builds the tree for a test; text() writes one scope of it to a string, and load() parses a
 * string and applies one scope of it. Some tests go through real files instead, for full saves,
 * preset summaries and the start-up file, and one carries noise profiles through text into
 * dehummer states. The report tests apply text while a report is active and compare the lines it
 * gives. Values stay in the set from one load to the next within a test, so the order of loads
 * matters.
 */
#include "ParamTestSupport.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <string>

#include "app/PresetList.h"
#include "params/CurveParams.h"
#include "dsp/Pnr.h"
#include "params/NoiseProfileExchange.h"
#include "params/NoiseProfiles.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/SettingsIo.h"
#include "params/SettingsReport.h"
#include "params/StructureParams.h"
#include "support/TempDir.h"
#include "support/ThreadFrame.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The first column is the value the parameter holds, the texts are what a file carries: loading
// Hard gives 2, and the initial 0 is written as Off.
constexpr OptionEntry kModes[] = {{0, "Off", "Off"}, {1, "Soft", "Soft"}, {2, "Hard", "Hard"}};

/// Builds a small tree with the markers of every save scope and a few
/// settings of each class; `names` maps the identifiers the tree uses.
struct SmallTree {
    // The transparent comparison lets the resolver look up a string_view without making a string
    // of it.
    std::map<std::string, int, std::less<>> ids;

    // The order of registration defines the scopes: a setting belongs to a marked scope when it
    // stands between that scope's start and end markers. Moving a registration across a marker
    // changes what the scope tests save and load.
    void build(ParSet& set, int& counter) {
        ParamOwner* m = set.model;
        char* tb = set.textBuffer();
        const auto marker = [&](int id, const char* name) { set.registerParam(new PBegin(m, tb, id, {name}), counter); };
        // Records the id and hands it back, so an identifier can be entered within the constructor
        // call that uses the id.
        const auto named = [&](const char* identifier, int id) { ids[identifier] = id; return id; };
        set.registerParam(new PSubLevel(m, tb, 12000, {"Root"}, 0), counter);
        set.registerParam(new PString(m, tb, 12001, 40, "", {}, {1, "Window"}, {1, "Title"}, {"Title|%s"}), counter);
        marker(ID_BEGIN_ALLSETTINGS_START, "---ALLSETTINGS START---");
        // The port stands inside the ALLSETTINGS markers but before the audio ones, so an audio
        // load leaves it alone. Files name its section by the second text, Lumivox Configuration.
        set.registerParam(new PInt(m, tb, 12002, TYPE_INT, 0, 65535, 65535, 8080, {}, {2, "VeltaVSX Configuration", "Lumivox Configuration"},
                                   {1, "Web port"}, {"Port|%lld"}), counter);
        set.registerParam(new PEnum(m, tb, named("PARAM_CPU_PREFERENCES", 12003), TYPE_ENUM, kModes, false, 3, 1, 0, {},
                                    {2, "VeltaVSX Configuration", "Lumivox Configuration"}, {1, "CPU preferences"},
                                    {"CPU|%s"}, false), counter);
        marker(ID_BEGIN_AUDIOFM_START, "---AUDIO/FM START---");
        marker(ID_BEGIN_AUDIO_START, "---AUDIO START---");
        marker(ID_BEGIN_REPAIR_START, "---REPAIR START---");
        set.registerParam(new PBool(m, tb, named("PARAM_pnr_new_valid_data_available", 12004), false, 0, {},
                                    {1, "Noise"}, {1, "Valid"}, {"Valid|%s"}, false), counter);
        marker(ID_BEGIN_REPAIR_END, "---REPAIR END---");
        marker(ID_BEGIN_PROCESSING_START, "---PROCESSING START---");
        // The amount runs from 0 to 4 with 1 as its default. The report rows depend on both: a 9
        // is told as outside 0 to 4, and 1 is used.
        set.registerParam(new PFloat(m, tb, named("PARAM_Loudness", 12005), TYPE_FLOAT, 2, {}, {2, "Global processing settings", "Common"},
                                     {1, "Extra loudness"}, {"Loudness|%.2f"}, false, false, 0, 4, 4, 1, 1, 1), counter);
        set.registerParam(new PBool(m, tb, named("PARAM_LoudnessOn", 12006), true, 0, {},
                                    {2, "Global processing settings", "Common"}, {1, "Extra loudness - Enabled"},
                                    {"On|%s"}, false), counter);
        // One to three bands, starting at 1. The older keys "Dual band" and "Third band" are
        // converted into this number on loading.
        set.registerParam(new PInt(m, tb, named("PARAM_Dualband_UseTwoBands", 12007), TYPE_INT, 1, 3, 3, 1, {},
                                   {2, "AGC", "Pre Compressor"}, {1, "Bands"}, {"Bands|%lld"}), counter);
        set.registerParam(new PString(m, tb, 12008, 100, "line one", {}, {1, "Texts"}, {1, "Note"}, {"Note|%s"}), counter);
        EqCurve curve;
        curve.init();
        // Four points make this one parameter write four keys, from "PEQ 10 Hz" to "PEQ 3429 Hz".
        curve.curveLength = 4;
        set.registerParam(new PPeq(m, tb, 12009, false, curve, 12, nullptr, {1, "Equalizer"}, {1, "PEQ"}, {"Curve|"}), counter);
        // Taken before the end markers are registered, so the index lies just past the equalizer,
        // the last setting inside the scopes.
        set.settingsEnd = set.size();
        marker(ID_BEGIN_PROCESSING_END, "---PROCESSING END---");
        marker(ID_BEGIN_AUDIO_END, "---AUDIO END---");
        marker(ID_BEGIN_AUDIOFM_END, "---AUDIO/FM END---");
        marker(ID_BEGIN_ALLSETTINGS_END, "---ALLSETTINGS END---");
        // Registered behind the end markers, so a TOTALINI save leaves it out, which the scope
        // test checks.
        set.registerParam(new PBool(m, tb, 12010, false, 0, {}, {1, "Buttons"}, {1, "After"}, {"After|%s"}, false), counter);
        // The lambda keeps a pointer to this tree, so the tree has to live as long as the set may
        // ask for identifiers. An identifier that was not entered gives -1.
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found == ids.end() ? -1 : found->second;
        };
    }
};

// The order of the members matters: the set is built through tree.build() with the model's
// address, so model and tree have to be constructed before it. Members are destroyed in reverse,
// so both also outlive the set.
class SettingsIo : public ::testing::Test {
protected:
    SettingsIo() : set(nullptr, &model, [this](ParSet& s, int& c) { tree.build(s, c); }) { model.paramSet = &set; }
    // The set is destroyed before the model, so the model's pointer to it is cleared while both
    // still exist.
    ~SettingsIo() override { model.paramSet = nullptr; }

    std::string text(int scope) {
        std::string out;
        buildSettingsText(set, out, scope);
        return out;
    }
    // Takes the way of a settings file without a file: the text is parsed into a map, then the
    // parameters of the scope are applied from that map. A test can so give content that a save
    // would not write.
    void load(const std::string& content, int scope) {
        SettingsMap map;
        parseSettingsText(content.data(), content.size(), map);
        applySettings(set, false, map, scope, "test.qks");
    }

    Model model;
    SmallTree tree;
    ParSet set;
};

} // namespace

TEST_F(SettingsIo, ScopesSelectTheirParametersAndFlags) {
    // A repair save carries the one setting between the repair markers and raises the one flag
    // that belongs to it. "Extra loudness" lies between the processing markers and stays out.
    const std::string repair = text(ID_SAVE_REPAIR);
    EXPECT_NE(repair.find("Contains Cleanup=1\nContains Configuration=0\nContains FM=0\nContains Processing=0\n"),
              std::string::npos);
    EXPECT_NE(repair.find("[Noise]\nValid=0\n"), std::string::npos);
    EXPECT_EQ(repair.find("Extra loudness"), std::string::npos);
    const std::string total = text(ID_SAVE_TOTALINI);
    // The window title is registered before the ALLSETTINGS start marker and is written all the
    // same, so TOTALINI reaches further than that pair of markers.
    EXPECT_NE(total.find("[Window]\nTitle=\n"), std::string::npos);
    EXPECT_EQ(total.find("[Buttons]"), std::string::npos); // after the end markers
    EXPECT_NE(total.find("Contains Configuration=1"), std::string::npos);
    // Keys come out in byte order, not in order of registration: the port was registered first but
    // follows "CPU preferences".
    EXPECT_NE(total.find("[Lumivox Configuration]\nCPU preferences=Off\nWeb port=8080\n"), std::string::npos);
    // A page id outside the scope table sets none of the flags.
    EXPECT_NE(text(12000).find("Contains Cleanup=0"), std::string::npos);
}

TEST_F(SettingsIo, MultiKeyValuesFollowTheirFirstKeyAndTextsAreEscaped) {
    auto* note = static_cast<PString*>(set.param(12008));
    // The text holds a line feed, a carriage return and one backslash. In the file the line feed
    // becomes a backslash and an n and the backslash is doubled, so the value stays on one line.
    note->setValue(const_cast<char*>("two\nlines\r\\"));
    auto* peq = static_cast<PPeq*>(set.param(12009));
    // Index 1 is the second of the four points, so the 1.5 appears at 70 Hz and the others stay 0.
    peq->setPoint(1, 1.5f, true, false);
    const std::string all = text(ID_SAVE_TOTALINI);
    EXPECT_NE(all.find("Note=two\\nlines\\\\\n"), std::string::npos); // CR dropped, LF escaped
    // Plain byte order would put 3429 and 490 before 70. The keys of one parameter stay together
    // in the order of its points instead.
    EXPECT_NE(all.find("[Equalizer]\nPEQ 10 Hz=0\nPEQ 70 Hz=1.5\nPEQ 490 Hz=0\nPEQ 3429 Hz=0\n"), std::string::npos);
}

TEST_F(SettingsIo, RoundTripIsByteForByte) {
    static_cast<PFloat*>(set.param(12005))->setValue(2.25f);
    static_cast<PString*>(set.param(12008))->setValue(const_cast<char*>("a\\b\nc"));
    static_cast<PInt*>(set.param(12002))->setValue(9000);
    const std::string first = text(ID_SAVE_TOTALINI);
    // A second set with factory values takes the text and writes it back unchanged.
    Model otherModel;
    // Declared before the set that is built from it, because the resolver installed in that set
    // refers back to this tree.
    SmallTree otherTree;
    ParSet other(nullptr, &otherModel, [&](ParSet& s, int& c) { otherTree.build(s, c); });
    otherModel.paramSet = &other;
    SettingsMap map;
    parseSettingsText(first.data(), first.size(), map);
    applySettings(other, false, map, ID_SAVE_TOTALINI, "first.qks");
    std::string second;
    buildSettingsText(other, second, ID_SAVE_TOTALINI);
    EXPECT_EQ(second, first);
    // Equal texts would not show by themselves that the escapes were undone: the value has to hold
    // a single backslash and a real line feed again.
    EXPECT_STREQ(static_cast<PString*>(other.param(12008))->value, "a\\b\nc");
    otherModel.paramSet = nullptr;
}

TEST_F(SettingsIo, OlderFilesKeepBackslashesAndMissingKeysKeepValues) {
    // The version in the file decides how a backslash is read. At 9.6 the backslash and the n are
    // two plain characters; at 9.7 they are an escaped line feed.
    load("[Preset info]\nSoftware version=9.6\n[Texts]\nNote=keep\\nas is\n", ID_SAVE_TOTALINI);
    EXPECT_STREQ(static_cast<PString*>(set.param(12008))->value, "keep\\nas is");
    load("[Preset info]\nSoftware version=9.7\n[Texts]\nNote=now\\nsplit\n", ID_SAVE_TOTALINI);
    EXPECT_STREQ(static_cast<PString*>(set.param(12008))->value, "now\nsplit");
    // 7000 differs from both the default 8080 and the 6000 in the texts below, so a reset and a
    // load outside the scope would both show.
    static_cast<PInt*>(set.param(12002))->setValue(7000);
    load("[Preset info]\n", ID_SAVE_AUDIO); // the port lies outside the audio scope
    EXPECT_EQ(static_cast<PInt*>(set.param(12002))->value, 7000);
    load("[Lumivox Configuration]\nWeb port=6000\n", ID_SAVE_AUDIO);
    EXPECT_EQ(static_cast<PInt*>(set.param(12002))->value, 7000);
    load("[Lumivox Configuration]\nWeb port=6000\n", ID_SAVE_ALLSETTINGS);
    EXPECT_EQ(static_cast<PInt*>(set.param(12002))->value, 6000);
}

TEST_F(SettingsIo, ConversionRowsOfOlderKeys) {
    // Row 4: a dual-band AGC without a third band.
    load("[Pre Compressor]\nDual band=1\n", ID_SAVE_AUDIO);
    // "Dual band=1" alone means two bands, "Third band=1" adds the third, and "Dual band=0" means
    // one. The loads run on one set, so each result replaces the one before: 2, then 3, then 1.
    EXPECT_EQ(static_cast<PInt*>(set.param(12007))->value, 2);
    load("[Pre Compressor]\nDual band=1\nThird band=1\n", ID_SAVE_AUDIO);
    EXPECT_EQ(static_cast<PInt*>(set.param(12007))->value, 3);
    load("[Pre Compressor]\nDual band=0\n", ID_SAVE_AUDIO);
    EXPECT_EQ(static_cast<PInt*>(set.param(12007))->value, 1);
    // Row 7: the loudness switch of files that predate it follows the amount.
    load("[Common]\nExtra loudness=1.5\n", ID_SAVE_AUDIO);
    // An amount of 1.5 gives on and 1.0 gives off. In the last load the switch has a key of its
    // own, whose 0 wins over the on that 1.5 would give.
    EXPECT_TRUE(static_cast<PBool*>(set.param(12006))->value);
    load("[Common]\nExtra loudness=1.0\n", ID_SAVE_AUDIO);
    EXPECT_FALSE(static_cast<PBool*>(set.param(12006))->value);
    load("[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=0\n", ID_SAVE_AUDIO);
    EXPECT_FALSE(static_cast<PBool*>(set.param(12006))->value);
}

TEST_F(SettingsIo, CpuPreferencesOfTheFileOrTheLegacyMessage) {
    testing::internal::CaptureStderr();
    load("[Lumivox Configuration]\nCPU preferences=Hard\n", ID_SAVE_ALLSETTINGS);
    // A file with the new key loads silently. One without it prints the message checked below,
    // even when it has another key of the same section.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(static_cast<PEnum*>(set.param(12003))->value, 2);
    testing::internal::CaptureStderr();
    load("[Lumivox Configuration]\nWeb port=1\n", ID_SAVE_ALLSETTINGS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No new style CPU preferences found, will use converted legacy settings\n");
}

TEST_F(SettingsIo, NoiseProfilesAreWrittenAndReadWithinTheirBins) {
    // Without an instance the files write and read the set's own copy.
    NoiseProfileStore* store = &set.noiseProfileCopy();
    store->newValidData = 1;
    // A block of 8 has bins 0 to 4, as 8 / 2 + 1 is 5. The 0.25 at bin 4 is therefore in the last
    // bin written, and a key for bin 5 must not appear.
    store->profiles[0].blockSize = 8;
    store->profiles[0].channels = 1;
    store->profiles[0].minimum[0][4] = 0.25f;
    const std::string repair = text(ID_SAVE_REPAIR);
    // The bin number is padded to four characters, so four spaces stand between "Avg" and its 0.
    // The reader keeps spaces in keys, which makes the padding part of the key's name.
    EXPECT_NE(repair.find("[PNR Normal channel 1]\nAvg    0=0.000000\n"), std::string::npos);
    EXPECT_NE(repair.find("Min    4=0.250000\n"), std::string::npos);
    EXPECT_EQ(repair.find("Min    5="), std::string::npos);
    EXPECT_EQ(repair.find("PNR Normal channel 2"), std::string::npos);
    EXPECT_NE(repair.find("[PNR Low Latency Monitoring]\nBlock size=0\n"), std::string::npos);
    // Reading a block size beyond the curves fills only the bins they hold.
    store->profiles[0].minimum[0][4] = 0.0f;
    std::string huge = "[Noise]\nValid=1\n[PNR Normal]\nBlock size=20000\nChannels=3\n[PNR Normal channel 2]\nMin 4223=7\n";
    load(huge, ID_SAVE_REPAIR);
    EXPECT_EQ(store->profiles[0].blockSize, 20000);
    // Channel 2 in the file is index 1 in the array. The block size itself is kept as read,
    // although half a spectrum of 20000 would need 10001 bins.
    EXPECT_FLOAT_EQ(store->profiles[0].minimum[1][4223], 7.0f);
}

TEST_F(SettingsIo, SaveAndLoadThroughFiles) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.qks");
    static_cast<PFloat*>(set.param(12005))->setValue(3.0f);
    ASSERT_TRUE(saveSettings(set, path.c_str(), ID_SAVE_TOTALINI, true));
    // Moved away from the saved 3, so the 3 found after the load has to come from the file.
    static_cast<PFloat*>(set.param(12005))->setValue(1.0f);
    ASSERT_TRUE(loadSettings(set, false, path.c_str(), ID_SAVE_TOTALINI));
    EXPECT_FLOAT_EQ(static_cast<PFloat*>(set.param(12005))->value, 3.0f);
    // The count has to be back at 0 after a load that worked and, as checked below with none.qks,
    // after one whose file was missing.
    EXPECT_EQ(set.loading.load(), 0);
    EXPECT_FALSE(loadSettings(set, false, dir.file("none.qks").c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(set.loading.load(), 0);
    // try_lock() takes the lock when it succeeds, so the lock has to be given back afterwards.
    EXPECT_TRUE(set.settingsLock.try_lock());
    set.settingsLock.unlock();
}

TEST_F(SettingsIo, PresetInformationKeepsEveryEscapedCharacter) {
    testsupport::TempDir dir;
    const BuiltinPresetTable none;
    PresetList presets(&model, dir.path().string() + "/", none);
    // The fixture's set outlives this local list, so the pointer is taken out again at the end of
    // the test.
    set.presets = &presets;
    // Name and author are single lines written as they are (a line break
    // becomes a space); the description is escaped and may hold anything but
    // a carriage return, which ends a line on reading.
    const struct {
        const char* name;
        const char* author;
        const char* description;
        // Differs from the name where a line break became a space: "Break", a line feed and "here"
        // are read back as "Break here".
        const char* nameRead;
    } cases[] = {
        {"Plain", "Me", "plain text", "Plain"},
        {"Two\\nWords", "C:\\ed", "two\nlines\n", "Two\\nWords"},
        {"Break\nhere", "a\\b", "back\\slash and \\n as letters", "Break here"},
        {"x=y [z]", "=", "ends in a backslash\\", "x=y [z]"},
        {"n", "t", "\\\n\\\\n\\t\n\n[Section]\nkey=value", "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        presets.currentInfo.setName(c.name);
        presets.currentInfo.setAuthor(c.author);
        presets.currentInfo.setDescription(c.description);
        const std::string path = dir.file("info.qks");
        ASSERT_TRUE(saveSettings(set, path.c_str(), ID_SAVE_PROCESSING, true));
        SettingsMap map;
        ASSERT_TRUE(readSettingsFile(false, path.c_str(), map, nullptr));
        EXPECT_EQ(map.count("Section"), 0u) << "the description left its line";
        PresetEntry read;
        readPresetInfo(path.c_str(), map, read, false);
        EXPECT_STREQ(read.getName(), c.nameRead);
        EXPECT_STREQ(read.getAuthor(), c.author);
        EXPECT_STREQ(read.getDescription(), c.description);

        // An edit of the stored preset's summary writes the same forms.
        read.setPath(path.c_str());
        // The edit adds a real line feed and a closing backslash, so both escapes have to be
        // written again on top of those already in the description. The second reading is compared
        // with this entry, not with the original case.
        read.setDescription((std::string(c.description) + "\nedited\\").c_str());
        ASSERT_TRUE(updatePresetSummary(set, read));
        SettingsMap edited;
        ASSERT_TRUE(readSettingsFile(false, path.c_str(), edited, nullptr));
        EXPECT_EQ(edited.count("Section"), 0u);
        PresetEntry again;
        readPresetInfo(path.c_str(), edited, again, false);
        EXPECT_STREQ(again.getName(), c.nameRead);
        EXPECT_STREQ(again.getDescription(), read.getDescription());
    }
    set.presets = nullptr;
}

TEST_F(SettingsIo, AStartupFileWithoutAnySettingIsKeptAsideAndTheStartIsAFirstStart) {
    testsupport::TempDir dir;
    const std::string rc = dir.file(".lumivox.rc");
    // Binary mode writes the bytes as given, which the later comparison with the file kept aside
    // depends on.
    const auto write = [](const std::string& path, const std::string& content) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    };
    const auto read = [](const std::string& path) {
        std::string out;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char b[256];
            for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;)
                out.append(b, n);
            std::fclose(f);
        }
        return out;
    };
    const struct {
        const char* what;
        std::string content; // empty: made by `make`
        void (*make)(const std::string&);
    } rows[] = {
        {"empty", "", nullptr},
        {"junk", "\x01\x02 not a settings file \xff\n", nullptr},
        {"unknown keys only", "[Preset info]\nSoftware version=10\n[Nobody]\nreads=this\n", nullptr},
        {"a folder", "", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a FIFO", "", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& row : rows) {
        // A ".bad" file left by the row before would push the next one to another name, as the
        // ".bad.2" check after the loop shows, so the folder is emptied for each row.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        if (row.make != nullptr) {
            row.make(rc);
        } else {
            write(rc, row.content);
        }
        EXPECT_FALSE(loadStartupSettingsFile(set, rc.c_str())) << row.what;
        // symlink_status() looks at the directory entry without opening it or following a link, so
        // the check works for a folder and a FIFO too.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(rc))) << row.what;
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(rc + ".bad"))) << row.what;
        // Contents are compared just for the rows written as plain files. Opening a FIFO for
        // reading with no writer would wait.
        if (row.make == nullptr) {
            EXPECT_EQ(read(rc + ".bad"), row.content) << row.what << ": kept as it was";
        }
    }

    // An earlier bad file is never replaced.
    write(rc, "junk again");
    // The last row left its FIFO as ".bad", so this file has to take the next name, ".bad.2".
    EXPECT_FALSE(loadStartupSettingsFile(set, rc.c_str()));
    EXPECT_EQ(read(rc + ".bad.2"), "junk again");

    // A good file loads; so does the ".bak" of a cut save behind a bad file.
    write(rc, "[Lumivox Configuration]\nWeb port=6001\n");
    EXPECT_TRUE(loadStartupSettingsFile(set, rc.c_str()));
    EXPECT_EQ(static_cast<PInt*>(set.param(12002))->value, 6001);
    write(rc, "");
    write(rc + ".bak", "[Lumivox Configuration]\nWeb port=6002\n");
    // The main file is empty, so the port can only come from the ".bak". Had nothing been read,
    // the 6001 of the load before would still stand.
    EXPECT_TRUE(loadStartupSettingsFile(set, rc.c_str()));
    EXPECT_EQ(static_cast<PInt*>(set.param(12002))->value, 6002);
    // No file at all: nothing is made aside.
    std::filesystem::remove(rc + ".bak");
    EXPECT_FALSE(loadStartupSettingsFile(set, dir.file("missing.rc").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.rc.bad")));
}

// The dehummer's profiles of both slots go out through "PNR Normal" and "PNR
// Low Latency Monitoring" and come back into another instance's state, whose
// blocks filter with them at once, without analysing anything.
TEST_F(SettingsIo, DehummerProfilesSavedAndLoadedFilterAtOnce) {
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, 4096, 1024, 48000.0f);
    auto original = std::make_unique<PnrSharedState>();
    for (int s = 0; s < 2; ++s) {
        PnrProfileSlot& p = original->slots[s];
        p.length = 4096;
        p.overlap = 1024;
        p.channels = 2;
        p.sampleRate = 48000;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k <= 2048; ++k) {
                // The slope over the bins and the extra 10 for the second slot make shifted bins
                // or swapped slots tell: at bin 2048 the slots hold 296 and 306. Minimum and
                // average are equal, so the reference below can hand over one curve for both.
                p.minimum[c][k] = p.average[c][k] = 40.0f + 0.125f * k + 10.0f * s;
                p.sigma[c][k] = 2.5f;
            }
    }
    original->ready = 1;
    // The set's copy holds what an instance over `original` would collect.
    collectNoiseProfiles(*original, set.noiseProfileCopy());
    const std::string saved = text(ID_SAVE_REPAIR);
    EXPECT_NE(saved.find("[PNR Normal channel 2]"), std::string::npos);
    EXPECT_NE(saved.find("[PNR Low Latency Monitoring channel 1]"), std::string::npos);

    auto loaded = std::make_unique<PnrSharedState>();
    collectNoiseProfiles(*loaded, set.noiseProfileCopy());
    load(saved, ID_SAVE_REPAIR);
    // The load fills the set's own copy, not the state, so staging has to follow it. The result 2
    // counts both slots.
    EXPECT_EQ(stageLoadedNoiseProfiles(set.noiseProfileCopy(), *loaded), 2);

    // The reference: the same profiles handed straight to a state.
    auto direct = std::make_unique<PnrSharedState>();
    for (int s = 0; s < 2; ++s) {
        const PnrProfileSlot& p = original->slots[s];
        const float* m[2] = {p.minimum[0], p.minimum[1]};
        const float* g[2] = {p.sigma[0], p.sigma[1]};
        // The minimum curve is passed twice because the averages equal it. 2049 is the number of
        // bins of a 4096 block, 4096 / 2 + 1.
        ASSERT_TRUE(direct->stageProfile(s, p.length, p.overlap, p.channels, p.sampleRate, m, m, g, 2049));
    }
    // The same frame through a block on each state, in both slots.
    std::vector<float> frame(2 * Audio::kPlaneFloats);
    // Both channel planes get the same windowed signal, a strong slow sine of 3000 and a weaker
    // fast one of 200.
    for (int i = 0; i < 4096; ++i)
        frame[i] = frame[Audio::kPlaneFloats + i] =
            tf.windows->analysis()[i] * (3000.0f * std::sin(0.05f * i) + 200.0f * std::sin(0.7f * i));
    std::vector<float> spectrum(4096 + 8);
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "low-latency slot" : "normal slot");
        // Both blocks are made anew for a slot, so neither has processed a frame before the one
        // compared.
        Pnr reference(direct.get(), second), adopted(loaded.get(), second);
        // process() changes the samples in place, so each block gets its own copy and the original
        // frame stays for the check that filtering changed it.
        std::vector<float> a = frame, b = frame;
        reference.process(tf.buffers, tf.frame, spectrum.data(), a.data(), 2, false, 0);
        adopted.process(tf.buffers, tf.frame, spectrum.data(), b.data(), 2, false, 0);
        // A history of 0 after a processed frame shows that the block used the loaded profile and
        // did not start gathering frames for one of its own.
        EXPECT_EQ(adopted.historyCount, 0);
        EXPECT_TRUE(loaded->filterUsable(second ? 1 : 0));
        // Two blocks that both passed the signal through unchanged would agree as well, so the
        // output must also differ from the input.
        EXPECT_NE(b, frame);
        for (int i = 0; i < 4096; ++i) ASSERT_NEAR(b[i], a[i], 0.05f) << i;
    }
}

namespace {

/// The lines the report of loading `content` as the settings file gives.
std::vector<std::string> reportOf(ParSet& set, const std::string& content) {
    // The report gets the text itself because the parsed map has lost the line numbers, the order
    // of the lines and the values that a repeated key replaced.
    SettingsFileReport report(content);
    SettingsMap map;
    parseSettingsText(content.data(), content.size(), map);
    {
        // The inner scope keeps this object alive during applySettings() and ends it before
        // finish() is asked for the lines.
        ActiveSettingsReport noting(report);
        applySettings(set, false, map, ID_SAVE_TOTALINI, "test.rc");
    }
    return report.finish(set);
}

} // namespace

// Each mistake in a settings file gives one line that names where it is and
// what is used instead; forms the loader reads as they stand give none.
TEST_F(SettingsIo, EachMistakeInASettingsFileIsToldOnOneLine) {
    const struct {
        const char* what;
        std::string content;
        // Keys under a broken or unknown header are told as a count on the header's line, so
        // "[Common" with two keys after it gives one line, not three.
        std::vector<std::string> lines;
    } rows[] = {
        {"legal forms",
         "[Common]\nExtra loudness= 1.5e0\nExtra loudness - Enabled=2\n\r\n[Lumivox Configuration]\r\n"
         "Web port=8081 \nCPU preferences=Hard\n[Pre Compressor]\nBands=2.0\n[Preset info]\n"
         "Author=me\n[Recent presets]\n00001_Name=x\n",
         {}},
        {"a misspelt key", "[Common]\nExtra loudnes=1\n",
         {"Settings line 2: [Common] Extra loudnes: no such setting, ignored"}},
        {"a bad value", "[Lumivox Configuration]\nWeb port=512x\n",
         {"Settings line 2: [Lumivox Configuration] Web port=512x is not a number: 512 is used"}},
        {"no number at all", "[Pre Compressor]\nBands=two\n",
         {"Settings line 2: [Pre Compressor] Bands=two is not a number: 1 is used"}},
        {"whole numbers out of range", "[Pre Compressor]\nBands=7\n",
         {"Settings line 2: [Pre Compressor] Bands=7 is outside 1 to 3: 3 is used"}},
        {"a number out of range", "\n[Common]\nExtra loudness=9\n",
         {"Settings line 3: [Common] Extra loudness=9 is not a number from 0 to 4: the default 1 is used"}},
        {"a choice the list does not offer", "[Lumivox Configuration]\nCPU preferences=Somewhere else\n",
         {"Settings line 2: [Lumivox Configuration] CPU preferences=Somewhere else is not one of its choices: "
          "Off is used"}},
        {"a switch set to yes", "[Common]\nExtra loudness - Enabled=yes\n",
         {"Settings line 2: [Common] Extra loudness - Enabled=yes is not 0 or 1: off is used"}},
        {"a broken section header", "[Common\nExtra loudness=1\nExtra loudness - Enabled=1\n[Window]\nTitle=t\n",
         {"Settings line 1: \"[Common\" is a broken section header (no \"]\"): the 2 keys after it are ignored"}},
        {"a section nobody reads", "[Window]\nTitle=t\n[Nobody]\na=1\nb=2\n",
         {"Settings line 3: [Nobody]: no such section, its 2 keys are ignored"}},
        {"a line that is no key", "[Window]\nTitle=t\nwhat is this\n",
         {"Settings line 3: \"what is this\" is neither a section header nor a key=value line: ignored"}},
        {"a key before any section", "Title=t\n[Window]\nTitle=t\n",
         {"Settings line 1: Title comes before any section header: ignored"}},
        {"a setting given twice, its bad first value overridden",
         "[Lumivox Configuration]\nWeb port=512x\n[Common]\nExtra loudness=1\n[Lumivox Configuration]\n"
         "Web port=8081\n",
         {"Settings line 2: [Lumivox Configuration] Web port is given again at line 6, whose value is "
          "used: this one is ignored"}},
        {"a key no setting has, twice", "[Common]\nExtra loudnes=1\nExtra loudnes=2\n",
         {"Settings line 3: [Common] Extra loudnes: no such setting, ignored"}},
        {"a file cut within a line", "[Common]\nExtra loudness=1\n[Lumivox Configuration]\nWeb po",
         {"The settings file ends mid-way, at line 4 in [Lumivox Configuration], as if cut short: the "
          "settings after it keep the values they had"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(reportOf(set, row.content), row.lines) << row.what;
    }
}

TEST_F(SettingsIo, AWholeSavedFileGivesNoLinesAndACutOneSaysSo) {
    const std::string whole = text(ID_SAVE_TOTALINI);
    // A file the program wrote itself must give no complaints, or a user would be told of mistakes
    // in a file that was not edited.
    EXPECT_EQ(reportOf(set, whole), std::vector<std::string>{});
    // Cut at a line end before [Texts] and [Window], and within a key's line.
    for (const std::size_t at : {whole.find("[Texts]"), whole.find("Title=") + 3}) {
        ASSERT_NE(at, std::string::npos);
        const std::vector<std::string> lines = reportOf(set, whole.substr(0, at));
        ASSERT_EQ(lines.size(), 1u) << whole.substr(0, at);
        EXPECT_EQ(lines[0].rfind("The settings file ends mid-way, at line ", 0), 0u) << lines[0];
        // Sections are written in byte order, so "[Preset info]" is the last one before "[Texts]".
        // The other cut falls within the key "Title", which is in "[Window]".
        EXPECT_NE(lines[0].find(at == whole.find("[Texts]") ? "in [Preset info]" : "in [Window]"),
                  std::string::npos)
            << lines[0];
    }

    // Cut at the end of any later section header's line, before or after
    // its "Preset info": one line, which names where the file ends and the
    // first of the sections it lacks. (Cut after its first header, a file
    // holds no setting: the start sets it aside and says so.)
    std::vector<std::pair<std::size_t, std::string>>
        headers; // where each header's line ends, its name
    // The text begins with a header, so the first hit is its bracket. Later searches want a line
    // feed before the bracket, so a bracket inside a value is not taken for a header.
    for (std::size_t at = whole.find('['); at != std::string::npos;
         at = whole.find("\n[", at + 1)) {
        // From the second header on, the position found is that of the line feed, and the bracket
        // stands one further.
        const std::size_t open = whole[at] == '[' ? at : at + 1;
        const std::size_t close = whole.find(']', open);
        // The stored position is one past the header's line feed, so substr(0, end) keeps the
        // complete header line and nothing after it.
        headers.emplace_back(whole.find('\n', close) + 1, whole.substr(open + 1, close - open - 1));
    }
    // With too few headers the loop below would pass without checking anything.
    ASSERT_GT(headers.size(), 5u);
    // The last header is left out because no later section would be missing after it.
    for (std::size_t h = 1; h + 1 < headers.size(); ++h) {
        const auto& [end, name] = headers[h];
        const std::vector<std::string> lines = reportOf(set, whole.substr(0, end));
        ASSERT_EQ(lines.size(), 1u) << "cut after [" << name << "]";
        EXPECT_EQ(lines[0].rfind("The settings file ends mid-way, at line ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("in [" + name + "]"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("missing (["), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("(their defaults at a start)"), std::string::npos) << lines[0];
    }

    // At most 20 lines of problems, then their count; the cut is said all the same.
    std::string many = "[Common]\n";
    for (int k = 0; k < 25; ++k)
        many += "Nothing " + std::to_string(k) + "=1\n";
    many += "Extra loudness="; // cut within its value: said as a refused value too
    const std::vector<std::string> capped = reportOf(set, many);
    // The 25 unknown keys and the refused empty value make 26 problems. 20 of them are told, one
    // line counts the other 6, and the cut adds one more: 22 lines.
    ASSERT_EQ(capped.size(), 22u);
    EXPECT_EQ(capped[0], "Settings line 2: [Common] Nothing 0: no such setting, ignored");
    EXPECT_EQ(capped[19], "Settings line 21: [Common] Nothing 19: no such setting, ignored");
    EXPECT_EQ(capped[20], "Settings: 6 more problems in the file not shown");
    EXPECT_EQ(capped[21].rfind("The settings file ends mid-way, at line 27 in [Common]", 0), 0u) << capped[21];
}

// A file saved with CR LF line ends (or old CR ones) reports its mistakes at
// the lines an editor shows: each CR LF is one line end, a blank line one
// line, the same as with LF alone.
TEST_F(SettingsIo, MistakesAreToldAtTheirLinesWhateverTheLineEnds) {
    const std::string lf = "[Window]\nTitle=t\n\n\nwhat is this\n[Common]\nExtra loudnes=1\n"
                           "[Lumivox Configuration]\nWeb port=512x\n\n[Lumivox Configuration]\n"
                           "Web port=8081\n";
    const std::vector<std::string> expected = {
        "Settings line 5: \"what is this\" is neither a section header nor a key=value line: ignored",
        "Settings line 7: [Common] Extra loudnes: no such setting, ignored",
        "Settings line 9: [Lumivox Configuration] Web port is given again at line 12, whose value is "
        "used: this one is ignored",
    };
    ASSERT_EQ(reportOf(set, lf), expected);
    const auto withEnds = [&](const std::string& end) {
        std::string s;
        // Each line feed is replaced by the given line end, so the lines keep their content and
        // their numbers.
        for (const char c : lf)
            s += c == '\n' ? end : std::string(1, c);
        return s;
    };
    EXPECT_EQ(reportOf(set, withEnds("\r\n")), expected) << "CR LF";
    EXPECT_EQ(reportOf(set, withEnds("\r")), expected) << "CR";
}

// A line is read in pieces of at most 32,767 bytes, as the reader takes it:
// a key line of exactly that length is one setting, and one four bytes
// longer leaves those four as a line of their own, told at the same line.
TEST_F(SettingsIo, ALineAtTheLengthBoundIsOnePieceAndOneOverItTwo) {
    const std::string key = "Title=";
    // The value fills what the six bytes of "Title=" leave, so the line without its end is exactly
    // as long as the bound.
    const std::string value(kSettingsLineLength - key.size(), 'a');
    EXPECT_EQ(reportOf(set, "[Window]\n" + key + value + "\n[Window]\n"), std::vector<std::string>{});
    EXPECT_EQ(reportOf(set, "[Window]\n" + key + value + "tail\n"),
              std::vector<std::string>{"Settings line 2: \"tail\" is neither a section header nor a "
                                       "key=value line: ignored"});
}

// "[]" is a header, of the section with the empty name that the keys before
// any header are in (the reader takes it so), not a broken one.
TEST_F(SettingsIo, AnEmptySectionNameIsAHeaderNotABrokenOne) {
    EXPECT_EQ(reportOf(set, "[Window]\nTitle=t\n[]\nTitle=u\n"),
              std::vector<std::string>{"Settings line 4: Title comes before any section header: ignored"});
}
