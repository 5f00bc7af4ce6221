// The default processing preset on real programme: the instance started as
// a first start starts it (fresh home, no settings file, the two default
// presets), fed at 48 kHz with speech made by espeak-ng and with pink noise
// under a slow random envelope plus tone bursts, measured with libebur128.
// Each run prints its figures; the tests assert the targets.
#include "app/BuiltinPresets.h"
#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/PresetList.h"
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "dsp/AgcMultiband.h"
#include "dsp/Clip.h"
#include "dsp/HelperJobs.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "support/BandEnergy.h"
#include "support/InstanceFeed.h"
#include "support/PeerSkip.h"
#include "support/PinkNoise.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"
#include "KickAndBass.h"
#include "SpeechProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using speechprogramme::HissFigures;
using speechprogramme::HissProgramme;
using speechprogramme::kFullScale;
using speechprogramme::kRate;
using speechprogramme::Loudness;
using speechprogramme::Stereo;
using speechprogramme::hissFigures;
using speechprogramme::hissProgramme;
using speechprogramme::measure;
using speechprogramme::printHiss;
using speechprogramme::scaleTo;
using speechprogramme::speech;

constexpr double kTwoPi = 6.283185307179586;

/// Pink noise (Voss-McCartney over 16 rows, different in each channel)
/// under a slow random envelope that wanders over about 20 dB, with a 1 kHz
/// tone burst of half a second every 4 s, `seconds` long.
Stereo envelopedNoise(double seconds) {
    std::mt19937 random(20261220u);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    Stereo x(2 * frames);
    float rows[2][16] = {};
    float sums[2] = {};
    double envelopeDb = -10.0, envelopeTarget = -10.0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (f % (kRate / 2) == 0) envelopeTarget = -20.0 + 20.0 * (uniform(random) + 1.0f) / 2.0f;
        envelopeDb += (envelopeTarget - envelopeDb) * (1.0 / (0.3 * kRate));
        const double envelope = std::pow(10.0, envelopeDb / 20.0);
        // The row that changes at frame f: the number of trailing zeros.
        const int row = f == 0 ? 0 : std::min(15, __builtin_ctzll(f));
        const bool burst = (f % (4 * kRate)) < static_cast<std::size_t>(kRate / 2);
        for (int c = 0; c < 2; ++c) {
            sums[c] -= rows[c][row];
            rows[c][row] = uniform(random);
            sums[c] += rows[c][row];
            double v = envelope * sums[c] / 16.0;
            if (burst) v += 0.25 * envelope * std::sin(kTwoPi * 1000.0 * double(f) / kRate);
            x[2 * f + c] = static_cast<float>(v * kFullScale);
        }
    }
    return x;
}

/// The settings that switch every stage family of the default preset off
/// but the `kept` ones (0 the AGC, 1 the multiband, 2 the bass clipper, 3 the
/// final clipping and limiting), the extra loudness included, then `extra`.
std::string stagesAlone(std::initializer_list<int> kept, const char* extra) {
    constexpr const char* kOff[] = {
        "[Pre Compressor]\nEnabled=0\n", "[Multiband Compressor 3]\nEnabled=0\n",
        "[Bass Clipper]\nEnabled=0\n", "[Final Limiter]\nEnabled=0\n[Common]\nHard limit output=0\n"};
    std::string text = "[Common]\nExtra loudness - Enabled=0\n";
    for (int i = 0; i < 4; ++i)
        if (std::find(kept.begin(), kept.end(), i) == kept.end())
            text += kOff[i];
    return text + extra;
}

/// The instance and its parameter set as the program builds them, in a home
/// of their own without a settings file.
class DefaultPresetRig {
public:
    /// An instance that runs at `rate` Hz.
    explicit DefaultPresetRig(int rate = kRate)
        : list(nullptr, dir.path().string() + "/", builtinPresetTable(), {}), rate_(rate) {
        access.parSet()->presets = &list;
        // The program's model finds its popups in the parameter set.
        model.paramSet = access.parSet();
    }
    ~DefaultPresetRig() {
        model.paramSet = nullptr;
        access.parSet()->presets = nullptr;
    }

    /// What the program's start does before it looks for a settings file.
    void startUp() {
        access.resetScope(SaveScope::AudioFm, kResetModeApplicationStart);
        access.restoreCodecVersion(kResetModeApplicationStart);
    }
    /// What the program's start does when it finds no settings file.
    void firstStart() {
        startUp();
        ASSERT_TRUE(loadFirstStartSettings(access, instance));
        publish();
    }
    /// Loads `text`, in the settings file's form, over the audio settings
    /// and makes it live.
    void apply(const std::string& text) {
        const std::string file = dir.file("stage.qks");
        std::ofstream(file) << text;
        ASSERT_TRUE(access.loadSettings(file.c_str(), SaveScope::Audio, false));
        publish();
    }
    /// Makes the settings live.
    void publish() {
        instance.applyInstanceSettings();
        instance.updateBlockConfiguration(float(rate_));
    }
    /// The settings of a save scope, without the preset information.
    SettingsMap settings(int scope) {
        std::string text;
        buildSettingsText(*access.parSet(), text, scope);
        SettingsMap map;
        parseSettingsText(text.data(), text.size(), map);
        map.erase("Preset info");
        return map;
    }
    /// Runs `x` through the instance in place; returns the frames the
    /// output lags the input.
    int run(Stereo& x) {
        testsupport::feedInterleaved(*instance.common(), x, first_, float(rate_));
        first_ = false;
        std::uint32_t failures = 0;
        for (const auto& f : instance.common()->mainFramework->failures) failures += f.load();
        EXPECT_EQ(failures, 0u) << "chain failures";
        return instance.common()->latency.load();
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    testsupport::ScopedHome home{dir.path().string()};
    CommonInstance instance{InstanceSetup{}, false, false};
    Model model;
    ParSetAccess access{instance, model};
    PresetList list;

private:
    int rate_; ///< Hz
    bool first_ = true;
};

class DefaultPresetProgrammeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
};

