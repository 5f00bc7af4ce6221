/*
 * Joins windowed multiplex blocks by overlap-add and passes each finished stretch to the codec
 * with a pilot phase that runs on from the previous block. The overlap buffers advance even while
 * the settings sync holds the codec back, so the tail is ready when feeding starts. A failed sync
 * drops the stored phase.
 */
#include "engine/CodecGlue.h"

#include <algorithm>
#include <cmath>

CodecGlue::CodecGlue(CodecSettingsRecord& record, codec::KorvanExternalCallbacks* callbacks,
                     std::uint64_t hostValue, const char* logFolder)
    : codec_(std::make_unique<codec::KorvanQuadrel>(logFolder, callbacks, hostValue)),
      sync_(*codec_, record) {
    codec_->initialize();
}

CodecGlue::~CodecGlue() = default;

void CodecGlue::feed(const Mpx& mpx, const float* left, const float* right, int length,
                     int overlap, bool, const float* crossfade) {
    if (length <= 0 || length > Mpx::kMaxSamples || overlap < 0 || overlap >= length ||
        crossfade == nullptr || !(mpx.rate > 0.0f))
        return;
    // With length 4096 and overlap 1024, samples 0 to 3071 are finished here and the last 1024
    // wait for the next block.
    const int h = length - overlap;
    // The block's signals, windowed, onto the previous block's unfinished tail.
    const float* quadrature = mpx.quadraturePresent.load(std::memory_order_relaxed) ? mpx.quadrature : nullptr;
    const float* sources[3] = {left, right != nullptr ? right : left, quadrature};
    for (int c = 0; c < 3; ++c) {
        float* dst = overlapped_[c];
        const float* src = sources[c];
        // Must run upwards: when h is below overlap, dst[i + h] is itself overwritten later in
        // this loop.
        for (int i = 0; i < overlap; ++i)
            dst[i] = (src ? crossfade[i] * src[i] : 0.0f) + dst[i + h];
        for (int i = overlap; i < length; ++i)
            dst[i] = src ? crossfade[i] * src[i] : 0.0f;
    }

    const double rate = mpx.rate;
    sync_.setInputSampleRate(static_cast<std::int32_t>(mpx.rate));
    if (!sync_.trySync()) {
        phaseKnown_ = false; // the next block the codec gets starts afresh
        return;
    }

    // Spread the pilot's drift since the previous block over this one, so the
    // phase handed on stays continuous.
    const double end = mpx.rdsCarrierPhase;
    const double x = end - storedPhase_ - kPilotFrequency / rate * (length - 1);
    // Whole cycles drop out, leaving the shortest way round: 0.9 becomes -0.1.
    double r = std::fmod(x, 1.0);
    if (r > 0.5)
        r -= 1.0;
    else if (r < -0.5)
        r += 1.0;
    if (std::fabs(r) > 0.4 || !phaseKnown_)
        r = 0.0; // a jump, or the first block: nothing to spread
    // Drift in cycles becomes Hz: 0.1 cycles over 1900 samples at 190000 Hz adds 10 Hz.
    const double f = kPilotFrequency + r * rate / length;
    const float pilot = mpx.stereoOn ? mpx.pilotLevel * 0.01f : 0.0f;

    for (int p = 0; p < h; p += kChunk) {
        const int m = std::min(kChunk, h - p);
        for (int i = 0; i < m; ++i) {
            staging_[0][i] = overlapped_[0][p + i] * (1.0f / 8192.0f);
            staging_[1][i] = overlapped_[1][p + i] * (1.0f / 8192.0f);
            staging_[2][i] = overlapped_[2][p + i] * (1.0f / 16384.0f);
        }
        // Counted back from the block's last sample for each chunk, so rounding does not build up;
        // a negative remainder such as -0.25 becomes 0.75.
        double phase = std::fmod(end - f / rate * (length - 1 - p), 1.0);
        if (phase < 0.0)
            phase += 1.0;
        const std::int32_t taken =
            codec_->feedDemodulatedAudio(staging_[0], staging_[1], mpx.rdsData + p, staging_[2],
                                         static_cast<float>(phase), pilot, static_cast<std::uint64_t>(m));
        fed_.fetch_add(1, std::memory_order_relaxed);
        if (taken == 0)
            refused_.fetch_add(1, std::memory_order_relaxed);
    }
    // Sample h here is the next block's sample 0.
    storedPhase_ = end - f / rate * (length - 1 - h);
    phaseKnown_ = true;
}
