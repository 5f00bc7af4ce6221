// Group 4 of the tree (the microphone chain: console, dehummer, dereverb,
// noise gate, AGC, multiband and wideband compressors): the builder's order
// and counts, the elements as a fresh instance makes them, the start states
// that follow build-time values, and what a settings file keeps.

#include "DefinitionRecorder.h"
#include "InstanceSet.h"
#include "LookedUpIdentifiers.h"
#include "SettingsText.h"
#include "engine/Common.h"
#include "engine/DisplayHistories.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PFloat.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/MicrophoneChainDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// The dehummer's flags are the chain's own state: a tweak sets them there.
void copyDehummerTraining(Common& common) {
    // The tweak writes the flag into processingSettings, and this carries it over to
    // chainSettings. The "dehummer training" case depends on the copy, since it sets training to 1
    // through ProcessingSettings and then expects the "Training..." status text. Load and store
    // move the value alone, so the two flags stay separate objects.
    common.chainSettings->micPnr.training.store(common.processingSettings->micPnr.training.load());
}

// An instance with its built tree, plus two lookups that accept an id the tree does not hold. The
// copy hook is handed over only along with a tweak; a default-constructed, empty tweak converts to
// false and leaves the instance fully fresh.
struct Fixture : paramtest::InstanceSet {
    /// `tweak` changes the fresh instance's settings before the tree is built.
    explicit Fixture(const SettingsTweak& tweak = {})
        : InstanceSet(tweak, nullptr, tweak ? InstanceHook(copyDehummerTraining) : nullptr) {}
    // An absent element reads as hidden. A false result therefore does not prove that the element
    // exists; tests that care about existence ask param() for null as well.
    bool visible(int id) {
        Param* p = param(id);
        return p != nullptr && p->visible;
    }
    // The cast gives null both for a missing id and for an element that is not a PFloat. The
    // result is then -1, which matches none of the positive factors the tests expect, so the check
    // fails with a message instead of dereferencing null.
    float factor(int id) {
        auto* f = dynamic_cast<PFloat*>(param(id));
        return f != nullptr ? f->unitFactor : -1.0f;
    }
};

/// The group's ids in walk order, as the settings passes count them.
std::vector<int> walkOrder() {
    // The list is flat and its order matters: one id moved or left out shifts the position of
    // every later one. The counts in the Stretch table of the first test are sums over these
    // insertions, so a change here needs the matching count changed too.
    std::vector<int> v = {11295, 14439, 14440, 11389, 5892, 5888, 14038, 14175, 14020, 14021, 11748};
    // All six elements of the first microphone come before the second's: 14022, 6832, 6869, 6848,
    // 11755, 14176, then the same ids plus one. With the 11 ids before and the 4 after, the first
    // stretch has 11 + 12 + 4 = 27 elements.
    for (int m = 0; m < 2; ++m)
        v.insert(v.end(), {14022 + m, 6832 + m, 6869 + m, 6848 + m, 11755 + m, 14176 + m});
    v.insert(v.end(), {14039, 14192, 11747, 11749});
    v.insert(v.end(), {11296, 11297, 5372, 13987, 13988, 13989, 13986, 8260, 5373, 5374, 5375,
                       5376, 5377, 11300, 13990, 13991, 13992, 13993, 13994, 14259, 14260, 5378,
                       5379, 5380, 5381, 13995, 11298, 11299, 5382, 5383, 5384, 14095, 14096, 14097});
    v.insert(v.end(), {12298, 12299, 7242, 7243, 7244, 11301, 14003, 11302, 5385, 5386, 11303, 5387,
                       14004, 11304});
    // The noise gate's seven bands are interleaved, three ids to a band: 5388, 13996, 11305, then
    // 5389, 13997, 11306. That is 21 ids, and with the 14 before them and the one after, the
    // stretch that starts at 12298 holds 36.
    for (int k = 0; k < 7; ++k)
        v.insert(v.end(), {5388 + k, 13996 + k, 11305 + k});
    v.push_back(14098);
    v.insert(v.end(), {11312, 11313, 5395, 5396, 11314, 14099, 14100, 14015, 14016, 14017, 14019,
                       11315, 5397, 5398, 11316, 5399, 5400, 11317, 5401, 14294, 14295, 5402, 5403,
                       5404, 11318, 5405, 5406, 11319, 5408, 5409, 5410, 14018, 14296, 5411, 5412,
                       5413});
    v.insert(v.end(), {11321, 11322, 5415, 8259, 13968, 13969, 13970, 13971, 13972, 13973, 13974,
                       13975, 13976, 14273, 13977, 14280, 14281, 14282, 13978, 13979, 13980, 13981,
                       13982, 13983, 14289, 14263, 13984, 13985, 14233, 11323, 5416, 5417, 11326,
                       5418, 11327, 5419, 5420, 5421, 5422, 5424, 11325, 5425});
    // The last id, 11344, already opens the next stretch ("overview meters"). Only the first 22 of
    // these 23 ids count towards "flatness to links".
    v.insert(v.end(), {11329, 5426, 5427, 5428, 5429, 5430, 11330, 5432, 5433, 5431, 11331, 5434,
                       5435, 5436, 5437, 11332, 5438, 5439, 5440, 5441, 5442, 11343, 11344});
    // Appends nine bands with the band as the outer loop: the ids of one band stand together, in
    // the order of the bases. For {11333, 11346} that gives 11333, 11346, 11334, 11347 and so on
    // up to 11341, 11354. Each call adds nine times as many ids as it has bases. Swapping the
    // loops would keep the counts but break the order.
    const auto bands = [&v](std::initializer_list<int> bases) {
        for (int b = 0; b < 9; ++b)
            for (int base : bases)
                v.push_back(base + b);
    };
    bands({11333, 11346});
    // Two stretches meet inside this line. 11344, the 18 band ids and the first three ids here
    // make the 22 of "overview meters"; 11356 and 11357 open "attack and release", which comes to
    // 2 + 27 + 2 + 36 = 67.
    v.insert(v.end(), {14101, 11345, 11360, 11356, 11357});
    bands({5453, 5493, 5513});
    v.insert(v.end(), {11358, 11359});
    bands({5463, 5553, 5573, 5603});
    v.insert(v.end(), {11361, 11362});
    bands({5613, 5623, 5633});
    v.insert(v.end(), {11363, 11364});
    // Five bases give 45 ids. Together with the two before, the two after and the 36 of the next
    // call they form the 85 elements of "levels and limit".
    bands({5443, 5473, 5643, 5653, 5483});
    v.insert(v.end(), {11365, 11366});
    bands({5663, 5673, 5683, 5693});
    v.insert(v.end(), {13000, 13001, 13002}); // ids of ours: no table numbers these
    bands({5713, 6547, 5723});
    v.insert(v.end(), {13003, 13004});
    bands({5733, 5813, 5823, 5833, 5743, 5773});
    v.insert(v.end(), {13005, 13006, 13007, 13008, 13009, 13010});
    // This block is written out because its bands are not all alike. Seven inner bands add five
    // ids each and the two outer ones four, 43 in all; with the six ids before and the two after,
    // the stretch holds 51.
    for (int b = 0; b < 9; ++b) {
        v.insert(v.end(), {5543 + b, 13464 + b});
        // The first band skips this id and the ninth skips the one that follows, so 5783 and 5801
        // must not appear in the list. A plain call to bands() would add both.
        if (b > 0)
            v.push_back(5783 + b);
        if (b < 8)
            v.push_back(5793 + b);
        v.push_back(5803 + b);
    }
    v.insert(v.end(), {13011, 13012});
    v.insert(v.end(), {11376, 11377, 5844, 14162, 5845, 8262, 14008, 14014, 11378, 5846, 5847,
                       11379, 14102, 11380, 5848, 11381, 14007, 5849, 5850, 5851, 5852, 5853, 11382,
                       5854, 5855, 5856, 5857, 14010, 5858});
    v.insert(v.end(), {11383, 5859, 5860, 14005, 5862, 11384, 5865, 5866, 14006, 5868, 5871, 11385,
                       14011, 5873, 5874, 5872, 11386, 14012, 14266, 14121, 5875, 5877, 5878, 5879,
                       14009, 11387, 14252, 5880, 5881, 5882, 5883, 5884, 5887, 14013});
    // The stretches add up to 600 ids, the number the start-flag test expects as the length of the
    // whole group.
    return v;
}