bool allFinite(const Stereo& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

/// The largest level in dBFS of `x` from frame `from` on.
double peakDbfs(const Stereo& x, std::size_t from) {
    float p = 0.0f;
    for (std::size_t i = 2 * from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p > 0.0f ? 20.0 * std::log10(p / kFullScale) : -HUGE_VAL;
}

/// One programme at one input level.
struct ProgrammeCase {
    const char* name;
    bool speech;
    double lufs;
};

void PrintTo(const ProgrammeCase& c, std::ostream* out) {
    *out << c.name << " at " << c.lufs << " LUFS";
}

class DefaultPresetProgrammeLevels : public DefaultPresetProgrammeTest,
                                     public ::testing::WithParamInterface<ProgrammeCase> {};

// Speech and the enveloped noise at -40 and -10 LUFS, 60 s each, through the
// first start's chain: the output stays finite, no stage fails, the preset's
// stages run, true peak stays at most -1 dBTP, the noise's loudness range is
// at most half the input's, and quiet and loud inputs alike come out at
// -16 LUFS within 1 LU.
TEST_P(DefaultPresetProgrammeLevels, ThroughTheFirstStartChain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A minute of programme through the whole first-start chain takes the
    // sanitizer builds several minutes per case; this file's shorter runs
    // take the same chain through them.
    GTEST_SKIP() << "60 s programmes through the whole chain: not in the sanitizer builds";
#endif
    const ProgrammeCase& c = GetParam();
    Stereo x;
    testsupport::TempDir voiceDir;
    if (c.speech) {
        x = speech(voiceDir, 60.0);
        if (x.empty()) PEER_UNAVAILABLE("espeak-ng could not make the speech");
    } else {
        x = envelopedNoise(60.0);
    }
    scaleTo(x, c.lufs);
    const Loudness in = measure(x);
    DefaultPresetRig rig;
    rig.firstStart();
    const int lag = rig.run(x);
    ASSERT_TRUE(allFinite(x));
    // The preset's stages run: a table setting that did not reach its
    // block's record leaves its stage off here.
    const chain::ChainSwitches sw = rig.instance.common()->mainChain->switches().load();
    EXPECT_TRUE(sw.useAgc);
    EXPECT_TRUE(sw.useMultiband3);
    EXPECT_TRUE(sw.useBassClipper);
    EXPECT_TRUE(sw.useFinalClipping);
    EXPECT_TRUE(sw.useHardLimit);
    // The AGC has had 10 s to settle when the measurement starts.
    const std::size_t from = std::size_t(10 * kRate) + std::size_t(lag);
    const Loudness out = measure(x, from);
    const double peak = peakDbfs(x, from);
    std::printf("%s at %+.0f LUFS: in %.1f LUFS, LRA %.1f LU, %.1f dBTP; "
                "out %.1f LUFS (target -16), LRA %.1f LU, %.1f dBTP (target -1), "
                "sample peak %.2f dBFS; latency %d frames\n",
                c.name, c.lufs, in.integrated, in.range, in.truePeak, out.integrated, out.range,
                out.truePeak, peak, lag);
    // Never more than 12 LU below the quieter of the input and the target
    // (a stage that mutes the output fails here).
    EXPECT_GT(out.integrated, std::min(in.integrated, -16.0) - 12.0);
    // The final peak remover holds every sample at full scale, and the post
    // amplifier after it keeps the true peak below -1 dBTP, however hot the
    // input (+8 dBTP for the loud noise).
    EXPECT_LE(peak, -1.5);
    EXPECT_LE(out.truePeak, -1.0);
    EXPECT_NEAR(out.integrated, -16.0, 1.0);
    // The loudness range of the music-like signal, at least halved at both
    // levels.
    if (!c.speech) {
        EXPECT_LE(out.range, in.range / 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programme, DefaultPresetProgrammeLevels,
                         ::testing::Values(ProgrammeCase{"speech", true, -40.0},
                                           ProgrammeCase{"speech", true, -10.0},
                                           ProgrammeCase{"enveloped noise", false, -40.0},
                                           ProgrammeCase{"enveloped noise", false, -10.0}),
                         [](const ::testing::TestParamInfo<ProgrammeCase>& info) {
                             return std::string(info.param.speech ? "Speech" : "EnvelopedNoise") +
                                    "AtMinus" + std::to_string(int(-info.param.lufs)) + "Lufs";
                         });

// Silence stays silence: 20 s of noise at -70 dBFS (the AGC's gate holds)
// never rises above -55 dBFS at the output.
TEST_F(DefaultPresetProgrammeTest, QuietNoiseIsNotPulledUp) {
    std::mt19937 random(7u);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const float rms = kFullScale * std::pow(10.0f, -70.0f / 20.0f);
    Stereo x(2 * 20 * kRate);
    for (float& v : x) v = rms * gauss(random);
    DefaultPresetRig rig;
    rig.firstStart();
    const int lag = rig.run(x);
    ASSERT_TRUE(allFinite(x));
    // The loudest 100 ms of the output, as a level meter shows it.
    double loudest = 0.0;
    for (std::size_t f = std::size_t(lag); f + kRate / 10 <= x.size() / 2; f += kRate / 10) {
        double sum = 0.0;
        for (std::size_t i = 2 * f; i < 2 * (f + kRate / 10); ++i) sum += double(x[i]) * x[i];
        loudest = std::max(loudest, std::sqrt(sum / (2.0 * (kRate / 10))));
    }
    const double level = 20.0 * std::log10(std::max(loudest, 1e-9) / kFullScale);
    std::printf("-70 dBFS noise: loudest 100 ms of the output %.1f dBFS, peak %.1f dBFS\n", level,
                peakDbfs(x, std::size_t(lag)));
    EXPECT_LT(level, -55.0);
    EXPECT_GT(level, -90.0); // the noise still comes through
}

// The transmitter's values are not the presets': a first start sets the
// pre-emphasis (50 us) and the stereo encoder on over the start-up values,
// so an FM output is pre-emphasised and carries the pilot (9 %), with RDS
// off; only a first start sets them.
// The clipping stage's meters as the window's clipper box reads them, block
// by block of a programme through the first start's chain: the bass clip
// pair leaves its ceiling (0.94) on the noise's bass and comes back to it,
// and the output level stays near unity (at its factory drive the clipper
// takes only the rare peaks above full scale) instead of the silent block's
// sqrt(1 / 0.1).
TEST_F(DefaultPresetProgrammeTest, TheClipMetersFollowTheProgramme) {
    DefaultPresetRig rig;
    rig.firstStart();
    const Stereo noise = envelopedNoise(8.0);
    const ProcessingChain& chain = *rig.instance.common()->mainChain;
    const ClipDisplay& d = chain.clippingLoudness;
    const std::size_t chunk = 2 * std::size_t(kRate) / 10; // 0.1 s
    float lowestBass = 1.0f, highestBass = 0.0f, lowestLevel = 10.0f, highestLevel = 0.0f;
    for (std::size_t at = 0; at + chunk <= noise.size(); at += chunk) {
        Stereo x(noise.begin() + std::ptrdiff_t(at), noise.begin() + std::ptrdiff_t(at + chunk));
        rig.run(x);
        if (at < noise.size() / 4)
            continue; // past the chain's latency and the AGC's first rise
        for (int ch = 0; ch < 2; ++ch) {
            lowestBass = std::min(lowestBass, d.bassClipA[ch].get());
            highestBass = std::max(highestBass, d.bassClipB[ch].get());
            lowestLevel = std::min(lowestLevel, d.loudness[ch].get());
            highestLevel = std::max(highestLevel, d.loudness[ch].get());
        }
    }
    std::printf("bass clip level %.3f .. %.3f, clipper output level %.4f .. %.4f\n", lowestBass,
                highestBass, lowestLevel, highestLevel);
    EXPECT_LT(lowestBass, 0.85f);
    EXPECT_GE(highestBass, 0.93f);
    EXPECT_GT(lowestLevel, 0.9f);
    EXPECT_LT(lowestLevel, 1.0f);
    EXPECT_LT(highestLevel, 1.05f);
}

/// The levels a two-channel meter shows in the window (view 0) after it
/// read the entries pushed since its last read: A, G, BL and BG of the
/// first channel, mapped onto its scale (0 .. 1).
struct ShownLevels {
    float a, g, bl, bg;
};
ShownLevels shownLevels(PDisplayTwo& meter) {
    float a[2], g[2], bl[2], bg[2], m[2];
    meter.updateDisplay(0, 0.0f);
    meter.getMeterLevels(0, &a[0], &a[1], &g[0], &g[1], &bl[0], &bl[1], &bg[0], &bg[1], &m[0], &m[1]);
    return {a[0], g[0], bl[0], bg[0]};
}

double median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

/// Runs `programme` through the rig in 0.2 s pieces and hands each piece's
/// start and the levels `bar` shows after it to `shown`.
void runShowing(DefaultPresetRig& rig, const Stereo& programme, PDisplayTwo& bar,
                const std::function<void(std::size_t at, const ShownLevels&)>& shown) {
    const std::size_t chunk = 2 * std::size_t(kRate) / 10;
    for (std::size_t at = 0; at + chunk <= programme.size(); at += chunk) {
        Stereo x(programme.begin() + std::ptrdiff_t(at), programme.begin() + std::ptrdiff_t(at + chunk));
        rig.run(x);
        shown(at, shownLevels(bar));
    }
}

struct AgcBarCase {
    const char* name;
    double lufs;
    double lowestDb, highestDb; ///< where the median shown gain lies
};

void PrintTo(const AgcBarCase& c, std::ostream* out) { *out << c.name; }

class DefaultPresetAgcBar : public DefaultPresetProgrammeTest,
                            public ::testing::WithParamInterface<AgcBarCase> {};

// The legacy AGC's bar (the Overview's AGC box shows its pre bar with one
// band) is the engine's gain below its own unity, on a 36 dB scale drawn
// from the far end. The preset's +30 dB drive sits in front of the engines,
// so a programme that comes in loud is ridden 24 dB and more below it and
// the bar stands near full, while a quiet one leaves the engine near unity
// and the bar near empty: the bar follows the input level, as the "AGC
// does too little" warning reading the same value expects.
TEST_P(DefaultPresetAgcBar, ShowsTheEnginesGainBelowItsUnity) {
    const AgcBarCase& c = GetParam();
    DefaultPresetRig rig;
    rig.firstStart();
    Stereo noise = envelopedNoise(20.0);
    scaleTo(noise, c.lufs);
    auto* bar = dynamic_cast<PDisplayTwo*>(rig.access.parSet()->param(ID_Agc_OutBarX_Pre));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->range, -36);
    std::vector<double> gainsDb;
    runShowing(rig, noise, *bar, [&](std::size_t at, const ShownLevels& s) {
        if (at >= noise.size() / 2) // past the AGC's first rise from its start-up gain
            gainsDb.push_back((s.a - 1.0) * 36.0); // A sits at 20 log10(gain) / 36 + 1
    });
    const double shown = median(gainsDb);
    std::printf("%s: the AGC bar shows the engine at %.1f dB (median of the last 10 s)\n", c.name,
                shown);
    EXPECT_GE(shown, c.lowestDb);
    EXPECT_LE(shown, c.highestDb);
}

INSTANTIATE_TEST_SUITE_P(Programme, DefaultPresetAgcBar,
                         ::testing::Values(AgcBarCase{"QuietNoise", -40.0, -12.0, 0.0},
                                           AgcBarCase{"LoudNoise", -10.0, -36.0, -22.0}),
                         [](const ::testing::TestParamInfo<AgcBarCase>& info) {
                             return std::string(info.param.name);
                         });

struct ClipBarCase {
    const char* name;
    const char* settings;  ///< over the first start's
    double leastTakenDb;   ///< the largest reduction shown reaches this
    double mostTakenDb;    ///< and stays within this
};

void PrintTo(const ClipBarCase& c, std::ostream* out) { *out << c.name; }

class DefaultPresetClipBar : public DefaultPresetProgrammeTest,
                             public ::testing::WithParamInterface<ClipBarCase> {};

// The Overview's Clip bar is the advanced clipper's output level, the
// energy of its output over that of its input, on a 12 dB scale drawn from
// the far end (0 dB empty). At its factory drive the clipper takes only
// the rare peaks above full scale, whatever the simple clipper in front of
// it does, and those carry little of the energy: the bar stays within a dB
// of empty. Four times the drive (+12 dB) makes it take dBs, and the bar
// fills by as much.
TEST_P(DefaultPresetClipBar, ShowsTheEnergyTheAdvancedClipperTakes) {
    const ClipBarCase& c = GetParam();
    DefaultPresetRig rig;
    rig.firstStart();
    if (*c.settings)
        rig.apply(c.settings);
    Stereo noise = envelopedNoise(10.0);
    scaleTo(noise, -10.0);
    auto* bar = dynamic_cast<PDisplayTwo*>(rig.access.parSet()->param(ID_Loudness_OutBar));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->range, -12);
    double most = 0.0;
    runShowing(rig, noise, *bar, [&](std::size_t at, const ShownLevels& s) {
        if (at >= noise.size() / 4)
            most = std::max(most, (1.0 - s.a) * 12.0); // dB below the clipper's input
    });
    std::printf("%s: the Clip bar shows at most %.2f dB taken\n", c.name, most);
    EXPECT_GE(most, c.leastTakenDb);
    EXPECT_LE(most, c.mostTakenDb);
}

INSTANTIATE_TEST_SUITE_P(Drive, DefaultPresetClipBar,
                         ::testing::Values(ClipBarCase{"FactoryDrive", "", 0.0, 1.0},
                                           ClipBarCase{"FactoryDriveWithoutTheSimpleClipper",
                                                       "[Final Limiter]\nEnabled=0\n", 0.0, 1.0},
                                           ClipBarCase{"FourTimesTheDrive",
                                                       "[Common]\nExtra loudness=4\n", 2.0, 12.0}),
                         [](const ::testing::TestParamInfo<ClipBarCase>& info) {
                             return std::string(info.param.name);
                         });

struct AgcBandBarCase {
    const char* name;
    const char* settings; ///< over the first start's
    int bar;              ///< shown, and moving with the programme
    int hidden;           ///< the other band's bar, not shown
    int engine;           ///< the multiband AGC's band engine it shows
};

void PrintTo(const AgcBandBarCase& c, std::ostream* out) { *out << c.name; }

class DefaultPresetAgcBandBar : public DefaultPresetProgrammeTest,
                                public ::testing::WithParamInterface<AgcBandBarCase> {};

// The AGC's bass and highs bars show while the separate bass or highs AGC
// is on, and stand where their band's gain stands on a 36 dB span below
// the engines' unity (full at unity): on a programme the AGC rides they
// move with the band's gain. The default preset has one band, the bass
// band; the highs bar needs the second.
TEST_P(DefaultPresetAgcBandBar, ShowsItsBandsGainWhileItsSwitchIsOn) {
    const AgcBandBarCase& c = GetParam();
    DefaultPresetRig rig;
    rig.firstStart();
    rig.apply(c.settings);
    // A bar follows its switch one availability run later (it reads the
    // switch's availability as the run before left it), as at the
    // program's next update.
    rig.access.updateAvailability();
    ParSet& set = *rig.access.parSet();
    auto* bar = dynamic_cast<PDisplayTwo*>(set.param(c.bar));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->available && bar->isVisibleByRule()) << "shown with its switch on";
    EXPECT_FALSE(set.param(c.hidden)->available && set.param(c.hidden)->isVisibleByRule())
        << "the other band's bar stays hidden";
    AgcMultiband* agc = rig.instance.common()->mainChain->agc.get();
    ASSERT_NE(agc, nullptr);
    Stereo noise = envelopedNoise(20.0);
    scaleTo(noise, -25.0);
    float lowest = 2.0f, highest = -1.0f;
    std::vector<double> shown, gains;
    runShowing(rig, noise, *bar, [&](std::size_t at, const ShownLevels& s) {
        if (at < noise.size() / 4)
            return; // past the AGC's first fall from its start-up gain
        const float gain = agc->agc[c.engine]->combinedGain[0] * 100.0f;
        const float expected = std::clamp(1.0f + 20.0f * std::log10(gain) / 36.0f, 0.0f, 1.0f);
        lowest = std::min(lowest, s.a);
        highest = std::max(highest, s.a);
        shown.push_back(s.a);
        gains.push_back(expected);
    });
    // The bar reads the band's gain through the meter's history, a frame or
    // so behind the engine's at the end of each piece: the medians agree.
    const double apart = std::fabs(median(shown) - median(gains)) * 36.0;
    std::printf("%s: the bar stands at %.2f .. %.2f of its length (%.1f .. %.1f dB), its median "
                "%.1f dB from its band's gain\n",
                c.name, lowest, highest, (lowest - 1.0f) * 36.0f, (highest - 1.0f) * 36.0f, apart);
    EXPECT_GT(lowest, 0.0f) << "drawn";
    EXPECT_LT(highest, 1.0f);
    EXPECT_GT(highest - lowest, 0.1f) << "the bar moves with the programme";
    EXPECT_LT(apart, 1.5) << "it shows its band's gain";
}

INSTANTIATE_TEST_SUITE_P(
    Band, DefaultPresetAgcBandBar,
    ::testing::Values(AgcBandBarCase{"PowerBass", "[Pre Compressor]\nNew style bass AGC=1\n",
                                     ID_Agc_OutBar_Bass, ID_Agc_OutBar_High, 0},
                      AgcBandBarCase{"PowerHighs",
                                     "[Pre Compressor]\nNew style highs AGC=1\nNumber of AGC bands=2\n",
                                     ID_Agc_OutBar_High, ID_Agc_OutBar_Bass, 2}),
    [](const ::testing::TestParamInfo<AgcBandBarCase>& info) { return std::string(info.param.name); });

/// Keeps the largest magnitude of the first channel of the output-rate
/// blocks the collect hands on (the multiplex in FM mode).
class MultiplexPeak : public CollectListener {
public:
    void outputRateBlock(float* planes, int frames, int, const OverlapFrame&, int) override {
        float p = peak.load();
        for (int i = 0; i < frames; ++i)
            p = std::max(p, std::fabs(planes[i]));
        peak.store(p);
    }
    std::atomic<float> peak{0.0f};
};

// In FM mode the Overview's MPX bar shows the multiplex's peaks against
// 51,200 on a 16 dB scale (its 0 dB tick is 100 % modulation, 32,768). The
// interpolating multiplex ring it reads holds four values a sample at a
// quarter of the amplitude: the peak is every fourth value times four, so
// the loudest peak the bar shows is the multiplex's own within a dB (read
// plainly, it was 12 dB short and the bar stayed empty), and a loud
// programme, whose multiplex the post amplifier keeps about 3 dB below
// full modulation, keeps the bar in the upper part of its scale.
TEST_F(DefaultPresetProgrammeTest, InFmModeTheMpxBarShowsTheMultiplexPeaks) {
    // The listener outlives the rig: the collect thread may be inside a call
    // to it until the rig has stopped it.
    MultiplexPeak route;
    DefaultPresetRig rig;
    rig.firstStart();
    Common& c = *rig.instance.common();
    c.fmPathActive = true;
    rig.publish();
    c.mainFramework->listener = &route;
    Stereo noise = envelopedNoise(10.0);
    scaleTo(noise, -10.0);
    auto* bar = dynamic_cast<PDisplayOne*>(rig.access.parSet()->param(ID_FM_MpxBar));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->range, 16);
    const std::size_t chunk = 2 * std::size_t(kRate) / 10;
    std::vector<double> shown;
    double loudestShown = 0.0;
    for (std::size_t at = 0; at + chunk <= noise.size(); at += chunk) {
        if (at == noise.size() / 2)
            route.peak.store(0.0f);
        Stereo x(noise.begin() + std::ptrdiff_t(at), noise.begin() + std::ptrdiff_t(at + chunk));
        rig.run(x);
        float a, g, bl, bg, m;
        bar->updateDisplay(0, 0.0f);
        bar->getMeterLevels(0, &a, &g, &bl, &bg, &m);
        if (at < noise.size() / 2)
            continue;
        shown.push_back(a);
        // A sits at 20 log10(peak / 51,200) / 16 + 1.
        loudestShown = std::max(loudestShown, 51200.0 * std::pow(10.0, (a - 1.0) * 16.0 / 20.0));
    }
    c.mainFramework->listener = nullptr;
    const double loudest = route.peak.load();
    ASSERT_GT(loudest, 0.0);
    std::printf("MPX bar: median %.3f of its length; loudest shown %.0f, multiplex %.0f\n",
                median(shown), loudestShown, loudest);
    EXPECT_GT(loudest, 0.5 * 32768.0) << "the multiplex of a loud programme";
    EXPECT_NEAR(20.0 * std::log10(loudestShown / loudest), 0.0, 1.0);
    EXPECT_GT(median(shown), 0.25) << "the bar's upper three quarters (above -12 dB)";
}

