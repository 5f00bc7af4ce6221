#include "ParamTestSupport.h"

#include <string>

#include "params/LanguageTable.h"
#include "params/PFloat.h"
#include "params/StructureParams.h"
#include "support/TempDir.h"

using paramtest::ParamFixture;

TEST(LanguageTableTest, EveryEqualsSignDefinesAnEntry) {
    LanguageTable table;
    table.addText("A=B=C\r\nno entry\nBand {} frequency.1=Frq{}\n");
    ASSERT_NE(table.find("A"), nullptr);
    EXPECT_EQ(*table.find("A"), "B=C");
    EXPECT_EQ(*table.find("A=B"), "C");
    EXPECT_EQ(table.find("no entry"), nullptr);
    EXPECT_EQ(*table.find("Band {} frequency.1"), "Frq{}");
    LanguageTable longLine;
    longLine.addText(std::string(505, 'k') + "=abcdefghij\n");
    EXPECT_NE(longLine.find(std::string(505, 'k')), nullptr);
    EXPECT_EQ(*longLine.find(std::string(505, 'k')), "abcde"); // the piece ends at 511 bytes
}

TEST(LanguageTableTest, KeysAndPlainNames) {
    std::string placeholder;
    EXPECT_EQ(translationKey("Band {3} frequency|%.0f Hz", &placeholder), "Band {} frequency");
    EXPECT_EQ(placeholder, "3");
    EXPECT_TRUE(isPlainLanguageName("Dutch"));
    EXPECT_FALSE(isPlainLanguageName("../etc/passwd"));
    EXPECT_FALSE(isPlainLanguageName("a/b"));
    EXPECT_FALSE(isPlainLanguageName(""));
}

class TranslationTest : public ParamFixture {
protected:
    PFloat* band() {
        return add(new PFloat(&model, buffer(), 14200 + counter, TYPE_FLOAT, 0, {}, {1, "S"}, {1, "K"},
                              {"Band {3} frequency|%.0f Hz", "Frq{3}|%.0f Hz"}, false, false, 0, 100, 100, 0, 1, 1));
    }
};

TEST_F(TranslationTest, AppliesNamesWithPlaceholdersAndFormats) {
    PFloat* p = band();
    LanguageTable table;
    table.addText("Band {} frequency.0=Band {} frequentie\nBand {} frequency.1=Frq{}\n");
    p->applyTranslation(table);
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequentie|%.0f Hz");
    EXPECT_STREQ(p->currentNames.names[1], "Frq3|%.0f Hz");
    LanguageTable none;
    p->applyTranslation(none);
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequency|%.0f Hz");
    // An empty text for name 1 drops it and every later one.
    LanguageTable drop;
    drop.addText("Band {} frequency.1=\n");
    p->applyTranslation(drop);
    EXPECT_EQ(p->currentNames.count, 1);
    // A translation can never add a printf conversion.
    LanguageTable hostile;
    hostile.addText("Band {} frequency.0=%s%s%n\n");
    p->applyTranslation(hostile);
    EXPECT_STREQ(p->currentNames.names[0], "%%s%%s%%n|%.0f Hz");
    EXPECT_STREQ(p->getLabel(0, 0), "%s%s%n"); // shown as text, never used as conversions
    p->translatable = false;
    p->applyTranslation(table);
    EXPECT_STREQ(p->currentNames.names[0], "%%s%%s%%n|%.0f Hz");
}

TEST_F(TranslationTest, LoadFromTheLanguageFolderAndExport) {
    testsupport::TempDir dir;
    set.languageDirectory = dir.path().string();
    PFloat* p = band();
    add(new PBegin(&model, buffer(), 14299, {"---AUDIO START---"}));
    {
        std::FILE* f = std::fopen(dir.file("Test.qkl").c_str(), "wb");
        std::fputs("Band {} frequency.0=Banda {}\n", f);
        std::fclose(f);
    }
    loadLanguage(set, nullptr, "Test");
    EXPECT_STREQ(p->currentNames.names[0], "Banda 3|%.0f Hz");
    loadLanguage(set, nullptr, "../Test"); // not a plain name: the standard language
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequency|%.0f Hz");
    loadLanguage(set, nullptr, "Test");
    exportLanguageFile(set, nullptr, nullptr, "Export");
    const std::string exported = testsupport::readFile(dir.file("Export.qkl"));
    EXPECT_NE(exported.find("Band {} frequency.0=Banda {}\n"), std::string::npos);
    EXPECT_NE(exported.find("Band {} frequency.1=Frq{}\n"), std::string::npos);
    EXPECT_EQ(exported.find("---AUDIO"), std::string::npos); // markers are never exported
    EXPECT_STREQ(p->currentNames.names[0], "Banda 3|%.0f Hz");
}
