#include "ParamTestSupport.h"

#include <malloc.h>

#include <string>

#include "params/BuiltinLanguages.h"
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
    longLine.addText("k=" + std::string(505, 'v') + "abcdefghij\n");
    ASSERT_NE(longLine.find("k"), nullptr);
    EXPECT_EQ(*longLine.find("k"), std::string(505, 'v') + "abcd"); // the piece ends at 511 bytes
    // Keys longer than any parameter's key are never entered.
    LanguageTable longKey;
    longKey.addText(std::string(129, 'k') + "=a=b\n" + std::string(130, 'k') + "=c\n");
    EXPECT_NE(longKey.find(std::string(129, 'k')), nullptr);
    EXPECT_EQ(longKey.find(std::string(130, 'k')), nullptr);
    EXPECT_EQ(longKey.size(), 1u);
}

TEST(LanguageTableTest, LinesFullOfEqualsSignsCostMemoryInProportionToTheFile) {
    // 4,000 lines of 509 bytes, nearly all '=': each entry once held its own
    // copy of the line, about 1 GB for this 2 MB text.
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += std::to_string(1000 + i) + std::string(505, '=') + "\n";
    const auto heapBytes = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const std::size_t before = heapBytes();
    LanguageTable table;
    table.addText(text);
    const std::size_t held = heapBytes() - before;
    EXPECT_LT(held, 32 * text.size()) << held << " bytes for a text of " << text.size();
    // Every split point within the longest key still gives an entry.
    EXPECT_EQ(table.size(), 4000u * (LanguageTable::kMaxKeyLength + 1 - 4));
    ASSERT_NE(table.find("4999=="), nullptr);
    EXPECT_EQ(table.find("4999==")->size(), 509u - 7);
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

TEST_F(TranslationTest, CutsNamesAtWholeCharactersAndKeepsTheFormatWhole) {
    PFloat* p = band();
    const struct {
        std::string text;
        std::string name;
    } rows[] = {
        {std::string(88, 'x') + "%", std::string(88, 'x') + "%%|%.0f Hz"},
        {std::string(89, 'x') + "%", std::string(89, 'x') + "|%.0f Hz"}, // the pair would be split
        {std::string(91, 'x') + "%", std::string(90, 'x') + "|%.0f Hz"},
        {std::string(120, '%'), std::string(90, '%') + "|%.0f Hz"},
    };
    for (const auto& row : rows) {
        LanguageTable table;
        table.addText("Band {} frequency.0=" + row.text + "\n");
        p->applyTranslation(table);
        EXPECT_EQ(p->currentNames.names[0], row.name) << row.text.size() << " characters";
    }
}

TEST_F(TranslationTest, ALanguageNameTooLongForItsPathIsRefusedNotCut) {
    testsupport::TempDir dir;
    set.languageDirectory = dir.path().string();
    PFloat* p = band();
    // Cut to 254 characters, the path would lose its ".qkl" and name this file.
    const std::size_t nameLength = 254 - set.languageDirectory.size() - 1;
    ASSERT_LT(nameLength, 250u);
    const std::string name(nameLength, 'n');
    {
        std::FILE* f = std::fopen((set.languageDirectory + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("Band {} frequency.0=Wrong {}\n", f);
        std::fclose(f);
    }
    loadLanguage(set, nullptr, name.c_str());
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequency|%.0f Hz");
}

// The built-in languages lie back to back in one block, each line ending in
// CR LF except German's last; they are found by their file name before any
// file is looked for, so a file of the same name in the language folder is
// never read, and Dutch turns the band names as its two entries say.
TEST_F(TranslationTest, BuiltInLanguagesAreReadFromTheirBlockBeforeAnyFile) {
    const auto& table = builtinLanguages();
    std::size_t at = 0;
    for (const BuiltinLanguage& language : table) {
        EXPECT_EQ(language.offset, at) << language.fileName;
        at += language.length;
        const std::string_view text = builtinLanguageBlock().substr(language.offset, language.length);
        const std::string_view name = builtinLanguageName(language);
        for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
            EXPECT_EQ(text[i - 1], '\r') << name;
        if (!text.empty() && name != "German (Deutsch)")
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
    }
    EXPECT_EQ(at, builtinLanguageBlock().size());

    testsupport::TempDir dir;
    set.languageDirectory = dir.path().string();
    {
        std::FILE* f = std::fopen(dir.file("Dutch (Nederlands).qkl").c_str(), "wb");
        std::fputs("Band {} frequency.0=from the file {}\n", f);
        std::fclose(f);
    }
    PFloat* p = band();
    loadLanguage(set, nullptr, "Dutch (Nederlands)");
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequentie|%.0f Hz");
    EXPECT_STREQ(p->currentNames.names[1], "Frq3|%.0f Hz");
    loadLanguage(set, nullptr, "German (Deutsch)");
    ASSERT_NE(set.languages.find("NO"), nullptr);
    EXPECT_EQ(*set.languages.find("NO"), "NO");
    EXPECT_STREQ(p->currentNames.names[0], "Band 3 frequency|%.0f Hz");
}
