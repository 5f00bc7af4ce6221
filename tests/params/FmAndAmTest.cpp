// Group 3 of the tree (the FM transmitter, SCA, BS412, Dovuveruvo, composite
// clipping, AM transmitter and FM analyser pages) end to end through the
// parameter set: the builder's order in every configuration, the settings a
// file reaches in the processing instance, and the rules of the passes.

#include "dsp/BS412Limiter.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/InstanceDisplaySources.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/PEnum.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "params/definitions/RdsDefinitions.h"
#include "params/definitions/DefinitionRow.h"
#include "params/options/StartupFlags.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "support/AllocationCounter.h"

#include "InstanceSet.h"
#include "SettingsText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Fixture : paramtest::InstanceSet {
    void set_(int id, double v) {
        ASSERT_TRUE(param(id) != nullptr) << id;
        setParamNumber(param(id), v);
    }
    const ProcessingSettings& staged() const { return *common->processingSettings; }
};

// The group's id sequence, its stretch and the walks of every pass, in the
// three configurations of the tree.
TEST(FmAndAm, EveryPassWalksTheGroupInTheThreeConfigurations) {
    struct Case {
        paramtest::Configuration configuration;
        int count;
        int afterRds; ///< the element right after the FM page's 40
    };
    const Case cases[] = {
        {paramtest::kDefault, 967, ID_SUBLEVEL_FM_SCA},
        {paramtest::kMarkerFile, 967, ID_SUBLEVEL_FM_SCA},
        {paramtest::kHvd, 956, ID_SUBLEVEL_FM_BS412},
    };
    std::vector<std::vector<int>> builds;
    for (const Case& c : cases) {
        const char* const configuration = c.configuration.name;
        ScopedStartupFlags flags(c.configuration.flags);
        Fixture f;
        ParSet& set = *f.set;
        ASSERT_EQ(set.groupLengths[2], c.count) << configuration;
        const int start = set.groupLengths[0] + set.groupLengths[1];
        const std::vector<Param*>& tree = set.ordered();
        EXPECT_EQ(tree[start]->id, ID_BEGIN_AUDIOFM_START) << configuration;
        EXPECT_EQ(tree[start + 39]->id, OUTPUT_FM_RDS_BOTH) << configuration;
        const int rdsLength = static_cast<int>(rdsPageRows().size());
        EXPECT_EQ(tree[start + 40 + rdsLength]->id, c.afterRds) << configuration;
        // The RDS pages' own rows follow the combined RDS view.
        for (int i = 0; i < rdsLength; ++i)
            EXPECT_EQ(tree[start + 40 + i]->id, rdsPageRows()[i].id)
                << configuration << " RDS row " << i;
        std::vector<int> built;
        for (int i = 0; i < c.count; ++i)
            built.push_back(tree[start + i]->id);
        builds.push_back(built);
        // Every pass walks it and ends where group 4 begins (the tree's end).
        EXPECT_TRUE(set.visibilityFault.empty()) << configuration << ": " << set.visibilityFault;
        EXPECT_NO_THROW(paramsToModel(set, *f.common)) << configuration;
        EXPECT_NO_THROW(modelToParams(set, *f.common)) << configuration;
        EXPECT_NO_THROW(updateAvailability(set, *f.common)) << configuration;
        EXPECT_NO_THROW(updateDependents(set, *f.common)) << configuration;
        // The identifiers the model and the services look up resolve.
        for (const char* name :
             {"ID_SUBLEVEL_FM", "ID_SUBLEVEL_FM_BS412", "ID_SUBLEVEL_AM", "PARAM_FM_Enabled",
              "PARAM_AM_Enabled", "PARAM_FM_LowpassFilterFrequency",
              "PARAM_FM_LowpassFilterFrequency_Enabled", "PARAM_AM_LowpassFilterFrequency",
              "PARAM_AM_LowpassFilterFrequency_Enabled", "ID_SUBLEVEL_TOP3A"})
            EXPECT_NE(set.param(set.idOf(name)), nullptr) << configuration << " " << name;
        EXPECT_EQ(set.param(ID_SUBLEVEL_FM_SCA) == nullptr, c.configuration.flags.hvd)
            << configuration;
        EXPECT_EQ(set.param(PARAM_FmAnalyser_SelectInput) == nullptr, c.configuration.flags.hvd)
            << configuration;
    }
    // The marker file changes nothing here; --hvd leaves out elements and
    // keeps the order of the rest.
    ASSERT_EQ(builds.size(), 3u);
    EXPECT_EQ(builds[1], builds[0]);
    std::size_t next = 0;
    for (int id : builds[2]) {
        while (next < builds[0].size() && builds[0][next] != id)
            ++next;
        ASSERT_LT(next, builds[0].size()) << "--hvd element " << id << " out of the default order";
        ++next;
    }
}

