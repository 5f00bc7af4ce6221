/*
 * The fakes record calls as short strings or counters and answer from fields that a test can set.
 * fakeServices ties them together: its factories hold a reference to one EventLog and pass it to
 * each object they build, so entries of different services share one order. The destructors log
 * too, which means the log must outlive the application object and everything made by the
 * factories. Tests match the entries as whole strings, so changing a text here changes what they
 * must expect.
 */
#pragma once
// Stand-ins for the services the application core drives, each writing what
// it was asked to do into one shared event log, so that tests can check the
// order of start-up and shut-down across services.

#include "app/AppServices.h"
#include "app/Lumivox.h"
#include "app/NoSoundCards.h"
#include "app/PassThroughInstance.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace appfakes {

/// What the services were asked to do, in order (any thread).
class EventLog {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }
    // Returns a copy, so the caller can search it while other threads go on adding.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    /// Index of the first event equal to `event`, −1 when absent.
    int indexOf(const std::string& event) const {
        // Works on a snapshot taken through events(). Taking lock_ here as well would lock a
        // non-recursive mutex twice.
        const auto all = events();
        const auto it = std::find(all.begin(), all.end(), event);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }
    int count(const std::string& event) const {
        const auto all = events();
        return static_cast<int>(std::count(all.begin(), all.end(), event));
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// Carries out no parameter work: each call is logged or answered from the fields below, and a test
// steers the application through those fields.
class FakeParameterSet : public ParameterSetAccess {
public:
    explicit FakeParameterSet(EventLog& log) : log_(log) {}
    ~FakeParameterSet() override { log_.add("parameters deleted"); }

    bool updateFromParams() override {
        log_.add("updateFromParams");
        return driverSynchronised;
    }
    // The entry is written before the throw, so a test finds the call in the log even when it
    // fails.
    void updateDependents() override {
        log_.add("updateDependents");
        if (dependentsThrow)
            throw std::runtime_error("a dependent rule failed");
    }
    void paramsToModel() override { log_.add("paramsToModel"); }
    void modelToParams() override { log_.add("modelToParams"); }
    void updateAvailability() override { log_.add("updateAvailability"); }
    bool loading() const override { return loadingFlag; }
    void setUpdating(bool updating) override {
        log_.add(updating ? "updating on" : "updating off");
    }
    // Reading clears the request: after a test sets agcRestart, the first call returns true and
    // later ones false until it is set again. takeScheduleChanged works the same way.
    bool takeAgcRestartRequest() override { return std::exchange(agcRestart, false); }
    bool takeScheduleChanged() override { return std::exchange(scheduleChanged, false); }
    void resetScope(SaveScope scope, int mode) override {
        // The scope is logged as its enumerator's number, so an expected entry reads like
        // "resetScope 1 mode 4".
        log_.add("resetScope " + std::to_string(static_cast<int>(scope)) + " mode " +
                 std::to_string(mode));
    }
    void restoreCodecVersion(int mode) override {
        log_.add("restoreCodecVersion mode " + std::to_string(mode));
    }
    // Built-in presets load even when settingsFileLoads is false, so a test can fail the settings
    // file alone and still see the presets loaded after it.
    bool loadSettings(const char* path, SaveScope scope, bool builtIn) override {
        log_.add(std::string("load ") + path + " scope " + std::to_string(static_cast<int>(scope)) +
                 (builtIn ? " built-in" : ""));
        return builtIn ? true : settingsFileLoads.load();
    }
    // Succeeds regardless of saveSucceeds, which affects saveSettingsOf only.
    bool saveSettings(const char* path, SaveScope scope, bool keepList) override {
        log_.add(std::string("save ") + path + " scope " + std::to_string(static_cast<int>(scope)) +
                 (keepList ? " keep-list" : ""));
        return true;
    }
    // Logs "id" where saveSettings logs "scope", so the two ways of saving stay distinct in the
    // log.
    bool saveSettingsOf(const char* path, int scopeId, bool keepList) override {
        log_.add(std::string("save ") + path + " id " + std::to_string(scopeId) +
                 (keepList ? " keep-list" : ""));
        return saveSucceeds.load();
    }
    void applyPasswordLock(bool force) override {
        log_.add(force ? "applyPasswordLock forced" : "applyPasswordLock");
    }
    const char* defaultProcessingPreset() const override { return "processing.qks"; }
    const char* defaultCleanUpPreset() const override { return "cleanup.qks"; }
    void setInstanceVisible(int visible) override {
        log_.add("instance visible " + std::to_string(visible));
    }
    void setInstanceName(const char* name) override {
        log_.add(std::string("instance name ") + name);
    }

    // The atomic fields may be changed while another thread runs the application. The plain ones
    // have no such protection and must be set before another thread uses the object.
    std::atomic<bool> driverSynchronised{false};
    std::atomic<bool> loadingFlag{false};
    bool dependentsThrow = false;
    bool agcRestart = false;
    bool scheduleChanged = false;
    std::atomic<bool> settingsFileLoads{true};
    std::atomic<bool> saveSucceeds{true};

private:
    EventLog& log_;
};

class FakeWebServer : public WebServerAccess {
public:
    FakeWebServer(EventLog& log, std::uint16_t port, std::string whitelist)
        : log_(log), port_(port), whitelist_(std::move(whitelist)) {
        // Uses the member whitelist_, because the parameter of nearly the same name has already
        // been moved from.
        log_.add("web server started on " + std::to_string(port) + " " + whitelist_);
    }
    ~FakeWebServer() override { log_.add("web server deleted"); }
    std::uint16_t port() const override { return port_; }
    int restartCount() const override { return restarts.load(); }
    // Counted and not logged, so block signals never appear between the entries whose order a test
    // checks.
    void signalBlockReady() override { blocksSignalled.fetch_add(1); }
    void writePendingAutosave() override { log_.add("web autosave written"); }
    bool listening() const override { return listeningNow.load(); }
    std::uint32_t bindAddress() const override { return address; }
    int listenFailures() const override { return failures.load(); }
    std::string listenFailure() const override { return failure; }

    std::atomic<int> restarts{0};
    std::atomic<int> blocksSignalled{0};
    // What the start lines read of the listener.
    std::atomic<bool> listeningNow{false};
    // address and failure are not atomic, so set them before another thread reads them.
    std::uint32_t address = 0;
    std::atomic<int> failures{0};
    std::string failure;

private:
    EventLog& log_;
    std::uint16_t port_;
    std::string whitelist_;
};

class FakeUecpServer : public UecpServerAccess {
public:
    FakeUecpServer(EventLog& log, int index, bool udp, int port, std::uint32_t binding)
        : log_(log), index_(index), udp_(udp), port_(port), binding_(binding) {
        // name() reads index_, udp_ and port_, which the initialiser list has already filled.
        // Index 0 on UDP port 5000 gives "uecp 0 udp 5000 started".
        log_.add(name() + " started");
    }
    ~FakeUecpServer() override { log_.add(name() + " stopped"); }
    int port() const override { return port_; }
    bool udp() const override { return udp_; }
    std::uint32_t binding() const override { return binding_; }

private:
    // Shared by the start and stop entries, so both name a server in the same way.
    std::string name() const {
        return "uecp " + std::to_string(index_) + (udp_ ? " udp " : " tcp ") +
               std::to_string(port_);
    }
    EventLog& log_;
    int index_;
    bool udp_;
    int port_;
    std::uint32_t binding_;
};

/// A window host whose native window exists from open() until destroyed.
class FakeWindow : public WindowAccess {
public:
    explicit FakeWindow(EventLog& log) : log_(log) {}
    // Returns at once, so a caller is not held until terminateEventLoop.
    void runEventLoop() override {}
    void terminateEventLoop() override { log_.add("event loop terminated"); }
    bool loadLayout() override {
        log_.add("layout loaded");
        return true;
    }
    void open() override {
        log_.add("window opened");
        // The object's own address serves as a non-null handle. It only shows that a window exists
        // and must not be passed to real window-system calls.
        native_ = this;
    }
    void* nativeWindow() const override { return native_.load(); }
    void timerTick() override { ticks.fetch_add(1); }
    void setClosing(bool closing) override { log_.add(closing ? "closing" : "closed"); }
    // Reports no work in progress, so nothing that checks this count has to wait for the fake.
    std::uint32_t busyCount() const override { return 0; }
    void stopTimedEvents() override { log_.add("timed events stopped"); }
    void close() override { log_.add("window closed"); }
    void destroyNativeWindow() override {
        // Logged before the handle is cleared: a thread that reads a null handle after this finds
        // the entry already there.
        log_.add("native window destroyed");
        native_ = nullptr;
    }
    void deleteRootInterface() override { log_.add("root interface deleted"); }

    std::atomic<int> ticks{0};

private:
    EventLog& log_;
    std::atomic<void*> native_{nullptr};
};

/// A folder for the files the instances of this test program write.
inline const testsupport::TempDir& testHome() {
    // Created on first use and shared by the whole test program, so files written by one test are
    // still there for the next.
    static testsupport::TempDir dir;
    return dir;
}

/// The set-up without the ring: the test instances have no sound-card side.
inline InstanceSetup withoutRing(InstanceSetup setup) {
    // The set-up was taken by value, so the caller's own copy keeps its ring.
    setup.ring = nullptr;
    return setup;
}

/// A pass-through instance that logs its deletion and the settings publish;
/// its files live in testHome().
class LoggingInstance : public PassThroughInstance {
public:
    LoggingInstance(EventLog& log, const InstanceSetup& setup)
        : PassThroughInstance(withoutRing(setup)), log_(log) {
        // Both paths point to the same file in the temporary folder. Each instance starts with
        // this path, so instances in one test program share the file unless a test changes it.
        base = testHome().file(".lumivox.rc");
        settingsFile = base;
    }
    // The entry is written before the base class is torn down, and after the destructor body of a
    // class derived from this one.
    ~LoggingInstance() override { log_.add("instance deleted"); }
    void applyInstanceSettings() override {
        // The base class does the real work first, so the entry means that the call has finished;
        // one that throws leaves no entry. The overrides below keep the same order.
        PassThroughInstance::applyInstanceSettings();
        log_.add("applyInstanceSettings");
    }
    void parseTimeSchedule() override {
        PassThroughInstance::parseTimeSchedule();
        log_.add("parseTimeSchedule");
    }
    void markNoSettingsFile() override {
        PassThroughInstance::markNoSettingsFile();
        log_.add("no settings file");
    }
    void applyFirstStartSettings() override {
        PassThroughInstance::applyFirstStartSettings();
        log_.add("first-start settings");
    }

private:
    EventLog& log_;
};

/// Services that build the fakes above, all logging into `log`. `configure`
/// adjusts each new instance before the core uses it.
inline AppServices fakeServices(EventLog& log, std::function<void(LoggingInstance&)> configure = {},
                                bool withParameters = true) {
    AppServices services;
    // The log is captured by reference and configure by copy. The callable may therefore go out of
    // scope, but the log may not.
    services.model.makeInstance = [&log, configure](const InstanceSetup& setup) {
        auto inst = std::make_unique<LoggingInstance>(log, setup);
        // The default is an empty function, and calling one would throw std::bad_function_call.
        if (configure) {
            configure(*inst);
        }
        return std::unique_ptr<ProcessingInstance>(std::move(inst));
    };
    // Without parameters the factory keeps the value that AppServices gives it.
    if (withParameters) {
        services.model.makeParameterSet = [&log](ProcessingInstance&, Model&) {
            return std::unique_ptr<ParameterSetAccess>(std::make_unique<FakeParameterSet>(log));
        };
    }
    services.makeWebServer = [&log](Model& model, std::uint16_t port, const char* whitelist,
                                    WebSessionStore*) {
        // Null: the server would read the instance's whitelist per connection.
        const std::string text =
            whitelist != nullptr ? whitelist : model.processing->webWhitelist();
        return std::unique_ptr<WebServerAccess>(std::make_unique<FakeWebServer>(log, port, text));
    };
    // The binding is read from the instance when the server starts; a later change in the instance
    // does not reach this fake.
    services.startUecpServer = [&log](int index, bool udp, int port, ProcessingInstance& inst) {
        return std::unique_ptr<UecpServerAccess>(std::make_unique<FakeUecpServer>(
            log, index, udp, port, inst.uecpServer(index).binding));
    };
    return services;
}

/// The pass-through instance of an application object built with fakeServices.
inline LoggingInstance& instanceOf(Lumivox& app) {
    // The cast is unchecked. It holds only while the application has an instance and its factory
    // makes a LoggingInstance or a class derived from it.
    return *static_cast<LoggingInstance*>(app.model.processing.get());
}

} // namespace appfakes
