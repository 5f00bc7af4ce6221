// The saturation's sine: its vector form against the plain one over every
// float the clamp lets through, and the lanes it hands back to std::sin.
#include "dsp/SaturatedSine.h"
#include "dsp/VectorPaths.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include <gnu/libc-version.h>

namespace {

using saturation::kHalfPi;

// The program checks its vector sines as it starts; this test program does so
// before its tests, so that every test here (and every block test beside
// them) runs the vector sines where they are exact.
[[maybe_unused]] const bool kSinesChecked = [] {
    saturation::checkVectorSines();
    return true;
}();

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

/// Runs the flush-to-zero and denormals-are-zero modes the processing
/// threads run with, and restores the caller's.
class ProcessingFloatMode {
public:
    ProcessingFloatMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~ProcessingFloatMode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// On the C library the vector sine copies, the start-up check must find it
// exact: a vector form that drifted from the library would otherwise only
// turn itself off, and the tests below would skip rather than fail.
TEST(SaturatedSine, TheCheckedLibraryTurnsTheVectorSineOn) {
    if (std::strcmp(gnu_get_libc_version(), "2.36") != 0) {
        GTEST_SKIP() << "another C library: the vector sine may stay off";
    }
    EXPECT_TRUE(saturation::vectorSineExact());
}

// Every float within ±π/2 (both signs, ±0, the subnormals, the bounds)
// through sines() at each vector width (four lanes with SSE2, eight with
// AVX2) against the plain sine, std::sin: the vector sine keeps its bits
// only if not one of the 2.1 billion differs. Four threads take interleaved
// blocks of arguments.
TEST(SaturatedSine, TheVectorSinesGiveThePlainSineForEveryFloatWithinTheClamp) {
    if (!saturation::vectorSineExact()) {
        GTEST_SKIP() << "the C library is not the one the vector sine copies: the lanes keep std::sin";
    }
    const std::uint32_t top = bitsOf(kHalfPi);
    constexpr int kBlock = 1 << 14;
    constexpr int kThreads = 4;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer builds take every 16th block of the walk (still every
    // binade of both signs): they are there for the memory and the threads,
    // the plain build walks every float.
    constexpr std::uint64_t kBlockStride = 16;
#else
    constexpr std::uint64_t kBlockStride = 1;
#endif
    struct Form {
        const char* name;
        bool vector, avx2;
    };
    for (const Form form : {Form{"SSE2", true, false}, Form{"AVX2", true, true}}) {
        if (form.avx2 && !dsptest::Avx2PathScope::available()) {
            continue;
        }
        SCOPED_TRACE(form.name);
        // A test process has not probed the processor: the scopes set the paths.
        const dsptest::VectorPathScope vectors(form.vector);
        const dsptest::Avx2PathScope avx2(form.avx2);
        ASSERT_EQ(vectorPaths(), form.vector);
        ASSERT_EQ(avx2Paths(), form.avx2);
        std::atomic<std::uint64_t> mismatches{0}, checked{0};
        std::atomic<std::uint32_t> firstBad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::vector<float> z(kBlock), out(kBlock);
                std::uint64_t bad = 0, done = 0;
                for (std::uint32_t sign : {0u, 0x80000000u}) {
                    for (std::uint64_t from = std::uint64_t(t) * kBlock; from <= top;
                         from += std::uint64_t(kThreads) * kBlock * kBlockStride) {
                        const int count =
                            static_cast<int>(std::min<std::uint64_t>(kBlock, top + 1 - from));
                        for (int i = 0; i < count; ++i) {
                            z[i] = fromBits(static_cast<std::uint32_t>(from + i) | sign);
                        }
                        std::copy(z.begin(), z.begin() + count, out.begin());
                        saturation::sines(out.data(), count);
                        for (int i = 0; i < count; ++i) {
                            if (bitsOf(saturation::sine(z[i])) != bitsOf(out[i]) && bad++ == 0) {
                                firstBad.store(bitsOf(z[i]));
                            }
                        }
                        done += static_cast<std::uint64_t>(count);
                    }
                }
                mismatches += bad;
                checked += done;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        if (kBlockStride == 1) {
            EXPECT_EQ(checked.load(), 2 * (std::uint64_t(top) + 1));
        } else {
            EXPECT_GE(checked.load(), 2 * (std::uint64_t(top) + 1) / kBlockStride - 2 * kThreads * kBlock);
        }
        EXPECT_EQ(mismatches.load(), 0u) << "first at " << fromBits(firstBad.load());
    }
}

// sines() of groups of four at each width on what the exhaustive walk does
// not reach: the subnormals under the processing threads' flush-to-zero
// modes, a clipped run beside one that is not, and lanes that are not
// numbers among finite ones (their vector goes to std::sin); each group
// alone and twice over (so that the eight lanes take it), each value as
// sine() gives it, flushing and not.
TEST(SaturatedSine, EveryLaneOfAGroupOfFourIsThePlainSine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Group {
        const char* name;
        float z[4];
    };
    const Group groups[] = {
        {"zeros and subnormals", {0.0f, -0.0f, denormal, -1e-39f}},
        {"clipped run", {kHalfPi, -kHalfPi, kHalfPi, kHalfPi}},
        {"clipped but one", {kHalfPi, -kHalfPi, std::nextafter(kHalfPi, 0.0f), kHalfPi}},
        {"a lane not a number", {0.5f, nan, -1.25f, 1e-5f}},
        {"negative not a number", {-nan, 0.1f, 0.2f, 0.3f}},
    };
    struct Form {
        const char* name;
        bool vector, avx2;
    };
    for (const Form form : {Form{"plain", false, false}, Form{"SSE2", true, false},
                            Form{"AVX2", true, true}}) {
        if (form.avx2 && !dsptest::Avx2PathScope::available()) {
            continue;
        }
        const dsptest::VectorPathScope vectors(form.vector);
        const dsptest::Avx2PathScope avx2(form.avx2);
        for (bool flushing : {false, true}) {
            for (const Group& g : groups) {
                SCOPED_TRACE(testing::Message() << g.name << (flushing ? ", flushing" : "")
                                                << ", " << form.name);
                std::optional<ProcessingFloatMode> mode;
                if (flushing) {
                    mode.emplace();
                }
                float four[4], eight[8];
                std::copy(g.z, g.z + 4, four);
                std::copy(g.z, g.z + 4, eight);
                std::copy(g.z, g.z + 4, eight + 4);
                saturation::sines(four, 4);
                saturation::sines(eight, 8);
                for (int j = 0; j < 8; ++j) {
                    const float expected = saturation::sine(g.z[j % 4]);
                    if (j < 4) {
                        EXPECT_EQ(bitsOf(four[j]), bitsOf(expected)) << "value " << j << " of " << g.z[j];
                    }
                    EXPECT_EQ(bitsOf(eight[j]), bitsOf(expected))
                        << "value " << j << " of eight, " << g.z[j % 4];
                }
            }
        }
    }
}

// sines() takes eight values at a time where it can, sorted by quadrant
// with float compares, and eight in one quadrant skip the quadrant masks:
// each kind of group of eight, at every offset in an array (so that it is
// split between neighbours too) and beside a tail, must keep every value as
// sine() gives it, flushing and not; a random spread of the whole clamp,
// half of it sorted, then mixes the kinds.
TEST(SaturatedSine, EveryMixOfEightValuesKeepsThePlainSine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float quarter = 0.7853982f; // π/4, near the quadrants' border
    const float below = std::nextafter(quarter, 0.0f), above = std::nextafter(quarter, 1.0f);
    struct Group {
        const char* name;
        float z[8];
    };
    const Group groups[] = {
        {"odd quadrant, both signs", {1.0f, -1.0f, 1.5f, -0.8f, kHalfPi, -kHalfPi, 0.9f, -1.2f}},
        {"at the border", {quarter, -quarter, below, -below, above, -above, quarter, below}},
        {"odd just past the border", {above, -above, above, 1.0f, -1.0f, -above, 1.1f, above}},
        {"even with tiny values", {0.0f, -0.0f, 1e-5f, -1e-39f, 0.5f, -0.3f, 2.4e-4f, 0.1f}},
        {"both quadrants", {0.1f, 1.0f, -0.2f, -1.4f, 0.7f, -0.7f, 0.785f, -0.786f}},
        {"clipped run", {kHalfPi, -kHalfPi, kHalfPi, kHalfPi, -kHalfPi, -kHalfPi, kHalfPi, kHalfPi}},
        {"one beyond the clamp", {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.5f}},
        {"one not a number", {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, nan, 0.7f, 0.1f}},
    };
    struct Mode {
        bool vector, avx2, flushing;
    };
    for (const Mode m : {Mode{false, false, false}, Mode{false, false, true}, Mode{true, false, false},
                         Mode{true, false, true}, Mode{true, true, false}, Mode{true, true, true}}) {
        if (m.avx2 && !dsptest::Avx2PathScope::available()) {
            continue;
        }
        const bool avx2 = m.avx2, flushing = m.flushing;
        const dsptest::VectorPathScope vectors(m.vector); // a test process has not probed the processor
        const dsptest::Avx2PathScope form(avx2);
        std::optional<ProcessingFloatMode> mode;
        if (flushing) {
            mode.emplace();
        }
        for (const Group& g : groups) {
            for (int offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(testing::Message() << g.name << " at " << offset
                                                << (flushing ? ", flushing" : "")
                                                << (avx2 ? ", AVX2" : m.vector ? ", SSE2" : ", plain"));
                // Around the group: values of another quadrant, so that
                // a split group mixes.
                std::vector<float> z(offset + 8 + 7, 0.25f);
                for (int j = 0; j < offset; j += 2) {
                    z[j] = 1.25f;
                }
                std::copy(g.z, g.z + 8, z.begin() + offset);
                std::vector<float> out = z;
                saturation::sines(out.data(), static_cast<int>(out.size()));
                for (std::size_t j = 0; j < z.size(); ++j) {
                    EXPECT_EQ(bitsOf(out[j]), bitsOf(saturation::sine(z[j])))
                        << "value " << j << " of " << z[j];
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "shuffled" << (flushing ? ", flushing" : "")
                                        << (avx2 ? ", AVX2" : m.vector ? ", SSE2" : ", plain"));
        std::mt19937 rng(7);
        std::uniform_int_distribution<std::uint32_t> bits(0, bitsOf(kHalfPi));
        std::vector<float> z(1 << 16);
        for (float& v : z) {
            v = fromBits(bits(rng) | (rng() & 0x80000000u));
        }
        // The first half sorted, in runs of one quadrant; the second at random.
        std::sort(z.begin(), z.begin() + z.size() / 2);
        std::vector<float> out = z;
        saturation::sines(out.data(), static_cast<int>(out.size()));
        int bad = 0;
        for (std::size_t j = 0; j < z.size(); ++j) {
            bad += bitsOf(out[j]) != bitsOf(saturation::sine(z[j]));
        }
        EXPECT_EQ(bad, 0);
    }
}

} // namespace
