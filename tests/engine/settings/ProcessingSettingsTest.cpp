// The processing settings block after its two default passes, and its place
// in the instance.
#include "engine/settings/ProcessingSettings.h"

#include "engine/Common.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Builds a ProcessingSettings block, runs applyDefaults on it and checks the result: alignment,
// band records, the values of each multiband and the stand-alone compressors. The fixture holds
// one block per test, and the helpers give the tests its multiband records and their crossovers. A
// separate test builds a whole Common instance and looks at its staged block and the two chains'
// copies. The last test copies one block into another and scans the target's memory for addresses
// that still lead into the source.
class ProcessingSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use s without
        // checking it again. applyDefaults returns a result that has to be checked, because the
        // band records are allocated separately.
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->applyDefaults());
    }
    // Runs even when SetUp has failed; deleting a null pointer does nothing.
    void TearDown() override { delete s; }

    // Copies the array into a vector so that one EXPECT_EQ compares all crossovers and prints them
    // on a mismatch. The comparison is exact, which suits the whole numbers expected here.
    static std::vector<float> crossovers(const Multiband3Settings& m) {
        return {std::begin(m.crossoverFrequencies), std::end(m.crossoverFrequencies)};
    }
    // The multiband records of the block, for checks that must hold in each of them. storageOf
    // further down lists the same records, so a new multiband has to be added in both places.
    std::vector<const Multiband3Settings*> multibands() const {
        return {&s->lowMultiband,        &s->multiband3,  &s->lateMultiband3, &s->peMultiband,
                &s->agcSectionMultiband, &s->ndMultiband, &s->micMultiband};
    }

    ProcessingSettings* s = new ProcessingSettings;
};

TEST_F(ProcessingSettingsTest, TheBlockIsAlignedAndEveryMultibandRecordIsComplete) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % 64, 0u);
    for (const Multiband3Settings* m : multibands()) {
        EXPECT_TRUE(m->complete());
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            // The band records are allocations of their own, so the alignment of the block says
            // nothing about theirs.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m->commonBands[b]) % 64, 0u);
            if (m->compressor2Bands[b]) {
                // Both kinds of compressor record refer to the common record of their own band. A
                // link to another band's record would let two bands share their thresholds and
                // times.
                EXPECT_EQ(m->compressor2Bands[b]->common, m->commonBands[b]);
            }
            if (m->compressorBands[b]) {
                EXPECT_EQ(m->compressorBands[b]->params, m->commonBands[b]);
            }
        }
    }
}

TEST_F(ProcessingSettingsTest, LowMultibandEndsWithOneBandAndPresetBInEveryBand) {
    const Multiband3Settings& m = s->lowMultiband;
    EXPECT_EQ(m.bandCount, 1);
    // Only the first two crossovers are set for this layout; the rest must be zero and not left
    // over from a wider one.
    EXPECT_EQ(crossovers(m), (std::vector<float>{30, 2000, 0, 0, 0, 0, 0, 0, 0}));
    // The loop covers all bands although bandCount is 1, because the preset is applied to the
    // unused bands' records too.
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        EXPECT_FLOAT_EQ(m.steepnessLeft[b], 6.0f);
        EXPECT_FLOAT_EQ(m.steepnessRight[b], 6.0f);
        ASSERT_NE(m.compressor2Bands[b], nullptr);
        EXPECT_EQ(m.compressorBands[b], nullptr);
        const Compressor2Settings& c = *m.compressor2Bands[b];
        EXPECT_TRUE(c.presetB);
        EXPECT_FALSE(c.presetA || c.presetC || c.presetD);
        EXPECT_FLOAT_EQ(c.common->threshold, 21344.451f); // preset b's common values
        EXPECT_FLOAT_EQ(c.common->gateTop, 512.0f);
    }
    // The lookahead shrinks from the lowest band upwards: 16 ms in band 0, 6 ms in band 2 and 4 ms
    // in band 3.
    EXPECT_FLOAT_EQ(m.compressor2Bands[0]->lookaheadMs, 16.0f);
    EXPECT_FLOAT_EQ(m.compressor2Bands[2]->lookaheadMs, 6.0f);
    EXPECT_FLOAT_EQ(m.compressor2Bands[3]->lookaheadMs, 4.0f);
}