// Factory defaults are the fresh instance's settings.
TEST(FmAndAm, FactoryDefaultsAreTheInstancesSettings) {
    Fixture f;
    EXPECT_EQ(f.value(PARAM_FM_PilotVolume), f.common->pilotLevel.load());
    EXPECT_EQ(f.value(PARAM_FM_RdsVolume), f.common->rdsLevel.load());
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_FM_RdsVolume)), 4.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_bs412_headroom)), f.staged().bs412.headroom);
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_bs412_interval_level_band7)),
                    f.staged().bs412.intervalWeights[7]);
    EXPECT_EQ(f.value(PARAM_FM_MPX_oversampling), 2);
    EXPECT_EQ(f.value(PARAM_clipper_dovuveruvo_loosen), 1.0);
    // A switched-on analyser is heard, de-emphasised at 50 µs.
    EXPECT_EQ(f.value(PARAM_FmAnalyser_Demodulate_on), 1.0);
    EXPECT_EQ(f.value(PARAM_FmAnalyser_DreemphasisTime), 0.0);
}

// The BS.412 interval page's level displays show the limiter's interval
// meters: interval i's level and weighted level, the weighted total and the
// predicted output, each read back from what the processing pushed.
TEST(FmAndAm, TheIntervalDisplaysShowTheLimitersIntervalMeters) {
    Fixture f;
    InstanceDisplaySources* sources = f.set->displaySources.get();
    ASSERT_NE(sources, nullptr);
    std::vector<std::pair<int, int>> displays; // (id, meter)
    for (int i = 0; i < 8; ++i) {
        displays.emplace_back(ID_bs412_interval_level_band0 + i, 241 + i);
        displays.emplace_back(ID_bs412_interval_level_multiplied_band0 + i, 251 + i);
    }
    displays.emplace_back(ID_bs412_interval_level_multiplied_total, 261);
    displays.emplace_back(ID_bs412_interval_level_multiplied_total_out, 262);
    for (const auto& [id, history] : displays) {
        auto* meter = dynamic_cast<PDisplayOne*>(f.param(id));
        ASSERT_NE(meter, nullptr) << id;
        ASSERT_NE(sources->meter(history), nullptr) << history;
        EXPECT_EQ(meter->source, sources->meter(history)) << id;
        const float level = 0.001f * static_cast<float>(history);
        sources->meter(history)->push(-1.0f, level, level, 0.0f, 0.0f);
        meter->updateDisplay(1, 0.0f);
        EXPECT_FLOAT_EQ(meter->values[1][1], level) << id; // what the view shows, unscaled
    }
}

// The group's level displays are the ones that say so while the processing is
// bypassed: the overdrive bar, the three BS.412 views, every interval meter
// and the BS.412 compressor's pair.
TEST(FmAndAm, TheLevelDisplaysShowTheBypass) {
    Fixture f;
    std::vector<int> ids = {ID_OVERDRIVE_bar,
                            OUTPUT_BS412_1,
                            OUTPUT_BS412_2,
                            OUTPUT_BS412_2B,
                            ID_bs412_interval_level_multiplied_total,
                            ID_bs412_interval_level_multiplied_total_out,
                            ID_Singleband_OutBar3_412};
    for (int i = 0; i < 8; ++i) {
        ids.push_back(ID_bs412_interval_level_band0 + i);
        ids.push_back(ID_bs412_interval_level_multiplied_band0 + i);
    }
    for (int id : ids) {
        ASSERT_NE(f.param(id), nullptr) << id;
        EXPECT_TRUE(f.param(id)->bypassAffected) << id;
    }
    // The weighted peak and the prediction are texts, drawn from the start.
    EXPECT_TRUE(f.param(ID_BS412_PEAK)->visible);
    EXPECT_TRUE(f.param(ID_BS412_PREDICTED)->visible);
}

// The overdrive bar, the FM hiss bar and the BS.412 compressor's pair show
// the histories the display update writes for them (they had none, so they
// stood empty whatever the processing did).
TEST(FmAndAm, TheOverdriveHissAndBs412CompressorBarsShowTheirHistories) {
    Fixture f;
    InstanceDisplaySources* sources = f.set->displaySources.get();
    ASSERT_NE(sources, nullptr);
    for (const auto& [id, history] : {std::pair{ID_OVERDRIVE_bar, 93}, {ID_FMHISS_OutBar3, 84}}) {
        auto* meter = dynamic_cast<PDisplayOne*>(f.param(id));
        ASSERT_NE(meter, nullptr) << id;
        ASSERT_NE(sources->meter(history), nullptr) << history;
        EXPECT_EQ(meter->source, sources->meter(history)) << id;
    }
    auto* pair = dynamic_cast<PDisplayTwo*>(f.param(ID_Singleband_OutBar3_412));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->sources[0], sources->meter(100));
    EXPECT_EQ(pair->sources[1], sources->meter(101));
    EXPECT_NE(pair->sources[0], nullptr);
}

