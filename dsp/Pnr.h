#pragma once
// The dehummer: spectral subtraction of steady disturbances (hum, whine,
// tones) against a learned noise profile.
//
// The operator trains the block on a passage that holds only the
// disturbance: the block records every bin's magnitude over up to 2,048
// frames, derives per-bin statistics (a low percentile, a trimmed mean and
// its spread) and from then on keeps of every bin only what stands out from
// them. With continuous learning the block keeps recording the running input
// and re-derives the profile from the newest frames.
//
// Two chains (main and low-latency) share one PnrSharedState per role (the
// main input and the microphone chain); each chain's block works in its own
// profile slot (0 main, 1 low-latency).
//
// Threads: the settings side writes the settings fields and `training`; the
// clear action and the settings-file side write the request flags and stage
// loaded profiles; each chain's block writes its own slot and adopts a staged
// profile at the start of its next block, so filtering never reads a profile
// half loaded. Every flag two threads touch is atomic.

#include "dsp/Audio.h"
#include "dsp/spectrum/SpectrumHistoryRecord.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// One learned profile: the frame geometry it was made for and three curves
/// per channel.
struct PnrProfileSlot {
    static constexpr int kBins = 4224;
    std::int32_t length = 0;     ///< frame length; 0 matches no frame
    std::int32_t overlap = 0;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0; ///< rounded to an integer; 0 matches every rate
    std::atomic<std::uint8_t> valid{0}; ///< the profile matched the block's last frame
    float minimum[2][kBins] = {};
    float average[2][kBins] = {};
    float sigma[2][kBins] = {};
};

/// The dehummer's settings, flags and learned profiles of one role (main
/// input or microphone chain), shared by the main and the low-latency chain.
struct PnrSharedState {
    bool enabled = false;            ///< block on (read by the chain)
    bool difference = false;         ///< output what the block removes (read by the chain)
    std::atomic<std::uint8_t> training{0}; ///< collect a new profile; ended by the slot-0 block
    float minMedianPosition = 0.1f;  ///< position (0..1) in a bin's sorted history taken as minimum
    float ignoreLowest = 0.1f;       ///< share of the lowest values left out of mean and sigma
    float ignoreHighest = 0.1f;      ///< share of the highest values left out of mean and sigma
    float minMultiplier = 1.0f;      ///< factor on the minimum curve
    float avgMultiplier = 1.0f;      ///< factor on the mean curve
    float sigmaMultiplier = 3.0f;    ///< factor on the sigma curve
    float sigmaSteepness = 0.5f;     ///< share of the sigma band added to the mean
    bool continuousLearning = false; ///< keep learning from the running input
    float learningTime = 10.0f;      ///< seconds of input continuous learning covers
    std::atomic<std::uint8_t> restart[2] = {0, 0}; ///< per slot: discard the history
    PnrProfileSlot slots[2];
    std::atomic<std::uint8_t> ready{0}; ///< a profile has been derived or adopted
    std::atomic<std::uint8_t> resetRequest[2] = {0, 0}; ///< per slot: adopt the staged profile

    /// The profile the settings-file side hands over, one per slot; the slot's
    /// block copies it into `slots` at the start of its next block.
    PnrProfileSlot staged[2];
    /// 0 free, 1 written by the settings side, 2 waiting for the block, 3 being adopted.
    std::atomic<std::uint8_t> stageState[2] = {0, 0};

    PnrSharedState() = default;
    PnrSharedState(const PnrSharedState&) = delete;
    /// Copies the settings only (switches, curve factors, learning time): a
    /// new version of the settings records keeps the flags and the learned
    /// profiles of the state it is copied into. Allocates and locks nothing.
    PnrSharedState& operator=(const PnrSharedState& from) {
        enabled = from.enabled;
        difference = from.difference;
        minMedianPosition = from.minMedianPosition;
        ignoreLowest = from.ignoreLowest;
        ignoreHighest = from.ignoreHighest;
        minMultiplier = from.minMultiplier;
        avgMultiplier = from.avgMultiplier;
        sigmaMultiplier = from.sigmaMultiplier;
        sigmaSteepness = from.sigmaSteepness;
        continuousLearning = from.continuousLearning;
        learningTime = from.learningTime;
        return *this;
    }

    /// "Clear training data": both slots drop their history and profile.
    /// Any thread.
    void clearTraining();

    /// True while `slot`'s profile filters the audio: a profile is ready, it
    /// matched the block's last frame and no training without continuous
    /// learning is running. The one test every reader (block, warnings,
    /// status texts) uses. Any thread.
    bool filterUsable(int slot) const;

    /// Settings side: hands `slot` a loaded profile (geometry and bins 0 ..
    /// bins - 1 of each curve; channel 1 of a mono profile is cleared) and asks
    /// the slot's block to adopt it unchanged at its next block, without
    /// analysing. Waits up to about 100 ms for an adoption still running; false
    /// (nothing staged) when it does not end. Not for audio threads.
    bool stageProfile(int slot, std::int32_t length, std::int32_t overlap, std::int32_t channels,
                      std::int32_t sampleRate, const float* const minimum[2],
                      const float* const average[2], const float* const sigma[2], int bins);

    /// Settings side: the profile `slot` will filter with (a staged profile
    /// not adopted yet, else the slot's own) copied into `out` (geometry and
    /// curves; `valid` is left). Not for audio threads.
    void copyProfile(int slot, PnrProfileSlot& out) const;
};