TEST_F(ProcessingSettingsTest, NdMultibandEndsWithNineFirstGenerationBandsFrom26Hz) {
    const Multiband3Settings& m = s->ndMultiband;
    EXPECT_EQ(m.bandCount, 9);
    EXPECT_EQ(crossovers(m), (std::vector<float>{26, 59, 131, 296, 677, 1575, 3471, 7388, 14765}));
    EXPECT_FLOAT_EQ(m.loosenLowest, 0.61f);
    EXPECT_FLOAT_EQ(m.curveSharpening, 0.44f);
    EXPECT_FLOAT_EQ(m.couplingDecay, 0.2f);
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        // This multiband runs on first-generation records alone, so a Compressor2 pointer must be
        // null in every band.
        EXPECT_EQ(m.compressor2Bands[b], nullptr);
        ASSERT_NE(m.compressorBands[b], nullptr);
        EXPECT_EQ(m.compressorBands[b]->instanceKind, -1);
        EXPECT_TRUE(m.compressorBands[b]->directGain);
        EXPECT_FLOAT_EQ(m.commonBands[b]->channelLink, 0.0f);
        EXPECT_EQ(m.commonBands[b]->mode, 0);
    }
    // The ND preset's per-band values, first and last band.
    const CompressorSettings& first = *m.compressorBands[0];
    const CompressorSettings& last = *m.compressorBands[8];
    EXPECT_FLOAT_EQ(first.lookaheadMs, 4.0f);
    EXPECT_FLOAT_EQ(first.windowSeconds, 0.0157f);
    EXPECT_FLOAT_EQ(first.baseReduction, 0.15f);
    EXPECT_FLOAT_EQ(last.directGainDepth, 0.80f);
    EXPECT_FLOAT_EQ(last.backwardSlopeDb, 0.9f);
    EXPECT_FLOAT_EQ(last.forwardSlopeDb, 0.09f);
    EXPECT_FLOAT_EQ(last.lookaheadMs, 0.5f);
}

TEST_F(ProcessingSettingsTest, MicMultibandEndsWithFourBandsAfterTheSecondPass) {
    const Multiband3Settings& m = s->micMultiband;
    // Init alone gives the mic construction five bands from 60 Hz and a coupling decay of 0.4.
    // Four bands from 52 Hz and a decay of 0 show that the second pass ran after it and replaced
    // those values.
    EXPECT_EQ(m.bandCount, 4);
    EXPECT_EQ(crossovers(m),
              (std::vector<float>{52, 355, 1160, 8800, 15000, 16000, 17000, 18000, 19000}));
    EXPECT_FLOAT_EQ(m.curveScale, 1.0f);
    EXPECT_FLOAT_EQ(m.drive, 3.0f);
    EXPECT_FLOAT_EQ(m.couplingDecay, 0.0f);
    // Detector limits of the four bands in use. The bands above them keep 2097152, so the loop
    // picks its expected value by the band index.
    const float c16[4] = {35000.0f, 46000.0f, 46000.0f, 48000.0f};
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        EXPECT_FLOAT_EQ(m.steepnessLeft[b], 12.0f);
        const Compressor2Settings& c = *m.compressor2Bands[b];
        EXPECT_TRUE(c.altCurve);
        EXPECT_EQ(c.common->mode, 9);
        EXPECT_FLOAT_EQ(c.common->threshold, 8192.0f);
        EXPECT_FLOAT_EQ(c.common->releaseTimeScale, 500.0f);
        EXPECT_FLOAT_EQ(c.common->detectorLimit, b < 4 ? c16[b] : 2097152.0f);
    }
    // The level scale is raised in the top band in use; band 4, the first unused one, stays at 1.
    EXPECT_FLOAT_EQ(m.compressor2Bands[3]->levelScale, 2.0f);
    EXPECT_FLOAT_EQ(m.compressor2Bands[4]->levelScale, 1.0f);
}

TEST_F(ProcessingSettingsTest, EveryMultibandHasArraysAAndBAtTheirNeutralValues) {
    for (const Multiband3Settings* m : multibands()) {
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            // The two ratio limits are reciprocal, a quarter and four times, and every band of
            // every multiband starts with the same pair.
            EXPECT_FLOAT_EQ(m->ratioLimitLow[b], 0.25f);
            EXPECT_FLOAT_EQ(m->ratioLimitHigh[b], 4.0f);
            EXPECT_FLOAT_EQ(m->bandGains[b], 0.71f);
        }
        // A multiband is off until something enables it, whatever its construction.
        EXPECT_FALSE(m->enabled);
        EXPECT_TRUE(m->singleBandFlag);
        EXPECT_EQ(m->bandOneGainSpan, 1);
    }
}