// Every factory choice of the whole tree is one of its own list's values (the
// analysers' inputs once started at 0, which their lists of 1 and 2 lack).
TEST(FmAndAm, EveryFactoryChoiceIsListed) {
    Fixture f;
    std::vector<std::string> outside;
    for (Param* p : f.set->ordered()) {
        auto* choice = dynamic_cast<PEnum*>(p);
        if (choice == nullptr || choice->type != TYPE_ENUM || choice->unknownActive ||
            choice->optionCount == 0) {
            continue;
        }
        if (choice->indexOfValue(choice->value) >= choice->optionCount) {
            outside.push_back(std::string(paramIdentifier(choice->id)) + " = " +
                              std::to_string(choice->value));
        }
    }
    EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
}

using paramtest::slurp;

// The BS412 limiter's single-band compressor starts at the instance's own
// levels and times, each inside its setting's range, so a saved file of a
// fresh start loads back without a refused value (its limiter once started
// at the "off" level 2050000, which its range refuses).
TEST(FmAndAm, TheBs412CompressorStartsInsideItsRangesAndLoadsBack) {
    Fixture f;
    modelToParams(*f.set, *f.common);
    const std::pair<int, double> starts[] = {
        {PARAM_Singleband2_DensityDrive_412, 1.1885023},
        {PARAM_Singleband2_amplification_412, 1.1220185},
        {PARAM_Singleband2_threshold_412, 7770.516},
        {PARAM_Singleband2_412_extra_dynamics, 1.1220185},
        {PARAM_Singleband2_knee_412, 2.0},
        {PARAM_Singleband2_clip_412, 13045.164},
        {PARAM_Singleband2_downspeed_412, 700.0},
        {PARAM_Singleband2_upspeed_412, 375.0},
        {PARAM_Singleband2_ratio_412, 2.4},
    };
    for (const auto& [id, start] : starts) {
        SCOPED_TRACE(id);
        EXPECT_FLOAT_EQ(static_cast<float>(f.value(id)), static_cast<float>(start));
        const auto* p = dynamic_cast<const PFloat*>(f.param(id));
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->value, p->minimum);
        EXPECT_LE(p->value, p->maximum);
    }
    // The saved file's BS412 section, loaded alone into a fresh start.
    const std::string saved = f.home.file("fresh.ini");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    SettingsMap all;
    const std::string text = slurp(saved);
    parseSettingsText(text.data(), text.size(), all);
    ASSERT_EQ(all.count("BS412"), 1u);
    SettingsMap bs412;
    bs412["BS412"] = all["BS412"];
    std::string section;
    formatSettingsText(bs412, section);
    const std::string file = f.home.file("bs412.ini");
    std::ofstream(file) << section;
    Fixture next;
    const std::uint64_t refused = PFloat::refusedLoadValues.load();
    ASSERT_TRUE(loadSettings(*next.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(PFloat::refusedLoadValues.load(), refused);
    EXPECT_FLOAT_EQ(next.staged().bs412Compressor2Common.detectorLimit, 13045.164f);
}

/// The programmes the BS412 stage's compressor gets: a tone with a short
/// loud burst in every block (for its limiter), or one loud block in eight
/// over a quiet tone (for its release).
enum class Programme { Bursts, LoudThenQuiet };

/// Stage 412-1 with its compressor on, as the staged records of `f` set it
/// up: the RMS of its output over 40 blocks of `programme`, from the 11th
/// block on.
double bs412CompressorOutputRms(Fixture& f, Programme programme) {
    ProcessingSettings& s = *f.common->processingSettings;
    Bs412Settings stage = s.bs412;
    stage.compressorSettings = &s.bs412Compressor2Settings;
    // The level AGC after the compressor held still, so that the output
    // shows what the compressor did.
    stage.upspeed = stage.downspeed = 0.0f;
    struct PoolDeleter {
        void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
    };
    std::unique_ptr<ScratchPool, PoolDeleter> pool(ScratchPool::create());
    EXPECT_NE(pool, nullptr);
    BS412Limiter limiter(&stage);
    EXPECT_NE(limiter.compressor, nullptr);
    constexpr int kN = 2048;
    constexpr double kRate = 48000.0;
    FftBuffers fft;
    OverlapFrame frame;
    frame.setGeometry(11, kN, 0, 0.0f, static_cast<float>(kRate));
    frame.pool = pool.get();
    std::vector<float> x(2 * kN);
    double sum = 0.0;
    long count = 0;
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < kN; ++i) {
            const double t = double(b * kN + i) / kRate;
            const double a = programme == Programme::Bursts ? (i < 240 ? 30000.0 : 6000.0)
                                                            : (b % 8 == 0 ? 24000.0 : 1500.0);
            x[2 * i] = x[2 * i + 1] = float(a * std::sin(2 * M_PI * 440.0 * t));
        }
        limiter.process(fft, frame, x.data());
        if (b >= 10) {
            for (float v : x) {
                sum += double(v) * v;
                ++count;
            }
        }
    }
    EXPECT_EQ(limiter.compressorMissing.load(), 0u);
    return std::sqrt(sum / double(count));
}

