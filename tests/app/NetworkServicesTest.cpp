/*
 * Drives the code that starts, replaces and stops the web server, the UECP servers and the
 * scheduler, with fakes in their place that write to an event log. A test changes settings on the
 * fake instance, then calls configureNetworkServices, which brings the services in line at once,
 * or configureBlockServices followed by serviceWebServer, where the web server changes only in the
 * second call. Log counts add up over a test, so a count that stays put after a repeated call
 * shows that nothing was started again.
 */
#include "AppFakes.h"
#include "app/Lumivox.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace {

class NetworkServicesTest : public ::testing::Test {
protected:
    NetworkServicesTest() : app(appfakes::fakeServices(log)) {
        app.createInstance(InstanceSetup{});
        // The live pointer borrows the instance that the model owns, so it is set only once
        // createInstance has made it.
        app.live = app.model.processing.get();
        // Drops what the set-up logged, so that each test counts from zero.
        log.clear();
    }
    appfakes::LoggingInstance& inst() { return appfakes::instanceOf(app); }
    appfakes::FakeWebServer* web() {
        // The cast holds because fakeServices supplies the server. The result is null while no
        // server runs and goes stale when one is replaced, so fetch it again after each configure
        // call.
        return static_cast<appfakes::FakeWebServer*>(app.webServer.get());
    }
    // Must stay declared before the app: the constructor hands it to the fakes, and as members are
    // destroyed in reverse order it outlives whatever the app's destruction still logs.
    appfakes::EventLog log;
    Lumivox app;
};

TEST_F(NetworkServicesTest, WebServerFollowsTheSwitchAndThePort) {
    configureNetworkServices(app);
    EXPECT_EQ(app.webServer, nullptr); // web interface off, no override

    inst().webEnabled = true;
    inst().port = 8081;
    configureNetworkServices(app);
    configureNetworkServices(app);
    // Two calls with the same settings give one start.
    EXPECT_EQ(log.count("web server started on 8081 127.0.0.1/32"), 1);

    inst().whitelist = "10.0.0.0/8"; // the whitelist alone does not restart it
    configureNetworkServices(app);
    EXPECT_EQ(log.count("web server deleted"), 0);

    inst().port = 8082; // a new port re-creates it with the next block
    configureNetworkServices(app);
    EXPECT_EQ(log.count("web server deleted"), 1);
    // The whitelist changed earlier takes effect here, with the server that the new port brings.
    EXPECT_EQ(log.count("web server started on 8082 10.0.0.0/8"), 1);

    // Port and whitelist stay as they were, so a second identical start line can only come from
    // the restart count.
    web()->restarts = 601; // too many listener restarts: a fresh server
    configureNetworkServices(app);
    EXPECT_EQ(log.count("web server started on 8082 10.0.0.0/8"), 2);

    inst().webEnabled = false;
    configureNetworkServices(app);
    EXPECT_EQ(app.webServer, nullptr);
}

TEST_F(NetworkServicesTest, BlockStartsOnlyFlagTheWebServerCheck) {
    inst().webEnabled = true;
    inst().port = 8081;
    configureBlockServices(app);
    EXPECT_EQ(app.webServer, nullptr);
    serviceWebServer(app);
    EXPECT_EQ(log.count("web server started on 8081 127.0.0.1/32"), 1);

    inst().port = 8082;
    serviceWebServer(app); // no block since: nothing to check
    EXPECT_EQ(log.count("web server deleted"), 0);
    // The changed port is only noted here; the old server lives on until the next serviceWebServer
    // call deletes it.
    configureBlockServices(app);
    EXPECT_EQ(log.count("web server deleted"), 0);
    serviceWebServer(app);
    EXPECT_EQ(log.count("web server deleted"), 1);
    EXPECT_EQ(log.count("web server started on 8082 127.0.0.1/32"), 1);

    // A server being replaced is no longer signalled by the audio worker.
    auto* server = app.webServerLive.load();
    // This is the pointer signalWebBlockReady goes by; it must be null once the server is gone, or
    // the worker would signal a deleted object.
    ASSERT_NE(server, nullptr);
    signalWebBlockReady(app);
    EXPECT_EQ(web()->blocksSignalled.load(), 1);
    inst().webEnabled = false;
    configureBlockServices(app);
    serviceWebServer(app);
    EXPECT_EQ(app.webServerLive.load(), nullptr);
    signalWebBlockReady(app); // no server: nothing to signal, no crash
}