TEST_F(DefaultPresetProgrammeTest, AFirstStartEncodesStereoWithPreEmphasis) {
    DefaultPresetRig started;
    started.firstStart();
    const SettingsMap first = started.settings(ID_SAVE_AUDIOFM);
    const std::pair<const char*, const char*> transmitter[] = {
        {"Pre-emphasize", "1"},          {"Pre-emphasis time", "50"},
        {"Stereo encoder enabled", "1"}, {"RDS encoder enabled", "0"},
    };
    for (const auto& [key, value] : transmitter)
        EXPECT_EQ(getSettingsValue(first, "FM Transmitter", key, "<none>"), value) << key;
    EXPECT_DOUBLE_EQ(std::stod(getSettingsValue(first, "FM Transmitter", "Pilot signal volume", "0")),
                     9.0);
    const Common& c = *started.instance.common();
    EXPECT_TRUE(c.stereoEncoding.load());
    EXPECT_TRUE(c.fmPreemphasisOn.load());
    EXPECT_FALSE(c.rdsEncoding.load());

    // A later start finds a settings file without transmitter settings: the
    // encoder keeps its factory value, off, and the pre-emphasis its factory
    // value, on.
    const std::string file = started.dir.file("saved.ini");
    {
        std::ofstream out(file);
        out << "[Bass Clipper]\nEnabled=1\n";
    }
    DefaultPresetRig next;
    next.startUp();
    ASSERT_TRUE(next.access.loadStartupSettings(file.c_str()));
    next.publish();
    EXPECT_FALSE(next.instance.common()->stereoEncoding.load());
    EXPECT_TRUE(next.instance.common()->fmPreemphasisOn.load());
    const SettingsMap later = next.settings(ID_SAVE_AUDIOFM);
    EXPECT_EQ(getSettingsValue(later, "FM Transmitter", "Stereo encoder enabled", "<none>"), "0");
    EXPECT_EQ(getSettingsValue(later, "FM Transmitter", "Pre-emphasize", "<none>"), "1");
}

