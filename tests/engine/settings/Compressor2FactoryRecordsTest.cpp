// Every second-generation compressor record of the factory processing
// settings prepares a first block inside its tables, and the single-band
// stage's record, with its factory gain core and with the one a release-index
// mix selects, and the records with the factory attack limit (variant B, and
// variant C with a release-index mix) compress a loud part of their detector
// against a quiet one; every record prepares the same tables and processes
// the same blocks on the vector and the plain paths.
#include "engine/settings/ProcessingSettings.h"
#include "tests/dsp/DspTestSupport.h"
#include "tests/support/ThreadFrame.h"

#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

class Compressor2FactoryRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s->applyDefaults());
        pool.reset(ScratchPool::create());
        frame.setGeometry(12, 4096, 1024, 0.5f, 48000.0f);
        frame.pool = pool.get();
    }
    void TearDown() override { delete s; }

    std::vector<std::pair<std::string, Compressor2Settings*>> records() {
        std::vector<std::pair<std::string, Compressor2Settings*>> r = {
            {"bs412", &s->bs412Compressor2Settings},
            {"micAgc", &s->micAgc},
            {"micSingleband", &s->micSingleband},
            {"stereoCompressor", &s->stereoCompressor},
            {"lowCompressor", &s->lowCompressor},
            {"agcCompressor2", &s->agcCompressor2},
            {"bassCompressor", &s->bassCompressor},
            {"singlebandCompressor2", &s->singlebandCompressor2},
        };
        const std::pair<const char*, Multiband3Settings*> multibands[] = {
            {"lowMultiband", &s->lowMultiband}, {"multiband3", &s->multiband3},
            {"lateMultiband3", &s->lateMultiband3}, {"peMultiband", &s->peMultiband},
            {"agcSectionMultiband", &s->agcSectionMultiband}, {"ndMultiband", &s->ndMultiband},
            {"micMultiband", &s->micMultiband}};
        for (const auto& [name, m] : multibands) {
            for (int b = 0; b < Multiband3Settings::kBands; ++b) {
                if (m->compressor2Bands[b]) {
                    r.emplace_back(std::string(name) + " band " + std::to_string(b),
                                   m->compressor2Bands[b]);
                }
            }
        }
        return r;
    }

    ProcessingSettings* s = new ProcessingSettings;
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
    OverlapFrame frame;
};