// The builder's order is what the passes walk: one id list, counted per page.
TEST(MicrophoneChain, TheTreeIsTheWalkOrderWithItsCountsPerPage) {
    // The builder runs against a recorder here, without an instance or a finished tree. What is
    // compared is the sequence of definitions itself, before any pass has touched an element.
    DefinitionRecorder recorder;
    std::int32_t counter = 0;
    ConfigurationDefaults defaults;
    DefinitionContext context(recorder, counter, defaults);
    defineMicrophoneChain(context);

    const std::vector<int> expected = walkOrder();
    // The sizes are compared first and fatally, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(recorder.elements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Fatal on purpose: after one missing or extra element every later position would differ
        // too, and the first mismatch is the one that tells where the order went wrong.
        ASSERT_EQ(recorder.elements[i].id, expected[i]) << "position " << i;
        // The number alone could be right while the definition carries another element's name, so
        // the recorded identifier is also compared with the one looked up for the expected id.
        EXPECT_EQ(recorder.elements[i].identifier, paramIdentifier(expected[i])) << expected[i];
    }

    // Where each page (or each half of one) starts, and how long it is.
    struct Stretch {
        const char* name;
        // The first id marks where a stretch begins; its end is not stored but taken from the
        // start of the next one. The rows must therefore stay in walk order.
        int first;
        int count;
    };
    const Stretch stretches[] = {
        {"overview and console", 11295, 27}, {"dehummer", 11296, 34},
        {"dereverb and noise gate", 12298, 36}, {"AGC", 11312, 36},
        {"multiband main", 11321, 42},       {"flatness to links", 11329, 22},
        {"overview meters", 11344, 22},      {"attack and release", 11356, 67},
        {"release gate", 11361, 29},         {"levels and limit", 11363, 85},
        {"detection and behaviour", 13000, 86}, {"bands", 13005, 51},
        {"wideband, first half", 11376, 29}, {"wideband, second half", 11383, 34},
    };
    std::size_t start = 0;
    for (std::size_t s = 0; s < std::size(stretches); ++s) {
        ASSERT_EQ(recorder.elements[start].id, stretches[s].first) << stretches[s].name;
        // A stretch ends where the first id of the next is found, and the last one ends with the
        // list. For example, 11296 stands at position 27, so the first stretch runs from 0 to 27
        // and counts 27. The result of find() is dereferenced directly, which relies on the fatal
        // order check above having matched every id.
        const std::size_t next = s + 1 < std::size(stretches)
                                     ? static_cast<std::size_t>(recorder.find(stretches[s + 1].first)->position)
                                     : recorder.elements.size();
        // Prints the counts even when all is well, so the log shows how the pages divide the
        // group.
        std::printf("[ microphone ] %-24s %zu\n", stretches[s].name, next - start);
        EXPECT_EQ(static_cast<int>(next - start), stretches[s].count) << stretches[s].name;
        start = next;
    }
    EXPECT_EQ(recorder.elements.back().identifier, "ID_OPEN_SINGLE2_SIDECHAIN_MIC");
}

TEST(MicrophoneChain, HvdModeBuildsNothingAndEveryPassStaysInStep) {
    struct Case {
        const char* name;
        StartupFlags flags;
        int count;
    };
    const Case cases[] = {{"default", StartupFlags{}, 600},
                          {"--hvd", StartupFlags{true, false, false, false}, 0}};
    for (const Case& c : cases) {
        // The flags have to be set before the fixture, since its constructor builds the tree under
        // them. Being declared first, they also outlive it: locals are destroyed in reverse order.
        ScopedStartupFlags flags(c.flags);
        Fixture f;
        // The lengths are indexed from zero, so entry 3 belongs to group 4, the number
        // expectGroupResolves() takes below.
        EXPECT_EQ(f.set->groupLengths[3], c.count) << c.name;
        // Samples from the start, the middle and the end of the group are present exactly when the
        // group is built. The casts to int give the braced list a single element type.
        for (int id : {int(ID_SUBLEVEL_RIVU), int(PARAM_RIVU_InputSelection), int(PARAM_MIC_Virtual_0_on),
                       int(ID_MULTIBAND3_MIC_OutBar_band0), int(ID_OPEN_SINGLE2_SIDECHAIN_MIC)})
            EXPECT_EQ(f.param(id) != nullptr, c.count > 0) << c.name << " " << id;
        if (c.count > 0) {
            const int first = f.set->orderOf(ID_SUBLEVEL_RIVU);
            // 600 consecutive elements put the last one 599 places after the first. A gap or a
            // foreign element inside the group would change the distance.
            EXPECT_EQ(f.set->orderOf(ID_OPEN_SINGLE2_SIDECHAIN_MIC), first + 599) << c.name;
            expectGroupResolves(4);
        }
        // Every pass walks the whole tree: the frame checks the group's start
        // and that the next group starts where the chain ends.
        EXPECT_NO_THROW(paramsToModel(*f.set, *f.common)) << c.name;
        EXPECT_NO_THROW(modelToParams(*f.set, *f.common)) << c.name;
        EXPECT_NO_THROW(updateAvailability(*f.set, *f.common)) << c.name;
        EXPECT_NO_THROW(updateDependents(*f.set, *f.common)) << c.name;
        EXPECT_NO_THROW(applyLevelVisibilityPass(*f.set)) << c.name;
        // The set also carries a fault text for visibility. It must still be empty after the
        // passes, and its content is printed if it is not.
        EXPECT_TRUE(f.set->visibilityFault.empty()) << c.name << ": " << f.set->visibilityFault;
    }
}