// A first start's own values lie under the presets: what the default
// preset sets holds (the bass clipper's drive, which the first start would
// set to 1.26), and what it leaves out keeps the first start's value.
TEST_F(DefaultPresetProgrammeTest, TheDefaultPresetsValuesHoldOverTheFirstStartsOwn) {
    DefaultPresetRig rig;
    rig.firstStart();
    const ProcessingSettings& s = *rig.instance.common()->processingSettings;
    const SettingsMap preset = rig.settings(ID_SAVE_AUDIO);
    EXPECT_EQ(getSettingsValue(preset, "Bass Clipper", "Drive", ""), "1");
    EXPECT_FLOAT_EQ(s.bassClipper.drive, 1.0f);
    EXPECT_EQ(s.bassClipper.enabled, 1);
    EXPECT_FLOAT_EQ(s.finalClipper.preAmp, 0.7f);
    EXPECT_EQ(s.declipper.enabled, 0);
    EXPECT_FALSE(s.ndMultiband.enabled);
}

// The preset loaded later into a running processor, and the settings file a
// save wrote after a first start, give the audio settings of the first
// start. Their output is compared with the first start's and printed: it
// matches only once every setting the preset holds reaches its block's
// record (today the first start writes the bass clipper's record itself,
// while the bass clipper page's settings do not reach it yet).
TEST_F(DefaultPresetProgrammeTest, LoadingThePresetOrItsSavedFileEqualsTheFirstStart) {
    const Stereo noise = envelopedNoise(6.0);
    DefaultPresetRig started;
    started.firstStart();
    const std::string file = started.dir.file("saved.ini");
    ASSERT_TRUE(started.access.saveSettings(file.c_str(), SaveScope::TotalIni, true));
    Stereo reference = noise;
    const int referenceLag = started.run(reference);

    struct Way {
        const char* name;
        // The settings that must come back: the presets cover the audio
        // scope, the saved file every setting.
        int scope;
        std::function<void(DefaultPresetRig&)> load;
    };
    const Way ways[] = {
        {"the preset loaded into a running processor", ID_SAVE_AUDIO,
         [](DefaultPresetRig& rig) {
             // A processor that started and ran before the load.
             rig.startUp();
             rig.publish();
             // A whole number of the chain's 8,192-frame blocks, so the
             // preset's programme meets the blocks as the first start's does.
             Stereo warm = envelopedNoise(1.0);
             warm.resize(2 * 6 * 8192);
             rig.run(warm);
             ASSERT_TRUE(rig.access.loadSettings(kDefaultProcessingPreset, SaveScope::Audio, true));
             ASSERT_TRUE(rig.access.loadSettings(kDefaultCleanUpPreset, SaveScope::Repair, true));
             rig.publish();
         }},
        {"the saved file", ID_SAVE_TOTALINI,
         [&](DefaultPresetRig& rig) {
             // The next start finds the file, and takes every value in it.
             rig.startUp();
             const std::uint64_t refused = PFloat::refusedLoadValues.load();
             ASSERT_TRUE(rig.access.loadStartupSettings(file.c_str()));
             EXPECT_EQ(PFloat::refusedLoadValues.load(), refused) << "values refused on the load";
             rig.publish();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const SettingsMap expected = started.settings(way.scope);
        DefaultPresetRig rig;
        way.load(rig);
        const SettingsMap held = rig.settings(way.scope);
        for (const auto& [section, keys] : expected)
            for (const auto& [key, value] : keys)
                EXPECT_EQ(getSettingsValue(held, section, key, "<none>"), value)
                    << "[" << section << "] " << key;
        Stereo y = noise;
        const int lag = rig.run(y);
        // The same threads, so the same latency.
        EXPECT_EQ(lag, referenceLag);
        // The difference to the first start's output after the first second.
        double diff = 0.0, level = 0.0;
        for (std::size_t f = kRate; f + std::max(lag, referenceLag) < y.size() / 2; ++f)
            for (int c = 0; c < 2; ++c) {
                const double d = y[2 * (f + lag) + c] - reference[2 * (f + referenceLag) + c];
                diff += d * d;
                level += double(reference[2 * (f + referenceLag) + c]) * reference[2 * (f + referenceLag) + c];
            }
        const double db = 10.0 * std::log10((diff + 1e-12) / (level + 1e-12));
        std::printf("%s: output %.1f dB from the first start's (latency %d, first start %d)\n",
                    way.name, db, lag, referenceLag);
    }
}

// Every output after the first holds the first's floats bit for bit; a
// difference names its run and the first frame where it shows.
template <typename Run, std::size_t N>
void expectSameBitsAsTheFirst(const std::vector<Stereo>& outputs, const Run (&runs)[N]) {
    for (std::size_t r = 1; r < outputs.size() && r < N; ++r) {
        std::size_t differing = 0, first = outputs[0].size();
        for (std::size_t i = 0; i < outputs[0].size(); ++i)
            if (std::memcmp(&outputs[r][i], &outputs[0][i], sizeof(float)) != 0) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << runs[r].name << ": first difference at frame " << first / 2;
    }
}

// The extra loudness stage alone gives the same output, sample for sample,
// whatever the timing of its threads: run as the first start runs it, with
// every helper made late to each job, with the chain's blocks handed to the
// chain thread or run inline, and beside busy loops that contend with its
// threads (a few: loading every core would slow the tests that run beside
// this one).
TEST_F(DefaultPresetProgrammeTest, TheExtraLoudnessStageGivesTheSameOutputWhateverTheTiming) {
    const Stereo noise = envelopedNoise(3.0);
    const std::string alone =
        "[Common]\nExtra loudness - Enabled=1\nHard limit output=0\n[Pre Compressor]\nEnabled=0\n"
        "[Multiband Compressor 3]\nEnabled=0\n[Bass Clipper]\nEnabled=0\n[Final Limiter]\nEnabled=0\n";
    struct Timing {
        const char* name;
        int helperDelayMicros;
        int chainThreads; ///< -1: as the settings have it
        int busyLoops;
        int period = 1024; ///< frames handed to the instance at a time
    };
    const int loops = std::clamp(int(std::thread::hardware_concurrency()), 2, 3);
    const Timing runs[] = {{"as started", 0, -1, 0},
                           {"helpers late to each job", 400, -1, 0},
                           {"blocks run inline", 0, 0, 0},
                           {"beside busy loops", 0, -1, loops},
                           {"fed 256 frames at a time", 0, -1, 0, 256},
                           {"fed 1,000 frames at a time", 0, -1, 0, 1000}};
    std::vector<Stereo> outputs;
    for (const Timing& run : runs) {
        SCOPED_TRACE(run.name);
        DefaultPresetRig rig;
        rig.firstStart();
        rig.apply(alone);
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < run.busyLoops; ++i)
            busy.emplace_back([&stop] {
                volatile std::uint64_t turns = 0;
                while (!stop.load(std::memory_order_relaxed))
                    turns = turns + 1;
            });
        chain::HelperJobs::helperDelayForTests = run.helperDelayMicros;
        if (run.chainThreads >= 0)
            rig.instance.common()->publishedThreadCounts.store(std::uint64_t(run.chainThreads));
        Stereo y = noise;
        if (run.period == 1024) {
            rig.run(y);
        } else {
            Common& c = *rig.instance.common();
            for (std::size_t f = 0; f < y.size() / 2; f += std::size_t(run.period))
                c.processInterleaved(y.data() + 2 * f, f == 0,
                                     unsigned(std::min<std::size_t>(std::size_t(run.period), y.size() / 2 - f)),
                                     nullptr, float(kRate));
        }
        chain::HelperJobs::helperDelayForTests = 0;
        stop = true;
        for (std::thread& t : busy) t.join();
        ASSERT_TRUE(allFinite(y));
        outputs.push_back(std::move(y));
    }
    ASSERT_GT(peakDbfs(outputs[0], kRate), -30.0) << "the stage passed nothing through";
    expectSameBitsAsTheFirst(outputs, runs);
}

// The AVX2 forms give the four-lane forms' floats: the first-start chain with
// them on gives the output it gives with them off, sample for sample (two runs
// with the same switches first, to show the chain repeats itself at all).
TEST_F(DefaultPresetProgrammeTest, TheAvx2FormsGiveTheSameOutputAsTheFourLaneForms) {
    if (!platform::probeCpu().avx2)
        GTEST_SKIP() << "the processor has no AVX2";
    const Stereo noise = envelopedNoise(4.0);
    struct Switches {
        const char* name;
        bool avx2;
    };
    const Switches runs[] = {{"four lanes", false}, {"four lanes again", false}, {"AVX2", true}};
    std::vector<Stereo> outputs;
    for (const Switches& run : runs) {
        SCOPED_TRACE(run.name);
        // The settings passes apply "CPU AVX2" over the processor's bit.
        initialiseVectorPaths(true, run.avx2);
        DefaultPresetRig rig;
        rig.firstStart();
        ASSERT_EQ(avx2Paths(), run.avx2);
        Stereo y = noise;
        rig.run(y);
        ASSERT_TRUE(allFinite(y));
        outputs.push_back(std::move(y));
    }
    initialiseVectorPaths(true);
    ASSERT_GT(peakDbfs(outputs[0], kRate), -30.0) << "the chain passed nothing through";
    expectSameBitsAsTheFirst(outputs, runs);
}

/// A steady sine of `frequency` Hz at `dbfs` (peak re full scale), the same in
/// both channels, `seconds` long at `rate` Hz.
Stereo steadyTone(double frequency, double dbfs, double seconds, int rate = kRate) {
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    const double amplitude = kFullScale * std::pow(10.0, dbfs / 20.0);
    Stereo x(2 * frames);
    for (std::size_t f = 0; f < frames; ++f)
        x[2 * f] = x[2 * f + 1] =
            static_cast<float>(amplitude * std::sin(kTwoPi * frequency * double(f) / rate));
    return x;
}

// The first start's output on the enveloped noise and on a 1 kHz tone at
// -6 dBFS, 2,048 frames of each after a second, against the same frames as
// this build recorded them (tests/app/DefaultPresetOutputs.f32, float32
// stereo, the noise's frames first): the largest difference stays under
// -110 dBFS. Transforms planned on another machine differ in the last bits;
// a change to the processing beyond rounding does not pass. With
// LUMIVOX_RECORD_DEFAULT_OUTPUTS set the file is written anew instead.
TEST_F(DefaultPresetProgrammeTest, ProgrammeAndToneComeOutAsRecorded) {
    constexpr std::size_t kFrom = kRate, kFrames = 2048;
    const Stereo inputs[2] = {envelopedNoise(1.2), steadyTone(1000.0, -6.0, 1.2)};
    std::vector<float> got;
    for (const Stereo& input : inputs) {
        DefaultPresetRig rig;
        rig.firstStart();
        Stereo y = input;
        rig.run(y);
        ASSERT_TRUE(allFinite(y));
        got.insert(got.end(), y.begin() + 2 * kFrom, y.begin() + 2 * (kFrom + kFrames));
    }
    const std::string path = LUMIVOX_SOURCE_DIR "/tests/app/DefaultPresetOutputs.f32";
    if (std::getenv("LUMIVOX_RECORD_DEFAULT_OUTPUTS") != nullptr) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(got.data()),
                  static_cast<std::streamsize>(got.size() * sizeof(float)));
        GTEST_SKIP() << "recorded " << path;
    }
    std::vector<float> recorded(got.size());
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(recorded.data()),
            static_cast<std::streamsize>(recorded.size() * sizeof(float)));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(recorded.size() * sizeof(float))) << path;
    for (int signal = 0; signal < 2; ++signal) {
        float worst = 0.0f, peak = 0.0f;
        for (std::size_t i = signal * 2 * kFrames; i < (signal + 1) * 2 * kFrames; ++i) {
            worst = std::max(worst, std::fabs(got[i] - recorded[i]));
            peak = std::max(peak, std::fabs(recorded[i]));
        }
        const double residual =
            worst > 0.0f ? 20.0 * std::log10(worst / kFullScale) : -HUGE_VAL;
        std::printf("%s: residual against the recording %.1f dBFS (peak %.1f dBFS)\n",
                    signal == 0 ? "noise" : "1 kHz tone", residual,
                    20.0 * std::log10(peak / kFullScale));
        EXPECT_GT(peak, 0.1f * kFullScale) << "the recording holds programme";
        EXPECT_LT(residual, -110.0) << (signal == 0 ? "noise" : "tone");
    }
}

