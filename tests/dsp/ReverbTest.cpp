// Stereo reverb: image-cube build order and budget, the response, the mix.
#include "dsp/Reverb.h"
#include "dsp/ProcessRandom.h"
#include "dsp/VectorPaths.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

class ReverbTest : public ::testing::Test {
protected:
    void SetUp() override { t.useRealWindows(12, 4096, 1024, 48000.0f); }
    std::unique_ptr<Reverb> make() { return std::make_unique<Reverb>(&settings, &eq, false); }
    void call(Reverb& r, std::vector<float>& x) {
        reset_ss(t.pool);
        r.process(t.buffers, t.frame, x.data(), 2, &order, true);
    }

    frametest::ThreadFrame t;
    StereoReverbSettings settings;
    ReverbEqualizerSettings eq;
    std::uint8_t order = 0;
    std::vector<float> silence = std::vector<float>(2 * 4224, 0.0f);
};

TEST_F(ReverbTest, DefaultRoomBuildsNearestCubeFirstWithinTheBudget) {
    auto r = make();
    call(*r, silence);
    EXPECT_EQ(r->imageLimit(0), 23);
    EXPECT_EQ(r->imageLimit(1), 35);
    EXPECT_EQ(r->imageLimit(2), 138);
    EXPECT_EQ(r->cubeCount(), 12);
    EXPECT_EQ(r->cubesDone(), 1);
    EXPECT_EQ(r->lastStepImages(), 47 * 48 * 48);
    int first = -1;
    for (int i = 0; i < r->cubeCount(); ++i)
        if (r->cube(i).done)
            first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(r->cube(first).x, -23);
    EXPECT_EQ(r->cube(first).y, -35);
    EXPECT_EQ(r->cube(first).z, -42);
    EXPECT_FLOAT_EQ(r->cube(first).bound, 477.5f);
    // Later calls go on in order of distance until all twelve cubes are done.
    float reached = 477.5f;
    int calls = 1;
    while (r->cubesDone() < r->cubeCount() && calls < 20) {
        std::vector<bool> before(r->cubeCount());
        for (int i = 0; i < r->cubeCount(); ++i)
            before[i] = r->cube(i).done;
        const int doneBefore = r->cubesDone();
        call(*r, silence);
        ++calls;
        EXPECT_GT(r->cubesDone(), doneBefore);
        float furthest = reached;
        for (int i = 0; i < r->cubeCount(); ++i) {
            if (r->cube(i).done && !before[i]) {
                EXPECT_GE(r->cube(i).bound, reached) << i;
                furthest = std::max(furthest, r->cube(i).bound);
            }
        }
        reached = furthest;
    }
    EXPECT_EQ(r->cubesDone(), 12);
    EXPECT_GT(calls, 6);
    call(*r, silence);
    EXPECT_EQ(r->cubesDone(), 12);
}

TEST_F(ReverbTest, PlateIsOneLayerAndBuildAtOnceTakesEverything) {
    settings.roomShape = 1;
    auto r = make();
    call(*r, silence);
    EXPECT_EQ(r->imageLimit(2), 0);
    EXPECT_EQ(r->cubeCount(), 2); // x: one cube, y: two, z: one layer
    EXPECT_EQ(r->cubesDone(), 2); // a plate's cubes are small: both fit the budget
    settings.roomShape = 0;
    settings.buildAtOnce = 1;
    call(*r, silence);
    EXPECT_EQ(r->cubesDone(), r->cubeCount());
    EXPECT_EQ(r->lastStepImages(), 47 * 71 * 277);
}

// The display holds the direct source-to-microphone distance of the room
// the reverb builds, 0 before its first build; a plate's depth plays no part.
TEST_F(ReverbTest, TheDisplayHoldsTheDirectDistanceOfTheRoomItBuilds) {
    auto r = make();
    EXPECT_EQ(r->display.sourceDistance.get(), 0.0f);
    call(*r, silence);
    EXPECT_FLOAT_EQ(r->display.sourceDistance.get(), 3.75f); // 0.75 against 0.5 of 15 m
    settings.roomShape = 1;
    settings.sourcePosition[1] = 0.8f;
    settings.sourcePosition[2] = 0.0f;
    call(*r, silence);
    EXPECT_NEAR(r->display.sourceDistance.get(), std::sqrt(3.75 * 3.75 + 3.0 * 3.0), 1e-5);
}