// The fresh tree, element by element where a row says something of its own:
// class, section, key, short code, factory default, and whether files hold it.
TEST(MicrophoneChain, FreshElementsCarryTheirKeysDefaultsAndFileFlags) {
    // How an element relates to settings files, as checked at the end of the row loop. Saved means
    // both isSaved() and isLoadable(true) hold; NotSaved means it is not written but still
    // accepted on load; Neither means both are false.
    enum Files { Saved, NotSaved, Neither };
    struct Row {
        int id;
        int type;
        const char* section; ///< "" for elements without one
        const char* key;
        const char* code;
        // Compared as float, and only for rows that have a section and are not strings. In the
        // other rows, such as the status text and the reset button, the 0 is a filler that nothing
        // reads.
        double value;
        Files files;
    };
    const char* const top = "Microphone";
    const char* const pnr = "Microphone - Dehummer";
    const char* const gate = "Microphone - Noise gate";
    const char* const agc = "Microphone - AGC";
    const char* const mb = "Microphone - Multiband compressor";
    const char* const sb = "Microphone - Singleband Compressor";
    // Ids ending in _band count from 0 while the texts count from 1, so the row for upspeed_band8
    // expects "band 9" and "MMUps 9". The noise gate's ids count from 1 already: Band7 goes with
    // "Band 7". Short codes do not follow one pattern (compare "bSi2Dw01" with "bMMAT 3"), so they
    // are spelled out for each row.
    const Row rows[] = {
        {PARAM_RIVU_InputSelection, TYPE_ENUM, top, "Use channels", "MicSelec", 0, Saved},
        {PARAM_RIVU_OutputLevel, TYPE_FLOATDB, top, "Microphone injection level", "MicPosA", 2.0, Saved},
        {PARAM_MIC_Virtual_0_on, TYPE_BOOL, top, "Mic 1 enabled", "MicEna01", 1, Saved},
        {PARAM_MIC_Virtual_1_on, TYPE_BOOL, top, "Mic 2 enabled", "MicEna02", 1, Saved},
        {PARAM_MIC_Virtual_0_balance, TYPE_FLOAT, top, "Balance", "MicBal01", 0, Saved},
        {PARAM_MIC_Virtual_1_balance, TYPE_FLOAT, top, "Mic 2 balance", "MicBal02", 0, Saved},
        {PARAM_MIC_Virtual_1_level, TYPE_FLOATDB, top, "Mic 2 level", "MicLvl02", 1.0, Saved},
        {NOSAVEPARAM_dehummer_status_MIC, TYPE_STRING, pnr, "", "", 0, NotSaved},
        {PARAM_pnr_hear_MIC, TYPE_BOOL, pnr, "Hear", "PnHearMC", 0, Neither},
        {PARAM_pnr_diff_MIC, TYPE_BOOL, pnr, "Differenec", "bPnDiff", 0, Saved},
        {PARAM_pnr_sigma_multiplier_MIC, TYPE_FLOAT, pnr, "Sigma", "bPnSiMul", 3.0, Saved},
        {PARAM_analysis_collect_data_MIC, TYPE_BOOL, pnr, "Collect Data", "PnColleM", 0, NotSaved},
        {PARAM_analysis_collect_data_add_MIC, TYPE_BOOL, pnr, "Collect Data", "PnCollM2", 0, NotSaved},
        // The interval's default lies above its range (0.1 .. 0.5): kept as constructed.
        {PARAM_pnr_continuous_learning_time_MIC, TYPE_FLOAT, pnr, "Continuous learning interval",
         "bPnCLTm", 10.0, Saved},
        {PARAM_PNR_RESET_MIC, TYPE_BUTTON, "", "", "", 0, Neither},
        {PARAM_DeReverb_Enabled_MIC, TYPE_BOOL, "Microphone - DeReverb", "Enabled", "bDerMEna", 0, Saved},
        {PARAM_DeReverb_reverb_6dBfade_ms_MIC, TYPE_FLOAT, "Microphone - DeReverb",
         "Reverb 6 dB drop speed", "bDerMDrp", 300, Saved},
        {PARAM_NoiseEnabled_MIC, TYPE_BOOL, gate, "Enabled", "bNoisEna", 0, Saved},
        {PARAM_NoiseGate_Band7_MIC, TYPE_FLOATDB, gate, "Relative noise gate level - Band 7",
         "bNoisLv7", 1.0, Saved},
        {PARAM_DualbandDiff_MIC, TYPE_BOOL, agc, "Difference", "bAgDif", 0, NotSaved},
        {PARAM_DualbandVol1_MIC, TYPE_FLOATDB, agc, "Maximum volume - Band 1", "bAgTarge", 21344.451, Saved},
        // A single key keeps its doubled percent sign; a band key is printed.
        {PARAM_AGC2_downspeed_MIC, TYPE_FLOAT, agc, "Attack (time to drop 86%% in ms)", "bSi2Dwn", 1680, Saved},
        {PARAM_AGC2_attackSpeedThreshold_MIC, TYPE_FLOAT, agc, "Max Attack Speed", "bA2AThre", 6.0, Saved},
        {PARAM_AGC2_releaseSpeedThreshold_MIC, TYPE_FLOAT, agc, "Max Release Speed", "bA2RThre", 45.0, Saved},
        {PARAM_Dualband_Ratio_MIC, TYPE_FLOATREV, agc, "Ratio", "bAgRat", 1000, Saved},
        {PARAM_AGC2_sudden_jump_minimum_detection_threshold_MIC, TYPE_FLOAT, agc,
         "Sudden Jump Protection Minimum detection threshold", "bA2SJPTM", 10, Saved},
        {PARAM_AGC2_sudden_jump_full_detection_threshold_MIC, TYPE_FLOAT, agc,
         "Sudden Jump Protection Full detection threshold", "bA2SJPTF", 16, Saved},
        {PARAM_MULTIBAND3_MIC_Hear, TYPE_BOOL, mb, "Hear", "MbMHear", 0, Neither},
        // Density 3.0 above its maximum 2 stays as constructed.
        {PARAM_MULTIBAND3_MIC_DensityDrive, TYPE_FLOATDB, mb, "Density", "bMbMDens", 3.0, Saved},
        {PARAM_MULTIBAND3_MIC_allow_SPEEDUP, TYPE_BOOL, mb, "Low CPU", "bMbMFast", 1, Saved},
        {PARAM_MULTIBAND3_MIC_HIDEMEDIAN, TYPE_BOOL, mb, "Hide median", "bMbMHiMe", 0, Neither},
        {PARAM_MULTIBAND3_MIC_Bands, TYPE_ENUM, mb, "Number of bands", "bMbMBand", 4, Saved},
        {PARAM_MULTIBAND3_MIC_flat_frequency_response, TYPE_FLOAT, mb, "Flat frequency response",
         "bMbMFlat", 0, Neither},
        {PARAM_MULTIBAND3_MIC_flat_frequency_response_new, TYPE_FLOAT, mb,
         "Flat frequency response new", "bMbMFlaN", 0.54, Saved},
        {PARAM_MULTIBAND3_MIC_protect_weird_shapes, TYPE_BOOL, mb,
         "Flat band tops - Protect weird shapes", "bMbMFltP", 1, Neither},
        {PARAM_MULTIBAND3_MIC_gate, TYPE_FLOATDB, mb, "Gate level", "bMbMGatW", 512, Saved},
        {PARAM_MULTIBAND3_MIC_gate_speed, TYPE_FLOAT, mb, "Release Gate Speed", "bMMGSpdW", 4.0, Saved},
        {PARAM_MULTIBAND3_MIC_loosen_highest, TYPE_FLOAT, mb, "Band coupling - Last band freedom",
         "bMbMLoHi", 0.71, Saved},
        {LOCK_MULTIBAND3_MIC_BANDS, TYPE_INT, mb, "", "", 0, NotSaved},
        {PARAM_MULTIBAND3_MIC_monitor_band0, TYPE_BOOL, mb, "Monitor", "bMbMon 1", 0, NotSaved},
        {PARAM_MULTIBAND3_MIC_downspeed_band0, TYPE_FLOAT, mb,
         "Attack (time to drop 86% in ms) band 1", "bSi2Dw01", 4.0, Saved},
        {PARAM_MULTIBAND3_MIC_attackSpeedThreshold_band2, TYPE_FLOAT, mb, "Max Attack Speed band 3",
         "bMMAT 3", 50, Saved},
        {PARAM_MULTIBAND3_MIC_upspeed_band8, TYPE_FLOAT, mb,
         "Release (time to rise 10 dB in ms) band 9", "MMUps 9", 500, Saved},
        {PARAM_MULTIBAND3_MIC_gate_threshold_soft_band4, TYPE_FLOATDB, mb,
         "Release Gate Slowdown band 5", "bMMGSl 5", 512, Saved},
        {PARAM_MULTIBAND3_MIC_DensityDrive_band2, TYPE_FLOATDB, mb, "Density drive band 3", "bMbMDD 3", 1.0, Saved},
        {PARAM_MULTIBAND3_MIC_DensityDrive_band3, TYPE_FLOATDB, mb, "Density drive band 4", "bMbMDD 4", 2.0, Saved},
        {PARAM_MULTIBAND3_MIC_threshold_stop_band0, TYPE_FLOATDB, mb,
         "Relative stop threshold level band 1", "MbMST 1", 130072, Saved},
        {PARAM_MULTIBAND3_MIC_knee_band0, TYPE_FLOAT, mb, "Knee band 1", "bMbKn 1", 10, Saved},
        {PARAM_MULTIBAND3_MIC_clip_band0, TYPE_FLOATDB, mb, "Limit level band 1", "bMbMLi 1", 35000, Saved},
        {PARAM_MULTIBAND3_MIC_clip_band3, TYPE_FLOATDB, mb, "Limit level band 4", "bMbMLi 4", 48000, Saved},
        {PARAM_MULTIBAND3_MIC_clip_band4, TYPE_FLOATDB, mb, "Limit level band 5", "bMbMLi 5", 2097152, Saved},
        {PARAM_MULTIBAND3_MIC_limit_speed_band0, TYPE_FLOAT, mb, "Limit speed band 1", "bMMLTI 1", 16, Saved},
        {PARAM_MULTIBAND3_MIC_limit_speed_band2, TYPE_FLOAT, mb, "Limit speed band 3", "bMMLTI 3", 6, Saved},
        {PARAM_MULTIBAND3_MIC_limit_speed_band3, TYPE_FLOAT, mb, "Limit speed band 4", "bMMLTI 4", 4, Saved},
        {PARAM_MULTIBAND3_MIC_clip_instead_band8, TYPE_FLOATDB, mb, "Clip level band 9", "bMMCLP 9", 2097152, Saved},
        {PARAM_MULTIBAND3_MIC_DetectionType_band0, TYPE_ENUM, mb, "Detection type band 1", "bMbMDe 1", 9, Saved},
        {PARAM_MULTIBAND3_MIC_rms_size_band0, TYPE_INT, mb, "RMS size (ms) band 1", "bMMRS 1", 0, Saved},
        {PARAM_MULTIBAND3_MIC_ratio_band0_max, TYPE_FLOATREV, mb, "Ratio max band 1", "bMbMRM 1", 1.0, Saved},
        {PARAM_MULTIBAND3_MIC_Freq_band0, TYPE_FLOAT, mb, "Center frequency band 1", "bMbMFr01", 52, Saved},
        {PARAM_MULTIBAND3_MIC_Freq_band8, TYPE_FLOAT, mb, "Center frequency band 9", "bMbMFr09", 19000, Saved},
        {PARAM_MULTIBAND3_MIC_steepness_left_band1, TYPE_FLOAT, mb, "Steepness left band 2", "bMbMSt 2", 12, Saved},
        {PARAM_MULTIBAND3_MIC_steepness_right_band7, TYPE_FLOAT, mb, "Steepness right band 8", "bMbMS 8", 12, Saved},
        {PARAM_MULTIBAND3_MIC_wavessquaredvalue_band0, TYPE_FLOAT, mb, "Flat band tops value band 1",
         "bMbMFV 1", 0.75, Saved},
        {PARAM_Singleband2_hear_MIC, TYPE_BOOL, sb, "Hear", "Si2HearM", 0, Neither},
        {PARAM_Singleband2_amplification_MIC, TYPE_FLOATDB, sb, "Singleband Drive", "bSiAmp", 1.0, Saved},
        {PARAM_Singleband3_threshold_stop_MIC, TYPE_FLOATDB, sb, "Threshold stop level", "bSiThrS", 130072, Saved},
        {PARAM_Singleband2_clip_MIC, TYPE_FLOATDB, sb, "Limit level", "bSiLim", 20000, Saved},
        {PARAM_Singleband3_legacy_limiter_MIC, TYPE_ENUM, sb, "Legacy limiter", "bSiLEGLI", 1, Saved},
        {PARAM_Singleband2_downspeed_MIC, TYPE_FLOAT, sb, "Attack (time to drop 86%% in ms)", "bSiDwn", 12, Saved},
        {PARAM_Singleband2_upspeed_MIC, TYPE_FLOAT, sb, "Release (time to rise 10 dB in ms)", "bSiUps", 37.5, Saved},
        {PARAM_Singleband2_DetectionType_MIC, TYPE_ENUM, sb, "Detection type", "bSiDete", 9, Saved},
        {PARAM_Singleband3_lowpass_filter_start_MIC, TYPE_FLOAT, sb, "Lowpass Filter frequency", "bSiLPFS", 200, Saved},
    };
    Fixture f;
    for (const Row& r : rows) {
        Param* p = f.param(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->type, r.type) << paramIdentifier(r.id);
        const char* section = p->getSectionName();
        // A null section is turned into an empty string first, because EXPECT_STREQ treats null
        // and "" as different. A row with "" therefore accepts an element that has no section at
        // all.
        EXPECT_STREQ(section != nullptr ? section : "", r.section) << paramIdentifier(r.id);
        // Without a section the key, the short code and the value are left unchecked; such a row
        // tests only the type and the two file flags.
        if (r.section[0] != '\0') {
            EXPECT_STREQ(p->getKeyName(0), r.key) << paramIdentifier(r.id);
            EXPECT_STREQ(p->getShortCode1(), r.code) << paramIdentifier(r.id);
            if (r.type != TYPE_STRING) {
                // Both sides are narrowed to float because the table holds doubles. A default such
                // as 21344.451 has no exact float form and would differ from its double.
                EXPECT_FLOAT_EQ(static_cast<float>(f.value(r.id)), static_cast<float>(r.value))
                    << paramIdentifier(r.id);
            }
        }
        EXPECT_EQ(p->isSaved(), r.files == Saved) << paramIdentifier(r.id);
        EXPECT_EQ(p->isLoadable(true), r.files != Neither) << paramIdentifier(r.id);
    }
    // The switches shown inverted, and the three deprecated settings.
    for (int id : {int(PARAM_MULTIBAND3_MIC_allow_SPEEDUP), int(PARAM_MULTIBAND3_MIC_HIDEMEDIAN),
                   int(PARAM_Singleband3_allow_SPEEDUP_MIC)})
        EXPECT_TRUE(dynamic_cast<PBool*>(f.param(id))->showInverted) << paramIdentifier(id);
    for (int id : {int(PARAM_MULTIBAND3_MIC_allow_SPEEDUP),
                   int(PARAM_MULTIBAND3_MIC__compatibility_skip_flat_frequency),
                   int(PARAM_Singleband3_allow_SPEEDUP_MIC)})
        EXPECT_TRUE(f.param(id)->showOnlyIfChanged) << paramIdentifier(id);
    EXPECT_EQ(f.param(PARAM_MULTIBAND3_MIC_Freq_band0 + 9), nullptr); // no tenth band
    // The lowest band has no neighbour on its left and the highest none on its right. Both ids
    // exist as constants, yet the tree must hold no element for them.
    EXPECT_EQ(f.param(PARAM_MULTIBAND3_MIC_steepness_left_band0), nullptr);
    EXPECT_EQ(f.param(PARAM_MULTIBAND3_MIC_steepness_right_band8), nullptr);
}