TEST_F(NetworkServicesTest, CommandLinePortAndWhitelistWinOverTheSettings) {
    // The port override alone is enough to start the server, as this test never sets webEnabled.
    app.options.portOverride = 9000;
    app.options.hasWhitelistOverride = true;
    app.options.whitelistOverride = "192.168.1.0/24";
    configureNetworkServices(app); // even with the web interface switched off
    EXPECT_EQ(log.count("web server started on 9000 192.168.1.0/24"), 1);
}

TEST_F(NetworkServicesTest, TheTicksSayWhatTheWebServerOpenedOnceAndEachFailureToOpenIt) {
    inst().webEnabled = true;
    inst().port = 8081;
    inst().whitelist = "10.0.0.0/8";
    // One step: a change to the fake server, then the exact text the next service call must print.
    // An empty string means that nothing may be printed. The steps share one server, so each
    // builds on the state the earlier ones left and their order matters.
    struct Tick {
        std::function<void(appfakes::FakeWebServer&)> change;
        std::string out, err;
    };
    const Tick ticks[] = {
        {[](appfakes::FakeWebServer&) {}, "", ""}, // not listening yet
        {[](appfakes::FakeWebServer& w) {
             // The failure count, not the reason, triggers the message: going from 0 to 1 prints
             // it, staying at 1 is silent, and going to 2 prints the same text again.
             w.failure = "bind: Address already in use";
             w.failures = 1;
         },
         "", "Web interface: port 8081 could not be opened (bind: Address already in use): trying "
         "again in 60 s\n"},
        {[](appfakes::FakeWebServer&) {}, "", ""}, // told once
        {[](appfakes::FakeWebServer& w) { w.failures = 2; }, "",
         "Web interface: port 8081 could not be opened (bind: Address already in use): trying "
         "again in 60 s\n"},
        {[](appfakes::FakeWebServer& w) { w.listeningNow = true; },
         "Web interface listening on port 8081: http://0.0.0.0:8081/ (allowed: 10.0.0.0/8)\n", ""},
        {[](appfakes::FakeWebServer&) {}, "", ""},
        // Its listener lost and opened again: said again.
        {[](appfakes::FakeWebServer& w) { w.listeningNow = false; }, "", ""},
        {[](appfakes::FakeWebServer& w) { w.listeningNow = true; },
         "Web interface listening on port 8081: http://0.0.0.0:8081/ (allowed: 10.0.0.0/8)\n", ""},
    };
    configureNetworkServices(app);
    ASSERT_NE(web(), nullptr);
    for (std::size_t i = 0; i < std::size(ticks); ++i) {
        ticks[i].change(*web());
        // Capturing starts after the change and ends before the comparison, so it holds only what
        // serviceWebServer printed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        serviceWebServer(app);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), ticks[i].out) << "tick " << i;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), ticks[i].err) << "tick " << i;
    }

    // A new server is told afresh, with the command line's whitelist and its
    // own address; an empty whitelist admits the loopback address alone.
    app.options.portOverride = 9000;
    app.options.hasWhitelistOverride = true;
    app.options.whitelistOverride = "";
    configureNetworkServices(app);
    ASSERT_NE(web(), nullptr);
    // The first octet sits in the highest byte. The server is fetched anew because the port change
    // replaced the one used in the loop.
    web()->address = 0xC0A80105; // 192.168.1.5
    web()->listeningNow = true;
    testing::internal::CaptureStdout();
    serviceWebServer(app);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Web interface listening on port 9000: http://192.168.1.5:9000/ (allowed: 127.0.0.1 "
              "only)\n");
}

