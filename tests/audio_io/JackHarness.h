#pragma once
// A JACK server with the dummy driver, started and stopped by the test itself
// (by its process handle, under a name of its own), and a JACK client that
// plays a test signal into the processor's inputs and records its outputs,
// cycle by cycle. Header-only so that the benchmark can use it too.

#include "../support/ChildProcess.h"
#include "../support/PrivateShm.h"
#include "../support/RealTimeShare.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

/// Whether this test program has JACK's registry to itself: taken as the
/// program starts, while it has one thread (see privateDevShm).
inline const bool kPrivateJackRegistry = testsupport::privateDevShm();

class JackServer {
public:
    JackServer() = default;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;
    ~JackServer() { stop(); }

    /// Starts `jackd --no-realtime -d dummy -r rate -p period` (with `channels`
    /// capture and playback ports) under a unique server name, or under
    /// `reuseName` when given (a server started again), and waits (at most 5 s)
    /// until a client can connect; while live servers fill JACK's registry, it
    /// waits up to 2 minutes for one to end. Sets JACK_DEFAULT_SERVER and
    /// JACK_NO_AUDIO_RESERVATION for this process, so PortAudio's JACK host
    /// (initialised afterwards) and the programs it starts find this server.
    bool start(int rate, int period, std::string& why, int channels = 2,
               const std::string& reuseName = "") {
        // The server, the programs the test starts on it and the test's own
        // JACK clients keep real time ahead of the batch work beside them.
        testsupport::preferRealTime();
        // While live servers fill the registry (other test programs running
        // beside this one), one ending frees a place: try again for a while.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!startOrReclaim(rate, period, why, channels, reuseName)) {
            if (readText(logPath).find("Too many servers already active") == std::string::npos ||
                std::chrono::steady_clock::now() >= until) {
                return false;
            }
            unlink(logPath.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return true;
    }

    /// The server's process id (-1 when none runs).
    pid_t pid() const { return process_.pid(); }

private:
    bool startOrReclaim(int rate, int period, std::string& why, int channels,
                        const std::string& reuseName) {
        if (startOnce(rate, period, why, channels, reuseName)) {
            return true;
        }
        // JACK keeps its servers in a registry in /dev/shm that has room for a
        // few of them. A server killed (a test run cut off, a server that
        // would not stop) leaves its entry behind for good, and once the room
        // is taken no server starts on the machine again. When no server runs
        // at all, every entry is such a leftover: clear them and try again.
        if (readText(logPath).find("Too many servers already active") == std::string::npos) {
            return false;
        }
        // Every test that finds the room taken comes here at about the same
        // time: one at a time. A server started under the name of a dead
        // entry takes that entry over (JACK frees an entry whose owner is gone
        // when its name comes again), which leaves every running server alone.
        // Only when no entry is dead and no server runs is the registry
        // cleared: a clear made after another test's server has started would
        // remove that server's socket under it, and no client could connect.
        const int lock = ::open("/dev/shm/lumivox-test-jack-registry.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0) {
            ::flock(lock, LOCK_EX);
        }
        const std::string wanted = name;
        bool started = false;
        for (const std::string& dead : deadServerNames()) {
            if (reuseName.empty()) {
                started = startOnce(rate, period, why, channels, dead);
            } else {
                // A server started again keeps its name: a server run briefly
                // under the dead entry's name frees that entry for it.
                JackServer reclaim;
                if (reclaim.startOnce(rate, period, why, channels, dead)) {
                    reclaim.stop();
                    started = startOnce(rate, period, why, channels, reuseName);
                }
            }
            if (started || readText(logPath).find("Too many servers already active") == std::string::npos) {
                break;
            }
        }
        if (!started && readText(logPath).find("Too many servers already active") != std::string::npos &&
            !anyServerRunning()) {
            clearServerRegistry();
            started = startOnce(rate, period, why, channels, wanted);
        }
        if (lock >= 0) {
            ::close(lock); // releases the lock
        }
        return started;
    }

public:
    /// True while any jackd process (not a zombie) runs on this machine.
    static bool anyServerRunning() {
        DIR* proc = opendir("/proc");
        if (!proc) {
            return true;
        }
        bool found = false;
        while (const dirent* e = readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') {
                continue;
            }
            const std::string stat = readText(std::string("/proc/") + e->d_name + "/stat");
            const std::size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
                continue;
            }
            const std::string name = stat.substr(open + 1, close - open - 1);
            if (name == "jackd" && stat[close + 2] != 'Z') {
                found = true;
                break;
            }
        }
        closedir(proc);
        return found;
    }

