/*
 * Widens a planar stereo block in place by running it through a five-band splitter, and can then
 * have a second block limit the result against a raised copy of the input. Each call first copies
 * the caller's band values into the one record the splitter was constructed on, so the splitter
 * works from settings this class owns. When protection is on, the reference copy is taken before
 * the splitter runs, since the splitter overwrites the planes. The copy lives in a pool buffer
 * that is claimed and released within the same call.
 */
#include "dsp/StereoBoostWrapper.h"

#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/StereoBoost2.h"

#include <cstdio>
#include <utility>

namespace {

/// Allocation failures at construction are reported and leave the member null
/// (the blocks' aligned allocation returns null instead of throwing).
template <class T, class... Args> T* allocate(Args&&... args) {
    T* p = new T(std::forward<Args>(args)...);
    if (!p) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n", static_cast<int>(sizeof(T)));
    }
    return p;
}

} // namespace

StereoBoostWrapper::StereoBoostWrapper(const std::uint8_t* protection)
    : reverbProtection(protection) {
    setFftGeometry(13);
    guard = allocate<StereoBoost2>();
    // The record gets its defaults before the splitter is constructed on a pointer to it.
    StereoBoostWrapper::reset();
    splitter = allocate<Splitter>(&record_);
    if (splitter) {
        splitter->reset();
    }
}

StereoBoostWrapper::~StereoBoostWrapper() {
    delete guard;
    guard = nullptr;
    // The splitter was given a pointer to record_, which is a member and so still exists while
    // this runs.
    delete splitter;
    splitter = nullptr;
}

void StereoBoostWrapper::reset() {
    Audio::reset();
    Splitter::Settings& r = record_;
    // Returns fields not listed below to their declared defaults, so nothing from earlier calls
    // survives.
    r = Splitter::Settings{};
    r.enabled = true;
    for (int k = 0; k < Splitter::Settings::kArraySize; ++k) {
        r.threshold[k] = 0.0f;
        r.release[k] = 0.00005f;
        r.attack[k] = 0.03f;
        r.clipLevel[k] = 20.0f; // no clipping
    }
    for (int k = 0; k < Splitter::kBands; ++k) {
        r.bandFrequency[k] = 0.0f; // the five-band layout is fixed
        r.bandGain[k] = 1.0f;
    }
    r.bandGainsOn = r.thresholdsScaled = false;
    r.clipOn = r.refilterOn = false;
    r.knee = 1.0f;
    r.totalLevel = 1.0f;
    r.lowpassOn = false;
    r.lowpassFrequency = 24000.0f;
    r.powerShape = false; // raised-cosine crossovers: the bands add up to the input
    r.stereoOn = true;    // the splitter does the enhancement itself
    // This field and the three after it hold only until the next process() call that gets past its
    // null check, which overwrites them from its values.
    r.levelReference = 1.0f;
    r.maxRatio = 3.0f;
    r.widthFactor = 1.0f;
    r.widenOnly = true;
}

void StereoBoostWrapper::process(const FftBuffers& fft, float* work, const OverlapFrame& frame,
                                 float* planes, const StereoBoostSettings& values) {
    if (!splitter || !planes) {
        return;
    }
    Splitter::Settings& r = record_;
    for (int j = 0; j < StereoBoostSettings::kBands; ++j) {
        r.threshold[j] = values.bands[j][StereoBoostSettings::kMaximumVolume];
        // The names cross here: the column called attack speed is the recovery of the band gains,
        // so it feeds release, and decay speed feeds attack.
        r.release[j] = values.bands[j][StereoBoostSettings::kAttackSpeed];
        r.attack[j] = values.bands[j][StereoBoostSettings::kDecaySpeed];
    }
    r.levelReference = values.strength;
    r.maxRatio = values.maxIncrease;
    r.widthFactor = values.multiply;
    r.widenOnly = values.notBelowOriginal;

    // A new frame order restarts the splitter's running state.
    if (frame.order != splitter->fftOrder) {
        splitter->reset();
    }
    sampleRate = frame.sampleRate;
    const bool protect = reverbProtection && *reverbProtection && guard;
    float* reference = protect ? claim_ss(frame.pool) : nullptr;
    if (protect && !reference) {
        unprotectedBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    const int n = frame.length;
    if (reference) {
        for (int c = 0; c < 2; ++c) {
            const float* x = planes + c * kPlaneFloats;
            float* y = reference + c * kPlaneFloats;
            for (int i = 0; i < n; ++i) {
                // A sample of 0.5 becomes 0.5875 in the reference, so the guard compares against
                // the input before widening.
                y[i] = x[i] * kReverbHeadroom;
            }
        }
    }
    splitter->process(fft, work, frame, planes);
    if (reference) {
        guard->sampleRate = frame.sampleRate;
        guard->mode = 0;
        guard->process(fft, frame.pool, planes, reference, frame.order, frame.overlap,
                       frame.normOverlap, false);
        release_ss(frame.pool, reference);
    }
}
