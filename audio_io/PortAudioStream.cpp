#include "audio_io/PortAudioStream.h"

#include "audio_io/BoundedCall.h"
#include "audio_io/PortAudioHost.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCOutputDevice.h"
#include "audio_io/SCText.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kText = 256;
constexpr const char* kNoDeviceInformation = "Could not fetch PortAudio device information";
/// Appends stop when a text would pass this many characters.
constexpr std::size_t kAppendLimit = 254;
constexpr unsigned kNotProbed = 0xFFFFFFFFu;
constexpr int kRates[8] = {32000, 44100, 48000, 88200, 96000, 128000, 176400, 192000};
constexpr const char* kRateLabels[8] = {"32", "44.1", "48", "88.2", "96", "128", "176.4", "192"};

char outputTexts[3][kText];
char inputTexts[3][kText];
/// Guards the two text sets while a description is made and copied out.
std::mutex describeMutex;

bool describeDevice(bool input, int device, const char** plainName, const char** hostName,
                    const char** displayName) {
    char (&texts)[3][kText] = input ? inputTexts : outputTexts;
    *plainName = nullptr;
    *hostName = nullptr;
    *displayName = nullptr;
    texts[0][0] = texts[1][0] = texts[2][0] = '\0';

    PortAudioHost& host = portAudioHost();
    if (device < -1 || device >= host.getDeviceCount()) {
        copyText(texts[1], kText, "Error: Invalid DeviceID");
        *hostName = texts[1];
        return true;
    }
    const PaDeviceInfo* info = host.getDeviceInfo(device);
    const PaHostApiInfo* api = info ? host.getHostApiInfo(info->hostApi) : nullptr;
    if (!info || !api) {
        copyText(texts[0], kText, "Error - could not read sound card information!");
        copyText(texts[1], kText, "Error - could not read sound card information!");
        *plainName = texts[0];
        *hostName = texts[1];
        return false;
    }

    unsigned mask = kNotProbed;
    if (api->type != paCoreAudio && api->type != paALSA) {
        const int channels = input ? info->maxInputChannels : info->maxOutputChannels;
        if (channels <= 0) {
            mask = 0;
        } else {
            mask = 0;
            PaStreamParameters params{};
            params.device = device;
            params.channelCount = 2;
            params.sampleFormat = paFloat32;
            params.suggestedLatency =
                input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
            params.hostApiSpecificStreamInfo = nullptr;
            for (int i = 0; i < 8; ++i) {
                const PaError result = input
                                           ? host.isFormatSupported(&params, nullptr, kRates[i])
                                           : host.isFormatSupported(nullptr, &params, kRates[i]);
                if (result == paFormatIsSupported) {
                    mask |= 1u << i;
                }
            }
        }
    }

    const char* name = info->name ? info->name : "";
    copyText(texts[0], kText - 1, name);
    copyText(texts[1], kText - 1, name);
    makeDisplayName(texts[2], name, input ? " - Input" : " - Output");

    switch (api->type) {
    case paDirectSound:
        appendText(texts[1], kText, " (DirectSound)", kAppendLimit);
        break;
    case paMME:
        break;
    case paWDMKS:
        appendText(texts[1], kText, " (Kernel Streaming)", kAppendLimit);
        break;
    case paWASAPI:
        appendText(texts[1], kText, " (WASAPI)", kAppendLimit);
        break;
    default:
        appendText(texts[1], kText, " (", kAppendLimit);
        appendText(texts[1], kText, api->name ? api->name : "", kAppendLimit);
        appendText(texts[1], kText, ")", kAppendLimit);
        break;
    }
    *plainName = texts[0];
    *hostName = texts[1];
    *displayName = texts[2];

    if (mask == 0) {
        appendText(texts[2], kText, " (UNSUPPORTED)", kAppendLimit);
        return false;
    }
    if (mask != kNotProbed && api->type != paMME && api->type != paDirectSound) {
        char rates[128];
        formatRateList(rates, sizeof(rates), mask);
        appendText(texts[2], kText, " (", kAppendLimit);
        appendText(texts[2], kText, rates, kAppendLimit);
        appendText(texts[2], kText, " kHz", kAppendLimit);
        appendText(texts[2], kText, ")", kAppendLimit);
    }
    return true;
}

/// The host's error text, or PortAudio's text for `error`; "null" when none.
const char* errorTextOf(PaError error, bool& hostPrefix) {
    PortAudioHost& host = portAudioHost();
    hostPrefix = false;
    if (error == paUnanticipatedHostError) {
        const PaHostErrorInfo* last = host.getLastHostErrorInfo();
        const char* text = last ? last->errorText : nullptr;
        if (text && text[0] != '\0') {
            hostPrefix = true;
            return text;
        }
        return "null";
    }
    const char* text = host.getErrorText(error);
    return text ? text : "null";
}