TEST_F(ProcessingSettingsTest, StandAloneCompressorsGetTheirKindsAndPresets) {
    EXPECT_EQ(s->agcCompressor.instanceKind, 1);
    EXPECT_FLOAT_EQ(s->agcCompressorCommon.threshold, 1.5f);
    EXPECT_EQ(s->singlebandCompressor.instanceKind, 0);
    EXPECT_FLOAT_EQ(s->singlebandCompressorCommon.ratio, 6.0f);
    EXPECT_TRUE(s->stereoCompressor.presetD);
    EXPECT_FLOAT_EQ(s->stereoCompressorCommon.gateTop, 32.0f);
    // Preset bytes b and c, left as they are for the second pass.
    EXPECT_TRUE(s->lowCompressor.presetB && s->lowCompressor.presetC);
    EXPECT_FLOAT_EQ(s->lowCompressor.attackDivisor, 20.0f);
    EXPECT_TRUE(s->micAgc.presetB);
    // The pointer must lead to the common record in the same block. The copy test below checks
    // that this still holds after copyValues.
    EXPECT_EQ(s->bs412Compressor2Settings.common, &s->bs412Compressor2Common);
    // Both chains' limiters build their inner compressor on it.
    EXPECT_EQ(s->bs412.compressorSettings, &s->bs412Compressor2Settings);
    EXPECT_FLOAT_EQ(s->bs412Compressor2Settings.linkToleranceDb, 99.0f);
    for (const Compressor2Settings* c :
         {&s->agcCompressor2, &s->singlebandCompressor2, &s->micSingleband, &s->bassCompressor}) {
        EXPECT_TRUE(c->ratioByLevel);
        EXPECT_FALSE(c->presetA || c->presetB || c->presetC || c->presetD);
        // A product of 1 means that the gains of the common record cancel out or are all neutral,
        // so these compressors start without a level change from them.
        EXPECT_FLOAT_EQ(c->common->gainProduct(), 1.0f);
    }
    EXPECT_FLOAT_EQ(s->noiseGate.threshold[0], 32.768f);
    EXPECT_FLOAT_EQ(s->highsMultiband.bandFrequency[6], 11000.0f);
    // The highs' gate starts at its bottom level: its split is off.
    for (int b = 0; b < 7; ++b)
        EXPECT_FLOAT_EQ(s->highsMultiband.threshold[b], 0.1f) << b;
    EXPECT_FLOAT_EQ(s->micNoiseGate.clipLevel[1], 20.0f);
}

TEST(ProcessingSettingsInstanceTest, TheInstanceHoldsTheBlockWithItsDefaultsForBothChains) {
    // The FFT specs are set up before the instance is built and released only after the inner
    // scope has destroyed it.
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    // Declared after dir and therefore destroyed before it, so the directory outlives its use as
    // working directory.
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    {
        Common c(nullptr, true, dir.path().string().c_str());
        ASSERT_NE(c.processingSettings, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.processingSettings) % 64, 0u);
        // The chains' records are their own copies of the staged block.
        ASSERT_NE(c.chainSettings, nullptr);
        ASSERT_NE(c.secondChainSettings, nullptr);
        // The cast brings both pointers to the same type: the chain settings are a base of the
        // processing settings. Equal addresses would mean that the chain runs directly on the
        // staged block.
        EXPECT_NE(c.chainSettings, static_cast<chain::ChainSettings*>(c.processingSettings));
        EXPECT_NE(c.secondChainSettings, c.chainSettings);
        // Four is the band count after the second default pass, where init alone gives five. The
        // chains' copies must therefore have been taken from a block with both passes done.
        EXPECT_EQ(c.chainSettings->micMultiband.bandCount, 4);
        EXPECT_EQ(c.secondChainSettings->micMultiband.bandCount, 4);
        EXPECT_EQ(c.processingSettings->micMultiband.bandCount, 4);
        EXPECT_EQ(c.processingSettings->inputClipSettings.extraPassesNormal, 6);
    }
    platform::releaseFftSpecs();
}

/// The storage of a settings block: the block itself and every band record.
std::vector<std::pair<const char*, std::size_t>> storageOf(const ProcessingSettings& s) {
    // Each range is a start address and a size in bytes. The block comes first, then the records
    // multiband by multiband, so two calls list the same storage at the same index as long as no
    // record is added or removed.
    std::vector<std::pair<const char*, std::size_t>> ranges{
        {reinterpret_cast<const char*>(&s), sizeof s}};
    for (const Multiband3Settings* m :
         {&s.lowMultiband, &s.multiband3, &s.lateMultiband3, &s.peMultiband, &s.agcSectionMultiband,
          &s.ndMultiband, &s.micMultiband}) {
        // Which kinds of record a band has depends on the construction of its multiband, so null
        // pointers are left out.
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            if (m->commonBands[b])
                ranges.push_back({reinterpret_cast<const char*>(m->commonBands[b]),
                                  sizeof(CompressorCommonSettings)});
            if (m->compressorBands[b])
                ranges.push_back({reinterpret_cast<const char*>(m->compressorBands[b]),
                                  sizeof(CompressorSettings)});
            if (m->compressor2Bands[b])
                ranges.push_back({reinterpret_cast<const char*>(m->compressor2Bands[b]),
                                  sizeof(Compressor2Settings)});
        }
    }
    return ranges;
}

