#include "web/HttpServer.h"

#include "WebClient.h"
#include "support/TempDir.h"
#include "platform/LastActivity.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace webtest;

/// A host with folders in a temporary directory that records what the server asks.
class FakeHost final : public web::WebHost {
public:
    explicit FakeHost(const testsupport::TempDir& dir)
        : uploads(dir.file("uploads") + "/"), presets(dir.file("presets") + "/") {
        std::filesystem::create_directories(presets);
    }
    std::recursive_mutex& lock() override { return lock_; }
    bool ready() override { return true; }
    std::string settingsText(int scope) override {
        if (failing)
            throw std::runtime_error("settings");
        if (!bigSettings.empty())
            return bigSettings;
        return "[Scope]\nId=" + std::to_string(scope) + "\n";
    }
    std::string downloadFileName() override { return "Me_-_Mine_-_2026-01-02_03-04-05.qks"; }
    bool loadUpload(int scope, const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        loaded.assign(std::istreambuf_iterator<char>(in), {});
        loadedScope = scope;
        loadedPath = path;
        return true;
    }
    std::string uploadFolder() override { return uploads; }
    std::string presetsFolder() override { return presets; }
    bool rescanPresets(const std::string& path) override { return std::filesystem::exists(path); }
    std::string saveSettingsFile() override {
        if (failing)
            throw std::runtime_error("save");
        ++saves;
        return "/tmp/settings.rc";
    }
    void markOptionListsChanged(int view) override { markedView = view; }
    bool hvdMode() override { return hvd; }

    std::string uploads, presets;
    std::string loaded, loadedPath;
    int loadedScope = -2;
    std::atomic<int> saves{0};
    int markedView = -1;
    bool hvd = false;
    std::atomic<bool> failing{false}; ///< the settings text and the save throw
    std::string bigSettings;          ///< when set, the settings text of every scope

private:
    std::recursive_mutex lock_;
};

class HttpServerTest : public ::testing::Test {
public:
    HttpServerTest() : host(dir), port(freePort()) {}

    void start(std::string whitelist = "127.0.0.1/32", bool realTime = false) {
        setWhitelist(std::move(whitelist));
        web::HttpServer::Options o;
        o.bindAddress = INADDR_LOOPBACK;
        if (!realTime) {
            o.clock = &clock;
        }
        o.whitelistText = [this] {
            std::lock_guard<std::mutex> hold(whitelistLock);
            return whitelistNow;
        };
        server = std::make_unique<web::HttpServer>(host, port, store, std::move(o));
        for (int i = 0; i < 200 && !server->listening(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(server->listening());
    }

    std::string get(std::string_view request, const char* from = nullptr) {
        const int fd = connectTo(port, from);
        sendAll(fd, request);
        std::string reply = readAll(fd);
        ::close(fd);
        return reply;
    }

    void setWhitelist(std::string text) {
        std::lock_guard<std::mutex> hold(whitelistLock);
        whitelistNow = std::move(text);
    }

    std::mutex whitelistLock;
    std::string whitelistNow;
    testsupport::TempDir dir;
    FakeHost host;
    platform::FakeClock clock;
    WebSessionStore store;
    std::uint16_t port;
    std::unique_ptr<web::HttpServer> server;
};

TEST_F(HttpServerTest, RoutesAndBuiltInFiles) {
    start();
    struct Case {
        const char* request;
        const char* replyStart; ///< the reply begins with this
        const char* contains;   ///< and contains this
    };
    const std::string notFound =
        "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found";
    const std::string forbidden =
        "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: hmax-age=3600\r\n\r\n<!DOCTYPE html>", "/upload/preset/10387/settings"},
        {"get\t/modern/ HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n", "/download/preset/10387/settings"},
        {"GET /abc HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /modern/nonexistent HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /css/styles.css HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: text/css\r\nCache-Control: hmax-age=3600\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b", ""},
        {"GET /modern/favicon.ico HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: image/x-icon\r\n", ""},
        {"GET /nothing.png HTTP/1.0\r\n\r\n", "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nRequested file not found inside Korvan Lumivox binary!", ""},
        {"GET /image/web__s.gif HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nCache-Control: hmax-age=3600\r\n\r\nGIF89a", ""},
        {"GET /image/favicon.ico HTTP/1.0\r\n\r\n", "", ""},
        {"GET /image/missing.png HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /files/missing.js HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /instance3/empty/ HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache", "/image/lumivox.png"},
        {"GET /qk HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n", "<FRAME src=\"left/?"},
        {"GET /websocket HTTP/1.0\r\n\r\n", "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n", ""},
        {"GET /html/../etc/passwd HTTP/1.0\r\n\r\n", forbidden.c_str(), ""},
        {"GET /html//etc/passwd.html HTTP/1.0\r\n\r\n", forbidden.c_str(), ""},
        {"GET /html/.hidden/x.html HTTP/1.0\r\n\r\n", forbidden.c_str(), ""},
        {"GET /html/missing.html HTTP/1.0\r\n\r\n", "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nRequested file not found inside Korvan Lumivox subdirectory!", ""},
        {"GET /preset.qkx/../x.qks HTTP/1.0\r\n\r\n", forbidden.c_str(), ""},
        {"GET /preset.qkx/none.qks HTTP/1.0\r\n\r\n", "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nPreset does not exist!", ""},
        {"GET /instance99/ HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /favicon.ico HTTP/1.0\r\n\r\n", notFound.c_str(), ""},
        {"GET /update12345/0A33,1/ HTTP/1.0\r\n\r\n", "HTTP/1.0 409 SESSION ERROR\r\n", "use (fake) session ID -1"},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n\r\n", forbidden.c_str(), ""},
    };
    for (const Case& c : cases) {
        const std::string reply = get(c.request);
        // The icon under /image/ goes out bare, without any header.
        const bool bare = std::string_view(c.request).find("/image/favicon.ico") != std::string_view::npos;
        const std::string start = bare ? std::string("\0\0\1\0", 4) : c.replyStart;
        EXPECT_EQ(reply.substr(0, start.size()), start) << c.request;
        EXPECT_NE(reply.find(c.contains), std::string::npos) << c.request;
    }
    // /abc.xyz gets Forbidden and nothing else; PUT is closed unanswered.
    EXPECT_EQ(get("GET /abc.xyz HTTP/1.0\r\n\r\n"), forbidden);
    EXPECT_EQ(get("PUT / HTTP/1.0\r\n\r\n"), "");
    EXPECT_GE(host.markedView, 3); // the frame page's new session
}

