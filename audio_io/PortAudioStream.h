#pragma once
// The thin layer between the sound devices and PortAudio: describes a device
// in three texts (with the sample rates it supports), opens, starts, stops and
// closes one callback stream per direction, and holds the two stream callbacks
// that run on the operating system's audio threads.
//
// Each output device owns one PortAudioOutputStream record, each input device
// one PortAudioInputStream record. Open, start, close and destroy run on the
// sound-card layer's own threads; the callbacks take no lock (except an output
// channel's first use, see SCOutputDevice::getChannelReadPointer).

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <string>

class SCInputDevice;
class SCOutputDevice;

/// Fields both directions share.
struct PortAudioStreamRecord {
    PaStream* handle = nullptr;
    /// A stream was opened and not yet started.
    bool open = false;
    /// The stream was started.
    bool running = false;
    std::int32_t deviceIndex = -1;
    std::int32_t sampleRate = 0;
    /// The channel count of the last open: the stream carries device channels
    /// 0 .. channelCount-1, and the callbacks use it as the interleave stride.
    std::int32_t channelCount = 0;
    /// Output: channels with an owner at the last open.
    std::int32_t usedChannels = 0;
    std::atomic<std::int32_t> latestFrames{0};
    /// Frames per buffer chosen at the last open (0: unspecified).
    std::int32_t framesPerBuffer = 0;
    /// Suggested latency of the last open, seconds.
    double suggestedLatency = 0.0;
    char errorText[128] = {};
    std::atomic<std::int32_t> underflows{0};
    std::atomic<std::int32_t> overflows{0};
    char plainName[256] = {};
    char hostName[256] = {};
    char displayName[256] = {};
    bool supported = false;
    /// Host API type of the device (paJACK, paALSA, ...); -1 unknown.
    std::int32_t hostApiType = -1;
    /// The rate the device runs at by the library's account (0: unknown).
    double deviceRate = 0.0;
    /// The stream was given up: its stop or close did not return in time, or
    /// its audio server had gone. The callbacks then return at once without
    /// touching the owner, and the record is kept for as long as the library
    /// may still call them (see retireAbandonedRecord).
    std::atomic<bool> abandoned{false};
    /// Callbacks inside the record right now; giving up waits for them.
    std::atomic<std::int32_t> callbacksInside{0};
};

/// How long an output channel fades out where its ring runs empty (or the
/// channel loses its ring), and back in when samples come again.
constexpr double kRingFadeSeconds = 0.003;

struct PortAudioOutputStream : PortAudioStreamRecord {
    static constexpr int kChannels = 64;
    SCOutputDevice* owner = nullptr;
    /// Per channel, the fade around an empty ring (the callback's own; reset
    /// at open): the gain on the ring's samples (1 while the ring has them),
    /// the last sample taken, and the tail that goes on fading where the ring
    /// ran empty before its samples had faded out (its value, and what it
    /// loses a frame).
    float ringGain[kChannels] = {};
    float ringLast[kChannels] = {};
    float ringTail[kChannels] = {};
    float ringTailStep[kChannels] = {};
    /// The ring each channel was read from last (null: none).
    const void* ringSource[kChannels] = {};
};

struct PortAudioInputStream : PortAudioStreamRecord {
    SCInputDevice* owner = nullptr;
};

/// Describes output device `device`: plain name, name with host-API suffix and
/// display name (with the supported rates), each pointing at a static buffer
/// (null: not set). True when the device is usable. Not reentrant.
bool describePortAudioOutputDevice(int device, const char** plainName, const char** hostName,
                                   const char** displayName);
bool describePortAudioInputDevice(int device, const char** plainName, const char** hostName,
                                  const char** displayName);

/// The three texts of a device description, copied out.
struct PortAudioDeviceTexts {
    std::string plainName;
    std::string hostName;
    std::string displayName;
};
/// The same description copied into `out`; safe from any thread (the
/// descriptions are made one at a time). True when the device is usable.
bool describePortAudioDevice(bool input, int device, PortAudioDeviceTexts& out);

/// Describes the record's device into its three texts and `supported`.
void describeIntoRecord(PortAudioStreamRecord& record, bool input);
/// The device's channels in a direction; -1 when PortAudio has no information.
int portAudioChannelCount(int deviceIndex, bool input);

/// The rate a device must run at because it belongs to an audio server that
/// sets the rate for all its clients (a JACK server): the server's rate, in
/// whole hertz. 0 for any other device, or one not known (now).
int audioServerRate(int deviceIndex);

/// The status text of a device PortAudio cannot describe: the stream's error
/// text, or "Could not fetch PortAudio device information" when it has none.
void setNoInformationText(char (&status)[128], const char* streamError);

/// The first usable device of a direction in index order; the first usable one
/// whose name with host API contains "hifiberry" replaces it. -1 when none.
int findDefaultPortAudioDevice(bool input);

bool openPortAudioOutput(PortAudioOutputStream& record, int sampleRate, int channelCount,
                         int bufferMode, int bufferFrames);
bool openPortAudioInput(PortAudioInputStream& record, int sampleRate, int channelCount,
                        int bufferMode, int bufferFrames);
bool startPortAudioOutput(PortAudioOutputStream& record);
bool startPortAudioInput(PortAudioInputStream& record);
bool closePortAudioOutput(PortAudioOutputStream& record);
bool closePortAudioInput(PortAudioInputStream& record);
/// Closes what is still open before the owner frees the record. Never throws.
void destroyPortAudioOutput(PortAudioOutputStream& record) noexcept;
void destroyPortAudioInput(PortAudioInputStream& record) noexcept;

/// How long a stream's stop and close together may take before the stream is
/// given up.
constexpr int kStreamCloseLimitMs = 1000;

/// Keeps an abandoned record alive for the rest of the process (the library
/// may still run its callbacks) and returns a fresh record for the same
/// device, with the device's texts, to be used from now on. Overseer thread.
PortAudioInputStream* retireAbandonedRecord(PortAudioInputStream* record);
PortAudioOutputStream* retireAbandonedRecord(PortAudioOutputStream* record);


int portAudioOutputCallback(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                            void* userData);
int portAudioInputCallback(const void* input, void* output, unsigned long frames,
                           const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                           void* userData);

/// The display name rule: drops a 0xC5 byte before 0x2C ('l') or 0x3E ('s')
/// or before any byte that does not continue a UTF-8 sequence, keeps a whole
/// C5 80..BF sequence, then cuts the first occurrence of `cut`. Exposed for tests.
void makeDisplayName(char* out, const char* name, const char* cut);
/// The rate list of a probed mask ("44.1, 48", "32 - 192", ...).
void formatRateList(char* out, int capacity, unsigned mask);

/// The host-interface tag of a device name: the first four bytes (of the part
/// after the first "(" when there is one), big-endian; 0 for an empty text.
std::uint32_t hostTagFromName(const char* name);
/// The host tag of the record's device: kJackServerTag for a device of the
/// JACK server (whose clients all run on its clock), else its name's tag.
std::uint32_t hostTagOf(const PortAudioStreamRecord& record);
/// Frames per device block at `rate`: 4096 above 128,000 Hz, 2048 above
/// 64,000 Hz, else 1024.
int blockSizeForRate(int rate);
