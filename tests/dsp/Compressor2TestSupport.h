#pragma once
// Helpers shared by the second-generation compressor's tests.

#include "dsp/Compressor2.h"
#include "dsp/Compressor2Settings.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace compressor2test {

/// Buffers of `pool` claimed at the moment.
inline int buffersInUse(const ScratchPool& pool) {
    int n = 0;
    for (int i = 0; i < ScratchPool::kBufferCount; ++i) {
        n += pool.ss_inuse[i] ? 1 : 0;
    }
    return n;
}

/// The constant-detector conditions: linear detector, knee 0, no second
/// ratio, 0 dB drive, detector mix 0, the curve by ratio `ratio`, no gain range.
inline void plainCurve(Compressor2Settings& settings, CompressorCommonSettings& controls,
                       float ratio) {
    settings.ratioByLevel = false;
    settings.secondRatio = false;
    settings.secondRatioValue = 1.0f;
    settings.kneeDb = 0.0f;
    controls.ratio = ratio;
    controls.driveDb = 0.0f;
    controls.detectorMix = 0.0f;
    controls.saturatingDetector = 0;
    controls.gainRangeDb = 0.0f;
}

struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

/// The gain cores a core rig drives.
enum class Variant { A, B, C, D };

inline const char* variantName(Variant v) {
    return v == Variant::A   ? "variant A"
           : v == Variant::B ? "variant B"
           : v == Variant::C ? "variant C"
                             : "variant D";
}

/// A compressor with one gain core selected (variant A: release-index mix 0,
/// variant D: 0.5, both without an attack limit; variant B: mix 0 and the
/// factory attack limit of 6 dB/s; variant C: mix 0.5 and an attack limit of
/// 48.9 dB/s) on a 4,096-sample frame at 48 kHz with a
/// quarter overlap, driven one slot at a time with detector planes the test
/// writes.
struct CoreRig {
    explicit CoreRig(Variant v = Variant::D) : variant(v) {
        settings.prepare(&controls, false, false, false, false);
        settings.setDefaults();
        settings.releaseIndexMix = v == Variant::C || v == Variant::D ? 0.5f : 0.0f;
        settings.attackLimitDb = v == Variant::B ? 6.0f : v == Variant::C ? 48.9f : 50.0f;
        pool.reset(ScratchPool::create());
        frame.setGeometry(12, 4096, 1024, 0.5f, 48000.0f);
        frame.pool = pool.get();
    }

    void plainCurve(float ratio) { compressor2test::plainCurve(settings, controls, ratio); }

    Compressor2& c() {
        if (!compressor) {
            compressor = std::make_unique<Compressor2>(&settings, 0, 128);
        }
        return *compressor;
    }

    /// Prepares a block; the caller runs the core and then calls end().
    int begin() {
        EXPECT_TRUE(c().prepareBlock(nullptr, frame));
        return c().frames >> c().rateShift;
    }
    void end() { c().releaseScratch(); }

    /// Prepares a block for single samples of the plain ungated loop in
    /// `mode` (no overshoot term, no error blend, no curve options), at
    /// `releaseLimitDb` when one is given (50: the upper range).
    Compressor2& beginPlainSamples(std::uint32_t mode,
                                   std::optional<float> releaseLimitDb = 50.0f) {
        controls.mode = static_cast<std::int32_t>(mode);
        if (releaseLimitDb)
            settings.releaseLimitDb = *releaseLimitDb;
        c().bypassGate = true;
        begin();
        Compressor2& k = c();
        k.overshootGain = 1.0f;
        k.overshootLimit = 0.0f;
        k.errorBlendFloor[0] = 1.0f;
        k.curveOptions = 0;
        return k;
    }

    /// The rig's core over [`from`, `to`) of slot 0, channel 0, on the
    /// detector plane of the prepared block.
    void run(int from, int to, float releaseScale = 1.0f, const float* control = nullptr) {
        Compressor2& k = c();
        auto core = variant == Variant::A   ? &Compressor2::processBandVariantA
                    : variant == Variant::B ? &Compressor2::processBandVariantB
                    : variant == Variant::C ? &Compressor2::processBandVariantC
                                            : &Compressor2::processBandVariantD;
        (k.*core)(k.detectorBuffer, 0, control, static_cast<std::uint32_t>(from), to, 0, 0,
                  releaseScale);
    }

    /// One block on slot 0: the detector plane of both channels from `fill`
    /// (position, block), the core over the whole block; returns the gains of
    /// channel 0.
    std::vector<float> block(const std::function<float(int, int)>& fill, int index = 0,
                             float releaseScale = 1.0f) {
        const int n = begin();
        for (int i = 0; i < n; ++i) {
            c().detectorBuffer[i] = c().detectorBuffer[Audio::kPlaneFloats + i] = fill(i, index);
        }
        Compressor2::cleanState(c().hopState[0][0]);
        run(0, n, releaseScale);
        std::vector<float> g(c().bandGainBuffer[0], c().bandGainBuffer[0] + n);
        end();
        return g;
    }

    Variant variant;
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    std::unique_ptr<Compressor2> compressor;
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
    OverlapFrame frame;
};

/// Speech-like detector values: noise bursts of changing loudness with pauses.
inline float programme(int i, int block, float scale) {
    static const std::vector<float> noise = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<float> v(Audio::kPlaneFloats * 8);
        for (float& x : v) {
            x = u(rng);
        }
        return v;
    }();
    const int t = block * 3072 + i;
    const float syllable = 0.5f + 0.5f * std::sin(static_cast<float>(t) * 0.0021f);
    const bool pause = (t / 7000) % 4 == 3;
    return pause ? 0.01f * scale : scale * syllable * noise[t % noise.size()];
}

} // namespace compressor2test