/// The response of every image, computed directly (no dispersion).
std::vector<double> expectedResponse(const StereoReverbSettings& s, float rate) {
    std::vector<double> h(Reverb::kResponseLength, 0.0);
    const bool plate = s.roomShape == 1;
    const float* sz = s.roomSize;
    const float mean =
        plate ? 2.0f / (1 / sz[0] + 1 / sz[1]) : 3.0f / (1 / sz[0] + 1 / sz[1] + 1 / sz[2]);
    const double d0 = s.microphoneDistance * mean;
    const double g0 = plate ? d0 : d0 * d0;
    int n[3];
    for (int a = 0; a < 3; ++a)
        n[a] = std::min(static_cast<int>(std::floor(343.0 / sz[a])) + 1, 512);
    if (plate)
        n[2] = 0;
    for (int z = -n[2]; z <= n[2]; ++z)
        for (int y = -n[1]; y <= n[1]; ++y)
            for (int x = -n[0]; x <= n[0]; ++x) {
                if (x == 0 && y == 0 && z == 0)
                    continue;
                const int idx[3] = {x, y, z};
                double d2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    const double m = s.microphonePosition[a] * sz[a];
                    const double p = idx[a] * double(sz[a]) + ((idx[a] & 1) ? sz[a] - m : m);
                    const double dd = p - s.sourcePosition[a] * sz[a];
                    d2 += dd * dd;
                }
                const double d = std::sqrt(d2);
                const double delay = rate / 343.0 * (d - d0);
                if (delay >= Reverb::kResponseLength)
                    continue;
                const int t = static_cast<int>(delay + 0.5);
                if (t < 0 || t >= Reverb::kResponseLength)
                    continue;
                h[t] +=
                    g0 / (plate ? d : d * d) *
                    std::pow(double(s.wallReflectiveness), std::abs(x) + std::abs(y) + std::abs(z));
            }
    return h;
}

TEST_F(ReverbTest, ResponseHoldsEveryImageOnceWhetherBuiltAtOnceOrIncrementally) {
    settings.roomSize[0] = 40.0f;
    settings.roomSize[1] = 25.0f;
    settings.roomSize[2] = 6.0f; // n = 9, 14, 58: cubes in z
    settings.wallDispersion = 0.0f;
    const std::vector<double> ref = expectedResponse(settings, 48000.0f);
    for (int atOnce : {1, 0}) {
        settings.buildAtOnce = static_cast<std::uint8_t>(atOnce);
        auto r = make();
        for (int i = 0; i < 10 && (i == 0 || r->cubesDone() < r->cubeCount()); ++i)
            call(*r, silence);
        ASSERT_EQ(r->cubesDone(), r->cubeCount());
        double total = 0.0;
        for (double v : ref)
            total += v;
        int mismatches = 0, filled = 0;
        for (int i = 0; i < Reverb::kResponseLength; ++i) {
            // Single-precision distances put a reflection on a rounding boundary
            // one sample over now and then.
            if (std::fabs(r->roomResponse[i] - ref[i]) > 1e-4 * std::fabs(ref[i]) + 1e-7)
                ++mismatches;
            filled += ref[i] != 0.0;
        }
        EXPECT_GT(filled, 5000);
        EXPECT_LT(mismatches, filled / 200) << atOnce;
        double sum = 0.0;
        for (float v : r->roomResponse)
            sum += v;
        EXPECT_NEAR(sum, total, 1e-4 * total) << atOnce;
        EXPECT_EQ(r->convolver->tailTaps, Reverb::kResponseLength - 1);
        EXPECT_EQ(r->convolver->kernel[Reverb::kResponseLength - 1], r->roomResponse[0]);
    }
}

TEST_F(ReverbTest, SourceAtTheMicrophoneGivesOnlyFiniteReflections) {
    for (int a = 0; a < 3; ++a)
        settings.sourcePosition[a] = settings.microphonePosition[a];
    settings.buildAtOnce = 1;
    auto r = make();
    call(*r, silence);
    double sum = 0.0;
    for (float v : r->roomResponse) {
        ASSERT_TRUE(std::isfinite(v));
        sum += v;
    }
    EXPECT_GT(sum, 0.0);
}

TEST_F(ReverbTest, WetGainAloneDoesNotRebuild) {
    auto r = make();
    call(*r, silence);
    const int firstCall = r->cubesDone();
    call(*r, silence);
    const int secondCall = r->cubesDone();
    ASSERT_LT(secondCall, r->cubeCount());
    settings.wetGain = 0.3f;
    call(*r, silence);
    EXPECT_GT(r->cubesDone(), secondCall); // carries on with the same build
    settings.wallReflectiveness = 0.6f;
    call(*r, silence);
    EXPECT_EQ(r->cubesDone(), firstCall); // a room setting restarts it
}

