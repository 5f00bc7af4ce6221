#pragma once
// The record through which one processing instance and the sound-card layer
// share everything about the instance's six routes: the route settings the
// parameter side writes, the copies the layer has applied, the output fade-in,
// the output fill watch with its status texts, and a one-channel delay line.
//
// The instance names its routes by route code 0-5 (codes 2 and 3 the inputs,
// 0, 1, 4, 5 the outputs); the connection names them by route slot. The
// parameter side writes the settings without a lock (atomics); the route
// configuration copies them into the applied fields. writeOutputBlock runs on
// the collect threads; the fill queries and routeStatusText on any thread.
// Allocate on the heap (about 1.6 MiB, mostly the delay line).

#include "audio_io/DriftController.h"

#include <atomic>
#include <cstdint>

class SCConnection;
class SCManager;
class SCSplitter;

class InstanceIo {
public:
    static constexpr int kCodes = 6;
    static constexpr int kDelayRing = 384000;
    /// Route code -> connection route slot.
    static constexpr int codeToSlot[kCodes] = {4, 3, 0, 1, 2, 5};
    /// Connection route slot -> route code.
    static constexpr int slotToCode[kCodes] = {2, 3, 4, 1, 0, 5};
    /// Distance between the channel planes handed to writeOutputBlock.
    static constexpr int kPlaneStride = 25088;

    /// Special device selections.
    static constexpr std::int32_t kSelectKind1 = -200000;
    static constexpr std::int32_t kSelectStreamBase = -300000;
    static constexpr std::int32_t kSelectKind4 = -400000;
    static constexpr std::int32_t kSelectKind5 = -500000;
    /// A PortAudio selection that was not made yet: the default device of the
    /// route's direction takes its place (chooseDefaultDevices).
    static constexpr std::int32_t kSelectNotChosen = -2;

    /// Defaults of every table; `hvdMode` decides which normal output exists.
    void init(bool hvdMode);
    /// The program runs in HVD mode: the FM route is its one output.
    bool hvdMode() const { return hvdMode_; }
    /// Back to the state after construction (also at the instance's end).
    void reset();

    /// Device kind of a selection: -500000 gives 5, -400000 gives 4,
    /// -300000 .. -200001 give 3, -200000 gives 1, anything else 0.
    static std::int32_t kindOfSelection(std::int32_t selection);

    /// Whether a selection is one chooseDefaultDevices replaces: negative,
    /// above the special values (the unknown device -9999 among them).
    static constexpr bool notChosen(std::int32_t selection) {
        return selection < 0 && selection > -100000;
    }
    /// Replaces every PortAudio selection of codes 0-4 that was not chosen
    /// (negative, above the special values) by the default device of its
    /// direction (-1 when there is none).
    void chooseDefaultDevices(int defaultInput, int defaultOutput);

    /// Hands one processed block to the output route of `code` (collect threads).
    /// Planes are kPlaneStride apart, samples scaled to +-32768. Takes the
    /// device lock once; allocation-free.
    void writeOutputBlock(int code, int channels, float* planes, int committed, int total,
                          int offset);
    /// The output fill watch, once per block and code (collect threads).
    void monitorOutputFill(int code, float elapsedSeconds);
    /// Fill of the output ring as SCOutputDevice::getFillLevel measures it
    /// (0.5 on the fill it was placed to hold, 1.0 at twice it or more),
    /// with a status code (-1 .. -8, 0 unavailable). The fill displays and
    /// the fill watch read this one measure.
    void outputFillLevel(int code, float& fill, int& status);
    /// Seconds a sample handed to output `code` now waits before the device
    /// plays it (what its ring held at the last read, at the route's rate);
    /// -1 while the output is not playing. Any thread.
    float outputDelay(int code);
    /// How far the displays lag the processing to stay in step with what the
    /// display synchronisation `setting` names: 0 the input (no lag), 1 the
    /// normal, 2 the FM, 3 the low-latency (monitoring) output. An output
    /// that does not play, or another setting, gives no lag. Any thread.
    float displaySyncDelay(int setting);
    /// Fill of an input route's ring (0.5 x filled / size); false with status.
    bool inputFillLevel(int code, float& fill, int& status);
    /// The route's current problem text (at most 127 characters); false when none.
    bool routeStatusText(int code, char* text);
    /// Starts a fade-in of output `code` and clears its fill watch.
    void restartOutput(int code);

    /// Input status of an audio-over-IP device: -3 without one, -8 when it has
    /// no receiver or receives nothing, -7 while it receives.
    static int networkInputStatus(class SCDeviceBase* device);

    std::int32_t instanceNumber = 0;
    /// Synchronisation values the processing instance hands over at every
    /// publishing step (its settings passes stage them): a number, three
    /// levels (never negative here) and four switches, the last two for the
    /// low-latency chain.
    std::atomic<std::int32_t> syncNumber{0};
    std::atomic<float> syncLevel[3] = {0.0f, 0.0f, 0.0f};
    /// The applied output switches (kFmOutputSwitch, kNormalOutputSwitch) and
    /// the two of the low-latency chain. Until the first publishing step the
    /// FM output switch holds the HVD mode and the Normal Output switch its
    /// inverse.
    std::atomic<bool> syncSwitch[4] = {false, false, false, false};
    static constexpr int kFmOutputSwitch = 0;
    static constexpr int kNormalOutputSwitch = 1;
    /// Input 2 switched on, as the instance's publishing step last handed it
    /// over (the settings pages keep its rows while it is still open).
    std::atomic<bool> secondInputPublished{false};
    /// The main input is a LiveWire+ stream, whose rate is fixed at 48 kHz:
    /// the route configuration writes it whenever it reads the input's
    /// selection; the settings pages then offer no sample rate of their own.
    std::atomic<bool> livewireMainInput{false};
    std::atomic<SCConnection*> connection{nullptr};
    SCManager* manager = nullptr;