void writeOpenError(PortAudioStreamRecord& record, PaError error, bool input, int channels,
                    int rate) {
    PortAudioHost& host = portAudioHost();
    char* out = record.errorText;
    const std::size_t cap = sizeof(record.errorText);
    char text[512];
    auto longForm = [&](const char* prefix, const char* detail) {
        if (input) {
            std::snprintf(text, sizeof(text), "Error opening (ID %d, %d ch, srate %d): %s%s",
                          record.deviceIndex, channels, rate, prefix, detail);
        } else {
            std::snprintf(text, sizeof(text), "Error opening (%d ch, srate %d): %s%s", channels,
                          rate, prefix, detail);
        }
    };
    if (error == paUnanticipatedHostError) {
        bool prefix = false;
        const char* detail = errorTextOf(error, prefix);
        longForm(prefix ? "N: " : "", detail);
    } else if (error == paInvalidDevice) {
        const PaHostErrorInfo* last = host.getLastHostErrorInfo();
        if (last && last->hostApiType == paWDMKS && last->errorCode == -9996) {
            char detail[96];
            std::snprintf(detail, sizeof(detail),
                          "Device in use or doesn't support sample rate %d Hz", rate);
            std::snprintf(text, sizeof(text), "Error opening: %s%s", "", detail);
        } else if (last && last->hostApiType == paWASAPI &&
                   static_cast<unsigned long>(last->errorCode) == 0x88890008ul) {
            char detail[64];
            std::snprintf(detail, sizeof(detail), "Unsupported sample rate %d Hz", rate);
            std::snprintf(text, sizeof(text), "Error opening: %s%s", "", detail);
        } else if (last && last->hostApiType == paWASAPI &&
                   static_cast<unsigned long>(last->errorCode) == 0x8889000Aul) {
            std::snprintf(text, sizeof(text), "Error opening: %s%s", "", "Device in use");
        } else {
            bool prefix = false;
            longForm("", errorTextOf(error, prefix));
        }
    } else {
        bool prefix = false;
        std::snprintf(text, sizeof(text), "Error opening: %s%s", "", errorTextOf(error, prefix));
    }
    copyText(out, cap, text);
}

/// Frames per buffer and suggested latency by buffer mode.
void chooseBuffer(int bufferMode, int bufferFrames, int rate, double defaultLatency,
                  unsigned long& framesPerBuffer, double& latency) {
    latency = defaultLatency;
    framesPerBuffer = paFramesPerBufferUnspecified;
    if (bufferMode == 0) {
        return;
    }
    long frames = bufferFrames;
    if (rate >= 128000) {
        frames *= 4;
    } else if (rate >= 64000) {
        frames *= 2;
    }
    if (frames < 0) {
        frames = 0;
    }
    if (bufferMode == 1) {
        latency = rate > 0 ? static_cast<double>(frames) / rate : defaultLatency;
        return;
    }
    framesPerBuffer = static_cast<unsigned long>(frames);
}

/// Opens and starts take longer than a close on some hosts (ports are made).
constexpr int kStreamOpenLimitMs = 3000;
constexpr const char* kServerGone = "the audio server is not running";

/// Records given up while the library may still call them back.
std::vector<PortAudioStreamRecord*>& abandonedRecords() {
    // Never destroyed: the records must outlive every static destructor too.
    static auto* records = new std::vector<PortAudioStreamRecord*>();
    return *records;
}

