#include "audio_io/InstanceRing.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

/// KiB of the ring's block descriptions that hold memory.
long residentDescriptionKiB(const InstanceRing& ring) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t bytes = sizeof(InstanceRing::BlockInfo) * InstanceRing::kSamples;
    std::vector<unsigned char> resident(bytes / static_cast<std::size_t>(page));
    if (mincore(&ring.blockInfo[0], bytes, resident.data()) != 0) {
        return -1;
    }
    long pages = 0;
    for (unsigned char r : resident) {
        pages += r & 1;
    }
    return pages * page / 1024;
}

} // namespace

// Stereo blocks of 512 frames start every 1,024 samples, lap after lap at the
// same places; a stream opened again starts them at other places. Each such
// phase costs 16 KiB of descriptions, so reopens after server restarts do not
// add a MiB of memory each (one page in four of the 4 MiB array).
TEST(InstanceRing, BlocksOfOneLengthTake16KiBOfDescriptionsAtEachPhase) {
    InstanceRing ring;
    // Counted in the system's small pages (where every block of memory is
    // backed by huge pages, a page in one would take the whole).
    madvise(&ring.blockInfo[0], sizeof(InstanceRing::BlockInfo) * InstanceRing::kSamples,
            MADV_NOHUGEPAGE);
    ASSERT_EQ(residentDescriptionKiB(ring), 0);
    const int phases[] = {0, 300, 77, 1000};
    long phasesSoFar = 0;
    for (const int phase : phases) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        for (int lap = 0; lap < 2; ++lap) {
            for (int start = phase; start < InstanceRing::kSamples; start += 1024) {
                ring.blockInfo[start] = InstanceRing::BlockInfo{false, 512, 2, 48000};
            }
        }
        ++phasesSoFar;
        EXPECT_LE(residentDescriptionKiB(ring), phasesSoFar * 16);
    }
}

// Every position of the ring keeps its own description, also past the end of
// the ring (positions wrap).
TEST(InstanceRing, EveryPositionKeepsItsOwnDescription) {
    InstanceRing ring;
    for (int p = 0; p < InstanceRing::kSamples; ++p) {
        ring.blockInfo[p].frames = p;
    }
    int wrong = 0;
    for (int p = 0; p < InstanceRing::kSamples; ++p) {
        wrong += ring.blockInfo[p].frames != p ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring.blockInfo[InstanceRing::kSamples + 5].frames, 5);
}
