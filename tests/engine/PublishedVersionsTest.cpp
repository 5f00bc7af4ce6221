#include "engine/settings/PublishedVersions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// A record stamped in every field, with storage of its own behind a pointer
// (as the band records and texts of the real settings have).
struct Stamped {
    static constexpr int kFields = 96;
    std::uint64_t fields[kFields] = {};
    std::unique_ptr<std::uint64_t[]> own = std::make_unique<std::uint64_t[]>(kFields);
    void stamp(std::uint64_t v) {
        for (int i = 0; i < kFields; ++i)
            fields[i] = own[i] = v;
    }
    bool whole(std::uint64_t& v) const {
        v = fields[0];
        for (int i = 0; i < kFields; ++i)
            if (fields[i] != v || own[i] != v)
                return false;
        return true;
    }
};

void copyValues(Stamped& to, const Stamped& from) {
    std::memcpy(to.fields, from.fields, sizeof to.fields);
    std::memcpy(to.own.get(), from.own.get(), sizeof(std::uint64_t) * Stamped::kFields);
}

using Versions = PublishedVersions<Stamped, 4>;

Versions makeVersions() {
    return Versions([] { return std::make_unique<Stamped>(); });
}

TEST(PublishedVersions, BlocksSeeOnlyWholeVersionsInOrderDuringManyPublishes) {
    Versions versions = makeVersions();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> torn{0}, backwards{0}, blocks{0};
    // Two chain threads latch the same way the framework's block start does.
    auto chain = [&] {
        BlockLatch<Stamped, 4> latch(versions);
        std::uint64_t last = 0;
        while (!done.load()) {
            const Stamped& s = latch.begin();
            std::uint64_t v = 0;
            if (!s.whole(v))
                torn.fetch_add(1);
            if (v < last)
                backwards.fetch_add(1);
            last = v;
            // The block reads its version again before it ends: still the same.
            std::uint64_t again = 0;
            if (!s.whole(again) || again != v)
                torn.fetch_add(1);
            latch.end();
            blocks.fetch_add(1);
        }
    };
    std::thread a(chain), b(chain);
    while (blocks.load() < 100) // both chains are running blocks
        std::this_thread::yield();
    int published = 0;
    for (std::uint64_t k = 1; k <= 10000; ++k) {
        if (k % 64 == 0)
            std::this_thread::yield(); // let blocks run between bursts of publishes
        versions.staged().stamp(k);
        if (!versions.publish()) {
            while (!versions.publishPending())
                std::this_thread::yield();
        }
        ++published;
    }
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(published, 10000);
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(backwards.load(), 0u);
    EXPECT_GT(blocks.load(), 0u);
    std::uint64_t v = 0;
    int slot = -1;
    EXPECT_TRUE(versions.acquire(slot).whole(v));
    EXPECT_EQ(v, 10000u);
    versions.release(slot);
}

TEST(PublishedVersions, APublishWithNoFreeCopyStaysPendingUntilABlockEnds) {
    Versions versions = makeVersions();
    // Hold every copy: one per block still running.
    int slots[3];
    for (int i = 0; i < 3; ++i) {
        versions.staged().stamp(static_cast<std::uint64_t>(i + 1));
        int slot = -1;
        if (i > 0) {
            ASSERT_TRUE(versions.publish());
        }
        versions.acquire(slot);
        slots[i] = slot;
    }
    int fourth = -1;
    ASSERT_TRUE(versions.publish());
    versions.acquire(fourth);
    versions.staged().stamp(9);
    EXPECT_FALSE(versions.publish());
    EXPECT_TRUE(versions.pending());
    EXPECT_FALSE(versions.publishPending()); // still held
    versions.release(slots[0]);
    EXPECT_TRUE(versions.publishPending());
    EXPECT_FALSE(versions.pending());
    int slot = -1;
    std::uint64_t v = 0;
    EXPECT_TRUE(versions.acquire(slot).whole(v));
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(slot, slots[0]);
    EXPECT_EQ(versions.pendingCount(), 1u);
}

TEST(PublishedVersions, APublishCopiesValuesNotStorage) {
    Versions versions = makeVersions();
    versions.staged().stamp(5);
    ASSERT_TRUE(versions.publish());
    int slot = -1;
    const Stamped& live = versions.acquire(slot);
    EXPECT_NE(live.own.get(), versions.staged().own.get());
    versions.staged().stamp(6); // editing the staged copy leaves the live one alone
    std::uint64_t v = 0;
    EXPECT_TRUE(live.whole(v));
    EXPECT_EQ(v, 5u);
    versions.release(slot);
}

} // namespace