/// Gives the stream up: from now on its callbacks leave at once, so its owner
/// may close, reopen or delete itself. A callback already inside finishes its
/// pass first (they never wait long: at most the output's timed first-use lock).
void abandonStream(PortAudioStreamRecord& record, const char* why) {
    record.abandoned.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (record.callbacksInside.load() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    record.handle = nullptr;
    record.open = false;
    record.running = false;
    PortAudioHealth& health = portAudioHealth();
    health.abandonedStreams.fetch_add(1);
    std::fprintf(stderr, "Sound card stream given up (%s): %s\n",
                 textEmpty(record.hostName) ? "unknown device" : record.hostName, why);
}

/// Runs one library call for the record with a time-out; when it overruns,
/// the stream is given up and false returned (`result` then paTimedOut).
bool callBounded(PortAudioStreamRecord& record, int limitMs, const char* what,
                 const std::function<PaError()>& call, PaError& result) {
    auto outcome = std::make_shared<std::atomic<PaError>>(paTimedOut);
    const bool finished = runBounded([outcome, call] { outcome->store(call()); },
                                     std::chrono::milliseconds(limitMs));
    result = outcome->load();
    if (!finished) {
        char why[96];
        std::snprintf(why, sizeof(why), "%s did not return within %d ms", what, limitMs);
        abandonStream(record, why);
        result = paTimedOut;
    }
    return finished;
}

/// Opens the record's stream with `params` in its direction; on failure the
/// error text says why.
bool openStream(PortAudioStreamRecord& record, bool input, const PaStreamParameters& params,
                int sampleRate, unsigned long framesPerBuffer, PaStreamCallback* callback) {
    record.framesPerBuffer = static_cast<std::int32_t>(framesPerBuffer);
    record.suggestedLatency = params.suggestedLatency;
    record.underflows = 0;
    record.overflows = 0;
    PortAudioHost* host = &portAudioHost();
    auto handle = std::make_shared<PaStream*>(nullptr);
    PaError error = paNoError;
    const PaStreamParameters copy = params;
    void* userData = &record;
    const bool finished = callBounded(
        record, kStreamOpenLimitMs, "the stream open",
        [=] {
            return host->openStream(handle.get(), input ? &copy : nullptr,
                                    input ? nullptr : &copy, sampleRate, framesPerBuffer,
                                    input ? paNoFlag : paClipOff, callback, userData);
        },
        error);
    if (finished && error == paNoError) {
        record.handle = *handle;
        record.open = true;
        return true;
    }
    record.handle = nullptr;
    if (finished && record.hostApiType == paJACK && !host->audioServerAnswers()) {
        char text[160];
        std::snprintf(text, sizeof(text), "Error opening (%d ch, srate %d): %s",
                      params.channelCount, sampleRate, kServerGone);
        copyText(record.errorText, sizeof(record.errorText), text);
        return false;
    }
    writeOpenError(record, error, input, params.channelCount, sampleRate);
    return false;
}

bool startStream(PortAudioStreamRecord& record, bool output) {
    if (output) {
        clearText(record.errorText);
    }
    if (!record.open) {
        return true;
    }
    record.open = false;
    PortAudioHost* host = &portAudioHost();
    PaStream* handle = record.handle;
    PaError error = paNoError;
    callBounded(record, kStreamOpenLimitMs, "the stream start",
                [host, handle] { return host->startStream(handle); }, error);
    if (error == paNoError) {
        record.running = true;
        return true;
    }
    bool prefix = false;
    const char* detail = errorTextOf(error, prefix);
    char text[512];
    std::snprintf(text, sizeof(text), "Error starting (%d ch, srate %d): %s%s",
                  output ? record.usedChannels : record.channelCount, record.sampleRate, prefix ? "N: " : "", detail);
    copyText(record.errorText, sizeof(record.errorText), text);
    return false;
}

bool closeStream(PortAudioStreamRecord& record, const char* warning) {
    PortAudioHost* host = &portAudioHost();
    if (!record.running && !record.open && !record.handle) {
        return true;
    }
    if (record.running || record.open) {
        if (record.underflows.load() >= 1 || record.overflows.load() > 0) {
            std::fprintf(stderr, warning, record.underflows.load(), record.overflows.load());
        }
    }
    const bool active = record.running || record.open;
    const bool wasRunning = record.running;
    record.running = false;
    record.open = false;
    PaStream* handle = record.handle;
    PaError error = paNoError;
    const bool finished = callBounded(
        record, kStreamCloseLimitMs, "the stream close",
        [host, handle, wasRunning, active]() -> PaError {
            // A stream that was opened but never started has nothing to stop;
            // asking the library would fail and leave the stream open.
            if (active) {
                const PaError stop = wasRunning ? host->stopStream(handle) : paNoError;
                if (stop != paNoError && stop != paTimedOut) {
                    return stop;
                }
            }
            const PaError close = host->closeStream(handle);
            return close == paNoError ? paNoError : paInternalError;
        },
        error);
    if (!finished) {
        // Given up: the device is closed as far as this layer is concerned.
        return true;
    }
    if (error != paNoError && active && wasRunning) {
        // The stop failed: the handle stays for a later close.
        return false;
    }
    record.handle = nullptr;
    return active && error == paNoError;
}

/// Copies what describes the device into a fresh record.
void copyDescription(const PortAudioStreamRecord& from, PortAudioStreamRecord& to) {
    to.deviceIndex = from.deviceIndex;
    to.sampleRate = from.sampleRate;
    to.channelCount = from.channelCount;
    to.usedChannels = from.usedChannels;
    copyText(to.plainName, sizeof(to.plainName), from.plainName);
    copyText(to.hostName, sizeof(to.hostName), from.hostName);
    copyText(to.displayName, sizeof(to.displayName), from.displayName);
    to.supported = from.supported;
    to.hostApiType = from.hostApiType;
    to.deviceRate = from.deviceRate;
}

/// One output channel's fade around an empty ring, frame by frame, on the
/// state the record keeps for it between callbacks. The gain on the ring's
/// samples moves by `step` a frame. Where the ring runs empty (or the channel
/// loses its ring) before its samples had faded out, what still sounds goes on
/// as a tail on the last sample, falling at the same slope, and is crossfaded
/// with the samples that come back before it ends.
struct RingFade {
    float step;
    float gain;
    float last;
    float tail;
    float tailStep;

    RingFade(const PortAudioOutputStream& record, int c, float frameStep)
        : step(frameStep), gain(record.ringGain[c]), last(record.ringLast[c]),
          tail(record.ringTail[c]), tailStep(record.ringTailStep[c]) {}
    void store(PortAudioOutputStream& record, int c) const {
        record.ringGain[c] = gain;
        record.ringLast[c] = last;
        record.ringTail[c] = tail;
        record.ringTailStep[c] = tailStep;
    }
    /// The samples stop here: what sounds is handed to the tail.
    void cut() {
        if (gain > 0.0f) {
            tail += gain * last;
            tailStep = std::max(tailStep, step * std::fabs(last));
            gain = 0.0f;
        }
    }
    /// A frame with sample `x`; `falling`: the fade toward the frame where
    /// the ring runs empty has begun. The ends of a fade are met exactly,
    /// whatever the rounding.
    float sample(float x, bool falling) {
        last = x;
        if (falling) {
            gain = gain - step < 0.5f * step ? 0.0f : gain - step;
        } else {
            gain = gain + step > 1.0f - 0.5f * step ? 1.0f : gain + step;
        }
        return withTail(gain == 1.0f ? x : x * gain);
    }
    /// A frame without a sample.
    float none() {
        cut();
        return withTail(0.0f);
    }
    float withTail(float value) {
        if (tail != 0.0f) {
            tail = std::fabs(tail) <= tailStep ? 0.0f : tail - std::copysign(tailStep, tail);
            if (tail == 0.0f) {
                tailStep = 0.0f;
            }
            value += tail;
        }
        return value;
    }
};

} // namespace

