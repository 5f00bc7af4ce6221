// The re-measure rule of the timed program tests: again only for a run that
// missed its bounds with xruns, and at most the runs it is given.

#include "support/MeasureAgain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::MeasuredRun;

TEST(MeasureAgain, OnlyARunThatMissedWithXrunsIsMadeAgainUpToTheMost) {
    struct Case {
        const char* what;
        std::vector<MeasuredRun> runs; ///< what each run would find
        int made;                      ///< runs made, the last one's result returned
    };
    const Case cases[] = {
        {"in bounds at once", {{true, 0}, {true, 0}}, 1},
        {"in bounds with xruns", {{true, 2}, {true, 0}}, 1},
        {"out of bounds with no xrun: a fault, not measured again", {{false, 0}, {true, 0}}, 1},
        {"out with xruns, then in bounds", {{false, 2}, {true, 0}, {true, 0}}, 2},
        {"out with xruns, then out with none", {{false, 1}, {false, 0}, {true, 0}}, 2},
        {"out with xruns every time: three runs at most", {{false, 1}, {false, 1}, {false, 1}, {true, 0}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int made = 0;
        const MeasuredRun last = testsupport::measureAgainOnXruns(3, [&](int run) {
            EXPECT_EQ(run, made + 1);
            return c.runs[static_cast<std::size_t>(made++)];
        });
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(last.inBounds, c.runs[static_cast<std::size_t>(c.made - 1)].inBounds);
        EXPECT_EQ(last.xruns, c.runs[static_cast<std::size_t>(c.made - 1)].xruns);
    }
}

} // namespace
