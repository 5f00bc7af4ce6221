#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "params/SettingsFile.h"
#include "support/AllocationCounter.h"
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

TEST(SettingsFile, OnlyRegularFilesOfBoundedSizeAreRead) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("fifo.qks");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.file("zero.qks");
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string folder = dir.file("folder.qks");
    std::filesystem::create_directory(folder);
    // Sparse: one byte past the cap costs no disk.
    const std::string huge = dir.file("huge.qks");
    writeFile(huge, "[S]\nk=v\n");
    std::filesystem::resize_file(huge, kSettingsFileMaxBytes + 1);
    const std::string linked = dir.file("linked.qks");
    writeFile(dir.file("real.qks"), "[S]\nk=linked\n");
    std::filesystem::create_symlink(dir.file("real.qks"), linked);

    const struct {
        std::string path;
        FileRead result;
    } rows[] = {
        {fifo, FileRead::NotRegular},   // blocked start-up forever
        {zero, FileRead::NotRegular},   // grew without end
        {folder, FileRead::NotRegular}, // counted as an empty file
        {huge, FileRead::TooLarge},
        {dir.file("missing.qks"), FileRead::Missing},
        {linked, FileRead::Ok}, // a link to a regular file is a regular file
    };
    for (const auto& row : rows) {
        std::string text = "old";
        std::string message;
        EXPECT_EQ(readRegularFile(row.path.c_str(), kSettingsFileMaxBytes, text, message), row.result) << row.path;
        SettingsMap map;
        EXPECT_EQ(readSettingsFile(false, row.path.c_str(), map, nullptr), row.result == FileRead::Ok) << row.path;
        if (row.result == FileRead::Ok) {
            EXPECT_EQ(map.at("S").at("k"), "linked");
        } else {
            EXPECT_TRUE(text.empty()) << row.path;
            EXPECT_NE(message.find(row.path), std::string::npos) << message;
        }
    }
    // The cap holds for a file that grows while it is read as well.
    std::string text;
    std::string message;
    writeFile(dir.file("small.qks"), std::string(100, 'a'));
    EXPECT_EQ(readRegularFile(dir.file("small.qks").c_str(), 99, text, message), FileRead::TooLarge);
    EXPECT_EQ(readRegularFile(dir.file("small.qks").c_str(), 100, text, message), FileRead::Ok);
    EXPECT_EQ(text.size(), 100u);
}

TEST(SettingsFile, AFailedAllocationIsReportedNotSwallowed) {
    testsupport::TempDir dir;
    const std::string path = dir.file("large.qks");
    std::string text = "[S]\n";
    for (int i = 0; i < 1000; ++i)
        text += "k" + std::to_string(i) + "=" + std::string(90, 'v') + "\n";
    writeFile(path, text);
    // The text buffer: the file's size and the terminator.
    testsupport::failPlainNewOfSize(text.size() + 1);
    testing::internal::CaptureStderr();
    SettingsMap map;
    const bool read = readSettingsFile(false, path.c_str(), map, nullptr);
    const std::string message = testing::internal::GetCapturedStderr();
    testsupport::failPlainNewOfSize(0);
    EXPECT_FALSE(read);
    EXPECT_NE(message.find("not enough memory"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    ASSERT_TRUE(readSettingsFile(false, path.c_str(), map, nullptr)) << "memory back: read as usual";
    EXPECT_EQ(map.at("S").size(), 1000u);
}

TEST(SettingsFile, SaveNeverWritesThroughAPlantedTemporaryName) {
    testsupport::TempDir dir;
    const std::string target = dir.file("settings.rc");
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    std::filesystem::create_symlink(victim, target + ".NEW");
    ASSERT_TRUE(saveFileAtomically(target.c_str(), "[S]\nk=v\n"));
    SettingsMap map;
    ASSERT_TRUE(readSettingsFile(false, target.c_str(), map, nullptr));
    EXPECT_EQ(map.at("S").at("k"), "v");
    std::FILE* f = std::fopen(victim.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), f), 8u);
    std::fclose(f);
    EXPECT_STREQ(buffer, "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(target)) << "the target is the new file, not the link";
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

namespace {

/// Runs `save` in a child under ptrace and kills it (SIGKILL) on entering its
/// `kill`-th system call inside the save, so every state the save's calls
/// leave on disk is the last state of one run. False when the save finished
/// with fewer calls (then the child ended on its own).
bool killSaveAtCall(const std::function<void()>& save, int kill) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP); // the parent sets its options, then the save starts
        save();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int calls = 0;
    bool entering = true;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue; // another signal: go on (it is not passed to the child)
        if (entering && calls++ == kill) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return true;
        }
        entering = !entering;
    }
}