// The limiter of the BS412 stage's compressor: its time towards a peak, the
// factor of the time after it and the exponential release come from the
// settings file, reach the staged record and come back through both passes,
// and the stage's output follows them.
TEST(FmAndAm, TheBs412CompressorsLimitSpeedsAndReleaseShapeReachTheStage) {
    Fixture fresh;
    EXPECT_FLOAT_EQ(fresh.value(PARAM_Singleband3_limit_speed_412), 8.0);
    EXPECT_FLOAT_EQ(fresh.value(PARAM_Singleband3_limit_speed_right_412), 2.0);
    EXPECT_FLOAT_EQ(fresh.value(PARAM_Singleband3_nonlinearRelease_412), 0.0);
    EXPECT_FLOAT_EQ(fresh.staged().bs412Compressor2Settings.lookaheadMs, 8.0f);
    EXPECT_FLOAT_EQ(fresh.staged().bs412Compressor2Settings.applyDivisor, 2.0f);

    struct Limiter {
        double time, right, exponential, level;
    };
    const auto loaded = [](Fixture& f, const Limiter& l) {
        const std::string file = f.home.file("bs412.qks");
        std::ofstream(file) << "[BS412]\nHot Compressor Enabled=1\nHot Compressor Release Time=5000\n"
                            << "Hot Compressor Limit level=" << l.level
                            << "\nHot Compressor Limit speed=" << l.time
                            << "\nHot Compressor Limit speed to the future=" << l.right
                            << "\nHot Compressor Exponential Release=" << l.exponential << "\n";
        ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
        paramsToModel(*f.set, *f.common);
    };
    Fixture f;
    loaded(f, {2.5, 4.0, 0.5, 6000});
    for (const char* after : {"after pass D", "after pass C, then D"}) {
        SCOPED_TRACE(after);
        const Compressor2Settings& r = f.staged().bs412Compressor2Settings;
        EXPECT_FLOAT_EQ(r.lookaheadMs, 2.5f);
        EXPECT_FLOAT_EQ(r.applyDivisor, 4.0f);
        EXPECT_FLOAT_EQ(r.releaseIndexMix, 0.5f);
        modelToParams(*f.set, *f.common);
        paramsToModel(*f.set, *f.common);
    }

    // The stage: a limit time ten times longer holds the gain down longer
    // around each burst; a release that follows the level (the limiter out
    // of the way) lets the quiet blocks after a loud one come back otherwise.
    Fixture quick, slow, linear, exponential;
    loaded(quick, {1.0, 1.0, 0.0, 6000});
    loaded(slow, {10.0, 1.0, 0.0, 6000});
    loaded(linear, {1.0, 1.0, 0.0, 260000});
    loaded(exponential, {1.0, 1.0, 1.0, 260000});
    const double q = bs412CompressorOutputRms(quick, Programme::Bursts);
    const double s = bs412CompressorOutputRms(slow, Programme::Bursts);
    const double l = bs412CompressorOutputRms(linear, Programme::LoudThenQuiet);
    const double e = bs412CompressorOutputRms(exponential, Programme::LoudThenQuiet);
    std::printf("412-1 output RMS: limit time 1 ms %.1f, 10 ms %.1f; release linear %.1f, "
                "exponential %.1f\n",
                q, s, l, e);
    EXPECT_LT(s, 0.98 * q);
    EXPECT_GT(std::fabs(e - l), 0.01 * l);
}

