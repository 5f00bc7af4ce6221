#pragma once
// The virtual base of every sound device: a PortAudio sound card (input half,
// output half, or both in one duplex object) or an audio-over-IP input.
//
// It holds what the overseer needs to open, start, watch, close and reopen a
// device without knowing its kind: the open/close/start trackers, the sample
// rate, the watchdog, the reopen back-off, the status texts and one read cursor
// per route slot and route target. Devices live in the slots of their SCManager
// and are shared by every route that names the same device.
//
// Threads: the overseer owns the state (open, start, close, watchdog); the
// sound-card processing thread and the audio callbacks write the data-arrival
// fields and the cursors; the interface reads the texts (a stale text is fine).

#include "audio_io/OldNew.h"
#include "audio_io/SCText.h"

#include <atomic>
#include <cstdint>

class DriftController;
class SCInputDevice;
class SCOutputDevice;
class SCPortAudioDevice;
class SCLivewireInputDevice;
class SCManager;

/// The read cursor of one route target on one device.
struct SCCursor {
    /// The target's audio is drift-corrected through its controller.
    std::atomic<bool> active{false};
    /// Frames wanted in the current pass (-1 none).
    std::int32_t framesWanted = -1;
    /// Frames to read from the device ring in the current pass (-1: the pass's count).
    std::int32_t framesToRead = -1;
    /// Created on first need by the processing thread; owned by the cursor.
    DriftController* controller = nullptr;
    /// Read position in the device ring (moved by the callback on a restart).
    std::atomic<std::int32_t> readPos{0};
    /// Set by estimateDrift when the pass has audio; cleared by the two reads.
    bool hasAudio[2] = {false, false};
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

/// Options a route hands to its device (read by the audio-over-IP kind).
struct SCDeviceOptions {
    std::uint32_t value32 = 0;
    std::uint64_t value64 = 0;
    std::uint8_t flag = 0;
    bool operator==(const SCDeviceOptions&) const = default;
};

/// The host tag of every device of the JACK server: all its clients' ports
/// run on the server's one clock. No device name gives it ("JK" and two zero
/// bytes: a name's tag has no zero byte below a non-zero one).
constexpr std::uint32_t kJackServerTag = 0x4A4B0000u;

class SCDeviceBase {
public:
    static constexpr int kRoutes = 6;
    static constexpr int kSubtargets = 8;

    explicit SCDeviceBase(SCManager* manager);
    virtual ~SCDeviceBase();
    SCDeviceBase(const SCDeviceBase&) = delete;
    SCDeviceBase& operator=(const SCDeviceBase&) = delete;

    // --- What the device kinds supply -------------------------------------
    /// The device's name text, or null when it has none.
    virtual const char* getDeviceName() = 0;
    /// Copies the stream's last error text into statusText; true when not empty.
    virtual bool fetchErrorText() = 0;
    /// Commits the device's trackers (overseer, every tick).
    virtual void applySettings() = 0;
    virtual int getActiveChannelCount() = 0;
    virtual int getUsedChannelCount() = 0;
    virtual bool isFreeFor(int instance) = 0;
    virtual void resetChannelUse() = 0;
    virtual void updateHostTag() = 0;
    virtual void markRoutesForRestart() = 0;
    /// Recounts the used channels; true when a newly used channel is not open
    /// in the stream.
    virtual bool updateUsedChannelCount() = 0;
    virtual bool isUnused() = 0;
    /// Opens the stream at the pending rate with the used channels; sets blockSize.
    virtual bool openStream() = 0;
    virtual bool startStream() = 0;
    virtual bool closeStream() = 0;
    /// Takes the used channel count as active and registers with the connection.
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void resetTransfer() = 0;

    // --- Base behaviour ---------------------------------------------------
    /// Feeds the watchdog with the milliseconds since the last tick and
    /// computes the open and close requests (overseer).
    virtual void watchdog(int elapsedMs);
    virtual bool needsReopen();
    virtual bool isPassive() { return false; }
    /// The reopen back-off: true when another open attempt may run now.
    virtual bool isReopenDue();
    /// This device's clock against the nominal rate; 0 or less: not measured.
    virtual double getClockRatio() { return 1.0; }
    virtual SCInputDevice* asInputDevice() { return nullptr; }
    virtual SCOutputDevice* asOutputDevice() { return nullptr; }
    virtual bool isLowLatencyKind() { return false; }
    virtual SCPortAudioDevice* asPortAudioDevice() { return nullptr; }
    virtual SCLivewireInputDevice* asLivewireInputDevice() { return nullptr; }
    /// Whenever a device is created or given new stream parameters.
    virtual void prepareOpen();
    virtual bool isDeviceValid() { return true; }

    /// The device shows a problem.
    bool showsStatus() const { return !textEmpty(statusText); }
    /// The cursor of (route slot, subtarget).
    SCCursor& cursor(int route, int subtarget) { return cursors[route][subtarget]; }

    SCManager* const manager;

    OldNew<bool> openState;
    OldNew<bool> closeState;
    OldNew<bool> startState;
    std::atomic<bool> timedOut{false};
    /// The close that follows is a reopen for the input's backlog (the audio
    /// arrives; the processing is behind), not a lost device.
    std::atomic<bool> backlogReopen{false};
    /// What the report of that reopen says (written with the flag).
    char backlogText[128] = {};
    OldNew<int> sampleRate{-1};
    SharedField<std::int32_t> blockSize{0};
    std::atomic<std::int32_t> msWithoutData{0};
    std::atomic<bool> dataArrived{false};
    SharedField<std::int32_t> timeoutMs{40000};
    SharedField<std::int32_t> timeoutCount{0};
    char statusText[128] = {};
    char lastErrorText[128] = {};
    /// Which clock the device runs on, for the drift control: devices with
    /// one tag share a clock (kJackServerTag: a device of the JACK server).
    std::uint32_t hostTag = 0xFFFFFFFFu;
    SharedField<std::int32_t> reopenAttempts{0};
    /// Steady-clock time of the last open attempt, microseconds (0: none).
    std::int64_t lastOpenAttempt = 0;
    SCDeviceOptions deviceOptions;
    SharedField<bool> optionsChanged{false};
    SharedField<bool> forceReopen{false};
    SCCursor cursors[kRoutes][kSubtargets];
    /// The status line last written for each direction (input, output), so
    /// that each is written once per change (overseer).
    char reportedLine[2][640] = {};
};