/// What a long transform of a tone through the chain shows: the lines at the
/// tone plus and minus each multiple of the frame rate, and THD+N, all in dB
/// re the tone.
struct ToneSpectrum {
    static constexpr int kOrder = 16;
    static constexpr int kLines = 3; ///< multiples of the frame rate measured
    double lines[2 * kLines] = {};   ///< -1, +1, -2, +2, -3, +3 times the rate
    double worstLine = -HUGE_VAL;
    double thdPlusNoise = 0.0;
    double thdWithoutLines = 0.0; ///< THD+N less the bins within 1.5 Hz of the lines (8 multiples)
};

/// The four-term Blackman-Harris window at `u` (0 to 1) of its span.
double blackmanHarris(double u) {
    const double t = kTwoPi * u;
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

/// The power of each bin of `channel` of `x` from frame `from` on over 2^16
/// frames, through the square of a four-term Blackman-Harris window.
std::vector<double> powerSpectrum(const Stereo& x, std::size_t from, int channel = 0) {
    constexpr int n = 1 << ToneSpectrum::kOrder;
    std::vector<float> buf(n + 2, 0.0f);
    for (int i = 0; i < n; ++i) {
        const double w = blackmanHarris((i + 0.5) / n);
        buf[i] = static_cast<float>(x[2 * (from + i) + channel] * w * w);
    }
    platform::fftForwardInPlace(platform::fftSpec(ToneSpectrum::kOrder), buf.data(), nullptr);
    std::vector<double> power(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        power[k] = double(buf[2 * k]) * buf[2 * k] + double(buf[2 * k + 1]) * buf[2 * k + 1];
    return power;
}

/// Channel 0 of `x` (at `rate` Hz) from frame `from` on over 2^16 frames, through the square
/// of a four-term Blackman-Harris window (its side lobes fall below -180 dB,
/// so a line 20 Hz from a full-scale tone is measured to well below -120 dB).
/// A line is the largest bin within 1 Hz of where it belongs; THD+N sums the
/// bins from 20 Hz to 20 kHz further than 10 Hz from the tone.
ToneSpectrum toneSpectrum(const Stereo& x, std::size_t from, double tone, double frameRate,
                          int rate) {
    constexpr int n = 1 << ToneSpectrum::kOrder;
    const std::vector<double> bins = powerSpectrum(x, from);
    const double binHz = double(rate) / n;
    auto power = [&](int k) { return bins[k]; };
    auto peakNear = [&](double f) {
        double p = 0.0;
        for (int k = std::max(1, int((f - 1.0) / binHz)); k <= int((f + 1.0) / binHz) && k < n / 2; ++k)
            p = std::max(p, power(k));
        return p;
    };
    ToneSpectrum s;
    const double ref = peakNear(tone);
    for (int m = 1; m <= ToneSpectrum::kLines; ++m)
        for (int side = 0; side < 2; ++side) {
            const double f = tone + (side == 0 ? -m : m) * frameRate;
            const double db = 10.0 * std::log10(std::max(peakNear(f), 1e-30) / ref);
            s.lines[2 * (m - 1) + side] = db;
            s.worstLine = std::max(s.worstLine, db);
        }
    double inside = 0.0, outside = 0.0, withoutLines = 0.0;
    for (int k = 1; k < n / 2; ++k) {
        const double f = k * binHz;
        if (std::fabs(f - tone) <= 10.0)
            inside += power(k);
        else if (f >= 20.0 && f <= 20000.0)
            outside += power(k);
        if (f >= 20.0 && f <= 20000.0 && std::fabs(f - tone) > 10.0) {
            bool nearLine = false;
            for (int m = 1; m <= 8; ++m)
                nearLine = nearLine || std::fabs(std::fabs(f - tone) - m * frameRate) <= 1.5;
            if (!nearLine) withoutLines += power(k);
        }
    }
    s.thdPlusNoise = 10.0 * std::log10(std::max(outside, 1e-30) / inside);
    s.thdWithoutLines = 10.0 * std::log10(std::max(withoutLines, 1e-30) / inside);
    return s;
}

/// The strongest line of channel 0 of `x` (at `rate` Hz) between `nearest`
/// and `furthest` Hz either side of the tone at `tone` Hz, in dB re the tone,
/// over `frames` frames from frame `from` on: the lines of a slow modulation
/// of the tone, too close to it for the 2^16-point transform. The tone is
/// moved to 0 Hz and summed in steps of 10 ms under the square of a
/// four-term Blackman-Harris window; the lines are read every 0.02 Hz of
/// the steps' transform (5 s hold lines from 1.6 Hz on clear of the tone, 8 s
/// from 1.2 Hz).
double closeModulationLine(const Stereo& x, std::size_t from, std::size_t frames, double tone,
                           int rate, double nearest, double furthest) {
    const std::size_t step = std::size_t(rate) / 100;
    std::vector<std::complex<double>> steps(frames / step);
    const std::size_t n = steps.size() * step;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = blackmanHarris((double(i) + 0.5) / double(n));
        steps[i / step] += double(x[2 * (from + i)]) * w * w *
                           std::polar(1.0, -kTwoPi * tone * double(i) / double(rate));
    }
    auto power = [&](double offset) {
        std::complex<double> sum = 0.0;
        for (std::size_t m = 0; m < steps.size(); ++m)
            sum += steps[m] * std::polar(1.0, -kTwoPi * offset * (double(m) + 0.5) * double(step) /
                                                  double(rate));
        return std::norm(sum);
    };
    const double ref = power(0.0);
    double strongest = 0.0;
    for (double f = nearest; f <= furthest; f += 0.02)
        strongest = std::max({strongest, power(f), power(-f)});
    return 10.0 * std::log10(std::max(strongest, 1e-30) / ref);
}

// Steady tones through the first start's chain and through each of its
// stage families alone: the lines at the tone plus and minus the rate the
// frames advance (and twice and three times it) and THD+N of a -6 dBFS bass
// tone stay under each row's bound. The stages alone meet -100 dB where the
// gains they apply are steady; the multiband, compressing the loud bass tone
// in its two lowest bands, leaves lines near -91 dB beside it with equal band
// mix levels (its row; -62 dB while its split worked on frames under the
// analysis window) and -126 dB around 1 kHz, and the whole chain -93.1 dB at
// 100 Hz. Its bands' compression makes them, not their mix levels: at fixed
// gains the preset's levels leave -107 dB beside a bass tone (the block's
// own tests), and with the bands' ratios at 1 the chain's multiband alone
// leaves -109 dB; a band gain that follows the bass tone's waveform differs
// between a frame's provisional tail and the next frame's head, so with the
// two lowest bands' attack left at the page's default (the preset sets
// 30 ms) the whole chain left -85 dB at 100 Hz and THD+N of -82 dB. The
// extra loudness leaves -138 dB beside the bass tone and THD+N of -109 dB
// (-103 dB and THD+N of -96 dB while its upper bass was split off under the
// flatter split window, whose spread of the clipped bass's harmonics its
// spectral ceiling cut by a share that followed the tone's phase: at 44.1 kHz
// that left a line 89 dB down at four times the rate and the whole chain
// THD+N of -85 dB, where it now leaves -90 dB, the rows at 44.1 kHz;
// -66 dB at twice and three times the rate while its multiband pass split
// its bands off frames under the analysis window and clamped the spread-out
// bands in every frame; -107 dB and THD+N of -86 dB while it clamped its
// upper bass against the window at the frames' ends, which at 44.1 kHz left
// -73 dB and the whole chain THD+N of -73 dB there) and -139 dB
// around 1 kHz (-109 dB while the vector forms of its spectral limits
// divided by root estimates), where the whole chain leaves -120 dB. The
// chain runs the vector paths the program chooses, and gives the
// program's figures on JACK. THD+N of the bass tone is the multiband's and
// the extra loudness's shaping of the loud tone's peaks. Closer to the bass
// tone than the bounds above look, the AGC engine's reading leaves the
// whole chain's lines: its 256-frame chunks hold about half a cycle of
// 100 Hz, so the chunk levels that shape its gain curve follow the tone's
// phase against the blocks: at 48 kHz four times the tone lies 1.56 Hz from
// a multiple of the block rate (lines 92 dB down), at 44.1 kHz twice the
// tone 6.2 Hz (98 dB down); the whole-chain rows bound them too. Each run
// prints its figures.
TEST_F(DefaultPresetProgrammeTest, SteadyTonesCarryNoLinesAtTheFrameRate) {
    // The vector paths the program's start chooses for this processor: the
    // chain's figures then are the program's on JACK.
    initialiseVectorPaths(platform::probeCpu());
    struct Stage {
        const char* name;
        std::string settings; ///< what the run changes after the first start
        double bass, treble;  ///< bounds of the lines at 100 Hz and 1 kHz, dB re the tone
        double thd;           ///< bound of THD+N at 100 Hz
        double thdNoLines;    ///< bound of THD+N at 100 Hz less the frame-rate lines
        int rate = kRate;     ///< Hz
        /// Bound of the lines 1.2 to 10 Hz beside the bass tone (0: not read).
        double close = 0.0;
    };
    const Stage stages[] = {
        {"whole chain", "", -90.0, -115.0, -80.0, -85.0, kRate, -90.0},
        {"AGC alone", stagesAlone({0}, ""), -100.0, -100.0, -90.0, -90.0},
        {"bass clipper alone", stagesAlone({2}, ""), -100.0, -100.0, -90.0, -90.0},
        // A drive other than 1 makes the band's gain vary along the spectrum.
        {"bass clipper alone, drive 1.26", stagesAlone({2}, "[Bass Clipper]\nDrive=1.26\n"), -55.0,
         -100.0, -55.0, -55.0},
        {"multiband alone, equal levels",
         stagesAlone({1}, "[Multiband Compressor 3]\nOutput Level band 1=1\nOutput Level band 2=1\n"
                          "Output Level band 3=1\nOutput Level band 4=1\nOutput Level band 5=1\n"),
         -85.0, -120.0, -78.0, -88.0},
        {"final clipping alone", stagesAlone({3}, "[Common]\nHard limit output=1\n"), -100.0,
         -100.0, -90.0, -90.0},
        {"extra loudness alone", stagesAlone({}, "[Common]\nExtra loudness - Enabled=1\n"), -125.0,
         -130.0, -100.0, -100.0},
        // The rate a first start asks for, where the bass tone lies a third
        // of a bin above the extra loudness's upper-bass split.
        {"whole chain, 44.1 kHz", "", -90.0, -115.0, -88.0, -88.0, 44100, -95.0},
        {"extra loudness alone, 44.1 kHz",
         stagesAlone({}, "[Common]\nExtra loudness - Enabled=1\n"), -125.0, -130.0, -100.0, -100.0,
         44100},
    };
    struct Tone {
        double frequency, dbfs;
    };
    const Tone tones[] = {{100.0, -6.0}, {1000.0, -20.0}};
    for (const Stage& stage : stages) {
        for (const Tone& tone : tones) {
            SCOPED_TRACE(std::string(stage.name) + ", " + std::to_string(int(tone.frequency)) + " Hz");
            DefaultPresetRig rig(stage.rate);
            rig.firstStart();
            if (!stage.settings.empty()) rig.apply(stage.settings);
            Stereo x = steadyTone(tone.frequency, tone.dbfs, 14.0, stage.rate);
            const int lag = rig.run(x);
            ASSERT_TRUE(allFinite(x));
            const BlockDescriptor& d = rig.instance.common()->mainFramework->pendingDescriptor;
            const double frameRate = double(stage.rate) / d.hop();
            const std::size_t from = x.size() / 2 - (std::size_t(1) << ToneSpectrum::kOrder) - 1;
            ASSERT_GT(from, std::size_t(lag) + 10 * std::size_t(stage.rate));
            const ToneSpectrum s = toneSpectrum(x, from, tone.frequency, frameRate, stage.rate);
            std::printf("%-32s %5.0f Hz at %+3.0f dBFS: lines at -/+ %.2f Hz %6.1f %6.1f, x2 %6.1f "
                        "%6.1f, x3 %6.1f %6.1f dB; THD+N %6.1f dB\n",
                        stage.name, tone.frequency, tone.dbfs, frameRate, s.lines[0], s.lines[1],
                        s.lines[2], s.lines[3], s.lines[4], s.lines[5], s.thdPlusNoise);
            if (tone.frequency == 100.0) {
                std::printf("%-32s THD+N at 100 Hz less the frame-rate lines %6.1f dB\n", stage.name,
                            s.thdWithoutLines);
                EXPECT_LT(s.worstLine, stage.bass);
                EXPECT_LT(s.thdPlusNoise, stage.thd);
                EXPECT_LT(s.thdWithoutLines, stage.thdNoLines);
                if (stage.close != 0.0) {
                    const std::size_t frames = 8 * std::size_t(stage.rate);
                    const double close = closeModulationLine(x, x.size() / 2 - frames - 1, frames,
                                                             100.0, stage.rate, 1.2, 10.0);
                    std::printf("%-32s lines within 10 Hz of 100 Hz %6.1f dB\n", stage.name, close);
                    EXPECT_LT(close, stage.close);
                }
            } else {
                EXPECT_LT(s.worstLine, stage.treble);
            }
        }
    }
}

/// The power of the bins within 10 Hz of each of `at` (Hz), summed.
double powerNear(const std::vector<double>& bins, std::initializer_list<double> at, int rate) {
    const double binHz = double(rate) / (1 << ToneSpectrum::kOrder);
    double sum = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k)
        for (double f : at)
            if (std::fabs(k * binHz - f) <= 10.0)
                sum += bins[k];
    return sum;
}

