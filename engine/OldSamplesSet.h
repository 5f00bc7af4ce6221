#pragma once
// The instance's 48 rings of past samples: thirty in the set's own slots and
// eighteen in its holder (holder slots 0 to 3 and 8 to 21), with the RF
// analysers fed from the composite output.

#include "dsp/FftBuffers.h"
#include "engine/OldSamples.h"

#include <cstdint>

class PhaseRotation;
class Rf;
struct FftWorkSet;

/// Display values kept with the rings; the instance only gives them their
/// start values, the views read and write them.
struct OldSamplesHeader {
    std::uint8_t frozen = 0;
    float zoom = 8.0f;
    std::uint8_t showFirst = 1;
    std::uint8_t showSecond = 1;
    std::int32_t mode = 1;
    std::int64_t counters[2] = {};
    std::int32_t selectedIndex = -1;
    float scale[2] = {1.0f, 1.0f};
    float seconds = 60.0f;
    float tables[2][64] = {};
    std::int32_t displayWidth = 1440;
    std::int32_t displayRows = 3;
    float markers[2] = {-1000.0f, -1000.0f};
    std::int32_t pointCount = 96;
    float viewSize[2] = {992.0f, 704.0f};
    float level = 1.0f;
    std::uint8_t flags[4] = {0, 0, 1, 1};
    std::int32_t historyCount = 60;
};

/// Where a display's ring sits: a slot of the set or of its holder.
struct RingSlot {
    bool holder = false;
    int slot = -1;
};

/// The rings the displays read besides those the framework writes by number.
namespace ringslots {
inline constexpr RingSlot kInputLeft{false, 0};
/// The main input's multiplex before and after its tilt correction.
inline constexpr RingSlot kInputTiltRaw{false, 19};
inline constexpr RingSlot kInputTiltCorrected{true, 18};
/// The second input's multiplex before and after its tilt correction.
inline constexpr RingSlot kSecondInputTiltRaw{true, 19};
inline constexpr RingSlot kSecondInputTiltCorrected{true, 20};
/// The FM output before and after the output tilt correction.
inline constexpr RingSlot kOutputTiltBefore{false, 18};
inline constexpr RingSlot kOutputTiltAfter{false, 17};
/// Per FM analyser input: its multiplex (interpolated 4x) and its decoded left channel.
inline constexpr RingSlot kAnalyserMultiplex[2] = {{false, 20}, {false, 22}};
inline constexpr RingSlot kAnalyserDecoded[2] = {{false, 21}, {false, 23}};
/// The stereo stage's pairs (left, right): as blocks enter it, and after its
/// first stereo block (the azimuth and phase repairs).
inline constexpr RingSlot kStereoEntry[2] = {{true, 8}, {true, 9}};
inline constexpr RingSlot kStereoExit[2] = {{true, 10}, {true, 11}};
/// The processed output, one ring per channel (the collect feeds them).
inline constexpr RingSlot kProcessedOutput[2] = {{false, 10}, {false, 11}};
/// The composite (FM) output, interpolated 4x (the collect feeds it).
inline constexpr RingSlot kCompositeOutput{false, 16};
/// The first channel before and after the chain's phase rotation step.
inline constexpr RingSlot kPhaseRotationTaps[2] = {{false, 6}, {false, 7}};
/// The first channel before and after the main chain's first and second
/// multiband (their band graphs draw both spectra behind the curves).
inline constexpr RingSlot kMultiband3Taps[2] = {{true, 0}, {true, 1}};
inline constexpr RingSlot kLateMultiband3Taps[2] = {{true, 2}, {true, 3}};
/// The ring behind the AGC side-chain equaliser's curve: the set's third.
inline constexpr RingSlot kSideChainEqSource{false, 2};
} // namespace ringslots

struct OldSamplesSet {
    static constexpr int kSetRings = 30;
    static constexpr int kHolderSlots = 22;
    static constexpr int kRingCount = 48;

    /// Builds the analysers and the 48 rings in their creation order. The RF
    /// analysers take FFT pairs 4, 6 and 6 of `pairs`; without `pairs` the set
    /// allocates an FFT pair per analyser itself. An analyser whose work
    /// buffer is missing is not built. Not for audio threads.
    explicit OldSamplesSet(const FftWorkSet* pairs = nullptr);
    /// Releases the analysers, the thirty rings, then the holder's.
    ~OldSamplesSet();
    OldSamplesSet(const OldSamplesSet&) = delete;
    OldSamplesSet& operator=(const OldSamplesSet&) = delete;

    OldSamplesHeader header;
    OldSamples* rings[kSetRings] = {};
    OldSamples* holder[kHolderSlots] = {};
    /// Every ring, set slots first, then the holder's (the alignment order).
    OldSamples* all[kRingCount] = {};
    /// The rotator page's phase-rotation analyser (owned; the instance
    /// creates it over its rotator settings, null without them).
    PhaseRotation* phaseRotation = nullptr;
    /// The RF analysers (the collect feeds the first with the composite output).
    Rf* rf[3] = {};
    /// The FFT pairs the set allocated itself (only when built without pairs).
    FftBuffers rfBuffers[3];

    /// The ring at `where` (null outside the set or when it was not built).
    OldSamples* at(RingSlot where) const {
        if (where.slot < 0 || where.slot >= (where.holder ? kHolderSlots : kSetRings))
            return nullptr;
        return where.holder ? holder[where.slot] : rings[where.slot];
    }

    /// Aligns every ring to chain-thread slot s (after each collected block).
    int alignSet(int slot) { return OldSamples::alignSet(all, kRingCount, slot); }
    /// Restarts view v on every ring (then the caller does the same for v + 1).
    void restartView(int view);
    /// Tells every ring its rate: the entry rate, or the multiplex rate for
    /// the rings of four values per frame.
    void setRates(float entryRate, float multiplexRate);
};
