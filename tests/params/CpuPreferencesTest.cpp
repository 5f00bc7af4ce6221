/*
 * Checks how one CPU preference is turned into a preset, a thread count and the multi-core switch,
 * and how older preset values are turned into a preference. The fixture builds a small set with
 * only the parameters involved and gives the set a resolver, so that the code under test can find
 * them by identifier. A test sets an input, calls the function and reads the same parameters back.
 * In the legacy case the conversion has to run before the preferences are applied, since it
 * supplies the preference.
 */
#include "ParamTestSupport.h"

#include <map>
#include <string>

#include "params/CpuPreferences.h"
#include "params/PBool.h"
#include "params/PInt.h"

using paramtest::ParamFixture;

class CpuPreferencesTest : public ParamFixture {
protected:
    void SetUp() override {
        // Answers -1 for an identifier that is not in the map. The map compares with std::less<>,
        // so a string_view can be looked up without first making a string.
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found == ids.end() ? -1 : found->second;
        };
        // Enters the identifier in the map and creates the parameter in one step, so the resolver
        // and the set cannot disagree about an id.
        const auto number = [&](const char* identifier, int id, long long def) {
            ids[identifier] = id;
            return add(new PInt(&model, buffer(), id, TYPE_INT, -10000, 10000, 10000, def, {}, {1, "S"},
                                {1, identifier}, {"N|%lld"}));
        };
        preference = number("PARAM_CPU_PREFERENCES", 14000, 0);
        // -9999 matches no option of this setting, which is the starting point of the
        // unknown-option test.
        throughput = number("PARAM_CPU_OPT_THRGHPT", 14001, -9999);
        latency = number("PARAM_CPU_OPT_LATENCY", 14002, -9999);
        presets = number("PARAM_CPU_PRESETS", 14003, 0);
        threads = number("PARAM_cpu_nof_threads", 14004, 3);
        ids["PARAM_ALLOW_MULTICORE_new"] = 14005;
        multiCore = add(new PBool(&model, buffer(), 14005, true, 1, {}, {1, "S"}, {1, "M"}, {"M|%s"}, false));
        // Support for the presets is on unless a test narrows it.
        support.fill(true);
    }

    std::map<std::string, int, std::less<>> ids;
    PInt *preference = nullptr, *throughput = nullptr, *latency = nullptr, *presets = nullptr, *threads = nullptr;
    PBool* multiCore = nullptr;
    CpuPresetSupport support{};
    CpuMirror mirror;
};

// The unknown option is replaced by 9, the preset follows it, and the thread count becomes 2
// instead of the 3 set up by the fixture. The mirror has to receive the same count as the
// parameter.
TEST_F(CpuPreferencesTest, ThroughputWithAnUnknownOptionTakesTheDefault) {
    preference->setValue(1);
    applyCpuPreferences(set, support, mirror);
    EXPECT_EQ(throughput->value, 9);
    EXPECT_EQ(presets->value, 9);
    EXPECT_EQ(threads->value, 2);
    EXPECT_FALSE(multiCore->value);
    EXPECT_EQ(mirror.threads, 2);
}

TEST_F(CpuPreferencesTest, LatencyWithoutSupportedPresetsFallsBackToOneThread) {
    support.fill(false);
    // Leaves preset 1 as the only one to fall back to, and that preset brings one thread with
    // multi-core off.
    support[1] = true;
    preference->setValue(2);
    applyCpuPreferences(set, support, mirror);
    EXPECT_EQ(presets->value, 1);
    EXPECT_EQ(latency->value, 0); // first 1, then 0 by the preset-1 rule
    EXPECT_EQ(threads->value, 1);
    EXPECT_FALSE(multiCore->value);
}

// The preset goes from 5 back to 0, while threads (3) and the switch (on) keep the fixture's
// values. The change mark for the view stays clear.
TEST_F(CpuPreferencesTest, ManualKeepsThreadsAndSwitch) {
    preference->setValue(3);
    presets->setValue(5);
    applyCpuPreferences(set, support, mirror);
    EXPECT_EQ(presets->value, 0);
    EXPECT_EQ(threads->value, 3);
    EXPECT_TRUE(multiCore->value);
    EXPECT_EQ(presets->valueChanged[kChangeMarkView], 0);
}

TEST_F(CpuPreferencesTest, LegacyPresetsBecomePreferences) {
    const struct {
        int preset;
        int preference;
        int threads;
        bool multi;
    } cases[] = {{12, 1, 4, false}, {5, 2, 4, true}, {1, 0, 1, false}};
    // The rows share one set, so each starts from what the previous one left. Preset 5, for
    // example, has to switch multi-core back on after preset 12 turned it off.
    for (const auto& c : cases) {
        presets->setValue(c.preset);
        convertLegacyCpuPreset(set, mirror);
        EXPECT_EQ(preference->value, c.preference) << c.preset;
        applyCpuPreferences(set, support, mirror);
        EXPECT_EQ(threads->value, c.threads) << c.preset;
        EXPECT_EQ(multiCore->value, c.multi) << c.preset;
    }
    // Preset 0 means no preset was chosen, so it becomes preference 3, the manual one that leaves
    // the thread count alone.
    presets->setValue(0);
    convertLegacyCpuPreset(set, mirror);
    EXPECT_EQ(preference->value, 3);
}
