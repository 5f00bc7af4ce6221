#pragma once
// The input/output definition builder (web interface, sound cards, FM output
// and calibration, low-latency monitoring, self test, composite codec) and
// the CPU and latency page.

#include "params/definitions/DefinitionContext.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

/// Values the input/output builders read from the processing instance, the
/// sound-card layer and the codec glue while the tree is built. Every value
/// parameter's default is the current value of the setting it feeds; the
/// rows carry the values a fresh instance starts with, and `numbers` /
/// `texts` replace them by id where the instance holds something else.
struct InputOutputDefaults {
    /// Number of the processing instance (0 for the first); picks the default
    /// device channels 2n and 2n + 1.
    int instanceNumber = 0;
    /// Processors online at start-up.
    int processorsOnline = 4;
    /// The FM calibration test that is running (mode 0: none).
    int calibrationTestMode = 0;
    int calibrationTestBand = 0;
    /// Per calibration frequency index 0..19: volume and phase.
    std::array<double, 20> calibrationVolumes = filled(1.0);
    std::array<double, 20> calibrationPhases{};
    /// Codec texts: active key (cut after 32 characters), password, entered key.
    std::string codecActiveKey;
    std::string codecPassword;
    std::string codecEnteredKey;
    /// Per destination slot: on, address, port, interface choice, description.
    struct Destination {
        double on = 0;
        std::string address;
        double port = 8854;
        double interfaceChoice = -1;
        std::string description;
    };
    std::array<Destination, 100> destinations{};
    /// GPS status texts and flags kept by the parameter set.
    double gpsLock = 0;
    double nmeaData = 0;
    std::string gpsTimeText, gpsEncoderOffsetText, gpsStamperRateText;
    /// Whether the instance enables the codec page (set at construction).
    bool codecPageEnabled = true;

    /// Defaults the instance holds that differ from the rows' start values.
    std::map<std::int32_t, double> numbers;
    std::map<std::int32_t, std::string> texts;

private:
    static std::array<double, 20> filled(double v) {
        std::array<double, 20> a{};
        a.fill(v);
        return a;
    }
};

/// The announcement-discovery state the parameter set keeps between builds.
struct DiscoveredStream;

struct DiscoveryState {
    bool running = false;
    bool livewire = false;
    bool dante = false;
    bool ravenna = false;
    bool livewireReopen = false, danteReopen = false, ravennaReopen = false;
};

/// What the input/output builders call outside the tree (the stream
/// announcement listener, the codec, the operating system). Tests pass fakes.
class InputOutputHooks {
public:
    virtual ~InputOutputHooks() = default;
    virtual void restartAnnouncementListener(std::uint32_t networkOrderAddress) {
        (void)networkOrderAddress;
    }
    virtual void startAnnouncementListener() {}
    virtual void stopAnnouncementListener() {}
    virtual void closeLivewireSocket() {}
    virtual void closeMdnsSocket() {}
    virtual void closeSapSocket() {}
    /// The generation of the listener's stream list (it changes with every
    /// change of the list).
    virtual std::uint32_t announcedStreamGeneration() { return 0; }
    /// Copies at most `max` entries of the listener's stream list into `out`
    /// (their generation into `generation`); the count copied.
    virtual int copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* generation) {
        (void)out, (void)max;
        if (generation != nullptr)
            *generation = 0;
        return 0;
    }
    /// Whether the set lists the sound cards, which asks the audio library
    /// about every device (opening some of them for a moment): a set made only
    /// for its factory values lists none, whenever it is made.
    virtual bool listsSoundCards() const { return true; }
    /// Whether the instance owns a codec glue object (the codec pages exist).
    virtual bool hasCodec() const { return true; }
    /// The codec's average bit rate in bits per second; negative while unknown.
    virtual int codecAverageBitrate() const { return -1; }
    /// Highest priority of the first-in-first-out real-time policy.
    virtual int realtimePriorityMax() const;
    /// The input-2 sync record takes the main input's extra offset.
    virtual void copyExtraOffsetToInput2(double offset) { (void)offset; }
};

/// Defines the web interface, I/O, sound-card, FM output, calibration,
/// low-latency, self-test and codec pages.
void defineInputOutput(DefinitionContext& context, const InputOutputDefaults& defaults,
                       InputOutputHooks& hooks, DiscoveryState& discovery);

/// Defines the "CPU & Latency" page (called by the configuration builder).
void defineCpuAndLatency(DefinitionContext& context, const InputOutputDefaults& defaults,
                         InputOutputHooks& hooks);

/// The frequency of calibration index k (1..19), in Hz.
int calibrationFrequency(int k);

/// Calibration frequency index of loop pass n (1..19): 1, 11, 2, 12, ..., 19, 10.
constexpr int calibrationIndexOfPass(int n) {
    return n % 2 ? (n + 1) / 2 : n / 2 + 10;
}

/// Destination slots the codec page builds (the list manager's maximum).
inline constexpr int kCodecDestinationCount = 100;
