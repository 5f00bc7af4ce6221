// The UECP and ASCII command servers: framing, stuffing, CRC, the address
// filter, element lengths, the ASCII commands and RT+; over real sockets on
// 127.0.0.1 the whitelist, clients side by side and the newest of more than
// the server takes, a thousand at once, and, with gr-rds, a PS change
// from a Python client and each TA and TP combination that reach the air.
#include "app/UecpServer.h"

#include "engine/Common.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/sync/SettingsPasses.h"
#include "platform/Clock.h"
#include "platform/Fft.h"
#include "support/PeerSkip.h"
#include "support/RdsDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A frame around `message`: address, sequence 0, MFL, message, CRC, stuffed.
Bytes frame(const Bytes& message, int site = 0, int encoder = 0, bool badCrc = false) {
    const int address = site << 6 | encoder;
    Bytes body = {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
                  0, static_cast<std::uint8_t>(message.size())};
    body.insert(body.end(), message.begin(), message.end());
    std::uint16_t crc = uecpCrc(body.data(), body.size());
    if (badCrc)
        crc ^= 1;
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc));
    Bytes out = {0xFE};
    for (const std::uint8_t b : body) {
        if (b >= 0xFD) {
            out.push_back(0xFD);
            out.push_back(static_cast<std::uint8_t>(b - 0xFD));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0xFF);
    return out;
}

Bytes psElement(const std::string& ps) {
    Bytes m = {0x02, 0, 0};
    for (int i = 0; i < 8; ++i)
        m.push_back(i < static_cast<int>(ps.size()) ? static_cast<std::uint8_t>(ps[i]) : ' ');
    return m;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// The encoder with its scheduler (texts expanded on the caller's thread).
struct Station {
    platform::FakeClock clock;
    RdsGroupScheduler scheduler{clock, SystemTimeSource::instance(), {false, ""}};
    std::unique_ptr<RDS> rds = std::make_unique<RDS>(&scheduler);
    UecpSettingsRecord record;
    std::string ps() { return scheduler.text(RdsSlot::Ps)->script(); }
    std::string rt() { return scheduler.text(RdsSlot::RadioText)->script(); }
};

class UecpSessionTest : public ::testing::Test {
protected:
    void send(const Bytes& b) { session.receiveUecp(b.data(), b.size()); }
    void line(const std::string& text) { session.receiveAscii(text.data(), text.size()); }
    Station s;
    UecpSession session{0, *s.rds, s.record};
};

} // namespace

TEST(UecpCrc, IsGenibusMostSignificantBitFirst) {
    const char* check = "123456789";
    EXPECT_EQ(uecpCrc(reinterpret_cast<const std::uint8_t*>(check), 9), 0xD64E);
}

