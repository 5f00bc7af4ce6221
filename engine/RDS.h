#pragma once
// The RDS encoder's signal core: the carriers of the stereo multiplex and the
// RDS symbol stream, one output sample at a time.
//
// Per sample the encoder gives the 19 kHz pilot, the 38 kHz stereo
// subcarrier in sine and cosine phase, the 57 kHz RDS carrier (the pilot's
// third harmonic, optionally a quarter period later) and the RDS baseband:
// 1,187.5 bit/s, exactly 16 pilot periods a bit, differentially coded, each
// bit one full sine period whose sign is the coded state (biphase).
//
// Where the output rate is a whole number whose pilot period pattern fits
// 192,000 samples (every sound-card rate), the carriers come from one-period
// tables; otherwise from a phase accumulator. A replay ring of received
// values (the RDS synchroniser's records) is played out before anything is
// generated.
//
// Threads: configuration and nextSample() run on the processing-chain thread
// that prepares a block, one block at a time in block order. The replay ring
// has one producer (the RDS synchronisation thread, appendSyncRecord) and one
// consumer (nextSample), each owning its index.

#include "dsp/AlignedNew.h"
#include "dsp/RdsSignal.h"
#include "engine/RdsSynchroniser.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class RdsGroupScheduler;

class RDS : public AlignedNew<RDS>, public RdsSyncSink {
public:
    static constexpr int kTableCapacity = 192000;
    static constexpr int kShapeLength = 512;
    static constexpr int kReplayEntries = 262144;
    static constexpr std::int32_t kReplayMask = kReplayEntries - 1;
    static constexpr float kQuarterPhase = 1.5707964f;

    /// `source` gives the data bits (not owned); null: the encoder's own fixed
    /// 0A groups (`fixedGroups`). Builds the tables for 192 kHz. Large object:
    /// create once, not on an audio thread.
    explicit RDS(RdsBitSource* source = nullptr);
    /// The group scheduler as the bit source and the target of the text and
    /// data setters (not owned; it outlives the encoder).
    explicit RDS(RdsGroupScheduler* scheduler);
    ~RDS() override = default;
    RDS(const RDS&) = delete;
    RDS& operator=(const RDS&) = delete;

    /// The RDS carrier in quadrature with the pilot's third harmonic: what
    /// the settings ask for, and what the encoder uses (the request unless
    /// the codec encoder is on). The settings pass writes them; adoptRequest
    /// takes the second into quarterPhase and rebuilds the tables.
    std::atomic<bool> quadratureRequest{false};
    std::atomic<bool> quadrature{false};

    /// The five running values of one output sample.
    struct Values {
        float pilot = 0.0f;     ///< 19 kHz
        float sine38 = 0.0f;    ///< stereo subcarrier, sine phase
        float cosine38 = 0.0f;  ///< stereo subcarrier, cosine phase
        float carrier57 = 0.0f; ///< RDS carrier
        float data = 0.0f;      ///< RDS baseband (symbol x shape)
    };

    /// The next output sample, in the order pilot, stereo sine, RDS carrier,
    /// RDS baseband, stereo cosine.
    void nextSample(float& pilot, float& stereoSin, float& carrier, float& baseband,
                    float& stereoCos);
    /// The same into a record (the block preparation's form).
    virtual void nextSample(Values& v) {
        nextSample(v.pilot, v.sine38, v.carrier57, v.data, v.cosine38);
    }

    /// Rebuilds the tables when the rate, the base frequency or the carrier
    /// phase offset changed; always rebuilds the symbol shape.
    virtual void setSampleRate(float rate);

    /// Block set-up in the documented order: the stereo flag, RDS on, the
    /// polar base (31,250 Hz instead of 19,000), the rate; then setSampleRate.
    /// The generating thread only (between samples).
    void configure(bool stereo, bool rds, bool polar, float rate);
    /// The same set-up asked for from another thread (the instance's
    /// reconfiguration): adoptRequest() on the generating thread applies it
    /// at its next block, so the tables never change under nextSample.
    void request(bool stereo, bool rds, bool polar, float rate);
    /// Applies a pending request (generating thread, at a block start).
    void adoptRequest();

    /// Pilot phase of the latest sample in cycles, 0 to 1, from the table
    /// position in table mode and from the phase otherwise.
    double pilotPhase() const;