TEST_F(HttpServerTest, APortInUseIsCountedWithTheSystemsReason) {
    start();
    EXPECT_EQ(server->listenFailures(), 0);
    EXPECT_EQ(server->listenFailure(), "");
    EXPECT_EQ(server->bindAddress(), static_cast<std::uint32_t>(INADDR_LOOPBACK));
    // A second server on the same port cannot bind it (and keeps retrying).
    web::HttpServer::Options o;
    o.bindAddress = INADDR_LOOPBACK;
    o.clock = &clock;
    web::HttpServer second(host, port, store, std::move(o));
    for (int i = 0; i < 200 && second.listenFailures() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(second.listenFailures(), 1);
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.listenFailure(), "bind: Address already in use");
}

/// The number of the socket listening on `port` in this process (-1: none).
int listeningSocketOn(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int accepting = 0;
        socklen_t length = sizeof accepting;
        sockaddr_in a{};
        socklen_t addressLength = sizeof a;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting == 1 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &addressLength) == 0 &&
            a.sin_family == AF_INET && ntohs(a.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// Some other part of the program closes the listener's number (a double
// close elsewhere), and that number may at once be another socket's, a TCP
// listener on another port among them: the server opens its port again
// within a moment, says so, and leaves the number to its new owner.
TEST_F(HttpServerTest, AListenerClosedUnderTheServerIsOpenedAgainAtOnce) {
    enum class Taken { No, ByAUdpSocket, ByAListenerOnAnotherPort };
    const struct {
        const char* what;
        Taken taken;
    } cases[] = {{"the number left closed", Taken::No},
                 {"the number taken by another socket", Taken::ByAUdpSocket},
                 {"the number taken by a TCP listener on another port", Taken::ByAListenerOnAnotherPort}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("127.0.0.1/32", true);
        EXPECT_NE(get("GET / HTTP/1.0\r\n\r\n").find("200 OK"), std::string::npos);
        const int fd = listeningSocketOn(port);
        ASSERT_GE(fd, 0);
        int expectedType = SOCK_DGRAM;
        if (c.taken == Taken::ByAUdpSocket) {
            const int other = ::socket(AF_INET, SOCK_DGRAM, 0);
            ASSERT_EQ(::dup2(other, fd), fd); // closes the listener and takes its number
            ::close(other);
        } else if (c.taken == Taken::ByAListenerOnAnotherPort) {
            const int other = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
            ASSERT_EQ(::listen(other, 1), 0);
            ASSERT_EQ(::dup2(other, fd), fd);
            ::close(other);
            expectedType = SOCK_STREAM;
        } else {
            ::close(fd);
        }
        const auto lost = std::chrono::steady_clock::now();
        while (listeningSocketOn(port) < 0 && std::chrono::steady_clock::now() - lost < 5s) {
            std::this_thread::sleep_for(10ms);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - lost).count();
        EXPECT_LT(seconds, 1.0);
        EXPECT_NE(get("GET / HTTP/1.0\r\n\r\n").find("200 OK"), std::string::npos);
        EXPECT_EQ(server->lostListeners(), 1);
        if (c.taken != Taken::No) {
            int type = 0;
            socklen_t length = sizeof type;
            EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length), 0) << "the new owner's socket was closed";
            EXPECT_EQ(type, expectedType);
            ::close(fd);
        }
        server.reset();
    }
}

