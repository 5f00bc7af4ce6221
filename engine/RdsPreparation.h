#pragma once
// The pilot and RDS preparation of a block's multiplex.
//
// Between the chain's input stage and its main stage, the chain thread fills
// the per-sample carrier arrays of the multiplex generators for the block's
// internal output frame: the stereo subcarrier (38 kHz sine and cosine from
// the RDS encoder), the composite value (pilot, the third component and the
// SCA subcarriers the per-sample entry made), the RDS data and the windowed
// composite. The running state (the encoder's five values, the RDS
// low-pass, the pilot level, the tail the next block overlaps) must see the
// blocks in order: it lives in the instance's shared generator, which the
// chain's order points hand from block to block; the thread's own generator
// receives a copy of the arrays for the clippers and its output stage.

#include <cstdint>

class Mpx;
class RDS;
struct OverlapFrame;

/// The block's multiplex switches, as the instance published them.
struct MultiplexSwitches {
    bool multiplexOn = false; ///< the multiplex output is in use with stereo or RDS
    float pilotLevel = 0.0f;  ///< percent (0 while the pilot is off)
    float rdsLevel = 0.0f;    ///< percent
    bool rdsOn = false;
    bool stereoOn = false; ///< pilot and subcarrier in the arrays
    bool thirdComponent = false;
    bool secondSubSwitch = false;
    bool windowSwitch = false;
    bool codecOn = false;
    bool compositeOn = false;        ///< composite clipping switched on
    bool sidebandOn = false;         ///< single-sideband stereo switched on
    std::uint32_t sidebandType = 3;  ///< its method, 1 .. 4
    bool sidebandAllowed = false;    ///< the composite clipper makes the multiplex
    bool multipathClipperOn = false; ///< the composite clipper's multipath clipper
    bool maskClipperOn = false;      ///< the composite clipper keeps the RF mask
    bool scaOn = false;              ///< the SCA generator runs
    bool displaySwitch = false;      ///< the multiplex display wants output-rate data
    bool multiplexFlag = false;      ///< passed on to the generator
};

class RdsPreparation {
public:
    /// Composite amplitude of a 1 % pilot or subcarrier (32,767 / 100).
    static constexpr float kPilotScale = 327.66998f;
    static constexpr float kThirdScale = 317.8496f;
    static constexpr float kDataScale = 0.00485f;

    /// Prepares `shared` (state and arrays) for the block of frame `D` and
    /// copies the arrays into `own` (may be null or `shared`). `rds` may be
    /// null (no encoder: every encoder value is 0). `sca` holds the block's
    /// SCA samples (one per new sample of D; null or `scaCount` 0: none),
    /// added while `sw.scaOn` and `sameLength` (the internal output frame as
    /// long as the output frame). Chain thread; no allocation.
    static void prepare(Mpx& shared, Mpx* own, RDS* rds, const MultiplexSwitches& sw,
                        const OverlapFrame& D, bool sameLength, const float* sca, int scaCount);

    /// Length and offset of the crossfade ramp for frames of `order`.
    static void rampGeometry(int order, bool windowSwitch, bool secondSubSwitch, int& length,
                             int& offset);
    /// Builds the ramp into `mpx` when its length or offset changed.
    static void buildRamp(Mpx& mpx, int order, bool windowSwitch, bool secondSubSwitch);
    /// Marks both generators inactive (the block carries no multiplex).
    static void deactivate(Mpx* shared, Mpx* own);
};