TEST_F(Compressor2FactoryRecordsTest, EveryRecordPreparesAFirstBlockInsideItsTables) {
    const auto all = records();
    ASSERT_GT(all.size(), 20u);
    for (const auto& [name, record] : all) {
        for (float mix : {record->releaseIndexMix, 0.5f}) {
            SCOPED_TRACE(name + " mix " + std::to_string(mix));
            const float saved = record->releaseIndexMix;
            record->releaseIndexMix = mix;
            auto c = std::make_unique<Compressor2>(record, 0, 128);
            ASSERT_TRUE(c->prepareBlock(nullptr, frame));
            const int n = c->frames >> c->rateShift;
            EXPECT_GE(c->hopPosition, 1);
            EXPECT_LE(c->hopPosition, n);
            const int slots = c->subBandCount + c->extraBandCount;
            ASSERT_GE(slots, 1);
            ASSERT_LE(slots, Compressor2::kSlots);
            for (int b = 0; b < slots; ++b) {
                ASSERT_GT(c->levelFloor[b], 0.0f);
                EXPECT_LE(c->curveIndexScale[b] / c->levelFloor[b], 4.0f * c->curvePointsF + 1e-3f);
                EXPECT_TRUE(std::isfinite(c->releaseRate[b]) && std::isfinite(c->attackRate[b]));
            }
            for (int j = 0; j <= 4 * c->curvePoints + 1; ++j) {
                ASSERT_TRUE(std::isfinite(c->staticCurve[j]) && c->staticCurve[j] > 0.0f) << j;
                ASSERT_TRUE(std::isfinite(c->detectorCurve[j])) << j;
            }
            // The core over the first block of a programme-like plane stays
            // finite and inside its output limit.
            for (int i = 0; i < n; ++i) {
                const float x = 30000.0f * std::fabs(std::sin(0.003f * static_cast<float>(i)));
                c->detectorBuffer[i] = c->detectorBuffer[kPlane + i] = x;
            }
            // The core the band loop chooses: without a release-index mix for
            // the factory value (variant B with the factory attack limit of
            // presets b and d, else A), with 0.5 variant C for the limited
            // records, else D.
            if (mix != 0.0f && record->attackLimitDb < 49.0f) {
                c->processBandVariantC(c->detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
            } else if (mix != 0.0f) {
                c->processBandVariantD(c->detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
            } else if (record->attackLimitDb < 49.0f) {
                c->processBandVariantB(c->detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
            } else {
                c->processBandVariantA(c->detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
            }
            const float limit = record->unityOutputLimit ? 1.0f : c->gainWindow[0];
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(c->bandGainBuffer[0][i] > 0.0f && c->bandGainBuffer[0][i] <= limit) << i;
            }
            c->releaseScratch();
            record->releaseIndexMix = saved;
        }
    }
}

TEST_F(Compressor2FactoryRecordsTest, StageRecordsCompressTheLoudPartWithTheirCores) {
    using Core = void (Compressor2::*)(const float*, std::uint32_t, const float*, std::uint32_t,
                                       std::int32_t, std::uint32_t, std::int32_t, float);
    struct Case {
        const char* name;
        Compressor2Settings* record;
        float mix;
        Core core;
    };
    // The single-band stage's record as it stands (no release-index mix, no
    // attack limit) and with a mix; the records with the attack limit, as
    // they stand and with a mix.
    const Case cases[] = {
        {"singleband", &s->singlebandCompressor2, 0.0f, &Compressor2::processBandVariantA},
        {"singleband mix", &s->singlebandCompressor2, 0.5f, &Compressor2::processBandVariantD},
        {"micAgc", &s->micAgc, 0.0f, &Compressor2::processBandVariantB},
        {"lowCompressor", &s->lowCompressor, 0.0f, &Compressor2::processBandVariantB},
        {"micAgc mix", &s->micAgc, 0.5f, &Compressor2::processBandVariantC},
        {"lowCompressor mix", &s->lowCompressor, 0.5f, &Compressor2::processBandVariantC},
    };
    ASSERT_EQ(s->singlebandCompressor2.releaseIndexMix, 0.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compressor2Settings& r = *k.record;
        ASSERT_EQ(r.releaseIndexMix, 0.0f);
        r.releaseIndexMix = k.mix;
        const bool limited = k.core == &Compressor2::processBandVariantB ||
                             k.core == &Compressor2::processBandVariantC;
        ASSERT_EQ(r.attackLimitDb < 49.0f, limited) << "the record selects the core";
        auto c = std::make_unique<Compressor2>(&r, 0, 128);
        ASSERT_TRUE(c->prepareBlock(nullptr, frame));
        c->releaseScratch();
        const float threshold = c->threshold;
        const Core core = k.core;
        const float loud = threshold * 3.98f, quiet = threshold * 0.251f; // +-12 dB
        auto settle = [&](float d) {
            for (int b = 0; b < 60; ++b) {
                EXPECT_TRUE(c->prepareBlock(nullptr, frame));
                const int n = c->frames >> c->rateShift;
                for (int i = 0; i < n; ++i) {
                    c->detectorBuffer[i] = c->detectorBuffer[kPlane + i] = d;
                }
                Compressor2::cleanState(c->hopState[0][0]);
                (c.get()->*core)(c->detectorBuffer, 0, nullptr, 0, n, 0, 0, 1.0f);
                const float g = c->bandGainBuffer[0][n - 1];
                c->releaseScratch();
                if (b == 59) {
                    return g;
                }
            }
            return 0.0f;
        };
        const float loudGain = settle(loud);
        // The static curve at the settled level, through the output window.
        const float L = c->bandLevel[0][0];
        const float q = std::min(c->curveIndexScale[0] / L, 4.0f * c->curvePointsF);
        const int j = static_cast<int>(q);
        const float curve =
            c->staticCurve[j] + (q - j) * (c->staticCurve[j + 1] - c->staticCurve[j]);
        const float gw = c->gainWindow[0];
        const float limit = r.unityOutputLimit ? 1.0f : gw;
        const float quietGain = settle(quiet);
        EXPECT_LT(loudGain, 0.7f * quietGain);
        EXPECT_GE(loudGain, curve * limit * 0.999f);
        EXPECT_LE(loudGain, std::min(curve * limit * gw * gw, limit) * 1.001f);
        r.releaseIndexMix = 0.0f;
    }
}

/// Whether two runs wrote the same floats, a NaN matching any NaN.
bool sameFloats(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0 &&
            !(std::isnan(a[i]) && std::isnan(b[i]))) {
            ADD_FAILURE() << "at " << i << ": " << a[i] << " against " << b[i];
            return false;
        }
    }
    return true;
}

// Whole blocks of every record, with its own core and with the one a
// release-index mix selects, over signals a block meets in operation and
// ones it must not be upset by, and with stored levels outside their range
// before the second block: the vector and the plain paths (mid/side,
// detector mixing, linking, the limiters, the expansion) give the same
// samples and gain curves.
TEST_F(Compressor2FactoryRecordsTest, EveryRecordProcessesTheSameBlocksOnBothPaths) {
    constexpr int kLength = 4096, kHop = 3072;
    struct Signal {
        const char* name;
        float (*sample)(int ch, int n);
    };
    auto noise = [](int ch, int n) {
        std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u ^ (ch + 1) * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return static_cast<float>(h >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    static float (*const kNoise)(int, int) = noise;
    const Signal signals[] = {
        {"loud then quiet",
         [](int ch, int n) {
             return (n / 6000 % 2 ? 800.0f : 30000.0f) * kNoise(ch, n) *
                    (0.6f + 0.4f * std::sin(0.0009f * n));
         }},
        {"sine", [](int ch, int n) { return 25000.0f * std::sin(0.031f * n + ch); }},
        {"with NaN",
         [](int ch, int n) { return n % 4001 == 77 ? std::nanf("") : 20000.0f * kNoise(ch, n); }},
        {"denormal and far out of range",
         [](int ch, int n) {
             const float x = kNoise(ch, n);
             return x < -0.6f ? 1e-40f : x > 0.9f ? 3e6f * x : 20000.0f * x;
         }},
    };
    const auto all = records();
    for (const auto& [name, record] : all) {
        const float savedMix = record->releaseIndexMix;
        for (float mix : {savedMix, 0.5f}) {
            record->releaseIndexMix = mix;
            for (const Signal& signal : signals) {
                SCOPED_TRACE(name + " mix " + std::to_string(mix) + " " + signal.name);
                testsupport::ThreadFrame frames[2];
                std::unique_ptr<Compressor2> paths[2];
                std::uint8_t toggles[2] = {0, 0};
                for (int p = 0; p < 2; ++p) {
                    frames[p].useRealWindows(12, kLength, 1024, 48000.0f);
                    paths[p] = std::make_unique<Compressor2>(record, 0, 128);
                }
                for (int b = 0; b < 3; ++b) {
                    std::vector<float> x[2];
                    for (int p = 0; p < 2; ++p) {
                        dsptest::VectorPathScope scope(p == 1);
                        x[p].assign(2 * kPlane, 0.0f);
                        const float* window = frames[p].windows->outputWindow();
                        for (int ch = 0; ch < 2; ++ch) {
                            for (int i = 0; i < kLength; ++i) {
                                x[p][ch * kPlane + i] = window[i] * signal.sample(ch, b * kHop + i);
                            }
                        }
                        if (b == 1) {
                            // A stored level outside its range, or below the floor.
                            const float levels[] = {std::nanf(""), 5e27f, -1.0f, 1e-3f};
                            const float level = levels[&signal - signals];
                            paths[p]->levelAtHop[0][0] = paths[p]->levelAtHop[0][1] = level;
                        }
                        reset_ss(frames[p].pool);
                        paths[p]->process(frames[p].buffers, frames[p].frame, x[p].data(), 2,
                                          &toggles[p]);
                    }
                    ASSERT_TRUE(sameFloats(x[0].data(), x[1].data(), 2 * kPlane)) << "block " << b;
                    ASSERT_TRUE(
                        sameFloats(paths[0]->channelGain, paths[1]->channelGain, 2 * kPlane))
                        << "block " << b;
                }
            }
        }
        record->releaseIndexMix = savedMix;
    }
}

// The preparation on both paths: every record, as it stands and in the RMS
// mode with a look-ahead (whose normalisers have a vector form), at the full
// and the reduced rate, prepares the same floats in every table.
TEST_F(Compressor2FactoryRecordsTest, EveryRecordPreparesTheSameTablesOnBothPaths) {
    const auto all = records();
    int withLookahead = 0;
    for (const auto& [name, record] : all) {
        const Compressor2Settings saved = *record;
        const std::int32_t savedMode = record->common->mode;
        struct Variation {
            std::int32_t mode, lookahead;
            bool keepFullRate;
        };
        for (const Variation v :
             {Variation{savedMode, record->lookaheadSetting, record->keepFullRate},
              Variation{5, 5, true}, Variation{9, 20, false}}) {
            SCOPED_TRACE(name + " mode " + std::to_string(v.mode) + " look-ahead " +
                         std::to_string(v.lookahead));
            record->common->mode = v.mode;
            record->lookaheadSetting = v.lookahead;
            record->keepFullRate = v.keepFullRate;
            std::unique_ptr<Compressor2> paths[2];
            for (int p = 0; p < 2; ++p) {
                dsptest::VectorPathScope scope(p == 1);
                paths[p] = std::make_unique<Compressor2>(record, 0, 128);
                ASSERT_TRUE(paths[p]->prepareBlock(nullptr, frame));
                paths[p]->releaseScratch();
            }
            const Compressor2& a = *paths[0];
            const Compressor2& b = *paths[1];
            withLookahead += a.lookaheadOn ? 1 : 0;
            auto same = [](const auto& x, const auto& y) {
                return std::memcmp(&x, &y, sizeof x) == 0;
            };
            EXPECT_TRUE(same(a.lookaheadNorm, b.lookaheadNorm));
            EXPECT_TRUE(same(a.lookaheadWindow, b.lookaheadWindow));
            EXPECT_TRUE(same(a.hopWeight, b.hopWeight));
            EXPECT_TRUE(same(a.binWeight, b.binWeight));
            EXPECT_TRUE(same(a.detectorCurve, b.detectorCurve));
            EXPECT_TRUE(same(a.staticCurve, b.staticCurve));
            EXPECT_TRUE(same(a.releaseFactorTable, b.releaseFactorTable));
            EXPECT_TRUE(same(a.bandLogTable, b.bandLogTable));
            EXPECT_TRUE(same(a.powerTable, b.powerTable));
            EXPECT_TRUE(same(a.levelFloor, b.levelFloor) &&
                        same(a.curveIndexScale, b.curveIndexScale));
            EXPECT_EQ(a.threshold, b.threshold);
        }
        *record = saved;
        record->common->mode = savedMode;
    }
    EXPECT_GT(withLookahead, 20) << "the look-ahead window is prepared";
}

} // namespace