TEST_F(UecpSessionTest, FramesAreUnstuffedCheckedAndApplied) {
    // PI 0x12FE: the FE inside travels as FD 01.
    const Bytes pi = frame({0x01, 0, 0, 0x12, 0xFE});
    const Bytes stuffedFe = {0xFD, 0x01};
    ASSERT_NE(std::search(pi.begin() + 1, pi.end() - 1, stuffedFe.begin(), stuffedFe.end()),
              pi.end() - 1);
    send(pi);
    EXPECT_EQ(s.scheduler.program().pi.load(), 0x12FE);
    // One data byte changed: the CRC no longer matches.
    Bytes changed = frame({0x01, 0, 0, 0x34, 0x56});
    changed[changed.size() - 5] ^= 0x01;
    send(changed);
    EXPECT_EQ(session.badCrc.load(), 1u);
    EXPECT_EQ(s.scheduler.program().pi.load(), 0x12FE);
    // A slash inside the name is shown, not a segment end; a zero first
    // character blanks the name.
    send(frame(psElement("NEWS/NOW")));
    EXPECT_EQ(s.ps(), "NEWS\\/NOW");
    EXPECT_EQ(s.scheduler.textChanged[0].load(), 1);
    send(frame({0x02, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G'}));
    EXPECT_EQ(s.ps(), " ");
    // Two elements in one message; a frame split over two receives.
    const Bytes two = frame(concat({{0x07, 0, 0, 10}, {0x04, 0, 0, 0x09}}));
    send(Bytes(two.begin(), two.begin() + 5));
    send(Bytes(two.begin() + 5, two.end()));
    EXPECT_EQ(s.scheduler.program().pty.load(), 10);
    EXPECT_TRUE(s.scheduler.program().stereo.load());
    EXPECT_TRUE(s.scheduler.program().dynamicPty.load());
    EXPECT_EQ(session.elementCounts[0x07], 1u);
    EXPECT_EQ(s.record.servers[0].messageCount.load(), 5);
}

TEST_F(UecpSessionTest, WrongLengthsEndFramesAndMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::atomic<std::uint32_t> UecpSession::*counter;
    };
    // An MFL of 5 before a 4-byte message, under a correct CRC.
    Bytes body = {0, 0, 0, 5, 0x07, 0, 0, 3};
    const std::uint16_t crc = uecpCrc(body.data(), body.size());
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc));
    Bytes mfl = {0xFE};
    mfl.insert(mfl.end(), body.begin(), body.end());
    mfl.push_back(0xFF);
    const Case cases[] = {
        {"MFL past the message", mfl, &UecpSession::badFrames},
        {"bad stuffing", {0xFE, 0, 0, 0, 1, 0x05, 0xFD, 0x07, 0, 0, 0xFF}, &UecpSession::badFrames},
        // An RT element whose MEL claims 60 bytes in a 10-byte message.
        {"overlong RT", frame({0x0A, 0, 0, 60, 0, 'A', 'B', 'C', 'D', 'E'}), &UecpSession::overlong},
        {"overlong PS", frame({0x02, 0, 0, 'A', 'B'}), &UecpSession::overlong},
        {"unknown code", frame({0x99, 1, 2}), &UecpSession::unknown},
    };
    for (const Case& c : cases) {
        const std::uint32_t before = (session.*c.counter).load();
        send(c.bytes);
        EXPECT_EQ((session.*c.counter).load(), before + 1) << c.what;
    }
    EXPECT_EQ(s.scheduler.program().pty.load(), 0);
    EXPECT_EQ(s.rt(), " ");
    // A remainder longer than 256 bytes is dropped, the next frame is read.
    send(Bytes(300, 0x00));
    Bytes start = {0xFE};
    start.resize(300, 0x10);
    send(start);
    send(frame({0x07, 0, 0, 7}));
    EXPECT_EQ(s.scheduler.program().pty.load(), 7);
}

TEST_F(UecpSessionTest, TheAddressFilterTakesEnabledSitesAndAddressZero) {
    s.record.addressCheck = true;
    s.record.siteOn[0] = true;
    s.record.site[0] = 5;
    const struct {
        int site;
        bool applied;
    } cases[] = {{5, true}, {0, true}, {6, false}};
    int pty = 1;
    for (const auto& c : cases) {
        send(frame({0x07, 0, 0, static_cast<std::uint8_t>(pty)}, c.site, 17));
        EXPECT_EQ(s.scheduler.program().pty.load() == pty, c.applied) << c.site;
        ++pty;
    }
    EXPECT_EQ(session.filtered.load(), 1u);
    // Another service's element goes to its other-network entry.
    s.record.psn = 3;
    send(frame({0x01, 0, 9, 0xC2, 0x01}));
    EXPECT_EQ(s.scheduler.eon().pi[9].load(), 0xC201);
    EXPECT_NE(s.scheduler.program().pi.load(), 0xC201);
}

