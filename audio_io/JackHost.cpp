#include "audio_io/JackHost.h"

#include "audio_io/BoundedCall.h"
#include "audio_io/JackCycleWatch.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jackhost {
namespace {

constexpr const char* kClientName = "lumivox";
constexpr int kMaxStreams = 16;
/// Ports of one direction a client holds at most.
constexpr int kMaxPorts = 128;
/// Frames per callback at most; a longer server cycle is called back in pieces.
constexpr unsigned kPiece = 1024;
constexpr auto kRefreshInterval = std::chrono::milliseconds(500);
constexpr auto kRefreshLimit = std::chrono::milliseconds(2000);
/// How long a stop or close waits for the cycle in progress to end.
constexpr auto kCycleWaitLimit = std::chrono::milliseconds(2000);
/// The real-time priority the process thread asks for when the server gives
/// it none (a low one).
constexpr int kProcessThreadPriority = 10;

struct Client;

struct Stream {
    Client* client = nullptr;
    bool input = false;
    int channels = 0;
    PaStreamCallback* callback = nullptr;
    void* userData = nullptr;
    /// The client's ports the stream uses, channel by channel (kept by the
    /// client when the stream closes).
    std::vector<jack_port_t*> ports;
    /// The device's ports the stream's ports connect to, channel by channel.
    std::vector<std::string> devicePorts;
    std::vector<float> interleaved;
    std::atomic<bool> running{false};
    /// The callback asked to stop (returned other than paContinue).
    std::atomic<bool> finished{false};
    int slot = -1;
};

/// The newest client the server shut down, by connection number (0: none).
/// The shutdown callback gets a client's number, not the client, and never
/// reaches into a client that may have been freed since.
std::atomic<std::uint64_t> lastGone{0};
/// The clients in memory.
std::atomic<int> clientsAlive{0};

struct Client {
    Client() { clientsAlive.fetch_add(1); }
    ~Client() { clientsAlive.fetch_sub(1); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    jack_client_t* handle = nullptr;
    /// This connection's number, from 1 up: a client is connected only once
    /// the one before has gone, so every client up to the newest shut down
    /// has gone too.
    std::uint64_t number = 0;
    /// The server shut the client down: it never runs again.
    bool gone() const { return number <= lastGone.load(); }
    std::atomic<std::uint64_t> cyclesBegun{0};
    std::atomic<std::uint64_t> cyclesEnded{0};
    /// The cycles the process callback was not called for (process thread).
    JackCycleWatch cycleWatch;
    std::atomic<Stream*> streams[kMaxStreams] = {};
    /// The ports registered so far by number: [0] out_, [1] in_; entry n - 1
    /// holds port n. A port stays registered for the client's life, so what
    /// anyone connected to it stays connected across the streams' reopens;
    /// an output port no running stream writes carries silence.
    std::atomic<jack_port_t*> ports[2][kMaxPorts] = {};
};

/// The port number of each (device, direction, channel, port set) seen so
/// far, for the life of the process: a stream on the same channels gets the
/// same port names again, also on a client of a server started again. Mutex
/// held.
struct PortName {
    std::string device;
    bool input = false;
    int channel = 0;
    int set = 0;
    int number = 0;
};
std::vector<PortName>& portNames() {
    static auto* names = new std::vector<PortName>();
    return *names;
}

/// One device: a JACK client with audio ports, by name.
struct Device {
    std::string name;
    PaDeviceInfo info{};
    std::vector<std::string> capturePorts;  ///< its output ports (our input)
    std::vector<std::string> playbackPorts; ///< its input ports (our output)
};

/// An immutable list; a new one is published when anything changed. Lists are
/// never freed: readers on any thread keep using the one they loaded.
struct Table {
    std::vector<std::unique_ptr<Device>> devices;
};

std::mutex mutex; ///< guards the clients, the streams and the list's rebuilding
Client* current = nullptr;
/// Clients whose server went that a stream still holds, or whose process
/// callback may still be inside a stream's callback (see retireGoneClients);
/// the list is never destroyed, so they stay reachable past static
/// destructors too.
std::vector<Client*>& goneClients() {
    static auto* clients = new std::vector<Client*>();
    return *clients;
}
std::vector<Stream*> openStreams;
std::vector<const Table*>& tables() {
    static auto* all = new std::vector<const Table*>();
    return *all;
}
std::atomic<const Table*> table{nullptr};
std::atomic<bool> answered{false};
/// Frames of the cycles the clients' process callbacks were not called for.
std::atomic<std::uint64_t> missedTotal{0};
std::atomic<bool> refreshRunning{false};
std::atomic<std::int64_t> lastRefreshMs{-1000000};
/// Port registrations the server told of; the last count a refresh read the
/// server at.
std::atomic<std::uint64_t> portChangeCount{0};
std::atomic<std::uint64_t> refreshedAtChange{0};

/// The server's notification thread: only counts (the list is read on the
/// next listing, off this thread).
void onPortRegistration(jack_port_id_t, int, void*) {
    portChangeCount.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int process(jack_nframes_t frames, void* arg) {
    auto* client = static_cast<Client*>(arg);
    client->cyclesBegun.fetch_add(1);
    static const PaStreamCallbackTimeInfo noTime{};
    // A cycle this client was not called for left its output ports with the
    // period before (played again) and lost the period its input ports
    // carried: the streams' callbacks are told, as an output underflow and an
    // input overflow, and count it.
    const std::uint32_t missed = client->cycleWatch.cycle(
        static_cast<std::uint32_t>(jack_last_frame_time(client->handle)), frames);
    if (missed > 0) {
        missedTotal.fetch_add(missed, std::memory_order_relaxed);
    }
    for (auto& entry : client->ports[0]) {
        jack_port_t* port = entry.load();
        if (!port) {
            break;
        }
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        std::fill(out, out + frames, 0.0f);
    }
    for (auto& entry : client->streams) {
        Stream* s = entry.load();
        if (!s) {
            continue;
        }
        const int n = s->channels;
        float* buffers[64];
        for (int c = 0; c < n; ++c) {
            buffers[c] = static_cast<float*>(jack_port_get_buffer(s->ports[c], frames));
        }
        if (!s->running.load() || s->finished.load()) {
            continue; // its output ports carry the silence written above
        }
        float* scratch = s->interleaved.data();
        PaStreamCallbackFlags status =
            missed == 0 ? 0 : (s->input ? paInputOverflow : paOutputUnderflow);
        for (jack_nframes_t done = 0; done < frames;) {
            const unsigned piece = std::min<unsigned>(kPiece, frames - done);
            int result = paContinue;
            if (s->input) {
                for (unsigned i = 0; i < piece; ++i) {
                    for (int c = 0; c < n; ++c) {
                        scratch[i * n + c] = buffers[c][done + i];
                    }
                }
                if (!s->finished.load()) {
                    result = s->callback(scratch, nullptr, piece, &noTime, status, s->userData);
                }
            } else {
                if (!s->finished.load()) {
                    result = s->callback(nullptr, scratch, piece, &noTime, status, s->userData);
                } else {
                    std::fill(scratch, scratch + piece * n, 0.0f);
                }
                for (unsigned i = 0; i < piece; ++i) {
                    for (int c = 0; c < n; ++c) {
                        buffers[c][done + i] = scratch[i * n + c];
                    }
                }
            }
            if (result != paContinue) {
                s->finished.store(true);
            }
            status = 0; // told once per cycle
            done += piece;
        }
    }
    client->cyclesEnded.fetch_add(1);
    return 0;
}

void onShutdown(void* arg) {
    const auto number = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(arg));
    std::uint64_t last = lastGone.load();
    while (last < number && !lastGone.compare_exchange_weak(last, number)) {
    }
    answered.store(false);
}

/// Waits until every cycle that began before now has ended. False on time-out.
bool waitForCycle(Client& client) {
    const std::uint64_t begun = client.cyclesBegun.load();
    const auto until = std::chrono::steady_clock::now() + kCycleWaitLimit;
    while (client.cyclesEnded.load() < begun) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Frees the clients whose server went once no stream holds them and no
/// cycle of theirs is in progress. Their JACK handles are never closed nor
/// touched again: the JACK library frees what it held at its next client
/// open after the server's end, and a close after that crashes. Once the
/// server shut a client down, the library calls its process callback no more
/// (the process thread ends), and its shutdown callback reaches no client
/// (see lastGone): only a cycle still inside a stream's callback, one that
/// never returned, keeps a client for good. Mutex held.
void retireGoneClients() {
    std::vector<Client*>& gone = goneClients();
    gone.erase(
        std::remove_if(gone.begin(), gone.end(),
                       [](Client* client) {
                           const bool held =
                               std::any_of(openStreams.begin(), openStreams.end(),
                                           [&](const Stream* s) { return s->client == client; });
                           if (held || client->cyclesEnded.load() != client->cyclesBegun.load()) {
                               return false;
                           }
                           delete client;
                           return true;
                       }),
        gone.end());
}

/// Closes a client with no streams whose server still runs; one whose server
/// went is retired (see retireGoneClients). Mutex held.
void closeClient(Client* client) {
    if (client->gone()) {
        goneClients().push_back(client);
        retireGoneClients();
        return;
    }
    jack_client_close(client->handle);
    delete client;
}

/// Drops a client whose server went (freed once its last stream is closed)
/// and connects afresh when there is none. Mutex held.
Client* liveClient() {
    if (current && current->gone()) {
        goneClients().push_back(current);
        current = nullptr;
    }
    retireGoneClients();
    if (!current) {
        jack_status_t status{};
        jack_client_t* handle = jack_client_open(
            kClientName, static_cast<jack_options_t>(JackNoStartServer), &status);
        if (handle) {
            static std::uint64_t connections = 0;
            auto* client = new Client;
            client->handle = handle;
            client->number = ++connections;
            jack_set_process_callback(handle, process, client);
            jack_set_port_registration_callback(handle, onPortRegistration, nullptr);
            jack_on_shutdown(handle, onShutdown,
                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(client->number)));
            if (jack_activate(handle) != 0) {
                jack_client_close(handle);
                delete client;
            } else {
                current = client;
                // A server that runs without real-time scheduling gives none
                // to its clients either: then an ordinary thread that wakes
                // late on a loaded machine misses whole cycles (its output
                // heard twice, its input lost). The process thread asks for a
                // low real-time priority itself; where the system refuses,
                // it runs on as it is.
                if (!jack_is_realtime(handle)) {
                    jack_acquire_real_time_scheduling(jack_client_thread_id(handle),
                                                      kProcessThreadPriority);
                }
            }
        }
    }
    answered.store(current != nullptr);
    return current;
}

bool sameInfo(const PaDeviceInfo& a, const PaDeviceInfo& b) {
    return a.maxInputChannels == b.maxInputChannels &&
           a.maxOutputChannels == b.maxOutputChannels &&
           a.defaultSampleRate == b.defaultSampleRate &&
           a.defaultLowInputLatency == b.defaultLowInputLatency;
}

/// Reads the server's clients and ports into a new list when anything changed.
/// Devices not seen now keep what they were last seen with. Mutex held.
void refreshLocked() {
    lastRefreshMs.store(nowMs());
    refreshedAtChange.store(portChangeCount.load(std::memory_order_relaxed));
    Client* client = liveClient();
    if (!client) {
        return;
    }
    const double rate = jack_get_sample_rate(client->handle);
    const double latency = rate > 0 ? jack_get_buffer_size(client->handle) / rate : 0.0;
    const char* own = jack_get_client_name(client->handle);
    std::vector<Device> seen;
    if (const char** ports = jack_get_ports(client->handle, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)) {
        for (int i = 0; ports[i]; ++i) {
            const std::string full = ports[i];
            const std::size_t colon = full.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            const std::string owner = full.substr(0, colon);
            if (owner == own) {
                continue;
            }
            jack_port_t* port = jack_port_by_name(client->handle, ports[i]);
            if (!port) {
                continue;
            }
            auto at = std::find_if(seen.begin(), seen.end(),
                                   [&](const Device& d) { return d.name == owner; });
            if (at == seen.end()) {
                seen.push_back(Device{owner, {}, {}, {}});
                at = seen.end() - 1;
            }
            ((jack_port_flags(port) & JackPortIsOutput) ? at->capturePorts : at->playbackPorts)
                .push_back(full);
        }
        jack_free(ports);
    }

    const Table* old = table.load();
    auto fresh = std::make_unique<Table>();
    bool changed = false;
    // Known devices keep their index; new ones follow.
    if (old) {
        for (const auto& d : old->devices) {
            auto copy = std::make_unique<Device>(*d);
            copy->info.name = copy->name.c_str();
            fresh->devices.push_back(std::move(copy));
        }
    }
    for (Device& s : seen) {
        s.info.structVersion = 2;
        s.info.hostApi = kHostApiIndex;
        s.info.maxInputChannels = static_cast<int>(s.capturePorts.size());
        s.info.maxOutputChannels = static_cast<int>(s.playbackPorts.size());
        s.info.defaultLowInputLatency = s.info.defaultHighInputLatency = latency;
        s.info.defaultLowOutputLatency = s.info.defaultHighOutputLatency = latency;
        s.info.defaultSampleRate = rate;
        auto at = std::find_if(fresh->devices.begin(), fresh->devices.end(),
                               [&](const auto& d) { return d->name == s.name; });
        if (at == fresh->devices.end()) {
            fresh->devices.push_back(std::make_unique<Device>(s));
            fresh->devices.back()->info.name = fresh->devices.back()->name.c_str();
            changed = true;
        } else if (!sameInfo((*at)->info, s.info) || (*at)->capturePorts != s.capturePorts ||
                   (*at)->playbackPorts != s.playbackPorts) {
            (*at)->info = s.info;
            (*at)->info.name = (*at)->name.c_str();
            (*at)->capturePorts = s.capturePorts;
            (*at)->playbackPorts = s.playbackPorts;
            changed = true;
        }
    }
    if (changed) {
        tables().push_back(fresh.get());
        table.store(fresh.release());
    }
}

/// Reads the list again when it is due, on a thread of its own so that a
/// server that does not answer holds up no caller.
void refreshWhenDue() {
    const bool portsMoved =
        portChangeCount.load(std::memory_order_relaxed) != refreshedAtChange.load();
    if ((!portsMoved && nowMs() - lastRefreshMs.load() < kRefreshInterval.count()) ||
        refreshRunning.exchange(true)) {
        return;
    }
    runBounded(
        [] {
            {
                std::lock_guard<std::mutex> guard(mutex);
                refreshLocked();
            }
            refreshRunning.store(false);
        },
        kRefreshLimit);
}

const Device* deviceAt(int device) {
    const Table* t = table.load();
    if (!t || device < 0 || device >= static_cast<int>(t->devices.size())) {
        return nullptr;
    }
    return t->devices[static_cast<std::size_t>(device)].get();
}

Stream* findStream(PaStream* handle) {
    auto* s = static_cast<Stream*>(handle);
    return std::find(openStreams.begin(), openStreams.end(), s) != openStreams.end() ? s : nullptr;
}

/// The port number of a device's channel in a direction and port set: the
/// one it had, or the lowest one no other channel of that direction has.
/// Mutex held.
int portNumberFor(const std::string& device, bool input, int channel, int set) {
    std::vector<PortName>& names = portNames();
    for (const PortName& n : names) {
        if (n.device == device && n.input == input && n.channel == channel && n.set == set) {
            return n.number;
        }
    }
    int number = 1;
    for (bool taken = true; taken;) {
        taken = false;
        for (const PortName& n : names) {
            if (n.input == input && n.number == number) {
                taken = true;
                ++number;
                break;
            }
        }
    }
    names.push_back(PortName{device, input, channel, set, number});
    return number;
}

/// The client's port of that number, registered on first use; null when
/// the server refuses it. Mutex held.
jack_port_t* portOf(Client& client, bool input, int number) {
    if (number < 1 || number > kMaxPorts) {
        return nullptr;
    }
    std::atomic<jack_port_t*>* table = client.ports[input ? 1 : 0];
    if (jack_port_t* port = table[number - 1].load()) {
        return port;
    }
    // Numbers are taken from the lowest up, and the silence pass of the
    // process callback stops at the first empty entry: the lower ones first.
    for (int n = 1; n < number; ++n) {
        if (!portOf(client, input, n)) {
            return nullptr;
        }
    }
    const std::string name = (input ? "in_" : "out_") + std::to_string(number);
    jack_port_t* port = jack_port_register(client.handle, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           input ? JackPortIsInput : JackPortIsOutput, 0);
    table[number - 1].store(port);
    return port;
}

/// Takes the stream off its client (its ports stay registered) and frees it.
/// Mutex held; no callback of it runs.
void dropStream(Stream* s) {
    Client* client = s->client;
    client->streams[s->slot].store(nullptr);
    const bool quiet = waitForCycle(*client);
    openStreams.erase(std::remove(openStreams.begin(), openStreams.end(), s), openStreams.end());
    if (quiet) {
        delete s;
    } // else a callback may still be inside it: kept for good
}

} // namespace

int deviceCount() {
    refreshWhenDue();
    const Table* t = table.load();
    return t ? static_cast<int>(t->devices.size()) : 0;
}

const PaDeviceInfo* deviceInfo(int device) {
    const Device* d = deviceAt(device);
    return d ? &d->info : nullptr;
}

const PaHostApiInfo* hostApiInfo() {
    static PaHostApiInfo info{1, paJACK, "JACK Audio Connection Kit", 0, paNoDevice, paNoDevice};
    return &info;
}

bool serverAnswers() { return answered.load(); }

std::uint64_t missedFrames() { return missedTotal.load(std::memory_order_relaxed); }

int clientsHeld() { return clientsAlive.load(); }

std::uint64_t portChanges() { return portChangeCount.load(std::memory_order_relaxed); }

PaError isFormatSupported(int device, bool input, int channels, double sampleRate) {
    const Device* d = deviceAt(device);
    if (!d) {
        return paInvalidDevice;
    }
    if (channels < 1 || channels > (input ? d->info.maxInputChannels : d->info.maxOutputChannels)) {
        return paInvalidChannelCount;
    }
    if (sampleRate != d->info.defaultSampleRate) {
        return paInvalidSampleRate;
    }
    return serverAnswers() ? paFormatIsSupported : paDeviceUnavailable;
}

PaError openStream(PaStream** stream, int device, bool input, int channels, double sampleRate,
                   PaStreamCallback* callback, void* userData, int portSet) {
    std::lock_guard<std::mutex> guard(mutex);
    refreshLocked();
    Client* client = current;
    const Device* d = deviceAt(device);
    if (!d) {
        return paInvalidDevice;
    }
    if (!client) {
        return paDeviceUnavailable;
    }
    const std::vector<std::string>& targets = input ? d->capturePorts : d->playbackPorts;
    if (channels < 1 || channels > static_cast<int>(targets.size()) || channels > 64) {
        return paInvalidChannelCount;
    }
    if (sampleRate != jack_get_sample_rate(client->handle)) {
        return paInvalidSampleRate;
    }
    int slot = 0;
    while (slot < kMaxStreams && client->streams[slot].load()) {
        ++slot;
    }
    if (slot == kMaxStreams) {
        return paInsufficientMemory;
    }
    auto s = std::make_unique<Stream>();
    s->client = client;
    s->input = input;
    s->channels = channels;
    s->callback = callback;
    s->userData = userData;
    s->slot = slot;
    s->devicePorts.assign(targets.begin(), targets.begin() + channels);
    s->interleaved.assign(static_cast<std::size_t>(channels) * kPiece, 0.0f);
    for (int c = 0; c < channels; ++c) {
        jack_port_t* port = portOf(*client, input, portNumberFor(d->name, input, c, portSet));
        if (!port) {
            return paInsufficientMemory;
        }
        s->ports.push_back(port);
    }
    // A stream given up on the same ports (its close never came) stops
    // writing them: the new one carries them from now on.
    for (Stream* other : openStreams) {
        if (other->client == client &&
            std::find_first_of(other->ports.begin(), other->ports.end(), s->ports.begin(),
                               s->ports.end()) != other->ports.end()) {
            other->running.store(false);
        }
    }
    openStreams.push_back(s.get());
    *stream = s.get();
    client->streams[slot].store(s.release());
    return paNoError;
}

bool owns(PaStream* stream) {
    std::lock_guard<std::mutex> guard(mutex);
    return findStream(stream) != nullptr;
}

PaError startStream(PaStream* stream) {
    std::lock_guard<std::mutex> guard(mutex);
    Stream* s = findStream(stream);
    if (!s) {
        return paBadStreamPtr;
    }
    if (s->client->gone()) {
        return paDeviceUnavailable;
    }
    for (int c = 0; c < s->channels; ++c) {
        const char* own = jack_port_name(s->ports[c]);
        const int rc = s->input
                           ? jack_connect(s->client->handle, s->devicePorts[c].c_str(), own)
                           : jack_connect(s->client->handle, own, s->devicePorts[c].c_str());
        if (rc != 0 && rc != EEXIST) {
            return paDeviceUnavailable;
        }
    }
    s->finished.store(false);
    s->running.store(true);
    return paNoError;
}

PaError stopStream(PaStream* stream) {
    std::lock_guard<std::mutex> guard(mutex);
    Stream* s = findStream(stream);
    if (!s) {
        return paBadStreamPtr;
    }
    s->running.store(false);
    if (!waitForCycle(*s->client)) {
        return paTimedOut;
    }
    // Only the connections to the device are ours to undo: what others
    // connected to the ports stays for the stream's next start.
    if (!s->client->gone()) {
        for (int c = 0; c < s->channels; ++c) {
            const char* own = jack_port_name(s->ports[c]);
            const char* device = s->devicePorts[c].c_str();
            if (s->input) {
                jack_disconnect(s->client->handle, device, own);
            } else {
                jack_disconnect(s->client->handle, own, device);
            }
        }
    }
    return paNoError;
}

PaError closeStream(PaStream* stream) {
    std::lock_guard<std::mutex> guard(mutex);
    Stream* s = findStream(stream);
    if (!s) {
        return paBadStreamPtr;
    }
    s->running.store(false);
    dropStream(s);
    retireGoneClients();
    return paNoError;
}

void end() {
    std::lock_guard<std::mutex> guard(mutex);
    for (Stream* s : std::vector<Stream*>(openStreams)) {
        dropStream(s);
    }
    if (current) {
        closeClient(current);
        current = nullptr;
    }
    answered.store(false);
}

} // namespace jackhost