    /// RdsSyncSink: queues one received sample for replay (synchronisation
    /// thread). A full ring drops the record and counts it.
    void appendSyncRecord(const RdsSyncRecord& record) override;
    /// The carrier's phase offset in radians (0 or a quarter period).
    float carrier57Offset() const override { return phaseOffset; }
    /// Entries waiting in the replay ring.
    int replayPending() const;

    // ---- RDS data (any thread; none without a scheduler) ----
    /// The PS script; `flag` switches at the next frame boundary. Unless
    /// `skipCopy`, the script is kept as the configured PS.
    void setPsText(std::string_view script, bool flag, bool skipCopy = false);
    /// The PTYN script (kept as the configured PTYN unless `skipCopy`).
    void setPtynText(std::string_view script, bool skipCopy = false);
    /// The RadioText script (kept as the configured RadioText).
    void setRadioText(std::string_view script, bool flag, int abMode, bool skipCopy = false);
    /// Parses an AF text of network `n` (0..9): kind 0 its tuning frequency,
    /// 1 the same programme, 2 regional variants. False for an invalid text.
    bool setAlternativeFrequencyText(int network, int kind, std::string_view text);
    /// Parses the frequency text of configured other network `i` (0..9) into
    /// its entry.
    bool parseEonFrequencies(int i, std::string_view text);
    /// The texts last set as configured (copies; `which` 0 PS, 1 RadioText,
    /// 2 PTYN).
    std::string configuredText(int which) const;

    /// The scheduler (null with the fixed groups).
    RdsGroupScheduler* data = nullptr;

    // ---- State, in the encoder's documented order ----
    RdsBitSource* scheduler = nullptr; ///< bit source (the fixed groups unless given)
    bool rdsEnabled = false;           ///< carrier and baseband outputs on
    float phase = 0.0f;                ///< pilot phase in cycles (accumulator, replay)
    float sampleRate = 192000.0f;
    float inverseRate = 1.0f / 192000.0f;
    std::int32_t periodCount = 0; ///< pilot periods since the last bit, 0 .. 15
    std::uint8_t diffState = 0;   ///< differential coder, 0 or 1
    std::int32_t symbolIndex = 0; ///< sample index inside the current bit
    float cachedRate = -1.0f;
    std::int32_t cachedPilot = -1;
    float cachedPhaseOffset = -1.0f;
    float phaseStep = 0.0f;       ///< pilot cycles per sample
    std::int32_t tableLength = 0; ///< 0: accumulator mode
    std::int32_t tableIndex = 0;
    std::int32_t tickTable[kTableCapacity];
    float pilotTable[kTableCapacity];
    float stereoSinTable[kTableCapacity];
    float stereoCosTable[kTableCapacity];
    float carrierTable[kTableCapacity];
    float symbolShape[kShapeLength];
    std::int32_t samplesPerBit = 0; ///< N of the symbol shape
    float symbol = 0.0f;            ///< current biphase sign, -1 or +1 (0 before a bit)
    bool quarterPhase = false;      ///< 57 kHz carrier a quarter period later
    float phaseOffset = 0.0f;       ///< 0 or kQuarterPhase
    bool polarStereo = false;       ///< base 31,250 Hz
    std::int32_t pilotHz = 19000;
    float pilotHzF = 19000.0f;
    double pilotHzD = 19000.0;
    /// Source of the latest sample: 0 accumulator, 1 tables, 2 replay; -1 none yet.
    std::int32_t outputMode = -1;
    bool stereoCopy = false;

    /// The encoder's own bit source.
    RdsFixedGroups fixedGroups;

    /// The pending set-up (request / adoptRequest).
    std::atomic<std::uint32_t> requestSerial{0};
    std::atomic<bool> requestedStereo{false}, requestedRds{false}, requestedPolar{false};
    std::atomic<float> requestedRate{0.0f};
    std::uint32_t adoptedSerial = 0;

    /// Replay records dropped because the ring was full.
    std::atomic<std::uint64_t> replayDropped{0};
    /// Bits drawn from the bit source.
    std::atomic<std::uint64_t> bitsDrawn{0};

private:
    void startBit();

    mutable std::mutex copiesLock_;
    std::string textCopies_[3];

    struct ReplayEntry {
        float pilot, stereoSin, stereoCos, carrier, baseband, phase;
    };
    std::atomic<std::int32_t> replayRead_{0};  ///< owned by the consumer
    std::atomic<std::int32_t> replayWrite_{0}; ///< owned by the producer
    ReplayEntry replay_[kReplayEntries];
};