/// The power from 20 Hz to 20 kHz further than 10 Hz from each of `besides` (Hz)
/// and its largest bin, in dB re `ref`.
struct Rest {
    double total, strongest;
};
Rest restBesides(const std::vector<double>& bins, std::initializer_list<double> besides, int rate,
                 double ref) {
    const double binHz = double(rate) / (1 << ToneSpectrum::kOrder);
    double sum = 0.0, peak = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double f = k * binHz;
        bool near = f < 20.0 || f > 20000.0;
        for (double b : besides)
            near = near || std::fabs(f - b) <= 10.0;
        if (near)
            continue;
        sum += bins[k];
        peak = std::max(peak, bins[k]);
    }
    return {10.0 * std::log10(std::max(sum, 1e-30) / ref),
            10.0 * std::log10(std::max(peak, 1e-30) / ref)};
}

// Middle and high tones through the first start's chain at 44.1 and 48 kHz,
// where a gain that moved with the frames or blocks would put lines beside
// them (the steady-tone test above looks at the frame rate's lines of a
// -20 dBFS 1 kHz tone only): 1 kHz at -6 and -20 dBFS with THD+N at most
// -105 dB and no line above -110 dB, 7 kHz at -3 dBFS with at most -110 dB
// besides its harmonics, 60 Hz and 7 kHz (4 to 1) with at most -105 dB in
// the sidebands of 7 kHz at multiples of 60 Hz, and 440 Hz left and 660 Hz
// right with each under -120 dB in the other channel. The lines within 10 Hz
// of 1 kHz, which the bounds above leave out, are where a gain that follows
// the tone's phase against the blocks puts them: the AGC engine reads each
// block from full weight on its first frame (the block's head, cross-faded
// with the previous block's tail, sums to one there), so a steady tone reads
// a little more or less as its phase falls against the 2,048-frame hop and
// the gain follows at twice the tone aliased against the block rate, 2.6 Hz
// beside 1 kHz at 44.1 kHz (106 dB down) and 7.8 Hz at 48 kHz (123 dB down);
// they stay under -104 and -118 dB. Each run prints its figures.
TEST_F(DefaultPresetProgrammeTest, MiddleAndHighTonesComeOutClean) {
    initialiseVectorPaths(platform::probeCpu());
    enum Kind { kTone1k6, kTone1k20, kTone7k, kSmpte, kCrosstalk };
    for (const int rate : {44100, 48000})
        for (const Kind kind : {kTone1k6, kTone1k20, kTone7k, kSmpte, kCrosstalk}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, case " + std::to_string(int(kind)));
            Stereo x;
            if (kind == kTone1k6 || kind == kTone1k20 || kind == kTone7k) {
                x = kind == kTone7k
                        ? steadyTone(7000.0, -3.0, 14.0, rate)
                        : steadyTone(1000.0, kind == kTone1k6 ? -6.0 : -20.0, 14.0, rate);
            } else {
                const Stereo low = steadyTone(kind == kSmpte ? 60.0 : 440.0, -6.0, 14.0, rate);
                const Stereo high = steadyTone(kind == kSmpte ? 7000.0 : 660.0, -6.0, 14.0, rate);
                x.resize(low.size());
                for (std::size_t i = 0; i < x.size(); i += 2) {
                    if (kind == kSmpte) {
                        x[i] = x[i + 1] = 0.8f * low[i] + 0.2f * high[i];
                    } else {
                        x[i] = low[i];
                        x[i + 1] = high[i + 1];
                    }
                }
            }
            DefaultPresetRig rig(rate);
            rig.firstStart();
            rig.run(x);
            ASSERT_TRUE(allFinite(x));
            const std::size_t from = x.size() / 2 - (std::size_t(1) << ToneSpectrum::kOrder) - 1;
            const std::vector<double> left = powerSpectrum(x, from, 0);
            if (kind == kTone1k6 || kind == kTone1k20) {
                const Rest r = restBesides(left, {1000.0}, rate, powerNear(left, {1000.0}, rate));
                const std::size_t frames = 5 * std::size_t(rate);
                const double close = closeModulationLine(x, x.size() / 2 - frames - 1, frames,
                                                         1000.0, rate, 1.6, 10.0);
                std::printf("%d Hz: 1 kHz at %s dBFS: THD+N %.1f dB, strongest line %.1f dB, "
                            "within 10 Hz of the tone %.1f dB\n",
                            rate, kind == kTone1k6 ? "-6" : "-20", r.total, r.strongest, close);
                EXPECT_LE(r.total, -105.0);
                EXPECT_LE(r.strongest, -110.0);
                EXPECT_LE(close, rate == 44100 ? -104.0 : -118.0);
            } else if (kind == kTone7k) {
                const Rest r =
                    restBesides(left, {7000.0, 14000.0}, rate, powerNear(left, {7000.0}, rate));
                std::printf("%d Hz: 7 kHz at -3 dBFS: besides its harmonics %.1f dB\n", rate,
                            r.total);
                EXPECT_LE(r.total, -110.0);
            } else if (kind == kSmpte) {
                double sidebands = 0.0;
                for (int m = 1; m <= 8; ++m)
                    sidebands += powerNear(left, {7000.0 - 60.0 * m, 7000.0 + 60.0 * m}, rate);
                const double db =
                    10.0 * std::log10(std::max(sidebands, 1e-30) / powerNear(left, {7000.0}, rate));
                std::printf("%d Hz: 60 Hz and 7 kHz: sidebands of 7 kHz %.1f dB\n", rate, db);
                EXPECT_LE(db, -105.0);
            } else {
                const std::vector<double> right = powerSpectrum(x, from, 1);
                const double intoRight = 10.0 * std::log10(powerNear(right, {440.0}, rate) /
                                                           powerNear(left, {440.0}, rate));
                const double intoLeft = 10.0 * std::log10(powerNear(left, {660.0}, rate) /
                                                          powerNear(right, {660.0}, rate));
                std::printf(
                    "%d Hz: crosstalk 440 Hz left to right %.1f dB, 660 Hz right to left %.1f dB\n",
                    rate, intoRight, intoLeft);
                EXPECT_LE(intoRight, -120.0);
                EXPECT_LE(intoLeft, -120.0);
            }
        }
}