TEST_F(ReverbTest, MidSignalPassesAndSideReverberationIsMixedIntoBothChannels) {
    settings.buildAtOnce = 1;
    auto r = make();
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> mid(2 * 4224, 0.0f);
    for (int i = 0; i < 4096; ++i)
        mid[i] = mid[4224 + i] = d(rng);
    std::vector<float> x = mid;
    call(*r, x);
    EXPECT_EQ(x, mid); // L = R: no side signal, nothing added

    std::vector<float> y(2 * 4224, 0.0f);
    for (int i = 0; i < 4096; ++i) {
        y[i] = d(rng);
        y[4224 + i] = d(rng);
    }
    std::vector<float> out = y;
    call(*r, out);
    double wet = 0.0;
    for (int i = 0; i < 4096; ++i) {
        // What is added to the left is taken from the right: the mid is untouched.
        ASSERT_NEAR(out[i] + out[4224 + i], y[i] + y[4224 + i], 0.05f) << i;
        wet += std::fabs(out[i] - y[i]);
    }
    EXPECT_GT(wet, 0.0);
}

// Built on demand, a reverb has no convolver and leaves its frames as they
// are until it is given a record that switches it on; from then on it gives
// the output of a reverb built whole, frame for frame.
TEST_F(ReverbTest, AConvolverBuiltOnDemandGivesTheOutputOfAReverbBuiltWhole) {
    auto whole = make();
    std::unique_ptr<Reverb> onDemand(new Reverb(&settings, &eq, false, true));
    ASSERT_TRUE(whole && onDemand && whole->convolver);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    const auto stereo = [&] {
        std::vector<float> y(2 * 4224, 0.0f);
        for (int i = 0; i < 4096; ++i) {
            y[i] = d(rng);
            y[4224 + i] = d(rng);
        }
        return y;
    };
    StereoReverbSettings wanted;
    onDemand->provideConvolver(wanted);
    EXPECT_EQ(onDemand->convolver, nullptr) << "built for a record that keeps it off";
    const std::vector<float> in = stereo();
    std::vector<float> x = in;
    call(*onDemand, x);
    EXPECT_EQ(x, in);
    wanted.enabled = 1;
    onDemand->provideConvolver(wanted);
    ASSERT_NE(onDemand->convolver, nullptr);
    for (int frame = 0; frame < 6; ++frame) {
        const std::vector<float> y = stereo();
        std::vector<float> a = y, b = y;
        // Each block keeps its own channel order, which every call inverts,
        // and draws its wall dispersion from the same point of the sequence.
        const std::uint8_t orderBefore = order;
        seedProcessRandom(31 + frame);
        call(*whole, a);
        order = orderBefore;
        seedProcessRandom(31 + frame);
        call(*onDemand, b);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << frame;
        ASSERT_NE(a, y) << "no reverberation added";
    }
}

// The image pass four images at a time must build the plain pass's
// response bit for bit, the dispersion draws taken from the shared sequence
// in the same order: rooms and plates whose rows end at every remainder of
// four, a source at an image position (the direct sound skipped), strong
// dispersion and images that meet on one tap.
TEST_F(ReverbTest, TheVectorImagePassBuildsThePlainPassesResponse) {
    struct Case {
        const char* name;
        int shape;
        float x, y, z;
        float dispersion;
        float sourceX;
        float rate;
    };
    const Case cases[] = {
        {"default room", 0, 15.0f, 10.0f, 2.5f, 0.0001f, 0.75f, 48000.0f},
        {"plate", 1, 7.0f, 5.0f, 1.0f, 0.0001f, 0.75f, 48000.0f},
        {"odd rows", 0, 31.0f, 29.0f, 9.0f, 0.05f, 0.3f, 44100.0f},
        {"source at the microphone", 0, 20.0f, 12.0f, 4.0f, 0.0f, 0.5f, 48000.0f},
        {"strong dispersion, 96 kHz", 0, 26.0f, 17.0f, 5.5f, 0.9f, 0.9f, 96000.0f},
    };
    const bool before = vectorPaths();
    initialiseVectorPaths(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = StereoReverbSettings{};
        settings.buildAtOnce = 1;
        settings.roomShape = c.shape;
        settings.roomSize[0] = c.x;
        settings.roomSize[1] = c.y;
        settings.roomSize[2] = c.z;
        settings.wallDispersion = c.dispersion;
        settings.sourcePosition[0] = c.sourceX;
        t.useRealWindows(12, 4096, 1024, c.rate);
        std::vector<float> response[2];
        std::int32_t after[2];
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            seedProcessRandom(77);
            auto r = make();
            call(*r, silence);
            ASSERT_EQ(r->cubesDone(), r->cubeCount());
            response[path].assign(r->roomResponse, r->roomResponse + Reverb::kResponseLength);
            after[path] = processRandom(); // both drew as many values
        }
        EXPECT_EQ(after[0], after[1]);
        int taps = 0;
        for (int i = 0; i < Reverb::kResponseLength; ++i) {
            ASSERT_EQ(std::memcmp(&response[0][i], &response[1][i], sizeof(float)), 0)
                << i << ": " << response[0][i] << " " << response[1][i];
            taps += response[1][i] != 0.0f ? 1 : 0;
        }
        EXPECT_GT(taps, 1000);
    }
    applyVectorSetting(before);
}

} // namespace