// A file with a distinct value for each of these settings: the value reaches
// its processing setting, survives pass C then pass D, and is saved back
// under the section it came from.
TEST(FmAndAm, ASettingsFileReachesTheProcessingSettingsAndSurvivesBothPasses) {
    Fixture f;
    const std::string file = f.home.file("fm.qks");
    {
        std::ofstream out(file);
        out << "[FM Transmitter]\nEnabled=1\nStereo encoder enabled=1\nPilot signal volume=7.5\n"
               "RDS encoder enabled=1\nRDS signal volume=3.25\nFM lowpass frequency=14000\n"
               "Pre-emphasis time=75\nMPX Oversampling mode=Never\n"
               "[Lossy compression output optimization]\nEnabled FM=1\n"
               "Spike Protation pre-emphasis time FM=25\n"
               "[Side Channels]\nChannel 1 Enabled=1\nChannel 1 Volume=12.5\n"
               "Channel 2 Frequency=80000\n"
               "[BS412]\nEnabled=1\nHeadroom=0.3\nTarget maximum level (dB)=2.5\n"
               "Multiply 3.8 sec by=1.5\nMix in Drop result=0.25\nHot Compressor Ratio=4\n"
               "Use composite clipping=1\nComposite clipper - Single sideband type=Optimal\n"
               "[Singleband Compressor]\nBS412 Attack speed=0.0001\n"
               "[Common]\nExtra loudness - Dovuveruvo enabled=1\n"
               "Extra loudness - Dovuveruvo - Allow some overshoots=1.5\n"
               "Extra loudness - Dovuveruvo - Sides level=38\n"
               "[AM Transmitter]\nAM Enabled=1\nAsymmetry Strength=1.5\n"
               "AM lowpass frequency=3000\n"
               "[FM Analyzer]\nEnable FM Analyser=1\nPilot offset=0.25\nListen to=Bottom\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    const Common& c = *f.common;
    const std::vector<std::pair<const char*, std::function<double()>>> checks = {
        {"FM on", [&] { return c.fmPathActive.load() ? 1 : 0; }},
        {"stereo", [&] { return c.stereoEncoding.load() ? 1 : 0; }},
        {"pilot", [&] { return c.pilotLevel.load() == 7.5f ? 1 : 0; }},
        {"RDS", [&] { return c.rdsEncoding.load() ? 1 : 0; }},
        {"RDS level", [&] { return c.rdsLevel.load() == 3.25f ? 1 : 0; }},
        {"low-pass", [&] { return c.fmTransmitter.lowpassFrequency.load() == 14000.0f ? 1 : 0; }},
        // The chain band-limits each transmitter's output by its copy.
        {"FM band limit",
         [&] { return f.staged().lowpass.cutoffA == 14000.0f && f.staged().lowpass.useA ? 1 : 0; }},
        {"pre-emphasis", [&] { return c.fmPreemphasisTime.load() == 1 ? 1 : 0; }},
        {"spike", [&] { return c.fmTransmitter.spikePreemphasisOn.load() ? 1 : 0; }},
        {"spike time",
         [&] { return c.fmTransmitter.spikePreemphasisTime.load() == 25.0f ? 1 : 0; }},
        {"SCA 1", [&] { return c.scaOn[0].load() && c.scaLevel[0].load() == 12.5f ? 1 : 0; }},
        {"SCA 2 frequency", [&] { return c.scaFrequency[1].load() == 80000.0f ? 1 : 0; }},
        {"BS412", [&] { return c.bs412On.load() ? 1 : 0; }},
        {"headroom", [&] { return f.staged().bs412.headroom == 0.3f ? 1 : 0; }},
        {"target", [&] { return f.staged().bs412.targetLevel == 2.5f ? 1 : 0; }},
        {"weight 4", [&] { return f.staged().bs412.intervalWeights[4] == 1.5f ? 1 : 0; }},
        {"drop mix", [&] { return f.staged().bs412.dropMix == 0.25f ? 1 : 0; }},
        {"upspeed", [&] { return f.staged().bs412.upspeed == 0.0001f ? 1 : 0; }},
        {"ratio", [&] { return f.staged().bs412Compressor2Common.ratio == 4.0f ? 1 : 0; }},
        {"composite",
         [&] { return f.staged().clip2Ch.enabled && c.compositeSwitch.load() ? 1 : 0; }},
        {"SSB type", [&] { return f.staged().clip2Ch.ssbType == 2 ? 1 : 0; }},
        {"mask", [&] { return f.staged().clip2Ch.maskLimiterOn ? 1 : 0; }},
        {"mask sides", [&] { return f.staged().clip2Ch.maskFarLimit == 38.0f ? 1 : 0; }},
        {"AM", [&] { return f.staged().am.enabled ? 1 : 0; }},
        {"AM asymmetry", [&] { return f.staged().am.asymmetryStrength == 1.5f ? 1 : 0; }},
        {"AM low-pass", [&] { return f.staged().am.lowpassFrequency == 3000.0f ? 1 : 0; }},
        {"AM band limit",
         [&] { return f.staged().lowpass.cutoffB == 3000.0f && f.staged().lowpass.useB ? 1 : 0; }},
        {"analyser", [&] { return c.fmAnalyser.on.load() ? 1 : 0; }},
        {"pilot offset", [&] { return c.fmAnalyser.pilotOffset.load() == 0.25f ? 1 : 0; }},
        {"listen to", [&] { return c.fmAnalyser.listenTo.load() == 1 ? 1 : 0; }},
    };
    paramsToModel(*f.set, *f.common);
    for (const auto& [name, check] : checks)
        EXPECT_EQ(check(), 1) << name << " after pass D";
    modelToParams(*f.set, *f.common);
    paramsToModel(*f.set, *f.common);
    for (const auto& [name, check] : checks)
        EXPECT_EQ(check(), 1) << name << " after pass C, then D";
    // Never read from a file: the oversampling and the overshoot allowance.
    EXPECT_EQ(f.value(PARAM_FM_MPX_oversampling), 2);
    EXPECT_EQ(f.value(PARAM_clipper_dovuveruvo_loosen), 1.0);

    const std::string saved = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, saved.c_str(), ID_SAVE_TOTALINI, true));
    const std::string text = slurp(saved);
    const auto section = [&text](const char* name) {
        const std::size_t at = text.find(std::string("[") + name + "]\n");
        if (at == std::string::npos)
            return std::string();
        const std::size_t end = text.find("\n[", at + 1);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    EXPECT_NE(section("BS412").find("\nEnabled=1\n"), std::string::npos);
    EXPECT_NE(section("BS412").find("\nMultiply 3.8 sec by=1.5"), std::string::npos);
    EXPECT_NE(section("Singleband Compressor").find("\nBS412 Attack speed="), std::string::npos);
    EXPECT_EQ(section("BS412").find("BS412 Attack speed"), std::string::npos);
    EXPECT_NE(section("Lossy compression output optimization").find("\nEnabled FM=1"),
              std::string::npos);
    EXPECT_EQ(text.find("MPX Oversampling mode"), std::string::npos);
    EXPECT_EQ(text.find("Allow some overshoots"), std::string::npos);
    EXPECT_EQ(text.find("Asymmetry also for FM"), std::string::npos);
}

