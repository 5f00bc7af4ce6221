/*
 * Turns blocks of already demodulated signals into input records and hands them to writeInput,
 * either directly or, at one particular input rate, through four resamplers. The pilot phase
 * wraps, so it is not resampled: it waits in a queue beside the resamplers, and the output phases
 * are rebuilt from the last input phase used. Queue and resamplers are matched by position alone,
 * so they must be filled, drained and reset together.
 */
#include "codec/ExternalDemodulatedAudioSource.h"

#include "codec/QuadrelContext.h"

#include <algorithm>
#include <new>

namespace codec {

namespace {
using II = InternalSettings::IntegerSetting;
constexpr double kOutputPerInput = 0.21768707482993196; // 512 / 2,352
} // namespace

ExternalDemodulatedAudioSource::ExternalDemodulatedAudioSource(TRPSender& sender,
                                                               QuadrelContext& context,
                                                               const platform::Clock& steady,
                                                               const WallClock& wall,
                                                               bool startGpsThread)
    : AudioSource(sender, context, steady, wall, startGpsThread), context_(context),
      steady_(steady), pilotPhases_(context, "ExternalAudioSource.pilotPhaseBuffer") {}

ExternalDemodulatedAudioSource::~ExternalDemodulatedAudioSource() {
    for (auto& r : resamplers_)
        r.reset();
}

void ExternalDemodulatedAudioSource::resetResamplers() {
    // This restarts the resampler objects and keeps them; the destructor's r.reset() frees them.
    for (auto& r : resamplers_)
        if (r)
            r->reset();
    pilotPhases_.clear();
}

// Called for each resampled block, but allocates only what is missing, so a call after a failed
// one carries on with the empty slots.
bool ExternalDemodulatedAudioSource::createResamplers() {
    for (auto& r : resamplers_) {
        if (r)
            continue;
        r.reset(new (std::nothrow) Resampler(context_));
        if (!r) {
            std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                         static_cast<int>(sizeof(Resampler)));
            return false;
        }
    }
    return true;
}

bool ExternalDemodulatedAudioSource::feed(const float* first, const float* second,
                                          const float* rds, const float* third, float pilotPhase,
                                          float pilotLevel, std::uint64_t count, bool external) {
    const std::int64_t now = steady_.nowMicros() * 1000;
    const std::uint32_t f =
        static_cast<std::uint32_t>(context_.internalSettings().getInt(II::InputSampleRate));
    setPilotPresent(pilotLevel >= 0.01f);
    const bool resampled = f == kResampledInputRate;
    if (!resampled) {
        setSampleRate(f);
        measureSampleRate(now, static_cast<double>(count));
    } else {
        setSampleRate(
            static_cast<std::uint32_t>(context_.internalSettings().getInt(II::WorkingRate)));
        // The count is converted to the output rate to match the sample rate set above: 2,352
        // inputs count as 512. Measuring comes before the size checks, so a block refused below is
        // still measured.
        measureSampleRate(now, static_cast<double>(count) * kOutputPerInput);
    }
    if (count > kMaxFeed) {
        context_.logger().log(QuadrelLogger::Error, "Block size too large: {}. Ignoring block",
                              count);
        return false;
    }
    if (count == 0 || f == 0)
        return true;

    // Phase is counted in whole turns: 0.95 plus a step of 0.1 gives 1.05, stored as 0.05. Only
    // the block's first phase comes from the caller.
    const float step = static_cast<float>(kPilotFrequency / f);
    phase_[0] = pilotPhase;
    for (std::uint64_t i = 1; i < count; ++i) {
        float p = phase_[i - 1] + step;
        if (p > 1.0f)
            p -= 1.0f;
        phase_[i] = p;
    }
    // Samples and phases held from another input rate must not mix with the new ones.
    if (f != lastFeedRate_) {
        lastFeedRate_ = f;
        resetResamplers();
    }

    std::size_t records = 0;
    if (!resampled) {
        for (std::uint64_t i = 0; i < count; ++i)
            staging_[i] = InputRecord{{first[i], second[i], third[i], phase_[i], rds[i], 1.0f}};
        records = count;
    } else {
        if (!createResamplers())
            return false;
        resamplers_[0]->write(first, count);
        resamplers_[1]->write(second, count);
        resamplers_[2]->write(rds, count);
        resamplers_[3]->write(third, count);
        // The queue takes the phases before phase_ is reused as read scratch below. A short write
        // would shift phases against samples, so both sides start again.
        if (pilotPhases_.write(phase_, count) < count) {
            context_.logger().log(QuadrelLogger::Error, "Failed to write to pPhaseBuffer");
            resetResamplers();
        }
        // The first resampler decides the number of outputs for all four. No output yet is not a
        // failure.
        const std::size_t m = resamplers_[0]->read(resampled_[0], kMaxFeed);
        if (m == 0)
            return true;
        const std::size_t inputs = static_cast<std::size_t>(Resampler::inputLength(m));
        // The phases of the inputs that made the m outputs; the last is the one kept.
        float last = 0.0f;
        std::size_t taken = 0;
        // The inputs behind m outputs can outnumber one feed, so they are drained in chunks.
        while (taken < inputs) {
            const std::size_t chunk = std::min(inputs - taken, kMaxFeed);
            const std::size_t got = pilotPhases_.read(phase_, chunk, chunk);
            if (got > 0)
                last = phase_[got - 1];
            taken += got;
            if (got < chunk)
                break;
        }
        if (taken < inputs) {
            context_.logger().log(QuadrelLogger::Error, "Too little samples read from pPhaseBuffer");
            resetResamplers();
        }
        const std::uint32_t working =
            static_cast<std::uint32_t>(context_.internalSettings().getInt(II::WorkingRate));
        const float outputStep = static_cast<float>(kPilotFrequency / std::max<std::uint32_t>(working, 1));
        // Works backwards from the last output, one output step at a time: 0.02 less a step of 0.1
        // gives -0.08, stored as 0.92. Index m - 1 is valid because m = 0 has returned above.
        resampledPhase_[m - 1] = last;
        for (std::size_t i = m - 1; i > 0; --i) {
            float p = resampledPhase_[i] - outputStep;
            if (p < 0.0f)
                p += 1.0f;
            resampledPhase_[i - 1] = p;
        }
        for (int r = 1; r < 4; ++r) {
            const std::size_t got = resamplers_[r]->read(resampled_[r], m);
            // Any shortfall is filled with zeros, so that no old samples enter the records.
            std::fill(resampled_[r] + got, resampled_[r] + m, 0.0f);
        }
        // Resampler 2 carries rds and resampler 3 the third signal, so the indices cross here to
        // give the same field order as the direct path.
        for (std::size_t i = 0; i < m; ++i)
            staging_[i] = InputRecord{{resampled_[0][i], resampled_[1][i], resampled_[3][i],
                                       resampledPhase_[i], resampled_[2][i], 1.0f}};
        records = m;
    }
    if (!writeInput(staging_, records)) {
        resetResamplers();
        return false;
    }
    // A weak pilot leaves the previous level in place; its absence was already reported at the
    // top.
    if (pilotLevel >= 0.01f)
        setPilotLevel(pilotLevel);
    setExternalFlag(external);
    return true;
}

} // namespace codec