void makeDisplayName(char* out, const char* name, const char* cut) {
    std::size_t n = 0;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(name);
    // At most 255 source bytes, ending on a character boundary.
    const std::size_t limit = utf8PrefixLength(name, 255);
    std::size_t i = 0;
    while (i < limit && n < kText - 1) {
        const unsigned char b = src[i];
        if (b == 0xC5) {
            const unsigned char next = (i + 1 < limit) ? src[i + 1] : 0;
            if (next >= 0x80 && next <= 0xBF) {
                // A whole two-byte character (U+0140 .. U+017F): keep it.
                if (n + 2 > kText - 1) {
                    break;
                }
                out[n++] = static_cast<char>(b);
                out[n++] = static_cast<char>(next);
                i += 2;
                continue;
            }
            if (next == 0) {
                // A lone lead byte at the end would leave broken UTF-8: drop it.
                break;
            }
            out[n++] = next == 0x2C ? 'l' : next == 0x3E ? 's' : static_cast<char>(next);
            i += 2;
            continue;
        }
        out[n++] = static_cast<char>(b);
        ++i;
    }
    out[n] = '\0';
    if (char* hit = std::strstr(out, cut)) {
        const std::size_t len = std::strlen(cut);
        std::memmove(hit, hit + len, std::strlen(hit + len) + 1);
    }
}

void formatRateList(char* out, int capacity, unsigned mask) {
    out[0] = '\0';
    bool first = true;
    int i = 0;
    while (i < 8) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < 8 && (mask & (1u << (j + 1)))) {
            ++j;
        }
        const int run = j - i + 1;
        if (!first) {
            appendText(out, capacity, ", ", capacity - 1);
        }
        first = false;
        appendText(out, capacity, kRateLabels[i], capacity - 1);
        if (run == 2) {
            appendText(out, capacity, ", ", capacity - 1);
            appendText(out, capacity, kRateLabels[j], capacity - 1);
        } else if (run >= 3) {
            appendText(out, capacity, " - ", capacity - 1);
            appendText(out, capacity, kRateLabels[j], capacity - 1);
        }
        i = j + 1;
    }
}

bool describePortAudioOutputDevice(int device, const char** plainName, const char** hostName,
                                   const char** displayName) {
    return describeDevice(false, device, plainName, hostName, displayName);
}

