// The page walk's display watch on scripted pages (browser/pagewalkwatch.js):
// node alone runs it, with no browser and no processor.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

TEST(PageWalkWatch, TheWatchCountsTheDisplaysItsRulesSay) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs node";
    }
    const std::filesystem::path script =
        std::filesystem::path(LUMIVOX_SOURCE_DIR) / "tests" / "web" / "browser" / "pagewalkwatch.js";
    FILE* run = popen(("node " + script.string() + " 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char line[1024];
    while (std::fgets(line, sizeof line, run) != nullptr) {
        said += line;
    }
    const int status = pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said.rfind("PASS ", 0), 0u) << said;
}

} // namespace
