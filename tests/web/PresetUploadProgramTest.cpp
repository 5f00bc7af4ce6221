// Presets uploaded to the running processor are checked as its settings
// loader reads them before they reach the presets folder: a preset whose
// values the loader would refuse, with no key the program reads, or of
// another program is answered 422 with the refused lines and nothing is
// stored; the program's own preset is stored as before.

#include "WebClient.h"
#include "audio_io/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

/// The whole reply to `request` from the program on `port`.
std::string ask(std::uint16_t port, const std::string& request) {
    const int fd = webtest::connectTo(port);
    if (fd < 0)
        return {};
    webtest::sendAll(fd, request);
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    return reply;
}

/// A browser's upload of `content` as the file `name`.
std::string upload(const std::string& name, const std::string& content) {
    const std::string body =
        "------b7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
        "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n------b7--\r\n";
    return "POST /upload/preset.qks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "multipart/form-data; "
           "boundary=----b7\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// `preset` with every number outside "[Preset info]" replaced by `value`.
std::string everyNumber(const std::string& preset, const std::string& value) {
    std::istringstream in(preset);
    std::string out;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            section = line;
        const std::size_t equals = line.find('=');
        if (section != "[Preset info]" && equals != std::string::npos) {
            const std::string text = line.substr(equals + 1);
            char* end = nullptr;
            std::strtod(text.c_str(), &end);
            if (!text.empty() && end != nullptr && *end == '\0')
                line = line.substr(0, equals + 1) + value;
        }
        out += line + "\r\n";
    }
    return out;
}

/// The preset files under `home`.
std::set<std::string> presetFiles(const std::filesystem::path& home) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.path().extension() == ".qks")
            files.insert(e.path().string());
    return files;
}

TEST(PresetUploadProgram, OnlyPresetsTheLoaderTakesAreStored) {
    ProgramRun program;
    const std::uint16_t port = webtest::freePort();
    std::ofstream(program.home() / ".lumivox.rc")
        << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port << "\n";
    ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
    ASSERT_TRUE(program.waitFor("Web interface listening on port " + std::to_string(port), 60s))
        << program.output();

    // The program's own processing preset, as its download gives it.
    const std::string download = ask(port, "GET /download/preset/10387/settings HTTP/1.0\r\n\r\n");
    const std::size_t body = download.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    const std::string preset = download.substr(body + 4);
    ASSERT_NE(preset.find("Software class=Korvan"), std::string::npos) << preset.substr(0, 400);
    const std::set<std::string> before = presetFiles(program.home());

    const struct {
        const char* what;
        std::string content;
        const char* refusal; // a line of the reply
    } refused[] = {
        {"1e30 for every number", everyNumber(preset, "1e30"),
         "=1e30 is not a value this setting takes"},
        {"NaN for every number", everyNumber(preset, "nan"),
         "=nan is not a value this setting takes"},
        {"-99999 for every number", everyNumber(preset, "-99999"),
         "=-99999 is not a value this setting takes"},
        {"words for every number", everyNumber(preset, "loud"), "=loud is not a number"},
        {"only unknown keys",
         "[Preset info]\r\nName=Nothing\r\n[Elsewhere]\r\nGain=3\r\nMode=2\r\n",
         "not one key of the file is a setting of this program"},
        {"another program's preset",
         preset.substr(0, preset.find("Software class=")) + "Software class=Other" +
             preset.substr(preset.find('\n', preset.find("Software class="))),
         "Software class=Other: a preset of another program"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const std::string reply = ask(port, upload("bad.qks", c.content));
        EXPECT_EQ(reply.rfind("HTTP/1.0 422 UNPROCESSABLE ENTITY\r\n", 0), 0u)
            << reply.substr(0, 300);
        EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply.substr(0, 1200);
        EXPECT_EQ(presetFiles(program.home()), before) << "nothing stored";
    }

    const std::string stored = ask(port, upload("good.qks", preset));
    EXPECT_EQ(stored.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << stored.substr(0, 600);
    EXPECT_EQ(presetFiles(program.home()).size(), before.size() + 1);
    double seconds = 0;
    EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
}

} // namespace