private:
    static std::string readText(const std::string& path) {
        std::string text;
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(f);
        }
        return text;
    }

    /// Names of the registry's entries whose server process has gone. The
    /// registry (jack2's shm.h): a 24-byte header, then 8 entries of a process
    /// id and a 257-byte name "jack-<uid>:<server name>:", 264 bytes each.
    static std::vector<std::string> deadServerNames() {
        std::vector<std::string> names;
        const std::string registry = readText("/dev/shm/jack-shm-registry");
        constexpr std::size_t kHeader = 24, kEntry = 264, kEntries = 8;
        if (registry.size() < kHeader + kEntries * kEntry || registry.compare(0, 4, "KCAJ") != 0) {
            return names;
        }
        const std::string prefix = "jack-" + std::to_string(getuid()) + ":";
        for (std::size_t i = 0; i < kEntries; ++i) {
            const char* entry = registry.data() + kHeader + i * kEntry;
            std::int32_t owner = 0;
            std::memcpy(&owner, entry, sizeof owner);
            const std::string label(entry + 4, strnlen(entry + 4, kEntry - 4));
            const bool gone = owner > 0 && kill(owner, 0) != 0 && errno == ESRCH;
            if (!gone || label.compare(0, prefix.size(), prefix) != 0 || label.back() != ':' ||
                label.compare(prefix.size(), 13, "lumivox-test-") != 0) {
                continue; // free, its server may still run, or not one of ours
            }
            names.push_back(label.substr(prefix.size(), label.size() - prefix.size() - 1));
        }
        return names;
    }

    static void clearServerRegistry() {
        DIR* shm = opendir("/dev/shm");
        if (!shm) {
            return;
        }
        std::vector<std::string> stale;
        while (const dirent* e = readdir(shm)) {
            if (std::strncmp(e->d_name, "jack", 4) == 0) {
                stale.push_back(std::string("/dev/shm/") + e->d_name);
            }
        }
        closedir(shm);
        for (const std::string& path : stale) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }

    bool startOnce(int rate, int period, std::string& why, int channels,
                   const std::string& reuseName) {
        static std::atomic<int> counter{0};
        name = !reuseName.empty() ? reuseName
                                  : "lumivox-test-" + std::to_string(getpid()) + "-" +
                                        std::to_string(counter++);
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        logPath = "/tmp/" + name + ".log";
        testsupport::ChildProcess::Options options;
        options.argv = {"jackd", "-n", name, "--no-realtime", "-d", "dummy",
                        "-r", std::to_string(rate), "-p", std::to_string(period),
                        "-C", std::to_string(channels), "-P", std::to_string(channels)};
        options.env = testsupport::environmentWith({});
        options.outputFile = logPath;
        if (!process_.start(options)) {
            why = "jackd could not be started (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            jack_status_t status;
            jack_client_t* probe = jack_client_open(
                "lumivox-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                &status, name.c_str());
            if (probe) {
                jack_client_close(probe);
                return true;
            }
            if (!process_.running()) {
                why = "jackd ended at once (see " + logPath + ")";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why = "jackd did not accept clients within 5 s (see " + logPath + ")";
        stop();
        return false;
    }

public:
    /// SIGTERM to the server, SIGKILL when it has not ended after 10 s (a
    /// killed server keeps its place in JACK's registry for good; a busy machine
    /// may need seconds for a clean end).
    /// The server's xruns over its run, as its log reports them (its own
    /// late cycles and the clients it found unfinished) are printed, so a
    /// test that failed on a loaded machine shows whether real time was
    /// missed; CTest shows the output of failed tests only.
    void stop() {
        if (!process_.running()) {
            return;
        }
        process_.stop(std::chrono::seconds(10));
        if (const int xruns = xrunsLogged(); xruns > 0) {
            std::fprintf(stderr, "JACK server %s reported %d xruns\n", name.c_str(), xruns);
        }
        unlink(logPath.c_str());
    }

    /// SIGKILL to the server, as a crash ends it: its entry in JACK's
    /// registry stays behind until a server of the same name starts again.
    void crash() {
        if (!process_.running()) {
            return;
        }
        process_.signal(SIGKILL);
        process_.stop(std::chrono::seconds(10));
        unlink(logPath.c_str());
    }

    /// The xruns the server's log reports so far.
    int xrunsLogged() const {
        const std::string log = readText(logPath);
        int count = 0;
        for (std::size_t at = log.find("XRun"); at != std::string::npos; at = log.find("XRun", at + 4)) {
            ++count;
        }
        return count;
    }

    std::string name;
    std::string logPath;

private:
    testsupport::ChildProcess process_;
};

/// Plays `source(channel, position)` on two output ports and records two
/// input ports into preallocated buffers. Positions count the frames of the
/// peer's own cycles from the first cycle at or after the armed frame, so a
/// cycle the server skips for every client shifts nothing; a cycle that one
/// client misses shows as a dropped or repeated period in the recording.
/// Every cycle is logged with the xruns the server had reported by then.
class JackPeer {
public:
    /// The real-time priority the peer's process thread asks for: the one
    /// the processor's process thread asks for (audio_io/JackHost.cpp).
    static constexpr int kPeerThreadPriority = 10;

    /// One process cycle of the peer while armed.
    struct Cycle {
        long start = 0;      ///< position of its first frame
        int frames = 0;      ///< frames it played and recorded
        int xruns = 0;       ///< xruns reported before it began
        jack_nframes_t time = 0; ///< the server's frame time at its start
    };

    ~JackPeer() { close(); }

    bool open(const std::string& server, double captureSeconds) {
        jack_status_t status;
        client_ = jack_client_open("lumivox-peer",
                                   static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                   &status, server.c_str());
        if (!client_) {
            return false;
        }
        rate = static_cast<int>(jack_get_sample_rate(client_));
        for (int ch = 0; ch < 2; ++ch) {
            const std::string out = ch == 0 ? "tone_L" : "tone_R";
            const std::string in = ch == 0 ? "cap_L" : "cap_R";
            outPorts_[ch] = jack_port_register(client_, out.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsOutput, 0);
            inPorts_[ch] = jack_port_register(client_, in.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsInput, 0);
            capture[ch].assign(static_cast<std::size_t>(captureSeconds * rate), 0.0f);
        }
        // One entry per cycle of the shortest period JACK allows, and spare.
        cycles_.resize(capture[0].size() / 16 + 64);
        jack_set_process_callback(client_, &JackPeer::process, this);
        jack_set_xrun_callback(client_, &JackPeer::xrun, this);
        if (jack_activate(client_) != 0) {
            return false;
        }
        // The test servers run without real-time scheduling, so their
        // clients' threads get none: an ordinary thread that wakes late on a
        // loaded machine misses a cycle, and the recording then splices the
        // periods either side of it (10 ms gone from a tone that the program
        // played whole). The processor's own client asks for a low real-time
        // priority for that reason; the peer that listens to it does the
        // same, where the system allows.
        if (!jack_is_realtime(client_)) {
            jack_acquire_real_time_scheduling(jack_client_thread_id(client_), kPeerThreadPriority);
        }
        return true;
    }

    void close() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
    }

    /// Connects the peer's two signals to the ports `firstInput` and the one
    /// after of those whose names start with `inputPrefix` (the processor's
    /// inputs), and its recorders to the first two whose names start with
    /// `outputPrefix` (its outputs). A program that said its device is open
    /// may register its ports a moment later, on a loaded machine seconds
    /// later: they are waited for, at most `limit`. False when missing.
    bool connect(const char* inputPrefix, const char* outputPrefix, int firstInput = 0,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto find = [&](const char* prefix, int index) -> std::string {
            const char** ports = jack_get_ports(client_, (std::string("^") + prefix).c_str(),
                                                nullptr, 0);
            std::string found;
            for (int i = 0; ports && ports[i]; ++i) {
                if (i == index) {
                    found = ports[i];
                }
            }
            if (ports) {
                jack_free(ports);
            }
            return found;
        };
        const auto until = std::chrono::steady_clock::now() + limit;
        while ((find(inputPrefix, firstInput + 1).empty() || find(outputPrefix, 1).empty()) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (int ch = 0; ch < 2; ++ch) {
            const std::string in = find(inputPrefix, firstInput + ch);
            const std::string out = find(outputPrefix, ch);
            if (in.empty() || out.empty()) {
                return false;
            }
            if (jack_connect(client_, jack_port_name(outPorts_[ch]), in.c_str()) != 0 ||
                jack_connect(client_, out.c_str(), jack_port_name(inPorts_[ch])) != 0) {
                return false;
            }
        }
        return true;
    }

    /// Connects only the recorders, to the first two ports whose names start
    /// with `outputPrefix` (waited for as connect() does); false when missing.
    bool connectRecorders(const char* outputPrefix,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const std::string pattern = std::string("^") + outputPrefix;
        const auto until = std::chrono::steady_clock::now() + limit;
        const char** ports = jack_get_ports(client_, pattern.c_str(), nullptr, 0);
        while ((ports == nullptr || ports[0] == nullptr || ports[1] == nullptr) &&
               std::chrono::steady_clock::now() < until) {
            if (ports) {
                jack_free(ports);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ports = jack_get_ports(client_, pattern.c_str(), nullptr, 0);
        }
        bool connected = true;
        for (int ch = 0; ch < 2; ++ch) {
            connected = connected && ports != nullptr && ports[0] != nullptr &&
                        ports[ch] != nullptr &&
                        jack_connect(client_, ports[ch], jack_port_name(inPorts_[ch])) == 0;
        }
        if (ports) {
            jack_free(ports);
        }
        return connected;
    }

    /// Starts the signal and the recording at the first cycle `delaySeconds` from now.
    void arm(double delaySeconds) {
        startFrame_ = jack_frame_time(client_) + static_cast<jack_nframes_t>(delaySeconds * rate);
        armed_ = true;
    }
    /// Starts the signal and the recording `frames` frames (at least one
    /// period) after the first recorded sample that is not zero: against a
    /// processor whose outputs leave zero at its first output frame, a place
    /// that falls alike in every run. anchored() tells whether the recorders
    /// heard silence first (else the first sound came before the arming and
    /// the place is unknown).
    void armAfterFirstSound(long frames) {
        anchorFrames_ = frames;
        startFrame_ = jack_frame_time(client_);
        armed_ = true;
    }
    bool anchored() const { return silentBeforeAnchor_.load() > 0; }
    /// Frames recorded so far: the samples before it may be read while the
    /// peer records on.
    long recorded() const { return recorded_.load(std::memory_order_acquire); }
    /// Waits until `frames` are recorded (all of the recording when it is
    /// shorter): a place in the signal, whatever time a loaded machine's
    /// server keeps. Gives up once the recording has stood still for `stall`;
    /// true when it got there.
    bool waitRecorded(long frames, std::chrono::milliseconds stall = std::chrono::seconds(10)) const {
        frames = std::min<long>(frames, static_cast<long>(capture[0].size()));
        long seen = recorded();
        auto moved = std::chrono::steady_clock::now();
        while (seen < frames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const long now = recorded();
            if (now != seen) {
                seen = now;
                moved = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - moved > stall) {
                return false;
            }
        }
        return true;
    }
    /// The cycles logged so far (read after the peer closed, or as a snapshot).
    std::vector<Cycle> cycles() const {
        return {cycles_.begin(), cycles_.begin() + cycleCount_.load()};
    }

    std::function<float(int, long)> source;
    std::vector<float> capture[2];
    std::atomic<int> xruns{0};
    int rate = 0;

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackPeer*>(arg);
        const jack_nframes_t first = jack_last_frame_time(self->client_);
        const bool on =
            self->armed_.load(std::memory_order_relaxed) &&
            static_cast<std::int32_t>(first - self->startFrame_.load(std::memory_order_relaxed)) >= 0;
        const long anchor = self->anchorFrames_.load(std::memory_order_relaxed);
        if (on && anchor >= 0 && !self->anchorFound_) {
            // Until the first sound nothing is played or recorded; then the
            // positions count from `anchor` frames after it.
            const auto* in0 =
                static_cast<const float*>(jack_port_get_buffer(self->inPorts_[0], frames));
            const auto* in1 =
                static_cast<const float*>(jack_port_get_buffer(self->inPorts_[1], frames));
            jack_nframes_t i = 0;
            while (i < frames && in0[i] == 0.0f && in1[i] == 0.0f) {
                ++i;
            }
            if (i == frames) {
                self->silentBeforeAnchor_.fetch_add(1, std::memory_order_relaxed);
                for (int ch = 0; ch < 2; ++ch) {
                    auto* out =
                        static_cast<float*>(jack_port_get_buffer(self->outPorts_[ch], frames));
                    std::fill(out, out + frames, 0.0f);
                }
                return 0;
            }
            self->anchorFound_ = true;
            self->position_ = -static_cast<long>(i) - anchor;
        }
        const long start = self->position_;
        for (int ch = 0; ch < 2; ++ch) {
            auto* out = static_cast<float*>(jack_port_get_buffer(self->outPorts_[ch], frames));
            const auto* in =
                static_cast<const float*>(jack_port_get_buffer(self->inPorts_[ch], frames));
            for (jack_nframes_t i = 0; i < frames; ++i) {
                const long t = start + static_cast<long>(i);
                out[i] = on && t >= 0 && self->source ? self->source(ch, t) : 0.0f;
                if (on && t >= 0 && t < static_cast<long>(self->capture[ch].size())) {
                    self->capture[ch][t] = in[i];
                }
            }
        }
        if (on) {
            self->position_ = start + frames;
            const long recorded =
                std::clamp<long>(self->position_, 0, static_cast<long>(self->capture[0].size()));
            const int n = self->cycleCount_.load(std::memory_order_relaxed);
            if (start < recorded && n < static_cast<int>(self->cycles_.size())) {
                self->cycles_[n] = {start, static_cast<int>(recorded - start),
                                    self->xruns.load(std::memory_order_relaxed), first};
                self->cycleCount_.store(n + 1, std::memory_order_release);
            }
            self->recorded_.store(recorded, std::memory_order_release);
        }
        return 0;
    }
    static int xrun(void* arg) {
        ++static_cast<JackPeer*>(arg)->xruns;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* outPorts_[2] = {};
    jack_port_t* inPorts_[2] = {};
    std::atomic<bool> armed_{false};
    std::atomic<jack_nframes_t> startFrame_{0};
    std::atomic<long> recorded_{0};
    long position_ = 0; ///< process thread only
    std::atomic<long> anchorFrames_{-1}; ///< armAfterFirstSound's distance; -1: arm()
    bool anchorFound_ = false; ///< process thread only
    std::atomic<int> silentBeforeAnchor_{0}; ///< silent cycles before the first sound
    std::vector<Cycle> cycles_;
    std::atomic<int> cycleCount_{0};
};

/// The first stretch of `frames` frames at or after `from` (in frames) that
/// no xrun touches, -1 when the recording has none before `to`.
inline long stretchWithoutXrun(const JackPeer& peer, const std::vector<JackPeer::Cycle>& cycles,
                               long from, long to, long frames) {
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        if (cycles[c].start < from) {
            continue;
        }
        const long end = cycles[c].start + frames;
        if (end > to || end > static_cast<long>(peer.capture[0].size())) {
            return -1;
        }
        std::size_t last = c;
        while (last + 1 < cycles.size() && cycles[last + 1].start < end) {
            ++last;
        }
        // The xrun count logged at the cycle after the stretch covers its last cycle.
        const std::size_t after = std::min(last + 1, cycles.size() - 1);
        if (cycles[after].xruns == cycles[c].xruns) {
            return cycles[c].start;
        }
    }
    return -1;
}