// States the builder takes from build-time values, with the fresh instance.
TEST(MicrophoneChain, FreshStartStatesFollowTheBuildTimeValues) {
    Fixture f;
    // The fresh input selection is 0 and both balances are hidden; the variant test below sets
    // mixMode to 3 and expects both to show.
    EXPECT_FALSE(f.visible(PARAM_MIC_Virtual_0_balance));
    EXPECT_FALSE(f.visible(PARAM_MIC_Virtual_1_balance));
    EXPECT_TRUE(f.visible(PARAM_MIC_DBS_TOP));
    // The status text depends on the dehummer's state: "Off." while it is disabled, a request for
    // training when it is enabled without filter data, and "Training..." while the flag is set.
    // The variant test covers the other two.
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status_MIC)), "Off.");
    // Being visible and being listed are two separate flags, so both are checked for both
    // collecting switches. In a fresh instance the first switch has both set and the second has
    // neither.
    EXPECT_TRUE(f.visible(PARAM_analysis_collect_data_MIC));
    EXPECT_TRUE(f.param(PARAM_analysis_collect_data_MIC)->listed);
    EXPECT_FALSE(f.visible(PARAM_analysis_collect_data_add_MIC));
    EXPECT_FALSE(f.param(PARAM_analysis_collect_data_add_MIC)->listed);
    // The elements that open the spectra and the outputs start hidden while their processor is
    // off. The variants below switch on the dehummer, the noise gate and the two compressors and
    // expect the matching element to appear.
    EXPECT_FALSE(f.visible(ID_OPEN_DEHUMMER_SPECTRA_MIC));
    EXPECT_FALSE(f.param(PARAM_DualbandDiff_MIC)->listed);
    EXPECT_FALSE(f.visible(ID_OPEN_NOISEGATE_OUT3_MIC));
    EXPECT_FALSE(f.visible(ID_OPEN_MULTIBAND3_MIC_OUT3));
    EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_Hear));
    EXPECT_FALSE(f.visible(ID_OPEN_SINGLEBAND2_OUT3_MIC));
    EXPECT_FALSE(f.visible(PARAM_Singleband3_limit_speed_right_MIC));

    // Display factors: the AGC's, then a band's.
    EXPECT_FLOAT_EQ(f.factor(PARAM_DualbandVol1_MIC), 0.3838f);
    // The attack and release time factors are the same for the AGC and for a band, 0.25 and 0.4.
    // The speed threshold factors are not: about 4.46 for the AGC's attack, 750 for band 1 and 625
    // for the wideband compressor. One compressor's factor therefore says nothing about another's.
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_downspeed_MIC), 0.25f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_attackSpeedThreshold_MIC), 4.4642859f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_upspeed_MIC), 0.4f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_AGC2_releaseSpeedThreshold_MIC), 0.48f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_downspeed_band5), 0.25f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_attackSpeedThreshold_band0), 750.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_upspeed_band0), 0.4f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_MULTIBAND3_MIC_releaseSpeedThreshold_band8), 2.52f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_attackSpeedThreshold_MIC), 625.0f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_Singleband3_releaseSpeedThreshold_MIC), 33.6f);
    EXPECT_FLOAT_EQ(f.factor(PARAM_NoiseGate_Band3_MIC), 1.0f);

    // Bands 5 to 9 hidden (four bands); band 4 has no slope to a fifth.
    for (int b = 0; b < 9; ++b) {
        // Four is the fresh number of bands, the default expected for PARAM_MULTIBAND3_MIC_Bands
        // above. If that default changes, this limit and the slope limit below must change with
        // it.
        const bool used = b < 4;
        for (int base : {int(ID_MULTIBAND3_MIC_OutBar_band0), int(PARAM_MULTIBAND3_MIC_monitor_band0),
                         int(PARAM_MULTIBAND3_MIC_clip_band0), int(PARAM_MULTIBAND3_MIC_ratio_band0_max),
                         int(PARAM_MULTIBAND3_MIC_gate_speed_band0), int(PARAM_MULTIBAND3_MIC_Freq_band0),
                         int(ID_MULTIBAND3_MIC_Label_band0)})
            EXPECT_EQ(f.visible(base + b), used) << paramIdentifier(base + b);
        if (b < 8) {
            // A slope needs a used band on both sides, so n bands show n - 1 of them. With four
            // bands b = 0, 1 and 2 are visible; b = 3 is a used band but its slope is hidden. The
            // guard leaves out b = 8, for which no element exists.
            EXPECT_EQ(f.visible(PARAM_MULTIBAND3_MIC_steepness_right_band0 + b), b < 3) << b;
        }
        // Flat band tops are off: no flat-top value shows.
        EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_wavessquaredvalue_band0 + b)) << b;
    }
    // The graph shows with four bands; the "one band" variant expects it hidden.
    EXPECT_TRUE(f.visible(ID_MULTIBAND3_MIC_GRAPH));
    EXPECT_EQ(paramText(f.param(ID_MULTIBAND3_MIC_Label_band0)), "52 Hz");
    // This is the fifth band, hidden in a fresh instance. Its label already carries the frequency
    // text, so the text does not depend on the band being in use.
    EXPECT_EQ(paramText(f.param(ID_MULTIBAND3_MIC_Label_band4)), "15000 Hz");
    EXPECT_TRUE(f.visible(PARAM_MULTIBAND3_MIC_flat_frequency_response_new));
    EXPECT_TRUE(f.visible(PARAM_MULTIBAND3_MIC_gate_speed));
    // All three coupling settings start hidden. The variant that sets couplingDecay to 0.5 expects
    // loosen_lowest to be visible.
    for (int id : {int(PARAM_MULTIBAND3_MIC_band_coupling_only_pull_down),
                   int(PARAM_MULTIBAND3_MIC_loosen_lowest), int(PARAM_MULTIBAND3_MIC_loosen_highest)})
        EXPECT_FALSE(f.visible(id)) << paramIdentifier(id);
    EXPECT_TRUE(f.visible(PARAM_Singleband3_gate_speed_MIC));
    EXPECT_TRUE(f.visible(PARAM_Singleband3_max_release_speedup_MIC));

    // The noise gate's band captions, one rounding for every caption.
    const char* captions[7] = {"175 Hz", "350 Hz", "700 Hz", "1400 Hz", "2750 Hz", "5500 Hz", "11000 Hz"};
    for (int k = 0; k < 7; ++k) {
        // The ids of the seven meters follow one another, so k is added to the first. The cast is
        // checked for null before the caption is read.
        auto* meter = dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band1_MIC + k));
        ASSERT_NE(meter, nullptr);
        EXPECT_STREQ(meter->caption, captions[k]);
    }
}

