// `cmake --install` of this build into a temporary prefix, as a station
// installs it: the program runs from there and says its version, the
// systemd unit names that program and verifies, and the account it runs as
// is one systemd-sysusers can create (tried in an empty root, written nowhere).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Version.h"
#include "support/PeerSkip.h"
#include "support/TempDir.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

/// Runs `command` through the shell, its standard output and error together.
Outcome run(const std::string& command) {
    Outcome r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        r.output.append(chunk, n);
    r.status = ::pclose(pipe);
    return r;
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Install, TheInstalledProgramRunsAndItsUnitVerifies) {
    const std::filesystem::path build = std::filesystem::path(LUMIVOX_BINARY).parent_path();
    testsupport::TempDir dir;
    const std::filesystem::path prefix = dir.path() / "prefix with space";
    const Outcome install = run("cmake --install " + quoted(build) + " --prefix " + quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.output;

    const Outcome version = run(quoted(prefix / "bin" / "lumivox") + " --version");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, std::string("Korvan Lumivox ") + kLumivoxVersion + "\n");
    EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "doc" / "lumivox" / "README.md"));
    EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "doc" / "lumivox" / "LICENSE"));

    const std::filesystem::path unit = prefix / "lib" / "systemd" / "system" / "lumivox.service";
    const std::string text = readFile(unit);
    EXPECT_NE(text.find("\nExecStart=\"" + (prefix / "bin" / "lumivox").string() + "\" --no-gui\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nUser=lumivox\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nStateDirectory=lumivox\n"), std::string::npos) << text;

    if (run("command -v systemd-analyze").status != 0 || run("command -v systemd-sysusers").status != 0)
        PEER_UNAVAILABLE("needs systemd-analyze and systemd-sysusers");
    // A unit whose program is missing fails to verify; a warning is a failure here too.
    const Outcome verify = run("systemd-analyze verify " + quoted(unit));
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "") << verify.output;

    const std::filesystem::path root = dir.path() / "root";
    std::filesystem::create_directories(root / "etc");
    const Outcome users = run("systemd-sysusers --dry-run --root=" + quoted(root) + " " +
                          quoted(prefix / "lib" / "sysusers.d" / "lumivox.conf"));
    EXPECT_EQ(users.status, 0) << users.output;
    EXPECT_NE(users.output.find("Creating user 'lumivox'"), std::string::npos) << users.output;
    EXPECT_FALSE(std::filesystem::exists(root / "etc" / "passwd")) << "a dry run writes nothing";
}