/// The spectrum history that the dehummer's display reads: per channel 1,024
/// columns of the grouped spectrum before and after filtering, and each
/// column's peak. The display reads columns up to `published` only.
struct SpectrumHistoryRing {
    static constexpr int kColumns = 1024;
    SpectrumHistoryRecord before[2][kColumns];
    SpectrumHistoryRecord after[2][kColumns];
    float peak[2][kColumns];
    std::atomic<std::int32_t> column{0};    ///< the column being written
    std::atomic<std::int32_t> published{0}; ///< the last complete column
};

/// The dehummer block. Run by the chain thread that holds the block, one
/// block at a time and in block order.
class Pnr : public Audio {
public:
    static constexpr int kHistoryFrames = 2048;
    static constexpr int kFrameFloats = 2144; ///< magnitudes of one history frame and channel

    /// `state` is the role's shared state (not owned); the block works in
    /// profile slot 1 for the second (low-latency) instance, 0 otherwise. A
    /// passive block neither collects nor filters while training runs. Makes
    /// the history store (all 2,048 frames, so that no frame is allocated
    /// while processing), the sorted rows continuous learning keeps of it
    /// (as large, their pages made only as learning fills them) and, for
    /// slot 0, the display ring. A store that cannot be made leaves the
    /// block unable to learn (frames are skipped and counted); without the
    /// rows learning sorts every bin at each analysis; a missing ring only
    /// turns display recording off. Not for audio threads.
    Pnr(PnrSharedState* state, bool secondInstance, bool passive = false);
    ~Pnr() override;

    /// Empties the history: the next block analyses nothing, which clears
    /// this slot's profile.
    void reset() override;

    /// Processes `channels` planes (4,224 floats apart) of one frame in place.
    /// `spectrum` is the thread's work buffer (N + 2 floats); `reverseChannels`
    /// visits the channels last to first; `recordDisplay` feeds the display
    /// ring. Virtual so chain tests can put their own block in its place.
    virtual void process(const FftBuffers& fft, const OverlapFrame& frame, float* spectrum,
                         float* planes, int channels, bool reverseChannels, int recordDisplay);

    /// History frame `index`, channel `channel` (null without a store).
    float* historyFrame(int index, int channel) const {
        return history ? history + (static_cast<std::size_t>(index) * 2 + channel) * kFrameFloats
                       : nullptr;
    }

    std::int32_t historyCount = 0;
    std::int32_t writeIndex = 0;
    std::int32_t lastAnalysedCount = -1;
    std::uint8_t slot = 0;
    std::uint8_t passive = 0;
    float* history = nullptr; ///< kHistoryFrames × 2 channels × kFrameFloats (owned)
    std::uint8_t frameValid[kHistoryFrames] = {};
    alignas(64) float sortValues[kHistoryFrames] = {};
    alignas(64) float sortScratch[kHistoryFrames] = {};
    /// One channel's magnitudes before and after filtering, for the display.
    alignas(64) float shownBefore[kFrameFloats] = {};
    alignas(64) float shownAfter[kFrameFloats] = {};
    /// The spectrum of the first channel a block collected, kept for the
    /// filter, which would otherwise transform the same plane again (the
    /// last collected channel's stays in the caller's spectrum buffer).
    alignas(64) float keptSpectrum[kFrameFloats * 2] = {};
    struct Geometry {
        std::int32_t length = 0, overlap = 0, channels = 0, sampleRate = 0;
        bool operator==(const Geometry&) const = default;
    } signature;
    std::int32_t historyLength = 0;
    /// Each bin's history in ascending order while learning continuously:
    /// channel c, bin k at (c · kSortedBins + k) · sortedStride, holding
    /// frames 0 .. sortedCount - 1 (owned; null when it could not be made).
    /// The analysis that follows one more collected frame inserts that
    /// frame's values instead of sorting every bin again. sortedCount is -1
    /// while the rows hold nothing usable.
    static constexpr int kSortedBins = kHistoryFrames + 1;
    float* sortedHistory = nullptr;
    std::int32_t sortedCount = -1;
    std::int32_t sortedStride = 0;
    std::int32_t sortedHalf = -1;
    std::int32_t sortedChannels = 0;
    /// History frame the last collected frame went to.
    std::int32_t newestFrame = -1;
    PnrSharedState* shared;
    SpectrumHistoryRing* displayRing = nullptr; ///< owned; slot 0 only

    /// Magnitudes that were not finite and so were not collected (the bin
    /// reads 0 in that frame). Chain thread writes, anyone reads.
    std::atomic<std::uint32_t> nonFiniteMagnitudes{0};
    /// Frames that could not be collected for want of a history store.
    std::atomic<std::uint32_t> skippedFrames{0};
    /// Process calls so far (any thread).
    std::uint32_t callCount() const { return calls_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> calls_{0};
    void adoptStagedProfile();
    /// Returns the channels whose spectra it leaves for the filter: the last
    /// visited in `spectrum`, the one before in keptSpectrum (0 when it
    /// collected nothing).
    int collect(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                bool reverse, int historyCapacity);
    void analyse(const Geometry& geometry, int channels, bool reverse, bool learning);
    /// Sorts bin k of channel c of the `count` collected frames (all valid)
    /// into `row`, as the analysis reads it.
    void sortBin(float* row, int c, int k, int count);
    /// Takes frame `index`'s values out of the sorted rows before the frame
    /// is overwritten; false when the rows cannot follow (they are then
    /// sorted afresh at the next analysis).
    bool dropFromSortedRows(int index, int half, int channels);
    void filter(const OverlapFrame& frame, float* spectrum, float* planes, int channels,
                bool reverse, bool record, int collectedChannels);
};
