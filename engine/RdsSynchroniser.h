#pragma once
// Locking onto the RDS of a received FM multiplex.
//
// The RDS clock (1,187.5 bit/s, biphase) shows as a 2,375 Hz tone in the
// squared envelope of the RDS band; 2,375 Hz is 1/8 of the pilot, 1/16 of
// the stereo subcarrier and 1/24 of the RDS carrier. A quadrature correlator
// tracks the clock phase; the 57 kHz carrier phase is 24 times it plus an
// offset that an early/late energy search adjusts. Every output sample gives
// the RDS encoder one record (pilot, subcarrier, carrier, data, pilot phase),
// so that the processor's multiplex follows the received pilot and RDS.

#include "dsp/AlignedNew.h"
#include "dsp/FftBuffers.h"

#include <cstdint>

class LowpassStream;

/// One record for the encoder's sync rings.
struct RdsSyncRecord {
    float pilot = 0.0f;      ///< sin(2 pi 8 q)
    float sub38Sin = 0.0f;   ///< sin(2 pi 16 q)
    float sub38Cos = 0.0f;   ///< cos(2 pi 16 q)
    float carrier57 = 0.0f;  ///< sin(2 pi 24 q + the encoder's 57 kHz offset)
    float data = 0.0f;       ///< demodulated RDS value
    float pilotPhase = 0.0f; ///< 8 q, pilot cycles
};

/// Where the records go (the RDS encoder's sync rings).
class RdsSyncSink {
public:
    virtual ~RdsSyncSink() = default;
    virtual void appendSyncRecord(const RdsSyncRecord& record) = 0;
    /// The encoder's 57 kHz phase offset, radians.
    virtual float carrier57Offset() const { return 0.0f; }
};

class RdsSynchroniser : public AlignedNew<RdsSynchroniser> {
public:
    static constexpr int kRing = 81;
    static constexpr int kDelay = 16384;
    static constexpr int kRun = 256;

    /// Builds the five band filters (allocates; not for audio threads).
    RdsSynchroniser();
    ~RdsSynchroniser();
    RdsSynchroniser(const RdsSynchroniser&) = delete;
    RdsSynchroniser& operator=(const RdsSynchroniser&) = delete;

    /// `count` samples, every `stride`-th float of `samples`, at `rate` Hz.
    /// With `frameLength` equal to `blockFrames` one record per sample goes
    /// to `sink`; otherwise the records are resampled by blockFrames /
    /// frameLength. `sink` may be null (records are then dropped).
    void process(const float* samples, int count, int stride, float rate, int frameLength,
                 int blockFrames, RdsSyncSink* sink);

    // State (read by tests and the displays).
    float inPhaseRing[kRing];
    float quadratureRing[kRing] = {};
    float inPhaseSum = 0.0f, quadratureSum = 0.0f;
    float clockPhase = 0.0f, carrierOffset = 0.0f;
    float early = 0.0f, onTime = 0.0f, late = 0.0f;
    float outputClockPhase = 0.0f, lockRatio = 0.0f;
    float inPhaseLevel = 0.0f, quadratureLevel = 0.0f;
    float resampledClockPhase = 0.0f, smoothedError = 0.0f;
    std::int32_t ringIndex = 0, sampleCounter = 0;
    float peak = 1.0f;
    float interpolation[512] = {};
    std::int32_t position = 0;
    std::int32_t windowLength = -1;
    float delayRing[kDelay] = {};
    std::int32_t delayIndex = 0;
    std::int32_t carry = 0;
    std::int32_t lastRun_ = 0; ///< length of the previous run (its last value is carried)

private:
    void emit(RdsSyncSink* sink, float q, float data);

    FftBuffers buffers_[5];
    LowpassStream* filters_[5] = {};
};
