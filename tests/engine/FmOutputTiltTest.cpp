// The FM output tilt seen end to end: the instance's FM route with the tilt
// switched on, sent through an RC model of a transmitter whose input is
// AC-coupled, gives back the square wave the route carries without it.
// Corrected twice (the output stage's correction as well) or not at all, the
// tops of the square wave slope.
#include "engine/Common.h"

#include "dsp/Tilt.h"
#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kRc = 0.002f; ///< the transmitter's coupling time constant, s
/// The correction's leak: small, so that it undoes the coupling nearly
/// exactly at 50 Hz (the leak bounds its gain near DC).
constexpr float kLeak = 0.01f;

/// Records the left channel of the FM route (code 0).
class FmRoute : public FrameworkOutputs {
public:
    bool routeActive(int code) const override { return code == 0; }
    void writeOutputBlock(int code, int, float* planes, int frames, int, int) override {
        if (code != 0)
            return;
        std::lock_guard<std::mutex> lock(m);
        left.insert(left.end(), planes, planes + frames);
    }
    void monitorOutputFill(int, float) override {}
    std::mutex m;
    std::vector<float> left;
};

/// The transmitter's input: a first-order RC high-pass at `rate`.
std::vector<float> throughRcHighPass(const std::vector<float>& x, float rate) {
    const double alpha = kRc / (kRc + 1.0 / rate);
    std::vector<float> y(x.size());
    double out = 0.0, previous = x.empty() ? 0.0 : x[0];
    for (std::size_t i = 0; i < x.size(); ++i) {
        out = alpha * (out + x[i] - previous);
        previous = x[i];
        y[i] = static_cast<float>(out);
    }
    return y;
}

class FmOutputTiltTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    struct Settings {
        bool fmOutputTilt = false;
        bool highTilt = false;
    };

    /// Two seconds of a 50 Hz square wave through an instance with the
    /// settings as the settings pass writes them; returns the FM route and
    /// its rate.
    std::vector<float> run(const Settings& k, float& routeRate) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 11;
        c->channels = 2;
        c->bypass = true; // the chain passes the square wave as it is
        c->outputTiltOn = k.fmOutputTilt;
        if (Tilt* tilt = c->tiltAnalysers[2]) {
            tilt->rc = kRc;
            tilt->fadeSpeed = kLeak;
        }
        c->highTiltOn = k.highTilt;
        c->highTiltRc = kRc * 1.0e6f; // the output stage takes microseconds
        c->applyInstanceSettings();
        FmRoute route;
        c->mainFramework->outputs = &route;
        const int frames = static_cast<int>(2 * kRate);
        std::vector<float> x(2 * std::size_t(frames));
        for (int f = 0; f < frames; ++f)
            x[2 * f] = x[2 * f + 1] = (f / 480) % 2 == 0 ? 8000.0f : -8000.0f;
        for (int f = 0; f < frames; f += 512)
            c->processInterleaved(x.data() + 2 * f, f % 4096 == 0,
                                  static_cast<unsigned>(std::min(512, frames - f)), nullptr, kRate);
        c->mainFramework->stop();
        c->mainFramework->outputs = nullptr;
        routeRate = kRate * static_cast<float>(route.left.size()) / static_cast<float>(frames);
        return route.left;
    }

    /// The largest difference between `a` and `b` over their last second,
    /// relative to b's peak there.
    static double relativeError(const std::vector<float>& a, const std::vector<float>& b,
                                float rate) {
        const std::size_t n = std::min(a.size(), b.size());
        const std::size_t from = n - static_cast<std::size_t>(rate);
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = from; i < n; ++i) {
            worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
            peak = std::max(peak, std::fabs(double(b[i])));
        }
        return peak > 0.0 ? worst / peak : 1.0;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(FmOutputTiltTest, ASquareWaveThroughTheTransmittersRcComesOutCorrectedOnce) {
    float rate = 0.0f;
    const auto plain = run({}, rate);
    ASSERT_GT(rate, 0.0f);
    ASSERT_GT(plain.size(), static_cast<std::size_t>(1.5 * rate));

    // Uncorrected, the coupling slopes every top (50 Hz against a 2 ms RC).
    const double uncorrected = relativeError(throughRcHighPass(plain, rate), plain, rate);
    EXPECT_GT(uncorrected, 0.5);

    float tiltedRate = 0.0f;
    const auto tilted = run({true, false}, tiltedRate);
    EXPECT_EQ(tiltedRate, rate);
    const double once = relativeError(throughRcHighPass(tilted, rate), plain, rate);
    EXPECT_LT(once, 0.05) << "uncorrected " << uncorrected;

    // The output stage's correction is its own switch: with it on as well,
    // the transmitter's output is no longer the square wave.
    const auto both = run({true, true}, tiltedRate);
    const double twice = relativeError(throughRcHighPass(both, rate), plain, rate);
    EXPECT_GT(twice, 4 * once) << "once " << once;
}

} // namespace