// Every meter of the chain shows the two display histories the processing
// writes for it (the band pairs step by two, the multiband's by one).
TEST(MicrophoneChain, MetersShowTheChainsDisplayHistories) {
    Fixture f;
    // Fatal, because the lambda below goes through this pointer for every row.
    ASSERT_NE(f.common->histories, nullptr);
    // Yields an address, not a value. The test asks whether a meter points at the very history
    // with that number; two histories with equal content would not do.
    const auto history = [&f](int number) { return &f.common->histories->meters[number]; };
    struct Row {
        int id;
        int first, second;
    };
    // For noise gate band k, counted from 0, the pair is 263 + 2k and 264 + 2k, so k = 6 gives 275
    // and 276. The multiband meters use two blocks of nine: band b reads 279 + b and 288 + b,
    // which gives 287 and 296 for b = 8. The output meter and the top meter of the second
    // microphone share one pair.
    const Row rows[] = {
        {PARAM_NoiseGate_OutBar_Band1_MIC, 263, 264}, {PARAM_NoiseGate_OutBar_Band7_MIC, 275, 276},
        {ID_Agc_OutBar_2_MIC, 277, 278},              {ID_MULTIBAND3_MIC_OutBar_band0, 279, 288},
        {ID_MULTIBAND3_MIC_OutBar_band8, 287, 296},   {ID_Singleband2_OutBar_MIC, 297, 298},
        {PARAM_MIC_Virtual_0_OUTPUT, 305, 306},       {PARAM_MIC_Virtual_1_OUTPUT, 307, 308},
        {PARAM_MIC_Virtual_1_OUTPUT_TOP, 307, 308},
    };
    for (const Row& r : rows) {
        auto* meter = dynamic_cast<PDisplayTwo*>(f.param(r.id));
        ASSERT_NE(meter, nullptr) << paramIdentifier(r.id);
        // The order of the two sources counts as well: swapped histories would fail both checks.
        EXPECT_EQ(meter->sources[0], history(r.first)) << paramIdentifier(r.id);
        EXPECT_EQ(meter->sources[1], history(r.second)) << paramIdentifier(r.id);
    }
}

