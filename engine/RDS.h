#pragma once
// The RDS encoder as the processing instance and the chain threads see it.
//
// The encoder supplies, one output sample at a time, the carriers of the
// stereo multiplex and the RDS data value: the 19 kHz pilot, the 38 kHz
// stereo subcarrier (sine and cosine), the 57 kHz RDS carrier and the
// shaped RDS data. The encoder proper (groups, texts, the RDS bit stream) is
// a subsystem of its own; this class is its interface with the absent
// encoder as the default: every value it supplies is 0, so a multiplex built
// from it carries no pilot and no RDS, and the calls are counted.
//
// Threads: configure() runs on the audio worker at a reconfiguration;
// nextSample() on the chain thread of the block being prepared, one block at
// a time in block order (the chain's order points).

#include "dsp/AlignedNew.h"

#include <atomic>
#include <cstdint>

class RDS : public AlignedNew<RDS> {
public:
    static constexpr int kSubGenerators = 8;

    virtual ~RDS() = default;

    /// The five running values of one output sample.
    struct Values {
        float pilot = 0.0f;      ///< 19 kHz
        float sine38 = 0.0f;     ///< 38 kHz sine
        float cosine38 = 0.0f;   ///< 38 kHz cosine
        float carrier57 = 0.0f;  ///< 57 kHz
        float data = 0.0f;       ///< RDS data value
    };

    /// Advances the encoder by one output sample and returns its values.
    /// The absent encoder returns zeros.
    virtual void nextSample(Values& v) {
        v = Values{};
        samplesServed.fetch_add(1, std::memory_order_relaxed);
    }
    /// Rebuilds the one-period carrier tables for `rate` when it, the pilot
    /// phase option or the period changed. The absent encoder keeps the rate.
    virtual void setSampleRate(double rate) { tableRate = rate; }

    /// False for the absent encoder: no carriers, no data.
    virtual bool present() const { return false; }

    // ---- Written by the block configuration before setSampleRate ----
    bool pilotOn = false; ///< pilot and stereo subcarrier
    bool subPilotOn[kSubGenerators] = {};
    bool rdsOn = false;
    bool polar = false;
    std::int32_t subcarrierHz = 19000; ///< 31,250 in polar mode
    float subcarrierHzF = 19000.0f;
    double subcarrierHzD = 19000.0;
    double rate = 0.0;
    double inverseRate = 0.0;
    double tableRate = 0.0;

    // ---- Read by the RDS preparation for the carrier phase ----
    std::int32_t mode = 0;          ///< 1: phase from the sample count
    double frequencyValue = 0.0;    ///< Hz, mode 1
    std::int64_t sampleCount = 0;   ///< samples generated, mode 1
    double phase = 0.0;             ///< radians, other modes

    /// nextSample calls that had no encoder behind them (the absent encoder).
    std::atomic<std::uint64_t> samplesServed{0};
};