TEST_F(UecpSessionTest, RadioTextToggleTaAndRawGroups) {
    send(frame({0x0A, 0, 0, 4, 0x01, 'A', '|', 'B'}));
    EXPECT_EQ(s.rt(), "A\\|B");
    EXPECT_EQ(s.scheduler.abMode[1].load(), 2); // toggle once
    send(frame({0x0A, 0, 0, 4, 0x00, 'A', '|', 'B'}));
    EXPECT_EQ(s.scheduler.abMode[1].load(), 1); // keep
    send(frame({0x03, 0, 0, 0x03}));
    EXPECT_TRUE(s.scheduler.program().ta.load());
    EXPECT_TRUE(s.scheduler.program().tp.load());
    EXPECT_EQ(s.scheduler.program().fastTuningCount.load(), 4);
    // A 5A group queued, then sent with its blocks.
    send(frame({0x24, 10, 0x03, 0xAB, 0xCD, 0x12, 0x34}));
    s.scheduler.program().fastTuningCount = 0;
    s.scheduler.clockOn = false;
    bool seen = false;
    for (int g = 0; g < 40 && !seen; ++g) {
        std::uint32_t words[4];
        for (auto& w : words) {
            std::uint32_t block = 0;
            for (int i = 0; i < 26; ++i)
                block = block << 1 | static_cast<std::uint32_t>(s.scheduler.nextBit());
            w = block >> 10;
        }
        if (words[1] >> 11 == 10) {
            seen = true;
            EXPECT_EQ(words[1] & 31, 3u);
            EXPECT_EQ(words[2], 0xABCDu);
            EXPECT_EQ(words[3], 0x1234u);
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(UecpSessionTest, AsciiCommands) {
    struct Case {
        const char* line;
        std::function<bool(Station&)> check;
    };
    const Case cases[] = {
        {"PS=NEWS/NOW", [](Station& st) { return st.ps() == "NEWS\\/NOW"; }},
        {"rt=hello there\r\n", [](Station& st) { return st.rt() == "hello there"; }},
        {"RTX=nothing", [](Station& st) { return st.rt() == "hello there"; }},
        {"  PI:C0DE", [](Station& st) { return st.scheduler.program().pi.load() == 0xC0DE; }},
        {"PTY=12", [](Station& st) { return st.scheduler.program().pty.load() == 12; }},
        {"PTY=40", [](Station& st) { return st.scheduler.program().pty.load() == 12; }},
        {"TP 1\rMS=1", [](Station& st) {
             return st.scheduler.program().tp.load() && st.scheduler.program().musicSpeech.load();
         }},
        {"PTYN=JAZZ", [](Station& st) { return st.scheduler.ptynOn.load(); }},
        {"AFCH=1,2 D2", [](Station& st) {
             auto& c = st.scheduler.program().afCodes;
             return c[0].load() == 1 && c[1].load() == 2 && c[2].load() == 0xD2 &&
                    c[3].load() == -1;
         }},
        {"KORVANAFBMAIN=88.5", [](Station& st) {
             return st.scheduler.program().networkTuning[1].load() == 10;
         }},
        {"PARSE=1\rDPS=LONG TEXT", [](Station& st) { return st.ps() == "<LONG TEXT"; }},
        {"KORVANPS=2s:A/B", [](Station& st) { return st.ps() == "2s:A/B"; }},
        {"TA=1", [](Station& st) { return st.scheduler.program().ta.load(); }},
    };
    for (const Case& c : cases) {
        line(c.line);
        EXPECT_TRUE(c.check(s)) << c.line;
    }
}

TEST_F(UecpSessionTest, RtPlusTagsTheLastRadioText) {
    line("RT=Song by Band");
    line("RT+=1,0,3;4 8 3");
    EXPECT_EQ(s.rt(), "\\+01Song\\- by \\+04Band\\-");
    // The 12A group carries (1, 0, 3) and (4, 8, 3).
    s.scheduler.clockOn = false;
    std::uint32_t group[4] = {};
    for (int g = 0; g < 100 && group[0] == 0; ++g) {
        std::uint32_t words[4];
        for (auto& w : words) {
            std::uint32_t block = 0;
            for (int i = 0; i < 26; ++i)
                block = block << 1 | static_cast<std::uint32_t>(s.scheduler.nextBit());
            w = block >> 10;
        }
        if (words[1] >> 11 == 24)
            std::copy(words, words + 4, group);
    }
    ASSERT_NE(group[0], 0u);
    EXPECT_EQ((group[1] & 7) << 3 | group[2] >> 13, 1u);
    EXPECT_EQ(group[2] >> 7 & 63, 0u);
    EXPECT_EQ(group[2] >> 1 & 63, 3u);
    EXPECT_EQ((group[2] & 1) << 5 | group[3] >> 11, 4u);
    EXPECT_EQ(group[3] >> 5 & 63, 8u);
    EXPECT_EQ(group[3] & 31, 3u);
    // A tag past 64 characters is cleared; RTPRUN clears both.
    line("RTP=1,0,3,4,62,3");
    EXPECT_EQ(s.rt(), "\\+01Song\\- by Band");
    line("RTPRUN");
    line("RTPRUN=1");
    EXPECT_EQ(s.rt(), "Song by Band");
    const int tags[6] = {1, 0, 3, 0, 0, 0};
    EXPECT_EQ(UecpSession::buildRtPlusText("a/b:cd", tags), "\\+01a\\/b\\:\\-cd");
}

// ---- Over sockets ----

namespace {

/// A socket from `source` to 127.0.0.1:`port`; -1 when it cannot connect.
int connectFrom(const char* source, int port, bool udp) {
    const int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    for (int t = 0; t < ms; t += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

bool sendAll(int fd, const Bytes& b) {
    return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

} // namespace

TEST(UecpServerTest, BindsLoopbackServesTheWhitelistAndTheNewestClient) {
    Station s;
    std::string error;
    auto server = UecpServer::start(0, false, 0, *s.rds, s.record, error);
    ASSERT_TRUE(server) << error;
    const int port = server->boundPort();
    // An address outside the whitelist is closed at accept.
    const int intruder = connectFrom("127.0.0.2", port, false);
    ASSERT_GE(intruder, 0);
    sendAll(intruder, frame(psElement("INTRUDER"))); // may find the connection closed
    EXPECT_TRUE(waitFor([&] { return server->peersRefused.load() == 1; }));
    ::close(intruder);
    // Clients are served side by side, each frame cut across its receives.
    const int first = connectFrom("127.0.0.1", port, false);
    const Bytes firstFrame = frame(psElement("FIRST"));
    const Bytes half(firstFrame.begin(), firstFrame.begin() + 6);
    ASSERT_TRUE(sendAll(first, half));
    const int second = connectFrom("127.0.0.1", port, false);
    ASSERT_TRUE(sendAll(second, frame(psElement("SECOND"))));
    EXPECT_TRUE(waitFor([&] { return s.ps() == "SECOND  "; }));
    EXPECT_TRUE(s.record.servers[0].active.load());
    ASSERT_TRUE(sendAll(first, Bytes(firstFrame.begin() + 6, firstFrame.end())));
    EXPECT_TRUE(waitFor([&] { return s.ps() == "FIRST   "; }));
    // Past the clients served at once, the longest connected goes, what it
    // sent last applied first.
    // 64 at once, as the server states (the count, not the server's constant).
    std::vector<int> more;
    for (int i = 2; i < 64; ++i)
        more.push_back(connectFrom("127.0.0.1", port, false));
    ASSERT_TRUE(sendAll(first, frame(psElement("LAST"))));
    EXPECT_EQ(server->replacedClients.load(), 0u);
    const int newest = connectFrom("127.0.0.1", port, false);
    char byte;
    EXPECT_TRUE(waitFor([&] { return ::recv(first, &byte, 1, MSG_DONTWAIT) == 0; }));
    EXPECT_EQ(s.ps(), "LAST    ");
    EXPECT_EQ(server->replacedClients.load(), 1u);
    EXPECT_EQ(::recv(second, &byte, 1, MSG_DONTWAIT), -1); // still open
    ASSERT_TRUE(sendAll(newest, frame(psElement("NEWEST"))));
    EXPECT_TRUE(waitFor([&] { return s.ps() == "NEWEST  "; }));
    for (const int fd : more)
        ::close(fd);
    ::close(first);
    ::close(second);
    ::close(newest);
    EXPECT_TRUE(waitFor([&] { return !s.record.servers[0].active.load(); }));
    server.reset();
    EXPECT_EQ(s.record.servers[0].messageCount.load(), 0);
}

// A thousand clients that connect at once, each sending one frame and
// staying: every handshake is taken the first time (none is dropped by a
// full listen queue and sent again) and every frame is applied. The kernel
// counts a client's resent handshake in its own retransmissions, so this
// holds however slowly the listener takes them.
TEST(UecpServerTest, AThousandClientsAtOnceAreAllHeard) {
    constexpr int kClients = 1000;
    int systemLimit = 0;
    std::FILE* limit = std::fopen("/proc/sys/net/core/somaxconn", "r");
    ASSERT_TRUE(limit != nullptr);
    ASSERT_EQ(std::fscanf(limit, "%d", &systemLimit), 1);
    std::fclose(limit);
    ASSERT_GE(systemLimit, kClients) << "net.core.somaxconn caps every listen queue under the crowd";
    Station s;
    std::string error;
    auto server = UecpServer::start(0, false, 0, *s.rds, s.record, error);
    ASSERT_TRUE(server) << error;
    std::vector<int> clients;
    int failed = 0, resent = 0;
    for (int i = 0; i < kClients; ++i) {
        const int fd = connectFrom("127.0.0.1", server->boundPort(), false);
        if (fd < 0 || !sendAll(fd, frame(psElement("C" + std::to_string(i))))) {
            ++failed;
            continue;
        }
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_total_retrans > 0)
            ++resent;
        clients.push_back(fd);
    }
    std::printf("%d clients connected, %d sent again\n", kClients - failed, resent);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(resent, 0);
    EXPECT_TRUE(waitFor([&] { return server->session().messages.load() == std::uint32_t{kClients}; }, 10000))
        << server->session().messages.load() << " of " << kClients << " frames applied";
    EXPECT_EQ(server->replacedClients.load(), static_cast<std::uint32_t>(kClients - UecpServer::kMaxClients));
    for (const int fd : clients)
        ::close(fd);
}

TEST(UecpServerTest, DatagramsFromOutsideTheWhitelistAreDroppedAndAsciiLinesServed) {
    Station s;
    s.record.servers[1].protocol = 1; // ASCII
    s.record.setBinding(1, "127.0.0.1", "127.0.0.1/32 127.0.0.3");
    std::string error;
    auto server = UecpServer::start(1, true, 0, *s.rds, s.record, error);
    ASSERT_TRUE(server) << error;
    const int port = server->boundPort();
    for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
        const int fd = connectFrom(source, port, true);
        ASSERT_GE(fd, 0);
        const std::string text = std::string("PS=FROM") + source[8];
        ASSERT_GT(::send(fd, text.data(), text.size(), 0), 0);
        ::close(fd);
    }
    EXPECT_TRUE(waitFor([&] { return s.ps() == "FROM3"; }));
    EXPECT_EQ(server->peersRefused.load(), 1u);
    // A bad bind address or whitelist entry: no server, or a narrower list.
    s.record.setBinding(2, "localhost", "");
    EXPECT_FALSE(UecpServer::start(2, true, 0, *s.rds, s.record, error));
    EXPECT_NE(error.find("localhost"), std::string::npos);
}

namespace {

/// Runs the Python client with `args`; its exit status (-1: not run).
int runClient(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/python3",
                                    LUMIVOX_SOURCE_DIR "/tests/support/uecp_client.py"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The PS names a decoder report's 0A groups carry, in order, each once.
std::vector<std::string> psNames(const std::string& report) {
    std::vector<std::string> names;
    std::istringstream in(report);
    std::string line;
    char ps[9] = "????????";
    int seen = 0;
    while (std::getline(in, line)) {
        unsigned w[4];
        if (std::sscanf(line.c_str(), "group %x %x %x %x", &w[0], &w[1], &w[2], &w[3]) != 4)
            continue;
        if ((w[1] >> 11) != 0)
            continue;
        const int segment = w[1] & 3;
        ps[2 * segment] = static_cast<char>(w[3] >> 8);
        ps[2 * segment + 1] = static_cast<char>(w[3] & 0xFF);
        seen |= 1 << segment;
        if (segment == 3 && seen == 15) {
            if (names.empty() || names.back() != ps)
                names.emplace_back(ps);
            seen = 0;
        }
    }
    return names;
}

/// `samples` more samples of the multiplex the encoder makes (192 kHz): the
/// pilot at 9 % and RDS at 4 % of full scale.
void appendMultiplex(RDS& rds, std::vector<float>& multiplex, int samples) {
    for (int i = 0; i < samples; ++i) {
        RDS::Values v;
        rds.nextSample(v);
        multiplex.push_back(0.09f * 32767.0f * v.pilot + 0.04f * 32767.0f * v.carrier57 * v.data);
    }
}

/// What gr-rds reads from `multiplex` (written into `dir`), checked to hold
/// more than `groups` groups and no bad one; empty, with `why` set, when the
/// receiver cannot run.
std::string receive(const std::vector<float>& multiplex, const testsupport::TempDir& dir,
                    int groups, std::string& why) {
    const std::string report = testsupport::decodeRds(
        multiplex.data(), static_cast<long>(multiplex.size()), dir.file("multiplex.f32"), why);
    if (report.empty())
        return report;
    int found = -1, bad = -1;
    EXPECT_EQ(std::sscanf(report.c_str(), "groups %d bad %d", &found, &bad), 2);
    EXPECT_GT(found, groups);
    EXPECT_EQ(bad, 0);
    return report;
}

} // namespace

// A UECP client on 127.0.0.1 changes the PS over TCP, then over UDP on a
// second server; a frame with a bad CRC and a client bound to 127.0.0.2
// change nothing. gr-rds reads the names from the multiplex.
TEST(UecpPeerTest, FramesFromTheClientChangeThePsOnAir) {
    if (std::system("/usr/bin/python3 -c 'import crcmod' >/dev/null 2>&1") != 0)
        PEER_UNAVAILABLE("the UECP client needs the Debian package python3-crcmod");
    platform::FakeClock clock;
    RdsGroupScheduler scheduler(clock, SystemTimeSource::instance());
    auto encoder = std::make_unique<RDS>(&scheduler);
    RDS& rds = *encoder;
    UecpSettingsRecord record;
    rds.configure(true, true, false, 192000.0f);
    scheduler.program().pi.store(0x2A5C);
    rds.setPsText("START-PS", true);
    std::string error;
    auto tcp = UecpServer::start(0, false, 0, rds, record, error);
    ASSERT_TRUE(tcp) << error;
    auto udp = UecpServer::start(1, true, 0, rds, record, error);
    ASSERT_TRUE(udp) << error;

    std::vector<float> multiplex;
    const int stretch = 5 * 192000 + 96000; // 5.5 s
    multiplex.reserve(4 * stretch);
    auto generate = [&] { appendMultiplex(rds, multiplex, stretch); };
    const std::string tcpPort = std::to_string(tcp->boundPort());
    const std::string udpPort = std::to_string(udp->boundPort());
    generate();
    ASSERT_EQ(runClient({"--port", tcpPort, "--ps", "TCPFRAME"}), 0);
    ASSERT_TRUE(waitFor([&] { return record.servers[0].messageCount.load() >= 1; }));
    generate();
    ASSERT_EQ(runClient({"--port", udpPort, "--udp", "--ps", "UDPFRAME"}), 0);
    ASSERT_TRUE(waitFor([&] { return record.servers[1].messageCount.load() >= 1; }));
    generate();
    ASSERT_EQ(runClient({"--port", udpPort, "--udp", "--bad-crc", "--ps", "BADFRAME"}), 0);
    ASSERT_EQ(runClient({"--port", udpPort, "--udp", "--source", "127.0.0.2", "--ps", "INTRUDER"}),
              0);
    ASSERT_EQ(runClient({"--port", tcpPort, "--source", "127.0.0.2", "--ps", "INTRUDER"}), 0);
    ASSERT_TRUE(waitFor([&] {
        return udp->session().badCrc.load() == 1 &&
               udp->peersRefused.load() + tcp->peersRefused.load() == 2;
    }));
    generate();
    tcp.reset();
    udp.reset();

    testsupport::TempDir dir;
    std::string why;
    const std::string report = receive(multiplex, dir, 150, why);
    if (report.empty())
        PEER_UNAVAILABLE(why);
    SCOPED_TRACE(report.substr(0, 400));
    const std::vector<std::string> names = psNames(report);
    std::vector<std::string> whole;
    for (const std::string& n : names) {
        if (n == "START-PS" || n == "TCPFRAME" || n == "UDPFRAME" || n == "BADFRAME" ||
            n == "INTRUDER")
            whole.push_back(n);
    }
    EXPECT_EQ(whole, (std::vector<std::string>{"START-PS", "TCPFRAME", "UDPFRAME"}));
}

// Element 0x03 sets the traffic announcement (bit 0) and traffic programme
// (bit 1) flags: each of the four combinations, sent by a client over TCP,
// is what gr-rds reads from the 0A groups of the multiplex after it, TA in
// bit 4 and TP in bit 10 of block B.
TEST(UecpPeerTest, EachTaAndTpCombinationReachesTheAirAsSent) {
    platform::FakeClock clock;
    RdsGroupScheduler scheduler(clock, SystemTimeSource::instance());
    auto encoder = std::make_unique<RDS>(&scheduler);
    RDS& rds = *encoder;
    UecpSettingsRecord record;
    rds.configure(true, true, false, 192000.0f);
    scheduler.program().pi.store(0x2A5C);
    scheduler.program().tp.store(false);
    rds.setPsText("TRAFFIC", true);
    std::string error;
    auto server = UecpServer::start(0, false, 0, rds, record, error);
    ASSERT_TRUE(server) << error;
    const int fd = connectFrom("127.0.0.1", server->boundPort(), false);
    ASSERT_GE(fd, 0);

    struct Flags {
        bool ta, tp;
        bool operator==(const Flags&) const = default;
    };
    const Flags table[] = {{false, true}, {true, true}, {true, false}, {false, false}};
    std::vector<float> multiplex;
    const int stretch = 2 * 192000; // 2 s, about 23 groups
    multiplex.reserve(5 * stretch);
    appendMultiplex(rds, multiplex, stretch);
    int sent = 0;
    for (const Flags& f : table) {
        const std::uint8_t bits = static_cast<std::uint8_t>((f.ta ? 1 : 0) | (f.tp ? 2 : 0));
        ASSERT_TRUE(sendAll(fd, frame({0x03, 0, 0, bits})));
        ++sent;
        ASSERT_TRUE(waitFor([&] { return record.servers[0].messageCount.load() >= sent; }));
        appendMultiplex(rds, multiplex, stretch);
    }
    ::close(fd);
    server.reset();

    testsupport::TempDir dir;
    std::string why;
    const std::string report = receive(multiplex, dir, 100, why);
    if (report.empty())
        PEER_UNAVAILABLE(why);
    SCOPED_TRACE(report.substr(0, 400));
    // The flags of the 0A groups in order, each run of equal flags once.
    std::vector<Flags> onAir;
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        unsigned w[4];
        if (std::sscanf(line.c_str(), "group %x %x %x %x", &w[0], &w[1], &w[2], &w[3]) != 4 ||
            (w[1] >> 11) != 0)
            continue;
        const Flags f{(w[1] >> 4 & 1) != 0, (w[1] >> 10 & 1) != 0};
        if (onAir.empty() || !(onAir.back() == f))
            onAir.push_back(f);
    }
    std::vector<Flags> expected = {{false, false}};
    expected.insert(expected.end(), std::begin(table), std::end(table));
    ASSERT_EQ(onAir.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(onAir[k].ta, expected[k].ta) << "stretch " << k;
        EXPECT_EQ(onAir[k].tp, expected[k].tp) << "stretch " << k;
    }
}

namespace {

/// A TCP port nobody listens on just now (the kernel's choice).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

// Server 0 as the UECP page sets it up: a client on 127.0.0.1 is served with
// the page's default whitelist, and its PS, its connection and its packets
// show on the pages; with a whitelist on the page that leaves 127.0.0.1 out,
// the same client is refused.
TEST(UecpServerTest, ThePagesWhitelistDecidesWhomTheServerServes) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir home;
    Common common(nullptr, false, home.path().string().c_str());
    ParSet set(&common, nullptr);
    const int port = freePort();
    setParamNumber(set.param(PARAM_UECP_Enable), 1);
    setParamNumber(set.param(PARAM_UECP_Port), port);
    paramsToModel(set, common);
    UecpSettingsRecord& record = *common.uecpSettings;
    ASSERT_TRUE(record.servers[0].enabled.load());
    ASSERT_EQ(record.servers[0].port.load(), port);

    std::string error;
    auto server = UecpServer::start(0, record.servers[0].udp.load(), port, *common.rds, record, error);
    ASSERT_TRUE(server) << error;
    const int client = connectFrom("127.0.0.1", port, false);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(sendAll(client, frame(psElement("REMOTE"))));
    // The encoder puts the new name on air as the chain draws its bits.
    RdsGroupScheduler& scheduler = *common.rdsScheduler;
    EXPECT_TRUE(waitFor([&] {
        for (int bit = 0; bit < 104 * 8; ++bit)
            scheduler.nextBit();
        modelToParams(set, common);
        return paramText(set.param(OUTPUT_FM_RDS_PS)) == "REMOTE  ";
    })) << paramText(set.param(OUTPUT_FM_RDS_PS));
    EXPECT_EQ(paramNumberOr(set.param(NOSAVEPARAM_UECP_CONNECTED), 0), 1);
    EXPECT_GE(paramNumberOr(set.param(NOSAVEPARAM_UECP_COUNT), 0), 1);
    EXPECT_EQ(server->peersRefused.load(), 0u);
    ::close(client);
    server.reset();

    setParamText(set.param(PARAM_UECP_Whitelist), "10.0.0.0/8");
    paramsToModel(set, common);
    server = UecpServer::start(0, false, port, *common.rds, record, error);
    ASSERT_TRUE(server) << error;
    const int refused = connectFrom("127.0.0.1", port, false);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(waitFor([&] { return server->peersRefused.load() == 1; }));
    ::close(refused);
    server.reset();
}
