/*
 * Checks the table of section names used in settings files: that the texts fit their limits, that
 * files use the second name where a template has two, and which templates end up in the same
 * section. The tests walk kAllSectionTemplates for the general rules and name single templates for
 * exact strings. Adding a template changes the total of 85 and the count of distinct sections
 * derived from it, so both have to be updated together.
 */
#include "params/options/SectionTemplates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace {

TEST(SectionTemplates, AllTemplatesFitTheirRecordsAndCountTheirNames) {
    EXPECT_EQ(std::size(kAllSectionTemplates), 85u);
    for (const SectionTemplate* t : kAllSectionTemplates) {
        SCOPED_TRACE(t->name);
        EXPECT_GT(std::strlen(t->name), 0u);
        EXPECT_LE(std::strlen(t->name), kSectionTemplateMaxText);
        EXPECT_LE(std::strlen(t->fileName), kSectionTemplateMaxText);
        // An empty fileName means one name, anything else means two. kSectionUserRights has an
        // empty one, so its count is 1.
        EXPECT_EQ(t->count, t->fileName[0] != '\0' ? 2 : 1);
    }
}

TEST(SectionTemplates, FilesUseTheSecondNameWhenThereIsOne) {
    EXPECT_STREQ(kSectionAgc.effectiveName(), "Pre Compressor");
    EXPECT_STREQ(kSectionMultibandCompressor1.effectiveName(), "Multiband Compressor 3");
    EXPECT_STREQ(kSectionMultibandCompressor2.effectiveName(), "Multiband Compressor 5");
    EXPECT_STREQ(kSectionConfiguration.effectiveName(), "Lumivox Configuration");
    EXPECT_STREQ(kSectionConfiguration.name, "VeltaVSX Configuration");
    EXPECT_STREQ(kSectionPolling.effectiveName(), "Lumivox Dynamic Settings");
    EXPECT_STREQ(kSectionSoundcardInput.effectiveName(), "Soundcard - Input");
    EXPECT_STREQ(kSectionUserRights.fileName, "");
    EXPECT_STREQ(kSectionPresetInfo.effectiveName(), "Preset info");
    EXPECT_STREQ(kSectionRecentPresets.effectiveName(), "Recent presets");
    for (const SectionTemplate* t : kAllSectionTemplates) {
        const NamePairRecord record = sectionRecordOf(*t);
        EXPECT_EQ(record.count, t->count);
        EXPECT_STREQ(record.name, t->name);
        EXPECT_STREQ(record.effective(), t->effectiveName());
    }
}

TEST(SectionTemplates, SharedEffectiveSections) {
    // Grouping by pointer keeps templates with equal texts apart, so the size of a set is the
    // number of templates sharing that section.
    std::map<std::string, std::set<const SectionTemplate*>> byName;
    for (const SectionTemplate* t : kAllSectionTemplates)
        byName[t->effectiveName()].insert(t);
    using Set = std::set<const SectionTemplate*>;
    EXPECT_EQ(byName["Common"], (Set{&kSectionGlobalProcessing, &kSectionFmTransmitterCommon,
                                     &kSectionClipperCommon}));
    EXPECT_EQ(byName["BS412"],
              (Set{&kSectionBs412, &kSectionFmTransmitterBs412, &kSectionCompositeClipper}));
    EXPECT_EQ(byName["FM Transmitter"], (Set{&kSectionFmCalibration, &kSectionFmTransmitter}));
    EXPECT_EQ(byName["Lossy compression output optimization"],
              (Set{&kSectionStreamingLossyOptimization, &kSectionClipperLossyOptimization}));
    EXPECT_EQ(byName["Singleband Compressor"],
              (Set{&kSectionBs412SinglebandCompressor, &kSectionSinglebandCompressor}));
    // Every other effective name belongs to one template only; the first
    // names "AGC" and "VeltaVSX Configuration" never reach a file.
    EXPECT_EQ(byName.size(), 85u - 2 - 2 - 1 - 1 - 1);
    // count() looks a name up without inserting it, where byName[...] would add an empty set. The
    // total above is 78: 85 less 2 for both names shared by three templates, and less 1 for the
    // three names shared by two.
    EXPECT_EQ(byName.count("AGC"), 0u);
    EXPECT_EQ(byName.count("VeltaVSX Configuration"), 0u);
    // Two templates share the first name "Direct soundcard access" but not the file section.
    EXPECT_STREQ(kSectionFmCalibration.name, kSectionDirectSoundcardAccess.name);
    EXPECT_STRNE(kSectionFmCalibration.effectiveName(),
                 kSectionDirectSoundcardAccess.effectiveName());
}

} // namespace
