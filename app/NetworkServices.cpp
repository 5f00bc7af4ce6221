// Keeps the web server, the UECP servers and the scheduler thread in line
// with the settings; runs at start-up and at the start of every audio block,
// so a settings change takes effect with the next block. The web server is
// the exception: the block start only flags a check, and the application
// thread makes or deletes the server at its next tick, since starting twelve
// threads or joining them (up to a request's time-out) would stall the audio.

#include "app/Lumivox.h"
#include "app/Scheduler.h"

#include <cstdio>
#include <string>
#include <thread>

namespace {

/// The web server: the command-line port wins; otherwise the settings' port
/// while the web interface is on; otherwise none.
void configureWebServer(Lumivox& app, ProcessingInstance& inst) {
    std::uint32_t port = app.options.portOverride;
    if (port == 0) {
        if (!inst.webInterfaceEnabled()) {
            setWebServer(app, nullptr);
            return;
        }
        port = inst.webPort();
    }
    if (port < 1 || port > 65535) {
        // Compared as 16 bits, 65536 would silently become port 0 (and 70000
        // another port): refuse it and say so once per value.
        if (port != app.refusedWebPort) {
            app.refusedWebPort = port;
            std::fprintf(stderr, "Web interface port %u is outside 1 to 65535: not started\n",
                         port);
        }
        setWebServer(app, nullptr);
        return;
    }
    const auto port16 = static_cast<std::uint16_t>(port);
    if (app.webServer && app.webServer->port() == port16 && app.webServer->restartCount() < 601) {
        return;
    }
    setWebServer(app, nullptr);
    if (!app.services.makeWebServer) {
        return; // no web interface in this program
    }
    // Null: the server reads the instance's whitelist at every connection.
    const char* whitelist =
        app.options.hasWhitelistOverride ? app.options.whitelistOverride.c_str() : nullptr;
    // A null server (allocation or start failure, reported by the factory)
    // is retried at the next check.
    setWebServer(app,
                 app.services.makeWebServer(app.model, port16, whitelist, app.webSessions.get()));
}

void configureUecpServers(Lumivox& app, ProcessingInstance& inst) {
    if (!inst.rdsEncoderOn()) {
        return; // left as they are while FM or the RDS encoder is off
    }
    const bool extras = inst.uecpExtraServers();
    for (int i = 0; i < 4; ++i) {
        auto& server = app.uecpServers[static_cast<std::size_t>(i)];
        const UecpServerSettings wanted = inst.uecpServer(i);
        if (!wanted.enabled || (i > 0 && !extras)) {
            server.reset();
            continue;
        }
        if (server && server->port() == wanted.port && server->udp() == wanted.udp &&
            server->binding() == wanted.binding) {
            continue;
        }
        server.reset();
        if (app.services.startUecpServer) {
            server = app.services.startUecpServer(i, wanted.udp, wanted.port, inst);
        }
    }
}

/// When the last UECP client went idle, the RDS encoder may return to its
/// configured data.
void restoreRdsWhenIdle(Lumivox& app, ProcessingInstance& inst) {
    std::uint8_t activity = 0;
    for (int i = 0; i < 4; ++i) {
        activity |= inst.uecpServer(i).active ? 1 : 0;
    }
    if (activity == 0 && app.lastRdsActivity != 0 && inst.uecpRestoreOnIdle()) {
        inst.restoreConfiguredRds();
    }
    app.lastRdsActivity = activity;
}

void configureScheduler(Lumivox& app, ProcessingInstance& inst) {
    const bool wanted = inst.watchedFileOn() || inst.scheduleOn();
    if (!wanted) {
        stopScheduler(app);
    } else if (!app.schedulerRunning.load()) {
        app.schedulerThread.join(); // a thread that ended by itself
        app.schedulerRunning = 1;
        app.schedulerStop = 0;
        if (!app.schedulerThread.start(
                "Scheduler thread", [&app] { schedulerThreadBody(app); }, 0, 2)) {
            app.schedulerRunning = 0;
        }
    }
}

/// Says what the web server opened, once it listens (its address, port and
/// whitelist), and each failure to open its port with the system's reason. The
/// server opens its port on its own thread, so this looks at every tick.
void reportWebServer(Lumivox& app, ProcessingInstance& inst) {
    Lumivox::WebServerReport& told = app.webServerReport;
    const WebServerAccess* server = app.webServer.get();
    if (server == nullptr) {
        return;
    }
    const int failures = server->listenFailures();
    if (failures != told.failures) {
        told.failures = failures;
        std::fprintf(stderr,
                     "Web interface: port %u could not be opened (%s): trying again in %d s\n",
                     static_cast<unsigned>(server->port()), server->listenFailure().c_str(),
                     kWebListenRetrySeconds);
    }
    const bool listening = server->listening();
    if (listening && !told.listening) {
        const std::string whitelist =
            app.options.hasWhitelistOverride ? app.options.whitelistOverride : inst.webWhitelist();
        const std::uint32_t a = server->bindAddress();
        std::printf("Web interface listening on port %u: http://%u.%u.%u.%u:%u/ (allowed: %s)\n",
                    static_cast<unsigned>(server->port()), a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                    a & 255, static_cast<unsigned>(server->port()),
                    whitelist.empty() ? "127.0.0.1 only" : whitelist.c_str());
        std::fflush(stdout);
    }
    told.listening = listening;
}

} // namespace

void stopScheduler(Lumivox& app) {
    if (app.schedulerRunning.load()) {
        app.schedulerStop = 1;
        app.schedulerRunning = 0;
        app.schedulerSemaphore.signal();
    }
    app.schedulerThread.join();
}

void setWebServer(Lumivox& app, std::unique_ptr<WebServerAccess> server) {
    if (server == nullptr && app.webServer == nullptr) {
        return;
    }
    // The audio worker raises the user count before it reads the pointer:
    // once the pointer is cleared and the count is back at 0, no signal can
    // reach the old server any more.
    app.webServerLive.store(nullptr);
    while (app.webServerUsers.load() != 0) {
        std::this_thread::yield();
    }
    app.webServer = std::move(server);
    app.webServerReport = {}; // a new server is told afresh
    app.webServerLive.store(app.webServer.get());
}

void signalWebBlockReady(Lumivox& app) {
    app.webServerUsers.fetch_add(1);
    if (WebServerAccess* server = app.webServerLive.load()) {
        server->signalBlockReady();
    }
    app.webServerUsers.fetch_sub(1);
}

void serviceWebServer(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return;
    }
    if (app.webServerCheck.exchange(0) != 0) {
        configureWebServer(app, *inst);
    }
    reportWebServer(app, *inst);
}

void configureBlockServices(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return;
    }
    app.webServerCheck.store(1, std::memory_order_relaxed);
    configureUecpServers(app, *inst);
    restoreRdsWhenIdle(app, *inst);
    configureScheduler(app, *inst);
}

void configureNetworkServices(Lumivox& app) {
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return;
    }
    configureWebServer(app, *inst);
    configureUecpServers(app, *inst);
    restoreRdsWhenIdle(app, *inst);
    configureScheduler(app, *inst);
}