TEST_F(NetworkServicesTest, SettingsPortsOutsideTheTcpRangeStartNoServer) {
    inst().webEnabled = true;
    // The setting is wider than a TCP port: cut to 16 bits, 65536 would become 0 and 70000 would
    // become 4464, a valid but wrong port.
    for (std::uint32_t port : {0u, 65536u, 70000u}) {
        inst().port = port;
        configureNetworkServices(app);
        EXPECT_EQ(app.webServer, nullptr) << port;
    }
    // Holds the latest refused port, here the last of the loop.
    EXPECT_EQ(app.refusedWebPort, 70000u);
}

TEST_F(NetworkServicesTest, UecpServersFollowTheirSwitchesWhileTheRdsEncoderIsOn) {
    // The third value selects UDP, so entry 0 is logged as tcp 4000 and entry 1 as udp 4001.
    inst().uecp[0] = {true, 4000, false, false};
    inst().uecp[1] = {true, 4001, true, false};
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 0 tcp 4000 started"), 0); // RDS encoder off: left alone

    inst().rdsOn = true;
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 0 tcp 4000 started"), 1);
    EXPECT_EQ(log.count("uecp 1 udp 4001 started"), 0); // needs the extra-servers switch

    inst().uecpExtras = true;
    configureNetworkServices(app);
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 1 udp 4001 started"), 1);
    EXPECT_EQ(log.count("uecp 0 tcp 4000 started"), 1);

    inst().uecp[0].udp = true; // another protocol: a new server
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 0 tcp 4000 stopped"), 1);
    EXPECT_EQ(log.count("uecp 0 udp 4000 started"), 1);

    inst().uecpExtras = false;
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 1 udp 4001 stopped"), 1);

    inst().uecp[0].binding = 7; // a new bind address or whitelist: a new server
    configureNetworkServices(app);
    configureNetworkServices(app);
    EXPECT_EQ(log.count("uecp 0 udp 4000 stopped"), 1);
    // Starts go from 1 to 2 over two calls: the first call takes up the new binding and the second
    // finds nothing changed.
    EXPECT_EQ(log.count("uecp 0 udp 4000 started"), 2);

    inst().rdsOn = false; // FM or RDS off leaves running servers as they are
    // Clearing the entry's own switch has no effect either while the encoder is off.
    inst().uecp[0].enabled = false;
    configureNetworkServices(app);
    EXPECT_NE(app.uecpServers[0], nullptr);
}

TEST_F(NetworkServicesTest, RdsReturnsToItsConfiguredDataWhenTheLastClientGoesIdle) {
    inst().uecpRestore = true;
    inst().uecp[2].active = true;
    // This call has to see the client active: the restore needs one call with an active client and
    // a later one with none.
    configureNetworkServices(app);
    EXPECT_EQ(inst().rdsRestores.load(), 0);
    inst().uecp[2].active = false;
    configureNetworkServices(app);
    configureNetworkServices(app);
    EXPECT_EQ(inst().rdsRestores.load(), 1); // on the edge only

    // The same edge on another server, now with the restore switched off: the count stays at 1.
    inst().uecpRestore = false;
    inst().uecp[0].active = true;
    configureNetworkServices(app);
    inst().uecp[0].active = false;
    configureNetworkServices(app);
    EXPECT_EQ(inst().rdsRestores.load(), 1);
}

TEST_F(NetworkServicesTest, SchedulerRunsWhileTheWatchedFileOrTheScheduleIsOn) {
    configureNetworkServices(app);
    EXPECT_EQ(app.schedulerRunning.load(), 0);
    inst().watchedOn = true;
    configureNetworkServices(app);
    EXPECT_EQ(app.schedulerRunning.load(), 1);
    // Both switches change before one call, so the scheduler passes from one reason to the other
    // and stays running.
    inst().watchedOn = false;
    inst().scheduleEnabled = true;
    configureNetworkServices(app);
    EXPECT_EQ(app.schedulerRunning.load(), 1);
    inst().scheduleEnabled = false;
    configureNetworkServices(app);
    // It stops only when neither reason is left.
    EXPECT_EQ(app.schedulerRunning.load(), 0);
}

} // namespace
