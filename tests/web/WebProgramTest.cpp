// The processor as an operator starts it (`lumivox --no-gui` from a settings
// file with the web interface on): the interface layout it serves first
// already follows the page rules of the settings it started from. The
// password lock lists its pages as it is applied at the start; a block's
// page that its place in the chain leaves out must not come back with it.

#include "WebClient.h"
#include "audio_io/ProgramRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

/// The body of the program's reply to GET `path`.
std::string get(std::uint16_t port, const std::string& path) {
    const int fd = webtest::connectTo(port);
    if (fd < 0) {
        return {};
    }
    webtest::sendAll(fd, "GET " + path + " HTTP/1.0\r\n\r\n");
    const std::string reply = webtest::readAll(fd);
    ::close(fd);
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

TEST(WebProgram, TheFirstLayoutOfAStartFollowsThePageRulesOfItsSettings) {
    const struct {
        const char* location; // of the equaliser
        bool listed;          // its page in the layout
    } cases[] = {
        {"Before Multibands", true},
        {"Between Multibands new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        ProgramRun program;
        const std::uint16_t port = webtest::freePort();
        {
            std::ofstream settings(program.home() / ".lumivox.rc");
            settings << "[Lumivox Configuration]\nEnable web interface=1\nPort=" << port
                     << "\n[Equalizer]\nLocation=" << c.location << "\n";
        }
        ASSERT_TRUE(program.start({"LUMIVOX_DEBUG_AUDIO="}));
        ASSERT_TRUE(program.waitFor("Web interface listening on port " + std::to_string(port), 60s))
            << program.output();
        const std::string layout = get(port, "/layout.json");
        ASSERT_NE(layout.find("\"page\":10707"), std::string::npos) << "the processing pages are served";
        EXPECT_EQ(layout.find("\"page\":10480,") != std::string::npos, c.listed) << "the equaliser's page";
        double seconds = 0;
        EXPECT_EQ(program.stop(20s, seconds), 0) << program.output();
    }
}

} // namespace