    // Route settings, per code (parameter side).
    std::atomic<std::int32_t> deviceSelection[kCodes];
    std::atomic<std::int32_t> deviceKind[kCodes];
    std::atomic<std::int32_t> routeRate[kCodes];
    std::atomic<std::int32_t> channelPairs[kCodes][2];
    std::atomic<std::int32_t> altChannelPairs[kCodes][2];
    std::atomic<bool> useAltChannelPairs{false};
    std::atomic<bool> routeAvailable[kCodes];
    std::atomic<bool> routeEnabled[kCodes];
    std::atomic<float> routeLatency[kCodes];
    std::atomic<float> routeLevel[kCodes];
    std::atomic<float> routeRightLevel[kCodes];
    std::atomic<bool> separateRightLevel[kCodes];
    std::atomic<bool> fillMonitorEnabled[kCodes];
    std::atomic<float> minFill[kCodes];
    std::atomic<float> maxFill[kCodes];

    // Device-creation settings, per code.
    std::atomic<std::int32_t> bufferMode[kCodes];
    std::atomic<std::int32_t> bufferFrames[kCodes];
    std::atomic<std::uint32_t> interfaceAddress[kCodes];
    std::atomic<std::int32_t> addressScheme[kCodes];
    std::atomic<std::int32_t> secondOctet[kCodes];
    std::atomic<std::int32_t> streamNumber[kCodes];
    std::atomic<std::int32_t> rateFactor[kCodes];
    std::atomic<float> bufferTime[kCodes];
    /// Written by the parameter side only while the I/O settings are frozen.
    char streamName[kCodes][24] = {};

    // Applied copies (route configuration).
    std::atomic<std::int32_t> appliedKind[kCodes];
    std::atomic<std::int32_t> appliedSelection[kCodes];
    std::atomic<std::int32_t> appliedRate[kCodes];
    std::atomic<float> appliedLatency[kCodes];
    /// The rate of the audio server that keeps the FM multiplex route closed
    /// (it runs at another rate than the multiplex); 0 while none does.
    std::atomic<std::int32_t> multiplexRefusedRate{0};

    // Run-time state.
    std::atomic<float> fadeGain[kCodes];
    std::atomic<float> fadeStep[kCodes];
    std::atomic<bool> slowFadeIn{false};
    std::atomic<bool> reopenRequested{true};
    /// The input's latency watchdog asked for the reopen: the seconds of audio
    /// then waiting for the processing (0: another cause), and the count of
    /// such reopens.
    std::atomic<float> backlogSeconds{0.0f};
    std::atomic<std::int32_t> backlogReopens{0};
    std::atomic<bool> reconfiguring{false};
    std::atomic<bool> ioChanged{false};
    std::atomic<bool> mainInputActive{false};
    std::atomic<bool> backupInputActive{false};
    std::atomic<float> outOfRangeTime[kCodes];
    std::atomic<float> fillRatio[kCodes];
    std::atomic<bool> underflowSeen[kCodes];
    std::atomic<bool> overflowSeen[kCodes];
    std::atomic<bool> restartedOverflow[kCodes];
    std::atomic<bool> restartedUnderflow[kCodes];
    std::atomic<bool> delayEnabled{false};
    std::atomic<bool> delayInvert{false};
    std::atomic<float> delaySamples{0.0f};
    std::atomic<std::int32_t> delayChannel{1};
    std::atomic<float> outputOffsetSeconds{0.0f};
    // Input settings (parameter side), which the instance's publishing step
    // hands to the sound-card processing thread with its other I/O state.
    /// The main input's balance: the right channel's level over the left's
    /// (linear; 1.0 centred).
    std::atomic<float> inputBalance{1.0f};
    /// Channels of the main input: 1 left to both, 2 right to both, 3 their
    /// mean, 1000 swapped, any other value as they come.
    std::atomic<std::int32_t> inputChannelMode{0};
    /// Input 2 as the main input's backup: the level (linear, of full scale)
    /// under which the main input counts as silent, and the seconds of
    /// silence that switch over.
    std::atomic<float> backupLevel{0.25f};
    std::atomic<float> backupTime{65.0f};
    /// Synchronisation to the outputs of the main input, input 2 and the
    /// normal output (the drift control of route slots 0, 1 and 2): mode,
    /// relative adjustment (slowGain), resampling quality (taps), turbo
    /// (fastGain), maximum dynamic and constant change (maxCorrection,
    /// clockAllowance) and extra delay (targetOffset).
    static constexpr int kFollowMainInput = 0;
    static constexpr int kFollowInput2 = 1;
    static constexpr int kFollowNormalOutput = 2;
    SharedDriftControl follow[3];
    /// Whether each of those drift controls ran in the sound-card layer's
    /// last cycle (forced on, or automatic between two clocks): the layer
    /// writes it every cycle, the settings pages read it to offer the
    /// follow's finer settings only while it acts.
    std::atomic<bool> followRunning[3] = {false, false, false};

    float delayRing[kDelayRing] = {};
    std::int32_t delayPos = 0;

private:
    bool hvdMode_ = false;
};
