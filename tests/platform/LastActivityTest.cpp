#include "platform/LastActivity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// More writers than processors, each writing a text of one letter of full
// length, while a reader copies the text: every copy is one writer's whole
// text, never a mix, however the writers lose their processors while they
// hold the text. The failures count exactly.
TEST(LastActivity, ConcurrentWritersLeaveOneWholeText) {
    const int writers = static_cast<int>(std::thread::hardware_concurrency()) * 2 + 2;
    const std::uint32_t countBefore = errorCount.load();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    constexpr int kRounds = 20000;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([w] {
            const std::string texts[2] = {
                std::string(kLastErrorTextSize - 1, static_cast<char>('a' + w % 26)),
                std::string(kLastErrorTextSize - 1, static_cast<char>('A' + w % 26))};
            for (int i = 0; i < kRounds; ++i) {
                recordFailure(texts[i & 1].c_str());
            }
        });
    }
    int mixed = 0;
    int reads = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string seen = lastErrorText();
            ++reads;
            if (!seen.empty() && (seen.size() != static_cast<std::size_t>(kLastErrorTextSize - 1) ||
                                  seen.find_first_not_of(seen[0]) != std::string::npos)) {
                ++mixed;
            }
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ(errorCount.load() - countBefore, static_cast<std::uint32_t>(writers * kRounds));
    clearLastErrorText();
    EXPECT_EQ(lastErrorText(), "");
}
