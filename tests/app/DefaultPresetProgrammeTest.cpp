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
#include "engine/ProcessingChain.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuProbe.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/PeerSkip.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <functional>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRate = 48000;
constexpr float kFullScale = 32768.0f; // the instance's sample scale
constexpr double kTwoPi = 6.283185307179586;

/// Interleaved stereo at kRate, in the instance's scale.
using Stereo = std::vector<float>;

/// What libebur128 measures of a stretch of interleaved stereo.
struct Loudness {
    double integrated = -HUGE_VAL; ///< LUFS
    double range = 0.0;            ///< LU
    double truePeak = -HUGE_VAL;   ///< dBTP
};

Loudness measure(const Stereo& x, std::size_t fromFrame = 0) {
    ebur128_state* st = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> scaled(x.begin() + 2 * std::min(fromFrame, x.size() / 2), x.end());
    for (float& v : scaled) v /= kFullScale;
    ebur128_add_frames_float(st, scaled.data(), scaled.size() / 2);
    Loudness l;
    ebur128_loudness_global(st, &l.integrated);
    ebur128_loudness_range(st, &l.range);
    double peak = 0.0;
    for (unsigned c = 0; c < 2; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    l.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
    ebur128_destroy(&st);
    return l;
}

/// Scales `x` so that its integrated loudness is `lufs`.
void scaleTo(Stereo& x, double lufs) {
    const double gain = std::pow(10.0, (lufs - measure(x).integrated) / 20.0);
    for (float& v : x) v = static_cast<float>(v * gain);
}

/// A few sentences spoken by espeak-ng, repeated to `seconds` at kRate
/// (linear interpolation from the voice's own rate), the same in both
/// channels; empty when espeak-ng cannot run.
Stereo speech(const testsupport::TempDir& dir, double seconds) {
    const std::string wav = dir.file("speech.wav");
    const char* text =
        "Good morning, this is the news at seven. The weather stays dry with a light wind "
        "from the west, and temperatures reach eighteen degrees this afternoon. Traffic is "
        "heavy on the ring road after an accident near the bridge. Now the music.";
    std::vector<const char*> argv{"espeak-ng", "-v", "en", "-s", "160", "-w", wav.c_str(), text,
                                  nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, const_cast<char* const*>(argv.data()),
                     environ) != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A canonical 16-bit mono RIFF file: find "fmt " and "data".
    auto find = [&](const char* tag) -> std::size_t {
        for (std::size_t i = 12; i + 8 <= bytes.size();) {
            std::uint32_t size = 0;
            std::memcpy(&size, &bytes[i + 4], 4);
            if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
            i += 8 + size + (size & 1);
        }
        return std::string::npos;
    };
    const std::size_t fmt = find("fmt "), data = find("data");
    if (fmt == std::string::npos || data == std::string::npos) return {};
    std::uint32_t voiceRate = 0, dataSize = 0;
    std::memcpy(&voiceRate, &bytes[fmt + 12], 4);
    std::memcpy(&dataSize, &bytes[data + 4], 4);
    const std::size_t count = std::min<std::size_t>(dataSize, bytes.size() - data - 8) / 2;
    std::vector<float> voice(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, &bytes[data + 8 + 2 * i], 2);
        voice[i] = s;
    }
    if (voice.size() < 2 || voiceRate == 0) return {};
    // Half a second of pause between the repeats, as between sentences.
    voice.resize(voice.size() + voiceRate / 2, 0.0f);
    const std::size_t frames = static_cast<std::size_t>(seconds * kRate);
    Stereo x(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const double at = std::fmod(double(f) * voiceRate / kRate, double(voice.size() - 1));
        const std::size_t i = static_cast<std::size_t>(at);
        const float v = static_cast<float>(voice[i] + (at - i) * (voice[i + 1] - voice[i]));
        x[2 * f] = x[2 * f + 1] = v;
    }
    return x;
}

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

/// The instance and its parameter set as the program builds them, in a home
/// of their own without a settings file.
class DefaultPresetRig {
public:
    DefaultPresetRig()
        : list(nullptr, dir.path().string() + "/", builtinPresetTable(), {}) {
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
        instance.markNoSettingsFile();
        ASSERT_TRUE(access.loadSettings(access.defaultProcessingPreset(), SaveScope::Audio, true));
        ASSERT_TRUE(access.loadSettings(access.defaultCleanUpPreset(), SaveScope::Repair, true));
        instance.applyFirstStartSettings();
        access.modelToParams();
        access.updateAvailability();
        publish();
    }
    /// Makes the settings live.
    void publish() {
        instance.applyInstanceSettings();
        instance.updateBlockConfiguration(float(kRate));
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
        testsupport::feedInterleaved(*instance.common(), x, first_, float(kRate));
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
    for (std::size_t r = 1; r < outputs.size(); ++r) {
        std::size_t differing = 0, first = outputs[0].size();
        for (std::size_t i = 0; i < outputs[0].size(); ++i)
            if (std::memcmp(&outputs[r][i], &outputs[0][i], sizeof(float)) != 0) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << runs[r].name << ": first difference at frame " << first / 2;
    }
}

} // namespace
