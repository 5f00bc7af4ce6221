// Every second-generation compressor record of the factory processing
// settings prepares a first block inside its tables, and the single-band
// stage's record, with its factory gain core and with the one a release-index
// mix selects, and the records with the factory attack limit (variant B, and
// variant C with a release-index mix) compress a loud part of their detector
// against a quiet one.
#include "engine/settings/ProcessingSettings.h"

#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