// The response at small signals: -40 dBFS pink noise through the first
// start's chain, its output against its input in third-octave bands from
// 40 Hz to 15 kHz (each band's energy summed over the settled stretch, so the
// AGC's broadband gain leaves the shape alone): flat within 1.5 dB of the
// bands' mean and of the 1 kHz band (a top 2 dB down sat within the first
// and not the second).
TEST_F(DefaultPresetProgrammeTest, SmallSignalsComeOutFlatFrom40HzTo15kHz) {
    constexpr double kSeconds = 24.0;
    const std::size_t frames = std::size_t(kSeconds * kRate);
    Stereo x(2 * frames);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> noise = testsupport::pinkNoise(17u + c, frames, 1.0f);
        for (std::size_t f = 0; f < frames; ++f) x[2 * f + c] = noise[f];
    }
    double power = 0.0;
    for (float v : x) power += double(v) * v;
    const double scale = kFullScale * std::pow(10.0, -40.0 / 20.0) / std::sqrt(power / x.size());
    for (float& v : x) v = static_cast<float>(v * scale);
    const Stereo in = x;
    DefaultPresetRig rig;
    rig.firstStart();
    const std::size_t lag = std::size_t(rig.run(x));
    ASSERT_TRUE(allFinite(x));
    // Third-octave bands (edges at the centre times 2^(+-1/6)); the last
    // band stops at 15 kHz.
    std::vector<std::pair<double, double>> bands;
    for (int k = -14; k <= 11; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        bands.emplace_back(centre * std::pow(2.0, -1.0 / 6.0), std::min(centre * std::pow(2.0, 1.0 / 6.0), 15000.0));
    }
    bands.emplace_back(bands.back().second, 15000.0);
    constexpr int kOrder = 14;
    const std::size_t n = std::size_t(1) << kOrder;
    std::vector<double> inE(bands.size()), outE(bands.size());
    std::vector<float> a(n), b(n);
    for (std::size_t f = std::size_t(10 * kRate); f + n + lag <= frames; f += n / 2)
        for (int c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = in[2 * (f + i) + c];
                b[i] = x[2 * (f + lag + i) + c];
            }
            for (std::size_t k = 0; k < bands.size(); ++k) {
                inE[k] += testsupport::bandEnergy(a.data(), kOrder, kRate, bands[k].first, bands[k].second);
                outE[k] += testsupport::bandEnergy(b.data(), kOrder, kRate, bands[k].first, bands[k].second);
            }
        }
    std::vector<double> gain(bands.size());
    double mean = 0.0;
    for (std::size_t k = 0; k < bands.size(); ++k) {
        gain[k] = 10.0 * std::log10(outE[k] / inE[k]);
        mean += gain[k] / bands.size();
    }
    const double at1k = gain[14]; // the band centred on 1 kHz
    std::printf("-40 dBFS pink, response re the mean (%+.1f dB):", mean);
    for (std::size_t k = 0; k < bands.size(); ++k) {
        std::printf(" %.0f:%+.1f/%+.1f", std::sqrt(bands[k].first * bands[k].second),
                    gain[k] - mean, gain[k] - at1k);
        EXPECT_NEAR(gain[k], mean, 1.5) << "band " << bands[k].first << " to " << bands[k].second << " Hz";
        EXPECT_NEAR(gain[k], at1k, 1.5)
            << "band " << bands[k].first << " to " << bands[k].second << " Hz against 1 kHz";
    }
    std::printf(" (re the mean/re 1 kHz)\n");
}


