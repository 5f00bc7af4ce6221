// The DFT set-ups the rate converters take from the planning thread: a
// length is made once asked for, a held set-up is never freed, and when
// every entry is taken the set-up held by nobody and used longest ago makes
// room for a new length.
#include "engine/DftPlans.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

/// acquire(length) until it hands out a set-up (the planning thread makes
/// it meanwhile); null after 5 s.
const platform::RealDft* acquireMade(DftPlans& plans, int length) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (const platform::RealDft* dft = plans.acquire(length))
            return dft;
        std::this_thread::sleep_for(1ms);
    }
    return nullptr;
}

TEST(DftPlansTest, AFullSetFreesTheOldestUnheldSetUpForANewLength) {
    DftPlans plans;
    constexpr int kFirst = 4700;
    std::vector<const platform::RealDft*> held;
    for (int i = 0; i < DftPlans::kEntries; ++i) {
        const platform::RealDft* dft = acquireMade(plans, kFirst + 2 * i);
        ASSERT_NE(dft, nullptr) << i;
        EXPECT_EQ(dft->length(), kFirst + 2 * i);
        held.push_back(dft);
    }
    // Every entry held: a new length gets nothing, and nothing held goes.
    const int fresh = kFirst + 2 * DftPlans::kEntries;
    EXPECT_EQ(plans.acquire(fresh), nullptr);
    ASSERT_TRUE(plans.settle(5s));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(plans.acquire(fresh), nullptr);
    for (int i = 0; i < DftPlans::kEntries; ++i)
        EXPECT_EQ(held[i]->length(), kFirst + 2 * i);

    // Two given back; the one used longest ago (the first) makes room.
    plans.release(held[0]);
    plans.release(held[5]);
    const platform::RealDft* made = acquireMade(plans, fresh);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->length(), fresh);
    const platform::RealDft* again = plans.acquire(kFirst + 10);
    EXPECT_EQ(again, held[5]) << "the later one is kept";
    plans.release(again);
    plans.release(made);
    for (int i = 1; i < DftPlans::kEntries; ++i) {
        if (i != 5)
            plans.release(held[i]);
    }
}

// Threads taking and giving back more lengths than there are entries: every
// set-up handed out is of the length asked for and stays whole while held
// (the thread sanitizer build checks the hand-offs).
TEST(DftPlansTest, RacingCallersGetOnlySetUpsOfTheirLength) {
    ASSERT_TRUE(platform::initFftSpecs());
    DftPlans plans;
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0}, made{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            std::vector<float> in(2 * 2400 + 2, 1.0f), out(2 * 2400 + 2);
            for (int round = 0; round < 400; ++round) {
                const int length = 600 + 2 * ((round * 7 + t * 5) % (2 * DftPlans::kEntries));
                if (const platform::RealDft* dft = plans.acquire(length)) {
                    made.fetch_add(1);
                    if (dft->length() != length)
                        wrong.fetch_add(1);
                    dft->forward(in.data(), out.data());
                    // Bin 0 of all ones is the length (to rounding).
                    if (std::fabs(out[0] - static_cast<float>(length)) > 1e-3f * length)
                        wrong.fetch_add(1);
                    plans.release(dft);
                }
                std::this_thread::sleep_for(100us);
            }
        });
    }
    go = true;
    for (std::thread& c : callers)
        c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(made.load(), 0);
}

} // namespace