// A published version is a copy of the staged block: its values, in storage
// of its own. No pointer of the copy may lead into the block it came from,
// or a later write to the staged block would reach the chains unpublished.
TEST_F(ProcessingSettingsTest, ACopyTakesTheValuesIntoItsOwnStorageAndAllocatesNothing) {
    auto to = std::unique_ptr<ProcessingSettings>(new ProcessingSettings);
    // The target needs its own band records before the copy: copyValues fills existing storage and
    // must not allocate.
    ASSERT_TRUE(to->applyDefaults());
    // Values in the block, in the derived part and in band records of each kind.
    s->lowpass.mainCutoff = 12345.0f;
    s->stereoCompressorCommon.threshold = 77.0f;
    s->bs412Compressor2Common.ratio = 3.5f;
    s->multiband3.crossoverFrequencies[2] = 432.0f;
    s->multiband3.commonBands[8]->attackTime = 9.0f;
    ASSERT_NE(s->ndMultiband.compressorBands[4], nullptr);
    s->ndMultiband.compressorBands[4]->lookaheadMs = 7.5f;
    ASSERT_NE(s->lowMultiband.compressor2Bands[0], nullptr);
    s->lowMultiband.compressor2Bands[0]->lookaheadSetting = 41;
    // The dehummer's state: its settings travel, a training the running
    // block was asked for stays with the state it runs in.
    s->pnr.enabled = true;
    s->pnr.learningTime = 20.0f;
    // Set in the target only. If copyValues took the training request along with the other
    // dehummer settings, the value would be replaced by that of the source.
    to->pnr.training = 1;
    const auto ownBefore = storageOf(*to);

    std::size_t allocations = 0;
    {
        // The counter lives in a scope of its own and its count is read before the scope ends, so
        // allocations made by the later checks don't enter the result.
        testsupport::AllocationCounter counter;
        to->copyValues(*s);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);

    // Copied values have to match exactly, so these checks use EXPECT_EQ instead of a float
    // comparison with tolerance.
    EXPECT_EQ(to->lowpass.mainCutoff, 12345.0f);
    EXPECT_EQ(to->stereoCompressorCommon.threshold, 77.0f);
    EXPECT_EQ(to->bs412Compressor2Common.ratio, 3.5f);
    EXPECT_EQ(to->multiband3.crossoverFrequencies[2], 432.0f);
    EXPECT_EQ(to->multiband3.commonBands[8]->attackTime, 9.0f);
    EXPECT_EQ(to->ndMultiband.compressorBands[4]->lookaheadMs, 7.5f);
    EXPECT_EQ(to->lowMultiband.compressor2Bands[0]->lookaheadSetting, 41);
    EXPECT_TRUE(to->pnr.enabled);
    EXPECT_EQ(to->pnr.learningTime, 20.0f);
    EXPECT_EQ(to->pnr.training.load(), 1);

    // Same storage as before, and every word of it that holds an address
    // of the source's storage is a fault.
    const auto own = storageOf(*to);
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(own.size(), ownBefore.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(own[i].first, ownBefore[i].first) << "storage " << i;
    const auto source = storageOf(*s);
    for (std::size_t r = 0; r < own.size(); ++r) {
        // Visits each pointer-aligned position at which a whole word still fits. With 8-byte words
        // a range of 20 bytes is read at 0 and 8; a word at 16 would end at 24.
        for (std::size_t at = 0; at + sizeof(std::uintptr_t) <= own[r].second;
             at += alignof(std::uintptr_t)) {
            std::uintptr_t word = 0;
            // Copying the bytes reads the word without accessing the record through a pointer of
            // the wrong type.
            std::memcpy(&word, own[r].first + at, sizeof word);
            for (const auto& [begin, size] : source) {
                const auto b = reinterpret_cast<std::uintptr_t>(begin);
                // The end is exclusive: an address just past a source range belongs to whatever
                // lies there, not to the source.
                EXPECT_FALSE(word >= b && word < b + size)
                    << "storage " << r << " offset " << at << " points into the source";
            }
        }
    }
    // The records keep pointing at their own common records.
    EXPECT_EQ(to->stereoCompressor.common, &to->stereoCompressorCommon);
    EXPECT_EQ(to->bs412Compressor2Settings.common, &to->bs412Compressor2Common);
    EXPECT_EQ(to->agc.levels, &to->agcLevels);
    EXPECT_EQ(to->ndMultiband.compressorBands[4]->params, to->ndMultiband.commonBands[4]);
    EXPECT_EQ(to->lowMultiband.compressor2Bands[0]->common, to->lowMultiband.commonBands[0]);
}

} // namespace