bool describePortAudioInputDevice(int device, const char** plainName, const char** hostName,
                                  const char** displayName) {
    return describeDevice(true, device, plainName, hostName, displayName);
}

bool describePortAudioDevice(bool input, int device, PortAudioDeviceTexts& out) {
    std::lock_guard<std::mutex> guard(describeMutex);
    const char* plain = nullptr;
    const char* hostName = nullptr;
    const char* display = nullptr;
    const bool usable = describeDevice(input, device, &plain, &hostName, &display);
    out.plainName = plain != nullptr ? plain : "";
    out.hostName = hostName != nullptr ? hostName : "";
    out.displayName = display != nullptr ? display : "";
    return usable;
}

void describeIntoRecord(PortAudioStreamRecord& record, bool input) {
    std::lock_guard<std::mutex> guard(describeMutex);
    const char* plain = nullptr;
    const char* hostName = nullptr;
    const char* display = nullptr;
    record.supported = describeDevice(input, record.deviceIndex, &plain, &hostName, &display);
    copyText(record.plainName, sizeof(record.plainName), plain);
    copyText(record.hostName, sizeof(record.hostName), hostName);
    copyText(record.displayName, sizeof(record.displayName), display);
    PortAudioHost& host = portAudioHost();
    const PaDeviceInfo* info = record.deviceIndex >= 0 && record.deviceIndex < host.getDeviceCount()
                                   ? host.getDeviceInfo(record.deviceIndex)
                                   : nullptr;
    const PaHostApiInfo* api = info ? host.getHostApiInfo(info->hostApi) : nullptr;
    record.hostApiType = api ? api->type : -1;
    record.deviceRate = info ? info->defaultSampleRate : 0.0;
}

PortAudioInputStream* retireAbandonedRecord(PortAudioInputStream* record) {
    void* memory = platform::alignedAlloc(sizeof(PortAudioInputStream));
    if (!memory) {
        return record;
    }
    auto* fresh = new (memory) PortAudioInputStream();
    copyDescription(*record, *fresh);
    fresh->owner = record->owner;
    abandonedRecords().push_back(record);
    return fresh;
}

PortAudioOutputStream* retireAbandonedRecord(PortAudioOutputStream* record) {
    auto* fresh = new (std::nothrow) PortAudioOutputStream();
    if (!fresh) {
        return record;
    }
    copyDescription(*record, *fresh);
    fresh->owner = record->owner;
    abandonedRecords().push_back(record);
    return fresh;
}

int portAudioChannelCount(int deviceIndex, bool input) {
    PortAudioHost& host = portAudioHost();
    const PaDeviceInfo* info = deviceIndex >= 0 && deviceIndex < host.getDeviceCount()
                                   ? host.getDeviceInfo(deviceIndex)
                                   : nullptr;
    if (!info) {
        return -1;
    }
    return input ? info->maxInputChannels : info->maxOutputChannels;
}

int audioServerRate(int deviceIndex) {
    if (deviceIndex < 0) {
        return 0;
    }
    PortAudioHost& host = portAudioHost();
    // Read from the device lists as they stand: asks no server.
    const PaDeviceInfo* info = host.getDeviceInfo(deviceIndex);
    const PaHostApiInfo* api = info ? host.getHostApiInfo(info->hostApi) : nullptr;
    if (!api || api->type != paJACK || !(info->defaultSampleRate > 0.0) ||
        info->defaultSampleRate > 1e7) {
        return 0;
    }
    return static_cast<int>(std::lround(info->defaultSampleRate));
}

void setNoInformationText(char (&status)[128], const char* streamError) {
    copyText(status, sizeof(status),
             streamError && !textEmpty(streamError) ? streamError : kNoDeviceInformation);
}

int findDefaultPortAudioDevice(bool input) {
    const int count = portAudioHost().getDeviceCount();
    int chosen = -1;
    for (int d = 0; d < count; ++d) {
        const char* plain = nullptr;
        const char* host = nullptr;
        const char* display = nullptr;
        const bool usable = input ? describePortAudioInputDevice(d, &plain, &host, &display)
                                  : describePortAudioOutputDevice(d, &plain, &host, &display);
        if (!usable) {
            continue;
        }
        if (chosen < 0) {
            chosen = d;
        }
        if (host && std::strstr(host, "hifiberry")) {
            return d;
        }
    }
    return chosen;
}

