#pragma once
// The meter histories the interface and the web interface show for one
// processing instance, and the warnings derived from them.
//
// Once per display block the per-sample entry calls update(): it reads the
// levels from the rings of past samples, the loads of the chain threads, the
// loudness, the sound-card fill levels and the display fields of the chain's
// blocks (BlockMeters.h), pushes one entry of four values into each meter and
// recomputes the warning flags. Readers (interface and
// web threads) read the histories without a lock at their own pace; every
// field they read is a single 32-bit value, and they wrap every index
// themselves.

#include "dsp/AlignedNew.h"
#include "engine/MeterHistory.h"

#include <atomic>
#include <cstdint>

class InstanceIo;
class OldSamples;
class ProcessingChain;

/// Values of the processing blocks that the warnings follow (absent: those
/// detectors stand still). The block meters fill them from the chain's
/// blocks; tests may hand them in directly.
struct ChainDisplayValues {
    bool agcPublished = true; ///< agc holds a value this update
    float agc[2] = {0.0f, 0.0f};
    bool gatePublished = true; ///< gateLeft and gateRight hold values this update
    float gateLeft[7] = {};
    float gateRight[7] = {};
    bool bs412HasHistory = false;
    bool useBs412 = false;
    float bs412Newest = 1.0f;
    float fmOutputGain = 1.0f;
};

/// Arguments of one update besides the record's own fields.
struct DisplayUpdateArgs {
    int frames = 0; ///< processing-rate frames since the previous call
    int channels = 2;
    /// The main chain whose blocks publish display fields (BlockMeters.h);
    /// null: no block meters, the warnings follow `chain` instead.
    ProcessingChain* processingChain = nullptr;
    const ChainDisplayValues* chain = nullptr;
    float threadLoad[8] = {};
    float threadLoadRaw[8] = {};
    float totalLoad = 0.0f;
    float totalLoadRaw = 0.0f;
    float lowLatencyLoad = 0.0f;
    float lowLatencyLoadRaw = 0.0f;
    float outputScale = 1.0f;
    float loudness = -99.0f;
    float loudness400ms = -1.0f;
    float loudness3s = -1.0f;
    float loudness10s = -1.0f;
    float loudness30s = -1.0f;
    float lowLatencyThreadLoad[3] = {};
    float lowLatencyThreadLoadRaw[3] = {};
    int instanceNumber = 0;
};

/// The interface thread's load ring: 256 busy and idle times, the newest slot.
struct LoadRing {
    float busy[256] = {};
    float idle[256] = {};
    std::atomic<std::int32_t> newest{0};
};

class DisplayHistories : public AlignedNew<DisplayHistories> {
public:
    static constexpr int kMeters = 335;

    // Meter numbers the update writes.
    static constexpr int kScInput = 78, kScInput2 = 79, kScNormal = 80, kScSlot5 = 81, kScFm = 82,
                         kScLqll = 83;
    static constexpr int kFmHiss = 84, kOverdrive = 93, kBs412Compressor = 100;
    static constexpr int kLevelInputLeft = 85, kLevelInputRight = 86;
    static constexpr int kLevelOutputLeft = 87, kLevelOutputRight = 88;
    static constexpr int kMpxPowerOut = 210, kCpuActual = 221, kCpuThread0 = 222,
                         kCpuActualLowLatency = 230, kCpuLowLatencyThread0 = 231, kCpuGui = 234;
    static constexpr int kFmMpxBar = 237, kFmLeftBar = 238, kFmRightBar = 239;
    static constexpr int kLoudness = 299;

    /// One update (audio worker); see the file comment.
    void update(const DisplayUpdateArgs& args);

    /// The stabilised load of a ring of (busy, other) pairs walked back from
    /// `newest`: the reference is the fifth running fraction; the newest
    /// fraction replaces it when any fraction leaves its band around it.
    /// `reference` receives the reference fraction.
    static float stabilisedLoad(const float* busy, const float* other, int newest, int size,
                                float& reference);

    std::int32_t oversampling = 1;
    float baseRate = -1.0f;
    std::uint8_t displayMode[5] = {};
    float mpxPowerValue = 0.0f;
    float mpxPowerRatio = 0.0f;
    InstanceIo* io = nullptr;
    const LoadRing* guiLoadRing = nullptr;
    std::uint8_t updatedOnce = 0;
    OldSamples* pastRings[13] = {};
    /// Gains of the active input (left, right) by input; 1.0 unless set.
    float inputGains[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    MeterHistory meters[kMeters];
    std::atomic<std::uint8_t> warnLowInput{0}, warnAgc{0}, warnNoiseGate{0}, warnBs412{0},
        warnHighCpu{0}, warnNoInput{0};
    float silenceTimer = 0.0f;
    std::atomic<std::uint8_t> warnOutputBuffer{0}, warnFmBuffer{0};
    std::int32_t framesPending = 0;
    float stereoBoostIn = 0.0f, stereoBoostOut = 0.0f;
    float fmHissHeld = 0.0f;
    float lowInputHold = 0.0f;
    float lowInputSlow[2] = {2.0f, 2.0f};
    float agcActivity[2] = {};
    float gateActivityLeft[7] = {};
    float gateActivityRight[7] = {};
    float bs412Slow[2] = {1.0f, 1.0f};
    float inputHeld[4] = {};
    float outputHeld[4] = {};
    float micHeld[4] = {};
    float outputBufferTimer = 0.0f;
    float fmBufferTimer = 0.0f;

private:
    float peakOf(int ring, int count) const;
};