// Speech with a -60 dBFS pink hiss under it and 5 s pauses between its
// passages: in every pause the AGC's gate holds the gain and the multiband's
// release gates hold the bands, so the hiss stays at least 30 dB under the
// speech's loudness and rises by at most 3 dB before the speech comes back.
TEST_F(DefaultPresetProgrammeTest, HissInSpeechPausesStaysDownAndDoesNotBreathe) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a minute of programme through the whole chain: not in the sanitizer builds";
#endif
    testsupport::TempDir voiceDir;
    HissProgramme p = hissProgramme(voiceDir);
    if (p.x.empty()) PEER_UNAVAILABLE("espeak-ng could not make the speech");
    DefaultPresetRig rig;
    rig.firstStart();
    const std::size_t lag = std::size_t(rig.run(p.x));
    ASSERT_TRUE(allFinite(p.x));
    const HissFigures h = hissFigures(p.x, lag);
    printHiss("speech at -23 LUFS over a -60 dBFS hiss", h);
    for (int k = 0; k < HissProgramme::kPassages; ++k) {
        EXPECT_LT(h.loudest[k], h.speechLoudness - 30.0) << "pause " << k + 1;
        EXPECT_LT(h.loudest[k] - h.start[k], 3.0) << "pause " << k + 1;
    }
}






// A steady 62 Hz bass and an 800 Hz pad with a kick drum every 2 s, through
// the first start's chain and through each of its stage families alone: on
// each kick the whole chain dips the bass by at most 1.5 dB and the pad by at
// most 0.5 dB once the kick has died away. Only the AGC, whose one band
// rides the whole programme, moves them: the multiband (each band on its own
// detector), the bass clipper, the final clipping and limiting and the extra
// loudness each leave both tones within 0.1 dB. Each run prints its figures.
TEST_F(DefaultPresetProgrammeTest, OnlyTheAgcDipsABassAndAPadOnAKick) {
    const std::size_t frames = std::size_t(24 * kRate);
    Stereo programme(2 * frames);
    for (std::size_t f = 0; f < frames; ++f)
        programme[2 * f] = programme[2 * f + 1] =
            static_cast<float>(kickandbass::sample(long(f), kRate) * kFullScale);
    struct Stage {
        const char* name;
        std::string settings;
        double bass, pad; ///< bounds of the dips, dB
    };
    const Stage stages[] = {
        {"whole chain", "", 1.5, 0.5},
        {"AGC alone", stagesAlone({0}, ""), 1.8, 1.8},
        {"multiband alone", stagesAlone({1}, ""), 0.1, 0.1},
        {"bass clipper alone", stagesAlone({2}, ""), 0.1, 0.1},
        {"final clipping alone", stagesAlone({3}, "[Common]\nHard limit output=1\n"), 0.1, 0.1},
        {"extra loudness alone", stagesAlone({}, "[Common]\nExtra loudness - Enabled=1\n"), 0.1, 0.1},
        {"all but the AGC", "[Pre Compressor]\nEnabled=0\n", 0.1, 0.1},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.name);
        DefaultPresetRig rig;
        rig.firstStart();
        if (!stage.settings.empty()) rig.apply(stage.settings);
        Stereo x = programme;
        const int lag = rig.run(x);
        ASSERT_TRUE(allFinite(x));
        std::vector<float> left(frames);
        for (std::size_t f = 0; f < frames; ++f) left[f] = x[2 * f] / kFullScale;
        // The kicks from 8 s on: the AGC has settled.
        const double bass = kickandbass::medianDip(left, kRate, kickandbass::kBassHz, 8.0, lag);
        const double pad = kickandbass::medianDip(left, kRate, kickandbass::kPadHz, 8.0, lag);
        std::printf("%-22s on each kick: bass dips %.2f dB, pad %.2f dB\n", stage.name, bass, pad);
        // A stage that passes nothing has no dip: the tones come through.
        EXPECT_GT(kickandbass::lineDb(left, kRate, kickandbass::kPadHz, long(frames) - 3 * kRate / 2), -40.0);
        EXPECT_LE(bass, stage.bass);
        EXPECT_LE(pad, stage.pad);
    }
}

} // namespace