// The rules every pass shares: notices name what is missing, AM is off the
// air while FM is on, the analysers need a multiplex input rate, and the SCA
// page follows the second input's mode.
TEST(FmAndAm, NoticesAndAvailabilityFollowTheirSettings) {
    Fixture f;
    Param* clipperNotice = f.param(ID_NEEDS_COMPOSITE_CLIPPER);
    const auto dependents = [&] { updateDependents(*f.set, *f.common); };
    f.set_(PARAM_clipper_dovuveruvo, 1);
    f.set_(PARAM_composite_clipper_on, 0);
    dependents();
    EXPECT_TRUE(clipperNotice->visible && clipperNotice->listed);
    EXPECT_TRUE(f.param(ID_NEEDS_COMPOSITE_CLIPPER_FM)->visible);
    f.set_(PARAM_composite_clipper_on, 1);
    dependents();
    EXPECT_FALSE(clipperNotice->visible || clipperNotice->listed);

    // FM on, stereo off, composite clipping on: stereo encoding is missing;
    // with FM off the notice goes although the other two still hold.
    f.set_(PARAM_FM_Enabled, 1);
    f.set_(PARAM_FM_StereoEncoder, 0);
    dependents();
    EXPECT_TRUE(f.param(ID_NEEDS_STEREO_ENCODING)->visible);
    f.set_(PARAM_FM_Enabled, 0);
    dependents();
    EXPECT_FALSE(f.param(ID_NEEDS_STEREO_ENCODING)->visible);

    // No FM output and no forced composite: the high rate is missing.
    f.set_(PARAM_DSO_Enabled, 0);
    f.set_(PARAM_always_encode_for_high_sample_rate, 0);
    dependents();
    EXPECT_TRUE(f.param(ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM)->visible);
    f.set_(PARAM_always_encode_for_high_sample_rate, 1);
    dependents();
    EXPECT_FALSE(f.param(ID_NEEDS_HIGH_SAMPLERATE_OUTPUT_FM)->visible);

    // AM and FM are never both available and on.
    f.set_(PARAM_AM_Enabled, 1);
    for (const int fm : {1, 0}) {
        f.set_(PARAM_FM_Enabled, fm);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(PARAM_AM_Enabled)->available, fm == 0) << "FM " << fm;
        EXPECT_EQ(f.param(PARAM_AM_LowpassFilterFrequency_Enabled)->available, fm == 0);
        EXPECT_FALSE(paramAvailableAndOn(f.param(PARAM_AM_Enabled)) &&
                     paramAvailableAndOn(f.param(PARAM_FM_Enabled)));
    }

    // The analysers need more than 120 kHz at the input.
    for (const auto& [rate, available] :
         {std::pair{120000, false}, {176400, true}, {192000, true}}) {
        f.common->soundCardSampleRate.store(rate);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(PARAM_FmAnalyser_On)->available, available) << rate;
        EXPECT_EQ(f.param(ID_OPEN_FmAnalyser)->available, available) << rate;
    }
    // Switched on, the analyser's controls and displays come alive.
    for (const int on : {0, 1}) {
        f.set_(PARAM_FmAnalyser_On, on);
        updateAvailability(*f.set, *f.common);
        for (const int id : {PARAM_FmAnalyser_Demodulate_on, PARAM_FmAnalyser_Pilot_offset, OUTPUT_RF_IN_FM_MPX,
                             OUTPUT_RF_IN_WAVE_RF, OUTPUT_RF_IN_WAVE_DEMOD, PARAM_FmAnalyser2_On})
            EXPECT_EQ(f.param(id)->available, on == 1) << id << " with the analyser " << on;
    }

    // The SCA page follows input 2's mode: 4 shows it, 3 hides it, and so
    // does a mode that does not apply (input 2 off).
    f.set_(PARAM_INPUT2_Enabled, 1);
    for (const auto& [mode, visible] : {std::pair{4, true}, {3, false}}) {
        f.set_(PARAM_INPUT2_Mode, mode);
        updateAvailability(*f.set, *f.common);
        dependents();
        EXPECT_EQ(f.param(ID_SUBLEVEL_FM_SCA)->visible, visible) << mode;
    }
    f.set_(PARAM_INPUT2_Mode, 4);
    f.set_(PARAM_INPUT2_Enabled, 0);
    updateAvailability(*f.set, *f.common);
    dependents();
    EXPECT_FALSE(f.param(ID_SUBLEVEL_FM_SCA)->visible);

    // The RDS texts on air are drawn while the encoder runs, left out otherwise.
    f.set_(PARAM_AM_Enabled, 0);
    f.set_(PARAM_FM_Enabled, 1);
    for (const int rds : {1, 0}) {
        f.set_(PARAM_FM_RdsEncoder, rds);
        // The encoder counts as it was at the walk's start: two walks settle.
        updateAvailability(*f.set, *f.common);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(OUTPUT_FM_RDS_BOTH)->visible, rds == 1) << "RDS " << rds;
    }

    // The AM output's pre-emphasis switch is visible with the AM pre-emphasis.
    f.set_(PARAM_AM_Preemphasis, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(f.param(PARAM_AM_Preemphasize_output)->visible);
    f.set_(PARAM_AM_Preemphasis, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(f.param(PARAM_AM_Preemphasize_output)->visible);
}

// A row a switch opens follows the switch only while the switch is offered:
// AM's rows while FM is on, the limiter's further settings while FM is off
// stay closed though their switch keeps its 1. "Also for FM" opens asymmetry
// by its value: it is offered only once asymmetry applies.
TEST(FmAndAm, SwitchedRowsFollowTheirSwitchOnlyWhileItIsOffered) {
    using Puts = std::vector<std::pair<int, double>>;
    struct Opened {
        int row, by;
        Puts offered, withdrawn;
        bool byValue = false;
    };
    const Puts amOffered{{PARAM_FM_Enabled, 0}}, amWithdrawn{{PARAM_FM_Enabled, 1}};
    const Opened opened[] = {
        {ID_OPEN_GENCOM_AM, PARAM_AM_Enabled, amOffered, amWithdrawn},
        {ID_OPEN_GENCOM_AM2, PARAM_AM_Enabled, amOffered, amWithdrawn},
        {PARAM_AM_AsymmetryEnabled, PARAM_AM_Enabled, amOffered, amWithdrawn},
        {ID_SUBLEVEL_FM_BS412_MORE,
         PARAM_bs412_on,
         {{PARAM_FM_Enabled, 1}},
         {{PARAM_FM_Enabled, 0}}},
        {PARAM_AM_AsymmetryEnabled,
         PARAM_AM_Asymmetry_AlsoForFM,
         {{PARAM_FM_Enabled, 1}, {PARAM_AM_AsymmetryEnabled, 1}},
         {{PARAM_FM_Enabled, 1}, {PARAM_AM_AsymmetryEnabled, 0}},
         true},
    };
    enum class State { OfferedAndOn, OnButWithdrawn, Off };
    for (const Opened& o : opened) {
        for (const State st : {State::OfferedAndOn, State::OnButWithdrawn, State::Off}) {
            Fixture f;
            f.set_(PARAM_composite_clipper_on, 0);
            f.set_(PARAM_AM_Asymmetry_AlsoForFM, 0);
            for (const auto& [id, v] : st == State::OnButWithdrawn ? o.withdrawn : o.offered)
                f.set_(id, v);
            f.set_(o.by, st == State::Off ? 0 : 1);
            updateAvailability(*f.set, *f.common);
            updateAvailability(*f.set, *f.common);
            const bool opens =
                st == State::OfferedAndOn || (st == State::OnButWithdrawn && o.byValue);
            const int state = static_cast<int>(st);
            if (st != State::Off)
                EXPECT_EQ(f.param(o.by)->available, st == State::OfferedAndOn)
                    << "switch " << o.by << ", state " << state;
            EXPECT_EQ(f.param(o.row)->available, opens)
                << "row " << o.row << " by " << o.by << ", state " << state;
        }
    }
}

// Deprecated settings hide at their defaults unless deprecated settings are
// shown; the limiter's release shows through its 0.4 factor, set once.
TEST(FmAndAm, DeprecatedSettingsAndTheReleaseFactor) {
    Fixture f;
    Param* overdrive = f.param(PARAM_FM_overdrive_volume);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(overdrive->isVisibleByRule()) << "hidden at its default";
    f.set_(PARAM_FM_overdrive_volume, 1.1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(overdrive->isVisibleByRule()) << "shown once it differs";
    f.set_(PARAM_FM_overdrive_volume, 1.0);
    f.set_(PARAM_Force_show_deprecated_settings, 1);
    paramsToModel(*f.set, *f.common);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(overdrive->isVisibleByRule()) << "shown at any value";

    auto* release = dynamic_cast<PFloat*>(f.param(PARAM_Singleband2_upspeed_412));
    ASSERT_NE(release, nullptr);
    EXPECT_FLOAT_EQ(release->unitFactor, 0.4f);
    release->takeChanged(30);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(release->takeChanged(30)) << "an unchanged factor marks nothing";
}

// The overdrive meter follows the deprecated rule in the dependents pass:
// while deprecated settings are hidden it shows only while it is available
// (a meter is never at its default); shown, it keeps its own state.
TEST(FmAndAm, OverdriveMeterShowsOnlyWhileAvailableUnlessDeprecatedShown) {
    Fixture f;
    Param* meter = f.param(ID_OVERDRIVE_bar);
    ASSERT_NE(meter, nullptr);
    for (const bool deprecatedShown : {false, true}) {
        f.set_(PARAM_Force_show_deprecated_settings, deprecatedShown ? 1 : 0);
        paramsToModel(*f.set, *f.common);
        updateDependents(*f.set, *f.common);
        for (const bool available : {false, true}) {
            meter->available = available;
            EXPECT_EQ(meter->isVisibleByRule(), available || deprecatedShown)
                << "deprecated shown " << deprecatedShown << ", available " << available;
        }
    }
}

// Three switches return to their factory defaults when they become
// unavailable while at their trigger value, and only then.
TEST(FmAndAm, SwitchesArmedToResetWhenUnavailable) {
    struct Case {
        int id;
        double trigger, factory;
        std::function<void(Fixture&)> makeUnavailable;
    };
    const Case cases[] = {
        {PARAM_bs412_amplification_autoadjust, 0, 1, [](Fixture& f) { f.set_(PARAM_FM_Enabled, 0); }},
        {PARAM_bs412_compatibility_no_itu1770_for_bass, 1, 0,
         [](Fixture& f) { f.set_(PARAM_FM_Enabled, 0); }},
        {PARAM_dovuveruvo_before902_legacy_mode, 1, 0, [](Fixture& f) { f.set_(PARAM_clipper_dovuveruvo, 0); }},
    };
    for (const Case& c : cases) {
        for (const bool atTrigger : {true, false}) {
            Fixture f;
            f.set_(c.id, atTrigger ? c.trigger : c.factory);
            c.makeUnavailable(f);
            updateAvailability(*f.set, *f.common);
            ASSERT_FALSE(f.param(c.id)->available) << c.id;
            f.param(c.id)->resetWhenUnavailable();
            EXPECT_EQ(f.value(c.id), c.factory) << c.id << (atTrigger ? " at" : " off") << " its trigger";
        }
    }
}

// The RDS carrier's quadrature: the codec encoder keeps it in phase, and
// switching the encoder later leaves it until the setting itself changes.
TEST(FmAndAm, RdsQuadratureFollowsItsSettingUnlessTheCodecEncoderIsOn) {
    Fixture f;
    ASSERT_NE(f.common->rds, nullptr);
    RDS& rds = *f.common->rds;
    f.set_(PARAM_QDRL_Encoder_Enabled, 1);
    f.set_(PARAM_FM_RdsEncoderQuadrature, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(rds.quadratureRequest.load());
    EXPECT_FALSE(rds.quadrature.load());
    f.set_(PARAM_QDRL_Encoder_Enabled, 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(rds.quadrature.load());
    f.set_(PARAM_FM_RdsEncoderQuadrature, 0);
    paramsToModel(*f.set, *f.common);
    f.set_(PARAM_FM_RdsEncoderQuadrature, 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(rds.quadrature.load());

    // The pass back shows the encoder's request.
    rds.quadratureRequest.store(false);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.value(PARAM_FM_RdsEncoderQuadrature), 0);
}

// The passes that run every frame or commit allocate nothing over the group.
TEST(FmAndAm, AvailabilityAndDependentsAllocateNothing) {
    Fixture f;
    for (const int id : {PARAM_FM_Enabled, PARAM_FM_StereoEncoder, PARAM_FM_RdsEncoder,
                         PARAM_bs412_on, PARAM_clipper_dovuveruvo})
        f.set_(id, 1);
    paramsToModel(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    const int start = f.set->groupLengths[0] + f.set->groupLengths[1];
    const auto group3 = [&](auto pass) {
        ParamCursor cursor(f.set->ordered(), static_cast<std::size_t>(f.set->settingsEnd));
        cursor.skip(static_cast<std::size_t>(start));
        pass(*f.set, *f.common, cursor);
    };
    EXPECT_EQ(testsupport::allocationsIn([&] { group3(updateAvailabilityFmAndAm); }), 0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { group3(updateDependentsFmAndAm); }), 0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { group3(paramsToModelFmAndAm); }), 0u);
}

} // namespace