bool openPortAudioOutput(PortAudioOutputStream& record, int sampleRate, int channelCount,
                         int bufferMode, int bufferFrames) {
    clearText(record.errorText);
    record.sampleRate = sampleRate;
    if (record.open || record.running) {
        return false;
    }
    SCOutputDevice& owner = *record.owner;
    record.channelCount = 0;
    record.latestFrames = 0;
    int used = 0;
    for (int c = 0; c < SCOutputDevice::kChannels; ++c) {
        owner.channelOpen[c] = false;
        if (owner.channelOwner[c].pending.instance < 0) {
            continue;
        }
        if (c >= owner.deviceChannels) {
            owner.channelOwner[c].pending = SCChannelOwner::none();
            owner.channelsChanged = true;
            continue;
        }
        owner.channelOpen[c] = true;
        ++used;
    }
    // The stream carries device channels 0 .. channelCount-1, so the callback's
    // stride is the channel count asked for, and the used count is kept apart.
    record.usedChannels = used;
    record.channelCount = channelCount;
    std::fill(std::begin(record.ringGain), std::end(record.ringGain), 1.0f);
    std::fill(std::begin(record.ringLast), std::end(record.ringLast), 0.0f);
    std::fill(std::begin(record.ringTail), std::end(record.ringTail), 0.0f);
    std::fill(std::begin(record.ringTailStep), std::end(record.ringTailStep), 0.0f);
    std::fill(std::begin(record.ringSource), std::end(record.ringSource), nullptr);

    PortAudioHost& host = portAudioHost();
    const PaDeviceInfo* info = host.getDeviceInfo(record.deviceIndex);
    if (!info || !host.getHostApiInfo(info->hostApi)) {
        // Say why, so that the device keeps showing the reason after the attempt.
        copyText(record.errorText, sizeof(record.errorText), kNoDeviceInformation);
        return false;
    }
    if (info->maxOutputChannels >= 2 && info->maxOutputChannels <= 256) {
        for (int selected : {owner.selectedLeft, owner.selectedRight}) {
            if (selected < 0 || selected >= info->maxOutputChannels) {
                std::fprintf(stderr, "Error: Selecting invalid output channel %d\n", selected);
            }
        }
    }
    PaStreamParameters params{};
    params.device = record.deviceIndex;
    params.channelCount = channelCount;
    params.sampleFormat = paFloat32;
    // Lives past the open: the bounded call may outlast this frame. A device
    // has a port set only where its host serves them (asked when the route
    // chose the set; the device keeps its index for the life of the process).
    static PortSetInfo ownPorts{1}; // never written
    params.hostApiSpecificStreamInfo = owner.portSet > 0 ? &ownPorts : nullptr;
    // The device's rate may have changed since it was described (an audio
    // server started again at another rate).
    record.deviceRate = info->defaultSampleRate;
    unsigned long framesPerBuffer = 0;
    chooseBuffer(bufferMode, bufferFrames, sampleRate, info->defaultLowOutputLatency,
                 framesPerBuffer, params.suggestedLatency);
    record.latestFrames = static_cast<std::int32_t>(framesPerBuffer);
    return openStream(record, false, params, sampleRate, framesPerBuffer,
                      &portAudioOutputCallback);
}

bool openPortAudioInput(PortAudioInputStream& record, int sampleRate, int channelCount,
                        int bufferMode, int bufferFrames) {
    clearText(record.errorText);
    if (record.open || record.running) {
        return false;
    }
    SCInputDevice& owner = *record.owner;
    owner.ringSize = 1048576;
    for (int c = 0; c < SCInputDevice::kChannels; ++c) {
        owner.channelOpen[c] = false;
        const bool used = owner.channelUse[c].pending > 0;
        if (c >= owner.deviceChannels) {
            if (used || owner.channelUse[c].current > 0) {
                owner.channelsChanged = true;
            }
            continue;
        }
        if (used) {
            owner.ensureRing(c);
            owner.channelOpen[c] = true;
        }
    }
    record.channelCount = channelCount;
    record.sampleRate = sampleRate;

    PortAudioHost& host = portAudioHost();
    const PaDeviceInfo* info = host.getDeviceInfo(record.deviceIndex);
    const PaHostApiInfo* api = info ? host.getHostApiInfo(info->hostApi) : nullptr;
    if (!info || !api) {
        copyText(record.errorText, sizeof(record.errorText), kNoDeviceInformation);
        return false;
    }
    PaStreamParameters params{};
    params.device = record.deviceIndex;
    params.channelCount = channelCount;
    params.sampleFormat = paFloat32;
    params.hostApiSpecificStreamInfo = nullptr;
    record.deviceRate = info->defaultSampleRate;
    unsigned long framesPerBuffer = 0;
    chooseBuffer(bufferMode, bufferFrames, sampleRate, info->defaultLowInputLatency,
                 framesPerBuffer, params.suggestedLatency);
    if (bufferMode == 0 && api->type == paCoreAudio) {
        std::fprintf(stderr,
                     "Note: Opening CoreAudio input with block size %d instead of Unspecified.\n",
                     4096);
        framesPerBuffer = 4096;
    }
    return openStream(record, true, params, sampleRate, framesPerBuffer, &portAudioInputCallback);
}

