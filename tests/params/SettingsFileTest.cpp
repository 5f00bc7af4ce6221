#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "params/SettingsFile.h"
#include "support/TempDir.h"

namespace {

SettingsMap parse(const std::string& text) {
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    return map;
}

void writeFile(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

} // namespace

TEST(SettingsFile, ReaderLineRules) {
    const SettingsMap map = parse("early=1\n[A]x\nk = v \n=empty\na=b=c\nno equals\n[\nlost=1\n[]\nback=2\n");
    EXPECT_EQ(map.at("").at("early"), "1");
    EXPECT_EQ(map.at("A").at("k "), " v ");
    EXPECT_EQ(map.at("A").at(""), "empty");
    EXPECT_EQ(map.at("A").at("a"), "b=c");
    EXPECT_EQ(map.at("A").count("no equals"), 0u);
    EXPECT_EQ(map.at("").at("lost"), "1");
    EXPECT_EQ(map.at("").at("back"), "2");
    // Line ends of every kind, and blank lines, read the same.
    const SettingsMap lf = parse("[S]\na=1\nb=2\n");
    EXPECT_EQ(parse("[S]\r\na=1\r\n\r\nb=2\r\n"), lf);
    EXPECT_EQ(parse("[S]\ra=1\r\rb=2"), lf);
    // A repeated key replaces, a repeated section continues.
    EXPECT_EQ(parse("[S]\na=1\n[T]\n[S]\na=3\n").at("S").at("a"), "3");
}

TEST(SettingsFile, LongLinesAreCutIntoPieces) {
    std::string line(32767, 'x');
    line += "key=value";
    const SettingsMap map = parse("[S]\n" + line + "\n");
    ASSERT_EQ(map.at("S").size(), 1u);
    EXPECT_EQ(map.at("S").at("key"), "value");
}

TEST(SettingsFile, WriterOrdersSectionsAndKeysByBytes) {
    SettingsMap map;
    map["B"]["b"] = "1";
    map["B"]["a"] = "2";
    map["A"]["k"] = "3";
    map[""]["early"] = "4";
    std::string text;
    formatSettingsText(map, text);
    EXPECT_EQ(text, "[]\nearly=4\n[A]\nk=3\n[B]\na=2\nb=1\n");
    EXPECT_EQ(parse(text), map);
    formatSettingsText(SettingsMap{}, text);
    EXPECT_EQ(text, "");
}

TEST(SettingsFile, EscapingTable) {
    const struct {
        std::string plain;
        std::string escaped;
    } cases[] = {
        {"plain", "plain"},       {"a\nb", "a\\nb"},     {"back\\slash", "back\\\\slash"},
        {"\\\nab", "\\\\\\nab"},  {"cr\rstays", "cr\rstays"}, {"\\n", "\\\\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.plain;
        escapeSettingsValue(text);
        EXPECT_EQ(text, c.escaped);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        unescapeSettingsValue(text);
        EXPECT_EQ(text, c.plain);
    }
    std::string other = "a\\tb\\";
    unescapeSettingsValue(other);
    EXPECT_EQ(other, "a\\tb\\");
}

TEST(SettingsFile, ReaderFallsBackToTheBackup) {
    testsupport::TempDir dir;
    SettingsMap map;
    EXPECT_FALSE(readSettingsFile(false, dir.file("missing.qks").c_str(), map, nullptr));
    EXPECT_FALSE(readSettingsFile(false, "", map, nullptr));
    writeFile(dir.file("old.qks.bak"), "[S]\nk=bak\n");
    ASSERT_TRUE(readSettingsFile(false, dir.file("old.qks").c_str(), map, nullptr));
    EXPECT_EQ(map.at("S").at("k"), "bak");
    SettingsMap builtin;
    EXPECT_TRUE(readSettingsFile(true, "No such preset.qks", builtin, nullptr));
    EXPECT_TRUE(builtin.empty());
}

TEST(SettingsFile, AtomicSaveSurvivesAFailureAtEveryStep) {
    testsupport::TempDir dir;
    const std::string path = dir.file("settings.qks");
    ASSERT_TRUE(saveFileAtomically(path.c_str(), "[S]\nk=old\n"));
    EXPECT_FALSE(std::filesystem::exists(path + ".NEW"));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    const SaveFaults steps[] = {{true, false, false, false, false}, {false, true, false, false, false},
                                {false, false, true, false, false}, {false, false, false, true, false},
                                {false, false, false, false, true}};
    for (const SaveFaults& fault : steps) {
        setSaveFaultsForTesting(fault);
        EXPECT_FALSE(saveFileAtomically(path.c_str(), "[S]\nk=new\n"));
        setSaveFaultsForTesting({});
        SettingsMap map;
        ASSERT_TRUE(readSettingsFile(false, path.c_str(), map, nullptr));
        EXPECT_EQ(map.at("S").at("k"), "old"); // the old file or its ".bak" is complete
        if (fault.failCreate || fault.shortWrite || fault.failClose) {
            EXPECT_FALSE(std::filesystem::exists(path + ".NEW"));
        }
        // Put the old contents back in place for the next step.
        std::filesystem::remove(path + ".NEW");
        if (!std::filesystem::exists(path))
            std::filesystem::rename(path + ".bak", path);
    }
    EXPECT_TRUE(saveFileAtomically(path.c_str(), "[S]\nk=new\n"));
    EXPECT_EQ(testsupport::readFile(path), "[S]\nk=new\n");
    EXPECT_FALSE(saveFileAtomically("", "x"));
}

TEST(SettingsFile, KillDuringRepeatedSavesLeavesALoadableFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("killed.qks");
    // Each generation writes 3,000 keys that all carry the generation number.
    const auto generation = [](int g) {
        SettingsMap map;
        for (int k = 0; k < 3000; ++k)
            map["Section " + std::to_string(k % 7)]["Key " + std::to_string(k)] = std::to_string(g);
        map["Z"]["End"] = std::to_string(g);
        std::string text;
        formatSettingsText(map, text);
        return text;
    };
    ASSERT_TRUE(saveFileAtomically(path.c_str(), generation(0)));
    for (int round = 0; round < 6; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int g = 1;; ++g)
                saveFileAtomically(path.c_str(), generation(g));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + 11 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        SettingsMap map;
        ASSERT_TRUE(readSettingsFile(false, path.c_str(), map, nullptr)) << "round " << round;
        ASSERT_EQ(map.count("Z"), 1u);
        const std::string g = map.at("Z").at("End");
        std::size_t keys = 0;
        for (const auto& [name, section] : map)
            for (const auto& [key, value] : section) {
                EXPECT_EQ(value, g);
                ++keys;
            }
        EXPECT_EQ(keys, 3001u);
        // Tidy what the kill left behind, as the next start would.
        std::filesystem::remove(path + ".NEW");
        if (!std::filesystem::exists(path))
            std::filesystem::rename(path + ".bak", path);
    }
}
