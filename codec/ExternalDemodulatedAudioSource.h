#pragma once
// The codec's audio source fed by the host's multiplex stage: once per
// processing block the demodulated components arrive and become input
// records. At 192 kHz they go in as they come; at 176.4 kHz four resamplers
// bring them to the working rate of 38.4 kHz first, and the per-sample pilot
// phase follows them through a ring of its own.
//
// feed runs on the host's processing thread only; nothing else touches the
// resamplers, the staging arrays or the pilot phase ring. The feed path does
// not allocate after the first 176.4 kHz feed (which creates the resamplers).

#include "codec/AudioSource.h"
#include "codec/Resampler.h"

#include <memory>

namespace codec {

class ExternalDemodulatedAudioSource : public AlignedNew<ExternalDemodulatedAudioSource>,
                                       public AudioSource {
public:
    static constexpr std::size_t kMaxFeed = 4096;
    static constexpr std::uint32_t kResampledInputRate = 176400;
    static constexpr double kPilotFrequency = 19000.0;

    ExternalDemodulatedAudioSource(TRPSender& sender, QuadrelContext& context,
                                   const platform::Clock& steady = platform::SteadyClock::instance(),
                                   const WallClock& wall = SystemWallClock::instance(),
                                   bool startGpsThread = true);
    ~ExternalDemodulatedAudioSource() override;

    using AlignedNew<ExternalDemodulatedAudioSource>::operator new;
    using AlignedNew<ExternalDemodulatedAudioSource>::operator delete;

    /// One block of `count` samples of the components (first, second, RDS,
    /// third), the pilot phase of the first sample in cycles and the pilot
    /// level (fraction of full modulation). True when the block was taken.
    bool feed(const float* first, const float* second, const float* rds, const float* third,
              float pilotPhase, float pilotLevel, std::uint64_t count, bool external);
    void resetResamplers();

    /// The records of the last feed as they went into the ring (tests).
    const InputRecord* stagingRecords() const { return staging_; }

private:
    bool createResamplers();

    QuadrelContext& context_;
    const platform::Clock& steady_;
    std::unique_ptr<Resampler> resamplers_[4];
    alignas(64) InputRecord staging_[kMaxFeed];
    alignas(64) float phase_[kMaxFeed] = {};
    alignas(64) float resampled_[4][kMaxFeed] = {};
    alignas(64) float resampledPhase_[kMaxFeed] = {};
    SlidingBuffer<float, 192000> pilotPhases_;
    std::uint32_t lastFeedRate_ = 0;
};

} // namespace codec
