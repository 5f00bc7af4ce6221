// Multiband3Settings: its construction variants, its band records and what
// happens when one cannot be allocated.
#include "engine/settings/Multiband3Settings.h"

#include "engine/chain/ChainBlocks.h"
#include "platform/AlignedAlloc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A record that is released like its owner releases it.
struct OwnedRecord : Multiband3Settings {
    // The band records are freed by an explicit release call. Doing it in the destructor also
    // covers a test that an ASSERT ends early.
    ~OwnedRecord() { release(); }
};

// One construction variant with the values expected after init. Array fields are sampled at one
// index: the first crossover, the steepness of index 8 and the last of the item29 values.
struct VariantCase {
    const char* name;
    Multiband3Construction construction;
    int bandCount;
    float firstCrossover;
    float curveSharpening;
    float steepness;
    float couplingDecay;
    float item29Last;
    // The two flags tell which band records must exist: compressorBands for the first,
    // compressor2Bands for the second. Both can be set, as in the main row.
    bool firstGeneration;
    bool secondGeneration;
    bool presetA, presetB, presetD; ///< of the band Compressor2Settings records
    float band0C8;                  ///< the common record of band 0
};

TEST(Multiband3SettingsTest, ConstructionVariantsChooseLayoutValuesAndBandRecords) {
    const VariantCase cases[] = {
        {"low", kLowMultiband3Construction, 1, 30, 0.0f, 6.0f, 0.0f, 0.0f, false, true, false,
         true, false, 21344.451f},
        {"main", kMainMultiband3Construction, 5, 60, 0.54f, 12.0f, 0.4f, 512.0f, true, true,
         false, false, false, 8192.0f},
        {"late", kLateMultiband3Construction, 7, 40, 0.54f, 12.0f, 0.4f, 512.0f, false, true,
         false, false, false, 8192.0f},
        {"pe", kPeMultiband3Construction, 5, 68, 0.0f, 12.0f, 0.4f, 0.0f, false, true, true,
         false, false, 33140.0f},
        {"agc section", kAgcSectionMultiband3Construction, 3, 59, 0.0f, 12.0f, 0.4f, 0.0f,
         false, true, true, false, false, 33140.0f},
        {"nd", kNdMultiband3Construction, 9, 26, 0.44f, 12.0f, 0.2f, 512.0f, true, false,
         false, false, false, 16384.0f},
        {"mic", kMicMultiband3Construction, 5, 60, 0.54f, 12.0f, 0.4f, 512.0f, false, true,
         false, false, false, 8192.0f},
        {"e and g",
         {false, 2, 2, false, true, false, true},
         1,
         30,
         0.0f,
         12.0f,
         0.0f,
         0.0f,
         false,
         true,
         false,
         false,
         true,
         8192.0f},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds a new record, so no value or band record of the previous variant can
        // satisfy a check.
        OwnedRecord m;
        ASSERT_TRUE(m.init(c.construction));
        EXPECT_EQ(m.construction.kinds, c.construction.kinds);
        EXPECT_EQ(m.construction.firstInt, c.construction.firstInt);
        // Having Compressor2 records decides the engine mode: it is 2 whenever they exist, even
        // beside first-generation ones. Only a construction without them, here nd, passes its
        // firstInt through.
        EXPECT_EQ(m.engineMode, c.secondGeneration ? 2 : c.construction.firstInt);
        EXPECT_TRUE(m.immediateAttack);
        EXPECT_EQ(m.bandCount, c.bandCount);
        EXPECT_FLOAT_EQ(m.crossoverFrequencies[0], c.firstCrossover);
        EXPECT_FLOAT_EQ(m.curveSharpening, c.curveSharpening);
        EXPECT_FLOAT_EQ(m.steepnessLeft[8], c.steepness);
        EXPECT_FLOAT_EQ(m.couplingDecay, c.couplingDecay);
        EXPECT_FLOAT_EQ(m.item29[2], c.item29Last);
        // The construction's e flag switches these four values together, so a curve scale of 16384
        // goes with a release multiplier of 1000, a flat response and a slope factor of 0.7.
        EXPECT_FLOAT_EQ(m.curveScale, c.construction.e ? 16384.0f : 1.0f);
        EXPECT_FLOAT_EQ(m.releaseMultiplier, c.construction.e ? 1000.0f : 1.0f);
        EXPECT_EQ(m.flatResponse, c.construction.e);
        EXPECT_FLOAT_EQ(m.flatSlopeFactor[0], c.construction.e ? 0.7f : 0.75f);
        EXPECT_FLOAT_EQ(m.couplingMatrix[4][4], 1.0f);
        EXPECT_FLOAT_EQ(m.couplingMatrix[4][5], 0.0f);
        EXPECT_FLOAT_EQ(m.commonBands[0]->threshold, c.band0C8);
        // Records exist for all kBands bands, whatever bandCount says. The low variant uses one
        // band and still gets a full set.
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            ASSERT_NE(m.commonBands[b], nullptr);
            EXPECT_EQ(m.compressorBands[b] != nullptr, c.firstGeneration);
            EXPECT_EQ(m.compressor2Bands[b] != nullptr, c.secondGeneration);
            if (m.compressorBands[b]) {
                EXPECT_EQ(m.compressorBands[b]->instanceKind, c.construction.nd ? -1 : 2);
            }
            // The preset flags are checked only where a Compressor2 record exists; the nd row has
            // none. No row expects preset C, so it needs no column in the table.
            if (const Compressor2Settings* r = m.compressor2Bands[b]) {
                EXPECT_EQ(r->presetA, c.presetA);
                EXPECT_EQ(r->presetB, c.presetB);
                EXPECT_FALSE(r->presetC);
                EXPECT_EQ(r->presetD, c.presetD);
                EXPECT_TRUE(r->ratioByLevel);
            }
        }
    }
}