bool startPortAudioOutput(PortAudioOutputStream& record) { return startStream(record, true); }
bool startPortAudioInput(PortAudioInputStream& record) { return startStream(record, false); }

bool closePortAudioOutput(PortAudioOutputStream& record) {
    return closeStream(record, "Warning: Soundcard output saw %d underflows and %d overflows\n");
}

bool closePortAudioInput(PortAudioInputStream& record) {
    return closeStream(record, "Warning: Soundcard input saw %d underflows and %d overflows\n");
}

void destroyPortAudioOutput(PortAudioOutputStream& record) noexcept {
    try {
        if (record.running || record.open || record.handle) {
            closePortAudioOutput(record);
        }
    } catch (...) {
        std::terminate();
    }
}

void destroyPortAudioInput(PortAudioInputStream& record) noexcept {
    try {
        if (record.running || record.open || record.handle) {
            closePortAudioInput(record);
        }
    } catch (...) {
        std::terminate();
    }
}

static_assert(PortAudioOutputStream::kChannels == SCOutputDevice::kChannels);

int portAudioOutputCallback(const void*, void* output, unsigned long frameCount,
                            const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status,
                            void* userData) {
    auto& record = *static_cast<PortAudioOutputStream*>(userData);
    record.callbacksInside.fetch_add(1);
    if (record.abandoned.load()) {
        if (output) {
            std::memset(output, 0, frameCount * static_cast<unsigned long>(record.channelCount) *
                                       sizeof(float));
        }
        record.callbacksInside.fetch_sub(1);
        return paAbort;
    }
    SCOutputDevice& owner = *record.owner;
    // Either a buffer set switch sees this callback running, or this callback
    // reads the switched channel entries (both sequentially consistent).
    owner.inCallback.store(true);
    const int frames = static_cast<int>(frameCount);
    record.latestFrames = frames;
    owner.callbackSeen = true;
    owner.transferReset = true;
    if (status & paOutputOverflow) {
        record.overflows.fetch_add(1, std::memory_order_relaxed);
    }
    clearText(record.errorText);

    // The fade around an empty ring moves the gain by `step` a frame.
    const int fadeFrames = std::max(
        1, static_cast<int>(std::lround(kRingFadeSeconds * std::max(record.sampleRate, 1))));
    const float step = 1.0f / static_cast<float>(fadeFrames);
    float* out = static_cast<float*>(output);
    const int stride = record.channelCount;
    // Sets whose read position this callback advances (once each), and the
    // frames each holds for this callback: every channel of a set runs empty
    // at the same frame.
    SCSampleBuffers* served[SCOutputDevice::kChannels];
    int readable[SCOutputDevice::kChannels];
    int servedCount = 0;
    bool ranEmpty = false;
    for (int c = 0; c < stride && c < SCOutputDevice::kChannels; ++c) {
        SCSampleBuffers* set = nullptr;
        const float* source = nullptr;
        if (owner.liveOwnerInstance[c].load(std::memory_order_relaxed) >= 0 &&
            owner.getChannelReadPointer(c)) {
            set = owner.channelRing[c].load(std::memory_order_acquire);
            const int index = owner.channelRingIndex[c].load(std::memory_order_relaxed);
            if (set && index >= 0 && index < 4) {
                source = set->buffers[index].data;
            }
        }
        RingFade fade(record, c, step);
        if (!set || !source || set->size <= 0) {
            // No ring: silence, after what still sounded has faded out.
            if (out) {
                for (int j = 0; j < frames; ++j) {
                    out[j * stride + c] = fade.none();
                }
                fade.store(record, c);
            }
            record.ringSource[c] = nullptr;
            continue;
        }
        // A ring that replaced another one starts from silence: the one it
        // replaced fades out and it fades in.
        if (record.ringSource[c] && record.ringSource[c] != set) {
            fade.cut();
        }
        record.ringSource[c] = set;
        float* ring = const_cast<float*>(source);
        const int size = set->size;
        int pos = set->readPos.load(std::memory_order_relaxed);
        // An unsynchronised set is read from its own positions as it stands.
        int have = frames;
        int lead = 0;
        if (set->synced.load(std::memory_order_acquire)) {
            lead = set->framesBeforeData(pos, frames);
            int k = 0;
            while (k < servedCount && served[k] != set) {
                ++k;
            }
            if (k == servedCount) {
                served[servedCount] = set;
                readable[servedCount] = set->framesReadable(pos, frames);
                ++servedCount;
            }
            have = readable[k];
        }
        if (out) {
            // Where the ring runs empty within this callback, its samples
            // fade out to its last one; from there on the channel is silent
            // until samples come again, which fade back in. The lead of
            // silence a placement of the positions put ahead of the first
            // block is silent in the same way.
            const int fadeFrom = have < frames ? have - fadeFrames : frames;
            for (int j = 0; j < frames; ++j) {
                // The writer may be filling the slots an underrun reaches:
                // each sample is one relaxed access on both sides.
                std::atomic_ref<float> slot(ring[pos]);
                out[j * stride + c] =
                    j >= lead && j < have
                        ? fade.sample(slot.load(std::memory_order_relaxed), j >= fadeFrom)
                        : fade.none();
                // Taken samples become silence, so a slot come round to again
                // before the writer filled it plays nothing.
                slot.store(0.0f, std::memory_order_relaxed);
                if (++pos >= size) {
                    pos = 0;
                }
            }
            fade.store(record, c);
        }
        ranEmpty = ranEmpty || have < frames;
        set->markRead();
    }
    // An underflow is counted once per callback: one the host reports, or a
    // ring that ran empty.
    if ((status & paOutputUnderflow) || ranEmpty) {
        record.underflows.fetch_add(1, std::memory_order_relaxed);
    }
    if (frames != 0) {
        owner.latestCallbackFrames = frames;
        for (int k = 0; k < servedCount; ++k) {
            SCSampleBuffers* set = served[k];
            const int size = set->size;
            set->readPos.store((set->readPos.load(std::memory_order_relaxed) + frames % size) % size,
                               std::memory_order_release);
            set->ahead.fetch_sub(frames, std::memory_order_relaxed);
        }
        for (auto& synced : owner.collectSynced) {
            synced.store(false, std::memory_order_relaxed);
        }
        owner.msWithoutData.store(0, std::memory_order_relaxed);
        owner.dataArrived.store(true, std::memory_order_relaxed);
    }
    owner.callbacksFinished.fetch_add(1, std::memory_order_release);
    owner.inCallback.store(false, std::memory_order_release);
    record.callbacksInside.fetch_sub(1, std::memory_order_release);
    return paContinue;
}

