/*
 * Runs the complete chain of page builders in three startup configurations and compares the number
 * of elements from each builder with a table. The first call builds the configuration and
 * input/output pages and returns its counts; the second continues with the same context and fills
 * in the counts of the processing pages. The recorded elements are then checked for unique ids,
 * matching identifiers and label texts that work as printf formats. Two further checks make sure
 * that pages added by a hook sit at their intended place.
 */
#include "params/definitions/DefinitionBuilders.h"

#include "DefinitionRecorder.h"
#include "params/ParamIds.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <set>

namespace {

// A name record is printed as a printf format (label, bar, value format), so
// a literal percent sign in a label must be written as "%%".
bool isWellFormedFormat(const std::string& record) {
    // Walks the text and checks each percent sign. "Level|%.1f dB" and "100%%" pass; "50% wet"
    // fails, because the space is taken as a flag and w is no conversion.
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (record[i] != '%')
            continue;
        // Steps onto the character after the percent sign. When that is a second one, the loop's
        // own increment moves past it, so it is not taken for the start of a new format.
        ++i;
        if (i < record.size() && record[i] == '%')
            continue;
        // Skips flags, width, precision and the length letter l, leaving the conversion letter to
        // be checked.
        while (i < record.size() && std::strchr("-+ #0123456789.l", record[i]) != nullptr)
            ++i;
        // The length test comes first, since a record that ends in a single percent sign has no
        // character left to read.
        if (i >= record.size() || std::strchr("sdifuxXgGeEc", record[i]) == nullptr)
            return false;
    }
    return true;
}

// Ignores the SSE2 call and leaves the other hooks as the base class has them. The CPU page is
// therefore really built here and has its own column in the table.
class QuietHooks : public ConfigurationHooks {
public:
    void applySse2Target(bool) override {}
};

TEST(DefinitionBuilders, CountsPerBuilderInTheThreeConfigurations) {
    struct Case {
        const char* name;
        StartupFlags flags;
        BuilderCounts expected;
    };
    // The numbers are positional and must follow the field order of BuilderCounts. The eleven in
    // the default row add up to 7353. HVD mode has no microphone chain at all, hence its 0.
    const Case cases[] = {
        // root, configuration, CPU page, input/output, then groups 3 to 9
        {"default", StartupFlags{}, {19, 167, 58, 838, 967, 600, 629, 928, 2215, 720, 212}},
        {"marker file", StartupFlags{false, false, true, true}, {19, 164, 48, 829, 967, 600, 629, 928, 2215, 720, 212}},
        {"--hvd", StartupFlags{true, false, false, false}, {19, 105, 47, 768, 956, 0, 629, 928, 2215, 720, 212}},
    };
    for (const Case& c : cases) {
        // Must outlive both builder calls, because they read the flags while they run. Each turn
        // of the loop starts with a new recorder and counter, so no ids carry over between
        // configurations.
        ScopedStartupFlags flags(c.flags);
        DefinitionRecorder recorder;
        std::int32_t counter = 0;
        ConfigurationDefaults defaults;
        DefinitionContext context(recorder, counter, defaults);
        QuietHooks hooks;
        InputOutputDefaults io;
        InputOutputHooks ioHooks;
        DiscoveryState discovery;
        BuilderCounts n =
            defineConfigurationAndInputOutput(context, hooks, io, ioHooks, discovery);
        // Comes second because it goes on counting where the first call stopped and adds to the
        // counts that call returned.
        defineProcessingPages(context, n);
        std::printf("[ %-11s ] root %d, configuration %d, CPU page %d, input/output %d, total %d\n",
                    c.name, n.rootAndOverview, n.configuration, n.cpuAndLatency, n.inputOutput,
                    counter);
        std::printf("[ %-11s ] FM and AM %d, microphone chain %d, repair and processing start %d, "
                    "phase, AGC and stereo %d, equaliser and multiband %d, highs, bass and "
                    "clippers %d, buttons and bottom bar %d\n",
                    c.name, n.fmAndAm, n.microphoneChain, n.repairAndProcessingStart,
                    n.phaseAgcStereo, n.equalizerMultiband, n.highsBassClippers,
                    n.buttonsAndBottomBar);
        EXPECT_EQ(n.rootAndOverview, c.expected.rootAndOverview) << c.name;
        EXPECT_EQ(n.configuration, c.expected.configuration) << c.name;
        EXPECT_EQ(n.cpuAndLatency, c.expected.cpuAndLatency) << c.name;
        EXPECT_EQ(n.inputOutput, c.expected.inputOutput) << c.name;
        // Groups 3 to 9: each group issue enters its builder's count here.
        EXPECT_EQ(n.fmAndAm, c.expected.fmAndAm) << c.name;
        EXPECT_EQ(n.microphoneChain, c.expected.microphoneChain) << c.name;
        EXPECT_EQ(n.repairAndProcessingStart, c.expected.repairAndProcessingStart) << c.name;
        EXPECT_EQ(n.phaseAgcStereo, c.expected.phaseAgcStereo) << c.name;
        EXPECT_EQ(n.equalizerMultiband, c.expected.equalizerMultiband) << c.name;
        EXPECT_EQ(n.highsBassClippers, c.expected.highsBassClippers) << c.name;
        EXPECT_EQ(n.buttonsAndBottomBar, c.expected.buttonsAndBottomBar) << c.name;
        // The groups together must account for each element. One that is defined but not credited
        // to any builder makes the counter larger than this sum.
        int total = 0;
        for (int g = 0; g < 9; ++g)
            total += n.group(g);
        EXPECT_EQ(total, counter) << c.name;

        // One id per element; the CPU page sits right after the audio I/O skeleton
        // and the web page right after the remembered answers.
        // One id per element, and the identifier table names each element as
        // its row does.
        std::set<int> ids;
        for (const RecordedElement& e : recorder.elements) {
            EXPECT_TRUE(ids.insert(e.id).second) << e.identifier;
            // The identifier table is kept apart from the rows, so this catches an id whose name
            // was changed in one place only.
            EXPECT_EQ(paramIdentifier(e.id), e.identifier) << e.id;
            for (const std::string& name : e.names)
                EXPECT_TRUE(isWellFormedFormat(name)) << e.identifier << ": " << name;
        }
        // 10181 is the first element of the CPU page. Comparing the next position, and not merely
        // its presence, catches a page that is added at the wrong moment.
        EXPECT_EQ(recorder.elements[recorder.find(defid::ID_OPEN_SAMPLERATE)->position + 1].id,
                  10181);
        // The same check for the web page, whose first element is 10184 and which follows the last
        // remembered answer.
        EXPECT_EQ(
            recorder.elements[recorder.find(defid::PARAM_switch_to_48kHz_dontshow)->position + 1]
                .id,
            10184);
    }
}

} // namespace
