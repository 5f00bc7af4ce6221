// The cycles a JACK client's callback was not called for, found from the frame
// times its callbacks read: a whole cycle skipped is told at the callback after
// the one that shows it, and a callback that read the next cycle's time
// because it ran late is never taken for a miss.

#include "audio_io/JackCycleWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Call {
    std::uint32_t start;  ///< the frame time the callback reads
    std::uint32_t frames; ///< its cycle's length
    std::uint32_t missed; ///< the frames the watch must report there
};

struct Case {
    const char* name;
    std::vector<Call> calls;
};

TEST(JackCycleWatch, ReportsCyclesTheCallbackMissedAndNotLateReads) {
    constexpr std::uint32_t kWrap = 0xFFFFFC00u; // two cycles before the frame time wraps
    const std::vector<Case> cases = {
        {"steady cycles", {{0, 512, 0}, {512, 512, 0}, {1024, 512, 0}, {1536, 512, 0}}},
        // The cycle at 1024 never came: told at the callback after.
        {"one cycle missed", {{0, 512, 0}, {512, 512, 0}, {1536, 512, 0}, {2048, 512, 512}, {2560, 512, 0}}},
        {"two cycles missed", {{0, 512, 0}, {512, 512, 0}, {2048, 512, 0}, {2560, 512, 1024}}},
        // The callback of the cycle at 1024 ran late and read 1536; the
        // next one, of the cycle at 1536, reads it again.
        {"a late read", {{0, 512, 0}, {512, 512, 0}, {1536, 512, 0}, {1536, 512, 0}, {2048, 512, 0}}},
        // Late by two cycles: it read 2048, and the next two read it again.
        {"a read two cycles late",
         {{0, 512, 0}, {512, 512, 0}, {2048, 512, 0}, {2048, 512, 0}, {2048, 512, 0}, {2560, 512, 0}}},
        // A miss, and the callback after it late as well: the miss is told,
        // the late read is not.
        {"a miss then a late read",
         {{0, 512, 0}, {512, 512, 0}, {1536, 512, 0}, {2560, 512, 512}, {2560, 512, 0}, {3072, 512, 0}}},
        {"across the frame time's wrap",
         {{kWrap, 512, 0}, {kWrap + 512, 512, 0}, {kWrap + 1536, 512, 0}, {kWrap + 2048, 512, 512},
          {kWrap + 2560, 512, 0}}},
        // The server's period changes: the next cycle is expected by the
        // length of the one before.
        {"a new period size", {{0, 512, 0}, {512, 256, 0}, {768, 256, 0}, {1024, 1024, 0}, {2048, 1024, 0}}},
        // The first callback has nothing before it, wherever it starts.
        {"a first callback anywhere", {{123456, 512, 0}, {123968, 512, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JackCycleWatch watch;
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(watch.cycle(c.calls[i].start, c.calls[i].frames), c.calls[i].missed)
                << "callback " << i;
    }
}

} // namespace