int portAudioInputCallback(const void* input, void*, unsigned long frameCount,
                           const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status,
                           void* userData) {
    auto& record = *static_cast<PortAudioInputStream*>(userData);
    record.callbacksInside.fetch_add(1);
    if (record.abandoned.load()) {
        record.callbacksInside.fetch_sub(1);
        return paAbort;
    }
    SCInputDevice& owner = *record.owner;
    if (status & paInputUnderflow) {
        record.underflows.fetch_add(1, std::memory_order_relaxed);
    }
    if (status & paInputOverflow) {
        record.overflows.fetch_add(1, std::memory_order_relaxed);
    }
    clearText(record.errorText);
    const int n = record.channelCount;
    const int frames = static_cast<int>(frameCount);
    const int size = owner.ringSize.load(std::memory_order_relaxed);
    if (n > 0 && frames > 0 && size > 0) {
        const float* in = static_cast<const float*>(input);
        const int mask = size - 1;
        const int base = owner.writePos.load(std::memory_order_relaxed);
        // The stream carries device channels 0 .. n-1, so column c is channel c.
        for (int c = 0; c < n && c < SCInputDevice::kChannels; ++c) {
            float* ring = owner.channelBuffers[c];
            if (!ring || !owner.channelOpen[c].load(std::memory_order_relaxed)) {
                continue;
            }
            for (int j = 0; j < frames; ++j) {
                ring[(base + j) & mask] = in ? in[j * n + c] * 32768.0f : 0.0f;
            }
        }
    }
    if (frames != 0) {
        owner.framesArrived(frames);
    }
    record.callbacksInside.fetch_sub(1, std::memory_order_release);
    return paContinue;
}

std::uint32_t hostTagFromName(const char* name) {
    if (!name) {
        return 0;
    }
    if (const char* paren = std::strchr(name, '(')) {
        name = paren + 1;
    }
    std::uint32_t tag = 0;
    for (int i = 0; i < 4 && name[i] != '\0'; ++i) {
        tag = (tag << 8) | static_cast<unsigned char>(name[i]);
    }
    return tag;
}

std::uint32_t hostTagOf(const PortAudioStreamRecord& record) {
    return record.hostApiType == paJACK ? kJackServerTag : hostTagFromName(record.plainName);
}

int blockSizeForRate(int rate) {
    if (rate >= 128001) {
        return 4096;
    }
    if (rate >= 64001) {
        return 2048;
    }
    return 1024;
}