// A page lays a dB scale out beside its meters: the scale takes no box of its
// own and reserves a narrow column, while the meters keep their boxes.
TEST(MicrophoneChain, ScalesTakeNoBoxBesideTheirMeters) {
    Fixture f;
    struct Row {
        int scale, meter, meterWidth;
    };
    // Each scale is paired with one meter from the same page. The meter's width is part of the row
    // because it differs between pages: 50, 65 or 100.
    const Row rows[] = {
        {PARAM_MIC_DBS, PARAM_MIC_Virtual_0_OUTPUT, 50},
        {PARAM_MIC_DBS_TOP, PARAM_MIC_Virtual_1_OUTPUT, 50},
        {PARAM_NoiseGate_Display_DBS_MIC, PARAM_NoiseGate_OutBar_Band1_MIC, 50},
        {PARAM_AGC_Display_DBS2_MIC, ID_Agc_OutBar_2_MIC, 100},
        {PARAM_MULTIBAND3_MIC_Display_DBS, ID_MULTIBAND3_MIC_OutBar_band0, 65},
        {PARAM_SBNEW_Display_DBS_MIC, ID_Singleband2_OutBar_MIC, 100},
    };
    for (const Row& r : rows) {
        Param* scale = f.param(r.scale);
        Param* meter = f.param(r.meter);
        ASSERT_NE(scale, nullptr) << paramIdentifier(r.scale);
        ASSERT_NE(meter, nullptr) << paramIdentifier(r.meter);
        EXPECT_EQ(scale->webBoxWidth, 0) << paramIdentifier(r.scale);
        EXPECT_EQ(scale->layoutWidth, 7) << paramIdentifier(r.scale);
        EXPECT_EQ(meter->webBoxWidth, r.meterWidth) << paramIdentifier(r.meter);
    }
}