TEST_F(HttpServerTest, EveryClassicImageIsBuiltIn) {
    start();
    const char* const names[] = {
        "web__bg_container.png", "web__bg_containerHeader.png", "web__bg_small.png", "web__sliderback.png",
        "web__sliderback-disabled.png", "web__sliderbar.png", "web__sliderbar-disabled.png", "web__widget_off.png",
        "web__widget_off_L.png", "web__widget_off_M.png", "web__widget_off_R.png", "web__widget_off-disabled.png",
        "web__widget_off-disabled_L.png", "web__widget_off-disabled_M.png", "web__widget_off-disabled_R.png",
        "web__widget_on.png", "web__widget_on_L.png", "web__widget_on_M.png", "web__widget_on_R.png",
        "web__widget_on-disabled.png", "web__widget_on-disabled_L.png", "web__widget_on-disabled_M.png",
        "web__widget_on-disabled_R.png", "web__widget_panel2.png", "web__subselection_headerselected.png",
        "web__subselection_headernotselected.png", "web__button_L.png", "web__button_M.png", "web__button_R.png",
        "web__button-disabled_L.png", "web__button-disabled_M.png", "web__button-disabled_R.png"};
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nCache-Control: hmax-age=3600\r\n\r\n";
    for (const char* name : names) {
        const std::string reply = get(std::string("GET /image/") + name + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(reply.substr(0, head.size() + 8), head + "\x89PNG\r\n\x1a\n") << name;
        EXPECT_GT(reply.size(), head.size() + 60) << name; // a header, some pixels and the end
    }
}

TEST_F(HttpServerTest, HvdModeAndWebFolderOverride) {
    start();
    host.hvd = true;
    const std::string hvd = get("GET /css/styles.css HTTP/1.0\r\n\r\n");
    host.hvd = false;
    EXPECT_NE(hvd, get("GET /css/styles.css HTTP/1.0\r\n\r\n"));

    testsupport::ScopedWorkingDirectory cwd(dir.path());
    std::filesystem::create_directories(dir.path() / ".web");
    std::ofstream(dir.path() / ".web" / "index.html") << "<p>ours</p>";
    EXPECT_NE(get("GET / HTTP/1.0\r\n\r\n").find("<p>ours</p>"), std::string::npos);
    std::ofstream(dir.path() / "page.html") << "<p>html folder</p>";
    EXPECT_NE(get("GET /html/page.html HTTP/1.0\r\n\r\n").find("<p>html folder</p>"), std::string::npos);
    std::filesystem::create_symlink("/etc/hostname", dir.path() / "out.html");
    EXPECT_NE(get("GET /html/out.html HTTP/1.0\r\n\r\n").find("No access to this URL!"), std::string::npos);
}

TEST_F(HttpServerTest, PeerOutsideTheWhitelistGetsTheAccessDeniedPage) {
    start("");
    const std::string reply = get("GET / HTTP/1.0\r\n\r\n", "127.0.0.2");
    EXPECT_EQ(reply.rfind("HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n", 0), 0u);
    EXPECT_NE(reply.find("<b>Your IP address is: 127.0.0.2</b><BR/></BODY></HTML>\r\n\r\n"), std::string::npos);
    EXPECT_EQ(get("GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);

    // The setting is read again for every connection: no restart needed.
    setWhitelist("127.0.0.2");
    EXPECT_EQ(get("GET / HTTP/1.0\r\n\r\n", "127.0.0.2").rfind("HTTP/1.0 200 OK", 0), 0u);
    setWhitelist("127.0.0.3, 10.*.0.1");
    EXPECT_EQ(get("GET / HTTP/1.0\r\n\r\n", "127.0.0.2").rfind("HTTP/1.0 403", 0), 0u);
}

TEST_F(HttpServerTest, SilentConnectionsAndSlowRequestsAreClosed) {
    start();
    const int silent = connectTo(port);
    std::this_thread::sleep_for(300ms);
    clock.advanceMillis(10'000);
    EXPECT_EQ(readAll(silent, 2000ms), ""); // closed without a reply
    ::close(silent);

    const int slow = connectTo(port);
    sendAll(slow, "GET / HT");
    std::this_thread::sleep_for(300ms);
    clock.advanceMillis(30'000);
    EXPECT_EQ(readAll(slow, 2000ms), "");
    ::close(slow);
    // The workers are free again.
    EXPECT_EQ(get("GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);
}

TEST_F(HttpServerTest, AutosaveOnceSixtySecondsAfterTheLastWebChange) {
    start();
    server->noteWebChange(0);
    clock.advanceMillis(40'000);
    server->noteWebChange(3); // another instance's change counts too
    clock.advanceMillis(40'000);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.saves.load(), 0);
    clock.advanceMillis(20'000);
    for (int i = 0; i < 100 && host.saves.load() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.saves.load(), 1);
    // A change still waiting is written when the server goes.
    server->noteWebChange(0);
    server.reset();
    EXPECT_EQ(host.saves.load(), 2);
}

// A request or an autosave that fails leaves the name of the thread it
// failed on in the last-activity text, counted; the server goes on serving.
TEST_F(HttpServerTest, AFailedRequestOrAutosaveNamesItsThreadAndTheServerGoesOn) {
    start();
    host.failing = true;
    const std::uint32_t before = errorCount.load();
    get("GET /download/preset/5/x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(lastErrorText(), "HTTP Worker");
    EXPECT_EQ(errorCount.load(), before + 1);

    server->noteWebChange(0);
    clock.advanceMillis(61'000);
    for (int i = 0; i < 200 && errorCount.load() == before + 1; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(lastErrorText(), "HTTP AutoSave");
    EXPECT_EQ(errorCount.load(), before + 2);

    host.failing = false;
    EXPECT_NE(get("GET /download/preset/5/x HTTP/1.0\r\n\r\n").find("[Scope]"), std::string::npos);
}

TEST_F(HttpServerTest, WebSocketFramesPingCloseAndStatus) {
    start();
    const int fd = connectTo(port);
    sendAll(fd, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    const std::string hello = readHead(fd);
    EXPECT_NE(hello.find("HTTP/1.1 101 Web Socket Protocol Handshake\r\n"), std::string::npos);
    EXPECT_NE(hello.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), std::string::npos);

    sendAll(fd, maskedFrame(0x89, "abc"));
    EXPECT_EQ(readSome(fd, 5), std::string("\x8A\x03" "abc"));

    sendAll(fd, maskedFrame(0x81, "/update777/"));
    // The 409 reply is one final binary frame whose payload starts with the code.
    const std::string start = readSome(fd, 4);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(start[0]), 0x82);
    ASSERT_EQ(static_cast<unsigned char>(start[1]), 126);
    const std::size_t length = static_cast<unsigned char>(start[2]) * 256u + static_cast<unsigned char>(start[3]);
    const std::string payload = readSome(fd, length);
    ASSERT_EQ(payload.size(), length);
    EXPECT_EQ(payload.substr(0, 2), "\x01\x99");
    const std::string body = payload.substr(2);
    EXPECT_EQ(body.rfind("Session is no longer active.", 0), 0u);
    EXPECT_EQ(body.size() % 2, 0u);

    sendAll(fd, maskedFrame(0x88, "\x03\xe8"));
    EXPECT_EQ(readAll(fd), std::string("\x88\x02\x03\xe8"));
    ::close(fd);
}

TEST_F(HttpServerTest, WebSocketRefusesUnmaskedAndOversizedFramesAndCountsConnections) {
    start();
    const auto open = [&] {
        const int fd = connectTo(port);
        sendAll(fd, "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        readHead(fd);
        return fd;
    };
    const int a = open();
    sendAll(a, std::string("\x81\x03" "abc", 5)); // not masked
    EXPECT_EQ(readAll(a), std::string("\x88\x00", 2));
    ::close(a);

    const int b = open();
    std::string big = "\x81\xFF";
    big += std::string("\x00\x00\x00\x00\x00\x01\x00\x00" "mask", 12); // 65,536 bytes announced
    sendAll(b, big);
    EXPECT_EQ(readAll(b), std::string("\x88\x00", 2));
    ::close(b);

    // The widget script tells a new page whether it may open a WebSocket.
    const auto supported = [&] {
        const std::string script = get("GET /objects.js HTTP/1.0\r\n\r\n");
        return script.substr(script.find("\r\n\r\n") + 4, 33);
    };
    EXPECT_EQ(supported(), "let WEBSOCKETS_SUPPORTED = true ;");
    std::vector<int> open8;
    for (int i = 0; i < 8; ++i) {
        open8.push_back(open());
    }
    const std::string ninth = get("GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(ninth.rfind("HTTP/1.0 503", 0), 0u);
    EXPECT_EQ(supported().substr(0, 32), "let WEBSOCKETS_SUPPORTED = false");
    // Plain requests are still served by the two free workers.
    EXPECT_EQ(get("GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);
    for (const int fd : open8) {
        ::close(fd);
    }
    for (int i = 0; i < 100 && server->webSocketCount() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(supported(), "let WEBSOCKETS_SUPPORTED = true ;");
}

std::string multipart(const std::string& name, const std::string& content) {
    return "------b7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n------b7--\r\n";
}

std::string post(const std::string& target, const std::string& body, const std::string& length = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=----b7\r\n"
           "Content-Length: " + (length.empty() ? std::to_string(body.size()) : length) + "\r\n\r\n" + body;
}

TEST_F(HttpServerTest, SettingsDownloadAndUpload) {
    start();
    const std::string download = get("GET /download/preset/5/x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(download.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n"
                             "Content-Disposition: attachment; filename=\"Me_-_Mine_-_2026-01-02_03-04-05.qks\"\r\n\r\n[Scope]\nId=",
                             0),
              0u);
    EXPECT_EQ(get("GET /download/preset/5 HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nBad formatted request, ID must be "
              "followed by at least a / and ideally also a preset name!");

    const std::string content = "[Soundcard - Normal output]\r\nVolume=0.5\r\n" + std::string(80, '#');
    const std::string reply = get(post("/upload/preset/5/settings", multipart("my.qks", content)));
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(host.loaded, content);
    EXPECT_EQ(host.loadedPath, host.uploads + "my.qks.up");
    EXPECT_FALSE(std::filesystem::exists(host.loadedPath)); // removed after its load

    // A body without a name is stored as Uploaded.unknown.up while it loads.
    get(post("/upload/preset/3/", multipart("", content)));
    EXPECT_EQ(host.loadedPath, host.uploads + "Uploaded.unknown.up");

    const std::string badData = "HTTP/1.0 501 INTERNAL SERVER ERROR\r\n";
    EXPECT_EQ(get(post("/upload/preset/3/", multipart("big.qks", std::string(600000, 'x')))).rfind(badData, 0), 0u);
    EXPECT_EQ(get(post("/upload/preset/3/", "short")).rfind(badData, 0), 0u);
    EXPECT_EQ(get(post("/upload/preset/3/", "x", "2000000000")).rfind("HTTP/1.0 501 FILE TOO BIG (MAX 1 GB)\r\n", 0), 0u);
    // The length comes from the header, never from the body.
    const std::string tricky = multipart("t.qks", "Content-Length: 9\r\n" + std::string(70, 'y'));
    EXPECT_EQ(get("POST /upload/preset/3/ HTTP/1.1\r\n\r\n" + tricky).rfind(badData, 0), 0u);
}

TEST_F(HttpServerTest, PresetFilesUpAndDown) {
    start();
    const auto fileText = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string content = "[Preset info]\r\nName=Up\r\nComment=" + std::string(80, '#') + "\r\n";
    EXPECT_EQ(get(post("/upload/preset.qks", multipart("up.qks", content))).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(fileText(host.presets + "up.qks"), content);
    // An existing name is kept: the upload goes beside it as a numbered copy.
    const std::string again = get(post("/upload/preset.qks/", multipart("up.qks", content + "Extra=2\r\n")));
    EXPECT_EQ(again.rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_NE(again.find("stored as up.qks.1.qks"), std::string::npos);
    EXPECT_EQ(fileText(host.presets + "up.qks"), content);
    EXPECT_EQ(fileText(host.presets + "up.qks.1.qks"), content + "Extra=2\r\n");
    // The next copy takes the next number.
    const std::string third = get(post("/upload/preset.qks/", multipart("up.qks", content + "Extra=3\r\n")));
    EXPECT_NE(third.find("stored as up.qks.2.qks"), std::string::npos) << third;
    EXPECT_EQ(fileText(host.presets + "up.qks.2.qks"), content + "Extra=3\r\n");
    const std::string down = get("GET /preset.qkx/up.qks HTTP/1.0\r\n\r\n");
    EXPECT_EQ(down.rfind("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n", 0), 0u);
    EXPECT_EQ(down.substr(down.size() - content.size()), content);

    // What is not a preset is refused with its reason, under a new name or
    // an existing one, and the folder stays as it was.
    std::string noise(100 * 1024, '\0');
    std::mt19937 random(136);
    for (char& c : noise)
        c = static_cast<char>(random());
    struct Refused {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Refused refused[] = {
        {"up.qks", noise, "it holds binary data"},
        {"new.qks", noise, "it holds binary data"},
        {"up.qks", "Name=Up\r\n" + std::string(80, 'x') + "=1\r\n", "line 1 comes before any [section]"},
        {"up.qks", "[Preset info]\nName=Up\n" + std::string(80, 'x') + "\n", "line 3 is neither a [section] nor a key=value line"},
        {"up.qks", "[Preset info]\r\n\r\n[Other]" + std::string(80, ' '), "it holds no settings"},
        {"evil.sh", content, "Not a preset file name"},
        {".hidden.qks", content, "Not a preset file name"},
    };
    // Refused as the client's mistake, not as a fault of the server.
    for (const Refused& c : refused) {
        const std::string reply = get(post("/upload/preset.qks", multipart(c.name, c.content)));
        EXPECT_EQ(reply.rfind("HTTP/1.0 422 UNPROCESSABLE ENTITY\r\n", 0), 0u) << c.reason;
        EXPECT_NE(reply.find(c.reason), std::string::npos) << c.reason;
    }
    EXPECT_EQ(fileText(host.presets + "up.qks"), content);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(host.presets)) {
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

// A message may come in fragments, with control frames between them; the
// size limit holds for the whole message.
TEST_F(HttpServerTest, WebSocketMessagesInFragmentsAreJoined) {
    start();
    const int fd = openWebSocket(port);
    ASSERT_GE(fd, 0);
    sendAll(fd, maskedFrame(0x01, "/upd") + maskedFrame(0x00, "ate7") + maskedFrame(0x89, "hi") +
                    maskedFrame(0x80, "77/"));
    EXPECT_EQ(readSome(fd, 4), std::string("\x8A\x02" "hi"));
    const std::string start = readSome(fd, 4);
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(start[0]), 0x82);
    const std::size_t length = static_cast<unsigned char>(start[2]) * 256u + static_cast<unsigned char>(start[3]);
    const std::string payload = readSome(fd, length);
    EXPECT_EQ(payload.substr(0, 2), "\x01\x99"); // the whole target was routed: session gone
    EXPECT_NE(payload.find("Session is no longer active."), std::string::npos);
    ::close(fd);

    const std::string close(2, '\0');
    struct Broken {
        const char* what;
        std::string frames;
    };
    const std::string half(20000, 'a');
    const Broken broken[] = {
        {"two fragments over the limit together", maskedFrame(0x01, half) + maskedFrame(0x80, half)},
        {"a continuation without a message", maskedFrame(0x80, "/update777/")},
        {"a new message inside an open one", maskedFrame(0x01, "/upd") + maskedFrame(0x81, "/update777/")},
        {"a fragmented ping", maskedFrame(0x09, "hi")},
    };
    for (const Broken& b : broken) {
        const int s = openWebSocket(port);
        ASSERT_GE(s, 0) << b.what;
        sendAll(s, b.frames);
        EXPECT_EQ(readAll(s, 3000ms), std::string("\x88\x00", 2)) << b.what;
        ::close(s);
    }
}

/// A client that reads nothing: a receive buffer of a few kilobytes keeps
/// what the server can hand the kernel for it small.
int nonReadingClient(std::uint16_t port, const char* from) { return connectTo(port, from, 4096); }

/// Whether the server closed `fd` (an end of stream arrives within `limit`);
/// what arrives before is read and dropped.
bool closedByServer(int fd, std::chrono::milliseconds limit = 400ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const long n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

/// Host `h` of the test's other hosts (127.0.0.2 on), and a whitelist of the first `count`.
std::string loopbackHost(int h) { return "127.0.0." + std::to_string(h + 2); }
std::string loopbackHosts(int count) {
    std::string list;
    for (int h = 0; h < count; ++h)
        list += loopbackHost(h) + " ";
    return list;
}

/// Four connections from each of the first `hosts` other hosts, as `open` makes them.
std::vector<int> fourFromEach(int hosts, const std::function<int(const char*)>& open) {
    std::vector<int> fds;
    for (int h = 0; h < hosts; ++h) {
        for (int c = 0; c < 4; ++c)
            fds.push_back(open(loopbackHost(h).c_str()));
    }
    return fds;
}

/// Pages asked by 127.0.0.1 in turn for `length`: each must come whole and
/// within 1 s (a page held behind a stalled client waits for as long as it
/// stalls, which on the tests' clock is for ever). The slowest is printed.
void pagesComeWhole(HttpServerTest& test, std::chrono::milliseconds length, const char* beside) {
    const char* const pages[] = {"GET /qk HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n",
                                 "GET /download/preset/5/x HTTP/1.0\r\n\r\n"};
    auto slowest = std::chrono::steady_clock::duration::zero();
    int served = 0;
    const auto until = std::chrono::steady_clock::now() + length;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const auto began = std::chrono::steady_clock::now();
        const int fd = connectTo(test.port);
        sendAll(fd, pages[i % 3]);
        const std::string reply = readAll(fd, 2000ms);
        ::close(fd);
        const auto took = std::chrono::steady_clock::now() - began;
        slowest = std::max(slowest, took);
        const bool ok = reply.rfind("HTTP/1.0 200 OK\r\n", 0) == 0;
        ASSERT_TRUE(ok) << pages[i % 3] << " after " << i << " pages beside " << beside;
        EXPECT_LT(took, 1s) << pages[i % 3] << " after " << i << " pages beside " << beside;
        served += ok ? 1 : 0;
        std::this_thread::sleep_for(20ms);
    }
    std::printf("%d pages beside %s, slowest %.1f ms\n", served, beside,
                std::chrono::duration<double, std::milli>(slowest).count());
}

// WebSockets whose clients ask and never read hold their own workers only:
// the host's lock is not held while a reply goes out, and a client that falls
// behind by more than its queue holds is closed and counted.
TEST_F(HttpServerTest, WebSocketsThatNeverReadLeaveThePagesToOthers) {
    start("127.0.0.2");
    host.bigSettings = "[Scope]\n" + std::string(64 * 1024, 'v') + "\n";
    const auto open = [&] {
        const int fd = nonReadingClient(port, "127.0.0.2");
        sendAll(fd, "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        EXPECT_NE(readHead(fd).find("101"), std::string::npos);
        return fd;
    };
    // 160 replies of 64 KB (10 MB) are more than the kernel (up to 4 MB for
    // the server's side) and the queue (2 MB) hold.
    int fallenBehind = 0;
    for (const int clients : {1, 8}) {
        std::vector<int> stalled;
        for (int c = 0; c < clients; ++c) {
            stalled.push_back(open());
            for (int q = 0; q < 160; ++q)
                sendAll(stalled.back(), maskedFrame(0x81, "/download/preset/5/x"));
        }
        pagesComeWhole(*this, 3000ms, (std::to_string(clients) + " never-reading WebSockets").c_str());
        fallenBehind += clients;
        EXPECT_EQ(server->webSocketsFallenBehind(), fallenBehind);
        for (const int fd : stalled) {
            EXPECT_TRUE(closedByServer(fd, 1000ms));
            ::close(fd);
        }
    }
    // 20 replies behind (1.3 MB) is within what the queue holds: the client stays.
    const int behind = open();
    for (int q = 0; q < 20; ++q)
        sendAll(behind, maskedFrame(0x81, "/download/preset/5/x"));
    std::this_thread::sleep_for(500ms); // all 20 answered before the client reads
    EXPECT_FALSE(closedByServer(behind, 1000ms));
    EXPECT_EQ(server->webSocketCount(), 1);
    EXPECT_EQ(server->webSocketsFallenBehind(), fallenBehind);
    ::close(behind);
}

/// The server's end of the connection whose client end is `client` (both
/// ends live in the test's process).
int serverEndOf(int client) {
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &length);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (fd != client && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            peer.sin_family == AF_INET && peer.sin_port == mine.sin_port && peer.sin_addr.s_addr == mine.sin_addr.s_addr)
            return fd;
    }
    return -1;
}

// The queue's bound itself: with the kernel's buffers on both ends kept to a
// few KB, a client that never reads is closed once what it has not taken
// passes 2 MB, and not before.
TEST_F(HttpServerTest, AWebSocketFallsBehindOnlyPastItsQueuesTwoMegabytes) {
    start("127.0.0.2");
    host.bigSettings = "[Scope]\n" + std::string(64 * 1024, 'v') + "\n";
    constexpr double kQueueBytes = 2 << 20, kReplyBytes = 64 * 1024 + 19;
    struct Case {
        int replies;
        bool closed;
    };
    int fallenBehind = 0;
    for (const Case& c : {Case{30, false}, Case{34, true}}) {
        SCOPED_TRACE(std::to_string(c.replies) + " replies of 64 KB, " +
                     std::to_string(c.replies * kReplyBytes / kQueueBytes) + " of the queue");
        const int fd = nonReadingClient(port, "127.0.0.2");
        sendAll(fd, "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        EXPECT_NE(readHead(fd).find("101"), std::string::npos);
        const int end = serverEndOf(fd);
        ASSERT_GE(end, 0);
        const int small = 4096;
        ASSERT_EQ(::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        for (int q = 0; q < c.replies; ++q)
            sendAll(fd, maskedFrame(0x81, "/download/preset/5/x"));
        std::this_thread::sleep_for(500ms); // all answered before the client reads
        fallenBehind += c.closed ? 1 : 0;
        EXPECT_EQ(server->webSocketsFallenBehind(), fallenBehind);
        EXPECT_EQ(closedByServer(fd, 1000ms), c.closed);
        ::close(fd);
        std::this_thread::sleep_for(200ms);
    }
}

// Clients that ask and never read, each less far behind than its queue
// holds, stay open until they have been idle for 120 s (on the tests' clock,
// moved on in steps of 10 s); all that time another address gets every page.
TEST_F(HttpServerTest, StalledWebSocketsForTheirWholeIdleTimeLeaveThePagesToOthers) {
    start("127.0.0.2");
    host.bigSettings = "[Scope]\n" + std::string(64 * 1024, 'v') + "\n";
    for (const int clients : {1, 8}) {
        std::vector<int> stalled;
        for (int c = 0; c < clients; ++c) {
            stalled.push_back(nonReadingClient(port, "127.0.0.2"));
            sendAll(stalled.back(), "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
            for (int q = 0; q < 20; ++q)
                sendAll(stalled.back(), maskedFrame(0x81, "/download/preset/5/x"));
        }
        std::this_thread::sleep_for(500ms); // all asked are answered into the queues
        const std::string beside = std::to_string(clients) + " stalled WebSockets";
        for (int seconds = 0; seconds < 120; seconds += 10) {
            pagesComeWhole(*this, 200ms, (beside + " at " + std::to_string(seconds) + " s").c_str());
            EXPECT_EQ(server->webSocketCount(), clients) << seconds << " s";
            clock.advanceMicros(10'000'000);
        }
        // Idle for 120 s: each is closed (its last bytes given their second).
        std::this_thread::sleep_for(300ms);
        clock.advanceMicros(web::HttpServer::kClosingSendMicros);
        for (const int fd : stalled) {
            EXPECT_TRUE(closedByServer(fd, 2000ms)) << beside;
            ::close(fd);
        }
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(server->webSocketCount(), 0) << beside;
    }
    EXPECT_EQ(server->webSocketsFallenBehind(), 0);
}

// Upload bodies are read before a worker takes the request, so hosts that
// send them slowly hold no worker, however many they are.
TEST_F(HttpServerTest, SlowUploadBodiesFromManyHostsLeaveTheWorkersToOthers) {
    start(loopbackHosts(10));
    for (const int hosts : {3, 10}) {
        const std::vector<int> uploads = fourFromEach(hosts, [&](const char* from) {
            const int fd = connectTo(port, from);
            sendAll(fd, "POST /upload/preset/3/ HTTP/1.0\r\nContent-Length: 400000\r\n\r\n");
            return fd;
        });
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            while (!stop) {
                for (const int fd : uploads)
                    ::send(fd, "0123456789", 10, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(100ms);
            }
        });
        std::this_thread::sleep_for(300ms);
        pagesComeWhole(*this, 2000ms, (std::to_string(hosts) + " hosts with slow upload bodies").c_str());
        stop = true;
        trickle.join();
        for (const int fd : uploads)
            ::close(fd);
    }
}

// Uploads on their way keep their places when their address asks for pages
// meanwhile: more of them than an address may have waiting, each past its
// first second with its body keeping pace, and a GET from the same address
// every so often. Every upload is stored, and every page answered.
TEST_F(HttpServerTest, SlowUploadsKeepTheirPlacesBesidePagesFromTheirAddress) {
    start("127.0.0.2");
    constexpr int kUploads = 14;        // past the 8 connections an address may have waiting
    constexpr std::size_t kPace = 4500; // body bytes a second, above the 4,096 a body must keep
    std::vector<int> uploads;
    std::vector<std::string> bodies;
    for (int i = 0; i < kUploads; ++i) {
        const std::string request =
            post("/upload/preset.qks",
                 multipart("slow" + std::to_string(i) + ".qks",
                           "[Preset info]\r\nName=Slow\r\n[Common]\r\nKey=" + std::to_string(i) +
                               "\r\nPad=" + std::string(3 * kPace, ';') + "\r\n"));
        const std::size_t head = request.find("\r\n\r\n") + 4;
        uploads.push_back(connectTo(port, "127.0.0.2"));
        sendAll(uploads.back(), request.substr(0, head));
        bodies.push_back(request.substr(head));
    }
    // Each second every upload sends its share, and the address asks for a page.
    for (std::size_t second = 0; second < 4; ++second) {
        for (std::size_t i = 0; i < uploads.size(); ++i)
            if (second * kPace < bodies[i].size())
                sendAll(uploads[i],
                        bodies[i].substr(second * kPace, second < 3 ? kPace : std::string::npos));
        std::this_thread::sleep_for(100ms);
        if (second == 3)
            break;
        clock.advanceMicros(1'000'000);
        const int page = connectTo(port, "127.0.0.2");
        sendAll(page, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(readAll(page).rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << second << " s";
        ::close(page);
    }
    for (const int fd : uploads) {
        const std::string reply = readAll(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
        ::close(fd);
    }
    std::size_t stored = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(host.presets))
        ++stored;
    EXPECT_EQ(stored, static_cast<std::size_t>(kUploads));
}

// Downloads whose clients never read, four from each of many hosts: the
// accept thread sends them on, so the workers stay free for others.
TEST_F(HttpServerTest, SlowReadersFromManyHostsLeaveTheWorkersToOthers) {
    start(loopbackHosts(10));
    host.bigSettings = std::string(4 << 20, 's');
    for (const int hosts : {3, 10}) {
        const std::vector<int> downloads = fourFromEach(hosts, [&](const char* from) {
            const int fd = nonReadingClient(port, from);
            sendAll(fd, "GET /download/preset/5/x HTTP/1.0\r\n\r\n");
            return fd;
        });
        // Building that many replies of 4 MB takes a while (longer under the
        // sanitizers): the pages are timed from the first that comes. Held
        // behind the downloads, none would come at all.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until &&
               get("GET /qk HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK\r\n", 0) != 0) {
        }
        pagesComeWhole(*this, 2000ms, (std::to_string(hosts) + " hosts reading nothing of their downloads").c_str());
        for (const int fd : downloads)
            ::close(fd);
        std::this_thread::sleep_for(300ms);
    }
}

// Each bound of the slow-client rules at its limit and one past it, on the
// tests' clock: the head's deadline (for a head that keeps coming faster than
// the minimum rate) and rate, the body's deadline and rate, the waiting
// connections of one address, the workers one address may hold and the time
// a reply its client does not read is sent on.
TEST_F(HttpServerTest, SlowClientBoundsHoldExactly) {
    start("127.0.0.2");
    // The bounds as the server's description states them, written out here so
    // that a constant changed in the server shows.
    constexpr std::int64_t kHeadMicros = 5'000'000, kHeadBytesPerSecond = 128;
    constexpr std::int64_t kBodyMicros = 30'000'000, kBodyBytesPerSecond = 4096;
    constexpr int kPendingPerAddress = 8, kWorkersPerAddress = 4;
    constexpr std::int64_t kGraceMicros = 1'000'000, kSilentMicros = 10'000'000;
    constexpr std::int64_t kWebSocketIdleMicros = 120'000'000;
    struct TimedCase {
        const char* what;
        std::string first;    ///< sent at once
        std::string more;     ///< sent once the server has read the first part
        std::int64_t elapsed; ///< then the clock moves on this much
        bool closed;
    };
    const std::string head = "POST /upload/preset/3/ HTTP/1.0\r\nContent-Length: 400000\r\n\r\n";
    const std::string longHead = "GET / HTTP/1.0\r\n" + std::string(1000, 'X');
    const auto bodyFor = [](std::int64_t micros, std::int64_t rate) {
        return std::string(static_cast<std::size_t>(micros * rate / 1'000'000), 'b');
    };
    const TimedCase timed[] = {
        {"silence before its deadline", "", "", kSilentMicros - 1, false},
        {"silence at its deadline", "", "", kSilentMicros, true},
        {"head before its deadline", "GET", longHead, kHeadMicros - 1, false},
        {"head at its deadline", "GET", longHead, kHeadMicros, true},
        {"head at the minimum rate", "GET", std::string(2 * kHeadBytesPerSecond - 3, 'X'), 2'000'000, false},
        {"head below the minimum rate", "GET", std::string(2 * kHeadBytesPerSecond - 4, 'X'), 2'000'000, true},
        {"body before its deadline", head, bodyFor(kBodyMicros, 2 * kBodyBytesPerSecond),
         kBodyMicros - 1, false},
        {"body at its deadline", head, bodyFor(kBodyMicros, 2 * kBodyBytesPerSecond),
         kBodyMicros, true},
        {"body at the minimum rate", head, bodyFor(2'000'000, kBodyBytesPerSecond), 2'000'000, false},
        {"body below the minimum rate", head, bodyFor(2'000'000, kBodyBytesPerSecond).substr(1), 2'000'000,
         true},
    };
    for (const TimedCase& c : timed) {
        const int fd = connectTo(port, "127.0.0.2");
        sendAll(fd, c.first);
        std::this_thread::sleep_for(150ms); // the server reads it: the time it started
        sendAll(fd, c.more);
        std::this_thread::sleep_for(150ms);
        clock.advanceMicros(c.elapsed);
        EXPECT_EQ(closedByServer(fd), c.closed) << c.what;
        ::close(fd);
    }

    // A WebSocket that sends nothing is closed once idle for its whole time.
    for (const std::int64_t idle : {kWebSocketIdleMicros - 1, kWebSocketIdleMicros}) {
        const int fd = connectTo(port, "127.0.0.2");
        sendAll(fd, "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        EXPECT_NE(readHead(fd).find("101"), std::string::npos);
        std::this_thread::sleep_for(200ms); // waiting for its first frame
        clock.advanceMicros(idle);
        EXPECT_EQ(closedByServer(fd, 600ms), idle >= kWebSocketIdleMicros) << idle << " us idle";
        ::close(fd);
        std::this_thread::sleep_for(200ms);
    }

    // Waiting connections of one address: the one past the limit makes room
    // by closing the oldest that has had its second.
    for (const int total : {kPendingPerAddress, kPendingPerAddress + 1}) {
        std::vector<int> silent;
        for (int i = 0; i + 1 < total; ++i)
            silent.push_back(connectTo(port, "127.0.0.2"));
        std::this_thread::sleep_for(200ms);
        clock.advanceMicros(kGraceMicros);
        const int last = connectTo(port, "127.0.0.2");
        std::this_thread::sleep_for(200ms);
        int closed = 0;
        for (const int fd : silent)
            closed += closedByServer(fd, 100ms) ? 1 : 0;
        EXPECT_EQ(closed, total > kPendingPerAddress ? 1 : 0) << total << " waiting connections";
        EXPECT_FALSE(closedByServer(last, 100ms));
        for (const int fd : silent)
            ::close(fd);
        ::close(last);
    }

    // Workers one address holds: downloads its clients never read keep them.
    host.bigSettings = std::string(4 << 20, 's');
    for (const int held : {kWorkersPerAddress - 1, kWorkersPerAddress}) {
        std::vector<int> downloads;
        for (int i = 0; i < held; ++i) {
            downloads.push_back(nonReadingClient(port, "127.0.0.2"));
            sendAll(downloads.back(), "GET /download/preset/5/x HTTP/1.0\r\n\r\n");
        }
        std::this_thread::sleep_for(300ms);
        const int next = connectTo(port, "127.0.0.2");
        sendAll(next, "GET /qk HTTP/1.0\r\n\r\n");
        const bool served = readAll(next, 600ms).rfind("HTTP/1.0 200 OK", 0) == 0;
        EXPECT_EQ(served, held < kWorkersPerAddress) << held << " workers held";
        // Another address is served either way.
        EXPECT_EQ(get("GET /qk HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200 OK", 0), 0u);
        // A held worker that comes free goes to the waiting request.
        ::close(downloads.front());
        if (!served) {
            EXPECT_EQ(readAll(next, 3000ms).rfind("HTTP/1.0 200 OK", 0), 0u);
        }
        ::close(next);
        for (std::size_t i = 1; i < downloads.size(); ++i)
            ::close(downloads[i]);
        std::this_thread::sleep_for(300ms);
    }

    // A reply its client does not read is sent on for 30 s and then dropped:
    // until then it holds one of its address's workers.
    constexpr std::int64_t kReplyMicros = 30'000'000;
    for (const std::int64_t elapsed : {kReplyMicros - 1, kReplyMicros}) {
        std::vector<int> downloads;
        for (int i = 0; i < kWorkersPerAddress; ++i) {
            downloads.push_back(nonReadingClient(port, "127.0.0.2"));
            sendAll(downloads.back(), "GET /download/preset/5/x HTTP/1.0\r\n\r\n");
        }
        std::this_thread::sleep_for(300ms); // built, and handed to the accept thread
        clock.advanceMicros(elapsed);
        std::this_thread::sleep_for(300ms);
        const int next = connectTo(port, "127.0.0.2");
        sendAll(next, "GET /qk HTTP/1.0\r\n\r\n");
        const bool served = readAll(next, 600ms).rfind("HTTP/1.0 200 OK", 0) == 0;
        EXPECT_EQ(served, elapsed >= kReplyMicros) << elapsed << " us after the replies were built";
        ::close(next);
        for (const int fd : downloads)
            ::close(fd);
        std::this_thread::sleep_for(300ms);
    }
}

// A full list of waiting connections makes room for a new one from the
// address that holds the most only once that address is past its share;
// else it closes a connection that has had its second to send its head.
TEST_F(HttpServerTest, AFullWaitingListClosesTheFullestAddressOnlyPastItsShare) {
    start("127.0.0.0/24");
    // As the server's description states them: 64 sockets, the listener among
    // them; eight waiting connections an address's share; a second's grace.
    constexpr int kWaiting = 63, kShare = 8;
    constexpr std::int64_t kGraceMicros = 1'000'000;
    struct Case {
        const char* what;
        int fullest;    ///< connections of the address that holds the most
        bool itsOldest; ///< that address gives up its oldest; else the slow one goes
    };
    for (const Case& c : {Case{"the fullest address at its share", kShare, false},
                          Case{"the fullest address one past its share", kShare + 1, true}}) {
        const int slow = connectTo(port, "127.0.0.10");
        std::this_thread::sleep_for(200ms);
        clock.advanceMicros(kGraceMicros);
        std::vector<int> fullest, others;
        for (int i = 0; i < c.fullest; ++i)
            fullest.push_back(connectTo(port, "127.0.0.2"));
        // The rest from addresses that hold fewer, up to a full list.
        for (int i = 0; 1 + c.fullest + static_cast<int>(others.size()) < kWaiting; ++i)
            others.push_back(connectTo(port, ("127.0.0." + std::to_string(3 + i / (kShare - 1))).c_str()));
        std::this_thread::sleep_for(300ms);
        const int last = connectTo(port, "127.0.0.20");
        std::this_thread::sleep_for(300ms);
        const auto closedOf = [](const std::vector<int>& fds) {
            int n = 0;
            for (const int fd : fds)
                n += closedByServer(fd, 20ms) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(closedOf(fullest), c.itsOldest ? 1 : 0) << c.what;
        EXPECT_EQ(closedByServer(slow, 100ms), !c.itsOldest) << c.what;
        EXPECT_EQ(closedOf(others), 0) << c.what;
        EXPECT_FALSE(closedByServer(last, 100ms)) << c.what << ": the new connection waits";
        for (const std::vector<int>* fds : {&fullest, &others})
            for (const int fd : *fds)
                ::close(fd);
        ::close(slow);
        ::close(last);
        std::this_thread::sleep_for(300ms);
    }
}

/// Slow clients from two hosts, one on the whitelist (127.0.0.2) and one not
/// (127.0.0.3), each keeping `perHost` connections that send their request
/// head a line a second; a connection the server closes is opened again at once.
class SlowClients {
public:
    SlowClients(std::uint16_t port, int perHost) : port_(port), perHost_(perHost) {
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (const Socket& s : sockets_) {
            ::close(s.fd);
        }
    }
    int closedByServer() const { return closed_.load(); }
    int deniedPages() const { return denied_.load(); }

private:
    struct Socket {
        int fd;
        const char* from;
        int lines;
        std::chrono::steady_clock::time_point next;
    };

    Socket open(const char* from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return {fd, from, 0, std::chrono::steady_clock::now()};
    }

    void run() {
        for (int i = 0; i < perHost_; ++i) {
            sockets_.push_back(open("127.0.0.2"));
            sockets_.push_back(open("127.0.0.3"));
        }
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now();
            for (Socket& s : sockets_) {
                char buf[2048];
                const long got = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0 && std::string_view(buf, static_cast<std::size_t>(got)).find("Access denied.") !=
                                   std::string_view::npos) {
                    ++denied_;
                }
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                    ++closed_;
                    ::close(s.fd);
                    s = open(s.from);
                    continue;
                }
                if (now >= s.next) {
                    const std::string line =
                        s.lines == 0 ? "GET / HTTP/1.0\r\n" : "X-Slow-" + std::to_string(s.lines) + ": 1\r\n";
                    ::send(s.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    ++s.lines;
                    s.next = now + 1s;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    const std::uint16_t port_;
    const int perHost_;
    std::vector<Socket> sockets_;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::atomic<int> denied_{0};
    std::thread thread_;
};

/// A client on 127.0.0.1 asks for pages in turn beside 400 slow clients for
/// `length`: every page is served, each well within the slow heads' time.
void pagesStayQuickUnderSlowClients(HttpServerTest& test, std::chrono::seconds length) {
    SlowClients slow(test.port, 200);
    const char* const pages[] = {"GET / HTTP/1.0\r\n\r\n", "GET /modern/favicon.ico HTTP/1.0\r\n\r\n",
                                 "GET /image/web__s.gif HTTP/1.0\r\n\r\n"};
    auto slowest = std::chrono::steady_clock::duration::zero();
    int served = 0;
    const auto until = std::chrono::steady_clock::now() + length;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const auto began = std::chrono::steady_clock::now();
        const std::string reply = test.get(pages[i % 3]);
        const auto took = std::chrono::steady_clock::now() - began;
        slowest = std::max(slowest, took);
        const bool ok = reply.rfind("HTTP/1.0 200 OK\r\n", 0) == 0;
        EXPECT_TRUE(ok) << pages[i % 3] << " after " << i << " pages";
        // A page held behind a slow head would wait out its 5 s head time;
        // 2 s leaves a loaded machine its scheduling delays.
        EXPECT_LT(took, 2s) << pages[i % 3] << " after " << i << " pages";
        served += ok ? 1 : 0;
        std::this_thread::sleep_for(50ms);
    }
    std::printf("%d pages beside 400 slow clients, slowest %.1f ms; %d slow connections closed by the server, "
                "%d access-denied pages\n",
                served, std::chrono::duration<double, std::milli>(slowest).count(), slow.closedByServer(),
                slow.deniedPages());
    // The server cut the slow heads off and turned the other host's peers away.
    EXPECT_GT(slow.closedByServer(), 400);
    EXPECT_GT(slow.deniedPages(), 200);
}

TEST_F(HttpServerTest, SlowHeadsFromTwoHostsLeaveTheWorkersToOthers) {
    start("127.0.0.2", true);
    pagesStayQuickUnderSlowClients(*this, 8s);
}

class HttpServerSoakTest : public HttpServerTest {};

TEST_F(HttpServerSoakTest, SlowHeadsForAMinute) {
    start("127.0.0.2", true);
    pagesStayQuickUnderSlowClients(*this, 60s);
}

} // namespace