TEST(Multiband3SettingsTest, SevenBandLayoutSetsTheBandCommonRecords) {
    OwnedRecord m;
    ASSERT_TRUE(m.init(kLateMultiband3Construction));
    // The layout has seven bands, yet the crossovers past the last used one are filled in as well.
    EXPECT_FLOAT_EQ(m.crossoverFrequencies[8], 22000.0f);
    EXPECT_FLOAT_EQ(m.commonBands[0]->attackTimeScale, 1.8f);
    EXPECT_FLOAT_EQ(m.commonBands[1]->releaseTimeScale, 3.75f);
    EXPECT_FLOAT_EQ(m.commonBands[5]->attackTimeScale, 0.6f);
    EXPECT_FLOAT_EQ(m.commonBands[5]->ratio, 1000.0f);
    // The main multiband has both kinds: the first-generation defaults (kind
    // 2) write the common record first, then the Compressor2 defaults.
    OwnedRecord main;
    ASSERT_TRUE(main.init(kMainMultiband3Construction));
    EXPECT_FLOAT_EQ(main.commonBands[4]->releaseTimeScale, 250.0f);
    EXPECT_FLOAT_EQ(main.commonBands[4]->ratio, 3.0f);
}

TEST(Multiband3SettingsTest, InitAgainReusesTheRecordsAndFreesTheKindsNoLongerAskedFor) {
    OwnedRecord m;
    ASSERT_TRUE(m.init(kMainMultiband3Construction));
    // The addresses are kept to show that a second init with the same construction writes into the
    // existing records instead of allocating new ones.
    CompressorCommonSettings* common = m.commonBands[3];
    Compressor2Settings* second = m.compressor2Bands[3];
    // Differs from the default of 8192, so the check after the second init proves that reused
    // records get their defaults again.
    m.commonBands[3]->threshold = 1.0f;
    ASSERT_TRUE(m.init(kMainMultiband3Construction));
    EXPECT_EQ(m.commonBands[3], common);
    EXPECT_EQ(m.compressor2Bands[3], second);
    EXPECT_FLOAT_EQ(m.commonBands[3]->threshold, 8192.0f); // rebuilt as new
    // The nd construction asks for first-generation records only. Init therefore has to drop the
    // Compressor2 records left by the main construction and clear their pointers.
    ASSERT_TRUE(m.init(kNdMultiband3Construction));
    EXPECT_EQ(m.compressor2Bands[3], nullptr);
    EXPECT_NE(m.compressorBands[3], nullptr);
}

TEST(Multiband3SettingsTest, AFailedAllocationLeavesTheRecordIncompleteAndTheChainSkipsIt) {
    OwnedRecord m;
    // The first allocation of init is band 0's common record.
    testing::internal::CaptureStderr();
    platform::failNextAllocations(1);
    // Init reports the failure through its result but doesn't stop at it: the remaining records
    // and values are still written, as the checks below show.
    EXPECT_FALSE(m.init(kPeMultiband3Construction));
    const std::string err = testing::internal::GetCapturedStderr();
    // The message carries the requested size, which ties the failure to a common record.
    EXPECT_EQ(err, "Memory allocation of size " + std::to_string(sizeof(CompressorCommonSettings)) +
                       " failed.\n");
    EXPECT_FALSE(m.complete());
    EXPECT_EQ(m.commonBands[0], nullptr);
    // Everything else is written; band 0's compressor has no common record.
    EXPECT_EQ(m.bandCount, 5);
    ASSERT_NE(m.compressor2Bands[0], nullptr);
    EXPECT_EQ(m.compressor2Bands[0]->common, nullptr);
    EXPECT_TRUE(m.compressor2Bands[0]->presetA);
    // The next band has its common record with its values, so one failed allocation costs only the
    // record it was meant for.
    EXPECT_FLOAT_EQ(m.commonBands[1]->threshold, 32768.0f);

    // Building again completes the record.
    EXPECT_TRUE(m.init(kPeMultiband3Construction));
    EXPECT_TRUE(m.complete());
    // The Compressor2 record of band 0 survived the failed init with a null common pointer. The
    // second init must also link it to the new common record, not just allocate that one.
    EXPECT_EQ(m.compressor2Bands[0]->common, m.commonBands[0]);

    // A band without a Compressor2 record (here band 1, the wideband one)
    // gets no band compressor in the chain's multiband.
    platform::alignedFree(m.compressor2Bands[1]);
    // Clearing the pointer after the free keeps release, which runs when m is destroyed, from
    // freeing the record a second time.
    m.compressor2Bands[1] = nullptr;
    // The block's bands point at the records of m instead of copying them, as the address checks
    // below show. It's declared after m and so is destroyed before it.
    Multiband3 block(0, &m, 80, false, 1, 0);
    EXPECT_EQ(block.wideband, nullptr);
    EXPECT_EQ(block.bands[1], nullptr);
    ASSERT_NE(block.bands[0], nullptr);
    EXPECT_EQ(block.bands[0]->settings, m.compressor2Bands[0]);
    // Every other band runs on its own record.
    for (int b = 2; b < Multiband3::kBands; ++b) {
        ASSERT_NE(block.bands[b], nullptr) << "band " << b;
        EXPECT_EQ(block.bands[b]->settings, m.compressor2Bands[b]) << "band " << b;
    }
}

} // namespace