// Build-time values that change the start states, one case each.
TEST(MicrophoneChain, BuildTimeVariantsChangeTheStartStates) {
    using Tweak = std::function<void(ProcessingSettings&)>;
    using Check = std::function<void(Fixture&)>;
    struct Case {
        const char* name;
        Tweak tweak;
        Check check;
    };
    // Sets the gate level for a half-open range of band indices, so from 0 to 4 means bands 1 to 4
    // and leaves the other five as they were. The cases below capture this lambda by reference,
    // which works because their fixtures are built while it is still in scope.
    const auto gates = [](ProcessingSettings& s, float level, int from, int to) {
        for (int b = from; b < to; ++b)
            s.micMultiband.commonBands[b]->gateTop = level;
    };
    const Case cases[] = {
        {"mono input shows both balances", [](ProcessingSettings& s) { s.micMix.mixMode = 3; },
         [](Fixture& f) {
             // Mode 3 is the one a settings file calls "Mono", as the load test below shows.
             EXPECT_TRUE(f.visible(PARAM_MIC_Virtual_0_balance));
             EXPECT_TRUE(f.visible(PARAM_MIC_Virtual_1_balance));
         }},
        {"both microphones off hide the top scale",
         [](ProcessingSettings& s) { s.micMix.channelEnable[0] = s.micMix.channelEnable[1] = false; },
         [](Fixture& f) {
             // Only the top scale reacts to the microphones being off. PARAM_MIC_DBS stays
             // visible, and the next case shows that one enabled microphone is enough to keep the
             // top scale.
             EXPECT_FALSE(f.visible(PARAM_MIC_DBS_TOP));
             EXPECT_TRUE(f.visible(PARAM_MIC_DBS));
         }},
        {"one microphone on keeps it", [](ProcessingSettings& s) { s.micMix.channelEnable[0] = false; },
         [](Fixture& f) { EXPECT_TRUE(f.visible(PARAM_MIC_DBS_TOP)); }},
        {"dehummer on without filter data", [](ProcessingSettings& s) { s.micPnr.enabled = true; },
         [](Fixture& f) {
             EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status_MIC)),
                       "No filter data, please train based on silence with ONLY the disturbing "
                       "tones present.");
             EXPECT_TRUE(f.visible(ID_OPEN_DEHUMMER_SPECTRA_MIC));
             // The switch that collects data must stay within reach here, since the status text
             // asks the user to train.
             EXPECT_TRUE(f.visible(PARAM_analysis_collect_data_MIC));
         }},
        {"dehummer training", [](ProcessingSettings& s) {
             s.micPnr.enabled = true;
             // This sets the flag in ProcessingSettings only; the fixture's hook,
             // copyDehummerTraining, brings it to the chain's settings.
             s.micPnr.training.store(1);
         },
         [](Fixture& f) {
             EXPECT_EQ(paramText(f.param(NOSAVEPARAM_dehummer_status_MIC)), "Training...");
             // Both collecting switches take their start value from the one training flag, so a
             // tree built during training shows the two of them on.
             EXPECT_EQ(f.value(PARAM_analysis_collect_data_MIC), 1);
             EXPECT_EQ(f.value(PARAM_analysis_collect_data_add_MIC), 1);
         }},
        {"noise gate on", [](ProcessingSettings& s) { s.micNoiseGate.enabled = true; },
         [](Fixture& f) { EXPECT_TRUE(f.visible(ID_OPEN_NOISEGATE_OUT3_MIC)); }},
        {"a caption rounds half away from zero", [](ProcessingSettings& s) {
             // The two values tell rounding from cutting off: 249.6 must become 250 and 249.4 must
             // become 249, while truncation would give 249 for both.
             s.micNoiseGate.bandFrequency[0] = 249.6f;
             s.micNoiseGate.bandFrequency[1] = 249.4f;
         },
         [](Fixture& f) {
             EXPECT_STREQ(dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band1_MIC))->caption, "250 Hz");
             EXPECT_STREQ(dynamic_cast<PDisplayTwo*>(f.param(PARAM_NoiseGate_OutBar_Band2_MIC))->caption, "249 Hz");
         }},
        {"no band gate in use hides every gate speed",
         [&](ProcessingSettings& s) { gates(s, 0.0f, 0, 9); },
         [](Fixture& f) {
             for (int b = 0; b < 9; ++b) {
                 EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_gate_speed_band0 + b)) << b;
                 // Both levels off: the slowdown starts at the end value.
                 EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MULTIBAND3_MIC_gate_threshold_soft_band0 + b)), 0.3f);
             }
         }},
        {"gates only in bands out of use count for nothing",
         [&](ProcessingSettings& s) { gates(s, 0.0f, 0, 4); },
         [](Fixture& f) {
             // Bands 5 to 9 keep their gate levels, but only four bands are in use. Their levels
             // must not bring back a gate speed, neither for themselves nor for the used bands.
             for (int b = 0; b < 9; ++b)
                 EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_gate_speed_band0 + b)) << b;
         }},
        {"sudden-jump thresholds out of order", [](ProcessingSettings& s) {
             // The minimum is put above the full threshold, 20 against 16. The pair is brought
             // into order by raising the full threshold to 20; the minimum keeps its value.
             s.micAgc.extraFloorDb = 20.0f;
             s.micAgc.extraCeilDb = 16.0f;
         },
         [](Fixture& f) {
             EXPECT_EQ(f.value(PARAM_AGC2_sudden_jump_minimum_detection_threshold_MIC), 20);
             EXPECT_EQ(f.value(PARAM_AGC2_sudden_jump_full_detection_threshold_MIC), 20);
         }},
        {"wideband gate freeze above its slowdown", [](ProcessingSettings& s) {
             // With item29[1] at 1000 the multiband gate level reads 1000 instead of its usual
             // 512, so the higher level wins. The AGC's gate goes the other way: 0.1 lies below
             // the end value and the element shows 0.3.
             s.micMultiband.item29[1] = 1000.0f;
             s.micAgcCommon.gateTop = 0.1f;
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MULTIBAND3_MIC_gate)), 1000.0f);
             EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_AGC2_gate_MIC)), 0.3f);
         }},
        {"wideband gates both off hide their speeds", [](ProcessingSettings& s) {
             // Hidden elements could still be listed, so each speed is checked for both flags.
             s.micMultiband.item29[2] = 0.0f;
             s.micSinglebandCommon.gateTop = 0.0f;
         },
         [](Fixture& f) {
             EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_gate_speed));
             EXPECT_FALSE(f.param(PARAM_MULTIBAND3_MIC_gate_speed)->listed);
             EXPECT_FALSE(f.visible(PARAM_Singleband3_gate_speed_MIC));
             EXPECT_FALSE(f.param(PARAM_Singleband3_gate_speed_MIC)->listed);
         }},
        {"one band", [](ProcessingSettings& s) { s.micMultiband.bandCount = 1; },
         [](Fixture& f) {
             // With a single band there is nothing to draw between bands: the graph and the first
             // slope go, while the band's own centre frequency stays.
             EXPECT_FALSE(f.visible(ID_MULTIBAND3_MIC_GRAPH));
             EXPECT_TRUE(f.visible(PARAM_MULTIBAND3_MIC_Freq_band0));
             EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_steepness_right_band0));
             EXPECT_FALSE(f.visible(PARAM_MULTIBAND3_MIC_Freq_band1));
         }},
        {"band coupling on, compressors on", [](ProcessingSettings& s) {
             s.micMultiband.couplingDecay = 0.5f;
             s.micMultiband.enabled = true;
             s.micSinglebandCommon.enabled = true;
         },
         [](Fixture& f) {
             EXPECT_TRUE(f.visible(PARAM_MULTIBAND3_MIC_loosen_lowest));
             EXPECT_TRUE(f.visible(ID_OPEN_MULTIBAND3_MIC_OUT3));
             EXPECT_TRUE(f.visible(ID_OPEN_SINGLEBAND2_OUT3_MIC));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own instance, so no tweak leaks into the next one. The tweak has to
        // go in through the constructor, since the states under test are taken while the tree is
        // built.
        Fixture f(c.tweak);
        c.check(f);
    }
}

using paramtest::sectionOf;
using paramtest::slurp;

