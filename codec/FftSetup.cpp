/*
 * Hands the codec the platform layer's shared transform plans, resamples blocks by 2 or 4 in the
 * frequency domain, and keeps one process-wide record of processor features. The resamplers look
 * up their plans on each call, so a reference from acquireFftSpecs must be held while they run.
 * detectCpuFeatures fills the record that updateVectorUse and the thread presets read.
 */
#include "codec/FftSetup.h"

#include "platform/AlignedAlloc.h"

#include <cstring>

namespace codec {

void acquireFftSpecs() {
    platform::holdFftSpecs();
}

void releaseFftSpecs() {
    platform::releaseFftSpecs();
}

bool fftSpecsAcquired() {
    return platform::fftSpecsRefCount() != 0;
}

const platform::FftSpec* fftSpec(int order) {
    return platform::fftSpec(order);
}

std::size_t maxWorkSize() {
    return platform::fftWorkSize();
}

float* allocFftWorkBuffer() {
    return static_cast<float*>(platform::alignedAllocZeroed(maxWorkSize() * sizeof(float)));
}

void freeFftWorkBuffer(float* buffer) {
    platform::alignedFree(buffer);
}

// factor / 2 serves as the base-2 logarithm of the two permitted factors: 2 adds one order, 4 adds
// two. With order 10 and factor 2, the spectrum fills floats 0 to 1025, and 1026 to 2049 are
// cleared for the order 11 inverse.
bool fftResampleUp(float* buffer, int order, int factor, float* work) {
    const platform::FftSpec* forward = fftSpec(order);
    const platform::FftSpec* inverse = fftSpec(order + factor / 2);
    if (!forward || !inverse || (factor != 2 && factor != 4))
        return false;
    const std::size_t n = std::size_t{1} << order;
    platform::fftForwardInPlace(forward, buffer, work);
    // The longer inverse sees the input's bins and zeros above them.
    std::memset(buffer + n + 2, 0, sizeof(float) * (factor * n - n));
    platform::fftInverseInPlace(inverse, buffer, work);
    return true;
}

bool fftResampleDown(float* buffer, int order, int factor, bool keepSpectrum, float* work) {
    const platform::FftSpec* forward = fftSpec(order + factor / 2);
    const platform::FftSpec* inverse = fftSpec(order);
    if (!forward || !inverse || (factor != 2 && factor != 4))
        return false;
    platform::fftForwardInPlace(forward, buffer, work);
    // With keepSpectrum the buffer is left holding the long signal's spectrum, not samples.
    if (!keepSpectrum) {
        // The low bins as the half spectrum of the shorter signal: its
        // Nyquist bin is real.
        buffer[(std::size_t{1} << order) + 1] = 0.0f;
        platform::fftInverseInPlace(inverse, buffer, work);
    }
    return true;
}

namespace {
CpuFeatures& record() {
    static CpuFeatures features;
    return features;
}
} // namespace

CpuFeatures cpuFeaturesFrom(const platform::CpuInfo& info, bool allowSse2, bool allowAvx) {
    CpuFeatures f;
    f.allowSse2 = allowSse2;
    f.allowAvx = allowAvx;
    f.sse2Available = info.sse2;
    f.vectorLevel = info.sse2 ? 2 : 1;
    f.avxAvailable = false;
    f.avxInUse = false;
    f.sse2InUse = allowSse2 && f.sse2Available;
    f.processorCount = info.logicalProcessors;
    return f;
}

void detectCpuFeatures() {
    CpuFeatures& f = record();
    // The switches are read from the old record before it is overwritten, so a new probe keeps
    // them.
    f = cpuFeaturesFrom(platform::probeCpu(), f.allowSse2, f.allowAvx);
}

const CpuFeatures& cpuFeatures() {
    return record();
}

void updateVectorUse() {
    CpuFeatures& f = record();
    f.avxInUse = f.allowAvx && f.avxAvailable;
    f.sse2InUse = f.allowSse2 && f.sse2Available;
}

int threadPresetA() {
    // Before detection the count is -1, which yields 1.
    return record().processorCount > 1 ? 6 : 1;
}

int threadPresetB() {
    return record().processorCount > 1 ? 10 : 1;
}

} // namespace codec