/// The three files a save may leave, to put back a state between runs.
struct SaveFiles {
    explicit SaveFiles(const std::string& path) : paths{path, path + ".NEW", path + ".bak"} {}
    std::array<std::string, 3> paths;
    std::array<std::optional<std::string>, 3> contents;

    void take() {
        for (std::size_t i = 0; i < paths.size(); ++i)
            contents[i] = std::filesystem::exists(paths[i]) ? std::optional(testsupport::readFile(paths[i]))
                                                            : std::nullopt;
    }
    void restore() const {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::filesystem::remove(paths[i]);
            if (contents[i])
                writeFile(paths[i], *contents[i]);
        }
    }
};

} // namespace

TEST(SettingsFile, KillAtEveryStepOfTwoSavesLeavesALoadableFile) {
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
    const std::string texts[] = {generation(0), generation(1), generation(2)};
    // The file must read as one whole generation, the one before the save or
    // after it; the generation read (-1: none).
    const auto readWhole = [&](int older, int newer, const std::string& where) {
        SettingsMap map;
        if (!readSettingsFile(false, path.c_str(), map, nullptr) || map.count("Z") != 1) {
            ADD_FAILURE() << where << ": no loadable file";
            return -1;
        }
        const std::string g = map.at("Z").at("End");
        EXPECT_TRUE(g == std::to_string(older) || g == std::to_string(newer)) << where << ": " << g;
        std::size_t keys = 0;
        for (const auto& [name, section] : map)
            for (const auto& [key, value] : section) {
                if (value != g) {
                    ADD_FAILURE() << where << ": generations mixed";
                    return -1;
                }
                ++keys;
            }
        EXPECT_EQ(keys, 3001u) << where;
        return std::stoi(g);
    };
    ASSERT_TRUE(saveFileAtomically(path.c_str(), texts[0]));
    SaveFiles files(path);
    files.take();
    const SaveFiles clean = files;
    // Kill the first save at its n-th call, then a second save (over what the
    // kill left, as the next start would find it) at each of its calls.
    int firstCalls = 0;
    for (int first = 0;; ++first) {
        clean.restore();
        const bool killed = killSaveAtCall([&] { saveFileAtomically(path.c_str(), texts[1]); }, first);
        const std::string where = "first save killed at call " + std::to_string(first);
        const int before = readWhole(0, 1, where);
        if (!killed)
            break;
        ++firstCalls;
        SaveFiles left(path);
        left.take();
        for (int second = 0;; ++second) {
            left.restore();
            const bool again = killSaveAtCall([&] { saveFileAtomically(path.c_str(), texts[2]); }, second);
            const std::string step = where + ", second at call " + std::to_string(second);
            if (!again) {
                // The second save, run to its end, leaves the newest generation.
                readWhole(2, 2, step + " (complete)");
                break;
            }
            readWhole(before, 2, step);
            ASSERT_LT(second, 1000);
        }
        if (testing::Test::HasFailure())
            break;
        ASSERT_LT(first, 1000);
    }
    // Every state of the save was reached: it makes several calls.
    EXPECT_GE(firstCalls, 4);
}