// A file with a distinct value in each of the seven sections loads into the
// pages and saves back under the same sections and keys.
TEST(MicrophoneChain, TheSevenSectionsLoadAndSaveBackWithTheirKeys) {
    struct Value {
        const char* section;
        const char* key;
        // The text may differ from the number the element holds: the input selection is written by
        // name, and "Mono" loads as 3.
        const char* text; ///< as the file holds it
        int id;
        double value;
    };
    const Value values[] = {
        {"Microphone", "Use channels", "Mono", PARAM_RIVU_InputSelection, 3},
        {"Microphone", "Mic 1 level", "0.5", PARAM_MIC_Virtual_0_level, 0.5},
        {"Microphone", "Balance", "-0.25", PARAM_MIC_Virtual_0_balance, -0.25},
        {"Microphone", "Mic 2 balance", "0.75", PARAM_MIC_Virtual_1_balance, 0.75},
        {"Microphone", "Mic 2 enabled", "0", PARAM_MIC_Virtual_1_on, 0},
        {"Microphone - Dehummer", "Differenec", "1", PARAM_pnr_diff_MIC, 1},
        {"Microphone - Dehummer", "Sigma", "2.5", PARAM_pnr_sigma_multiplier_MIC, 2.5},
        {"Microphone - DeReverb", "Enabled", "1", PARAM_DeReverb_Enabled_MIC, 1},
        {"Microphone - DeReverb", "Reverb 6 dB drop speed", "450", PARAM_DeReverb_reverb_6dBfade_ms_MIC, 450},
        {"Microphone - Noise gate", "Enabled", "1", PARAM_NoiseEnabled_MIC, 1},
        {"Microphone - Noise gate", "Relative noise gate level - Band 3", "2", PARAM_NoiseGate_Band3_MIC, 2},
        {"Microphone - AGC", "Attack (time to drop 86%% in ms)", "1200", PARAM_AGC2_downspeed_MIC, 1200},
        {"Microphone - AGC", "Ratio", "4", PARAM_Dualband_Ratio_MIC, 4},
        {"Microphone - Multiband compressor", "Number of bands", "6", PARAM_MULTIBAND3_MIC_Bands, 6},
        {"Microphone - Multiband compressor", "Attack (time to drop 86% in ms) band 2", "20",
         PARAM_MULTIBAND3_MIC_downspeed_band1, 20},
        {"Microphone - Multiband compressor", "Ratio max band 9", "3", PARAM_MULTIBAND3_MIC_ratio_band8_max, 3},
        {"Microphone - Multiband compressor", "Flat frequency response new", "0.25",
         PARAM_MULTIBAND3_MIC_flat_frequency_response_new, 0.25},
        {"Microphone - Singleband Compressor", "Enabled", "1", PARAM_Singleband2_on_MIC, 1},
        {"Microphone - Singleband Compressor", "Threshold level", "16384", PARAM_Singleband2_threshold_MIC, 16384},
    };
    Fixture f;
    const std::string file = f.home.file("mic.qks");
    {
        // The enclosing block ends the stream's life before loadSettings() runs, so the text is
        // flushed and the file closed when it is read.
        std::ofstream out(file);
        const char* last = "";
        for (const Value& v : values) {
            // A header is written whenever the section differs from that of the previous row, so
            // rows of one section have to stay together. The names are compared by content,
            // because equal string literals need not share an address.
            if (std::strcmp(last, v.section) != 0)
                out << "[" << v.section << "]\n";
            last = v.section;
            out << v.key << "=" << v.text << "\n";
        }
        // Kept out of every load: the median, flatness and shape switches and
        // solo listening.
        out << "[Microphone - Multiband compressor]\nHide median=1\nFlat frequency response=0.9\n"
               "Flat band tops - Protect weird shapes=0\nHear=1\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(v.id)), static_cast<float>(v.value)) << v.key;
    // Each of these four was given a value in the file that differs from its default: 1 against 0,
    // 0.9 against 0, 0 against 1 and 1 against 0. A load that let one through would be noticed
    // here.
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_MIC_HIDEMEDIAN), 0);
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_MIC_flat_frequency_response), 0);
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_MIC_protect_weird_shapes), 1);
    EXPECT_EQ(f.value(PARAM_MULTIBAND3_MIC_Hear), 0);

    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    for (const Value& v : values) {
        const std::string section = sectionOf(text, v.section);
        // The newline in front and the equals sign behind make this a match on the whole key.
        // Without them "Ratio" could be found inside a longer key and pass for the wrong line.
        EXPECT_NE(section.find(std::string("\n") + v.key + "="), std::string::npos)
            << v.section << ": " << v.key;
    }
    const std::string mb = sectionOf(text, "Microphone - Multiband compressor");
    // The equals sign matters here too: "Flat frequency response new=" is meant to be in the file
    // and must not count as the key without "new". The last entry, a line that starts with "=",
    // would come from an element with an empty key, such as the band lock.
    for (const char* never : {"\nMonitor=", "\nHide median=", "\nFlat frequency response=",
                              "\nFlat band tops - Protect weird shapes=", "\nHear=", "\n="})
        EXPECT_EQ(mb.find(never), std::string::npos) << never;
    // Both collecting switches use this key, and the search takes the bare words, so one check
    // covers the two.
    EXPECT_EQ(sectionOf(text, "Microphone - Dehummer").find("Collect Data"), std::string::npos);
    EXPECT_EQ(sectionOf(text, "Microphone - AGC").find("\nDifference="), std::string::npos);

    // The saved file reads back into a fresh tree with the same values.
    Fixture again;
    // The checks above look for keys only. Reading the file into a second, untouched instance is
    // what shows that the values were written correctly, since nothing is left over from the first
    // load.
    ASSERT_TRUE(loadSettings(*again.set, false, saved.c_str(), ID_SAVE_TOTALINI));
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(static_cast<float>(again.value(v.id)), static_cast<float>(v.value)) << v.key;
    // Factory defaults beyond an end value ("off" at 0.3, "unlimited" at 49)
    // come back as they were saved, not moved to the end value.
    EXPECT_EQ(again.value(PARAM_AGC2_gate_threshold_hard_MIC), 0);
    EXPECT_EQ(again.value(PARAM_Singleband3_attackSpeedThreshold_MIC), 50);
    EXPECT_EQ(again.value(PARAM_MULTIBAND3_MIC_releaseSpeedThreshold_band4), 50);
}

// A file of an older version holds one balance for both microphones.
TEST(MicrophoneChain, AnOlderFileWithOneBalanceReachesBothMicrophones) {
    Fixture f;
    const std::string file = f.home.file("old.qks");
    {
        std::ofstream out(file);
        // "Balance" is the key of the first microphone alone; the second has its own, "Mic 2
        // balance", which this file lacks.
        out << "[Microphone]\nBalance=0.5\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MIC_Virtual_0_balance)), 0.5f);
    // The second microphone takes over the first one's value because its own key is absent. When
    // both keys are there, as in the test above with -0.25 and 0.75, each microphone keeps its
    // own.
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_MIC_Virtual_1_balance)), 0.5f);
}

} // namespace
