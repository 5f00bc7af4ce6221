#pragma once
// The codec's view of the shared FFT set-up and of the processor's features.
//
// The transforms of orders 1..16 are the process-wide plans of the platform
// layer, shared by reference count with the processing: the codec object
// acquires them when it starts and releases them when it stops, and a plan
// goes only when the last holder has let go, so a codec stop never takes a
// plan from under the processing. A set-up that fails is reported in the
// last-activity text ("ippsFFTInitAlloc_R_32f failed, unable to proceed.")
// and acquisition goes on; the failed orders read as null.
//
// The feature record is filled from the platform's CPU probe; the codec
// issues no processor queries of its own.
//
// Threads: acquire and release on the host's thread (never on an audio
// thread; a first acquisition makes the plans). fftSpec() and the transforms
// may be used from any thread while the set is held, each with its own work
// buffer.

#include "platform/CpuProbe.h"
#include "platform/Fft.h"

#include <cstddef>
#include <cstdint>

namespace codec {

/// Takes one reference on the shared transforms, making them on the first;
/// while the program's start makes them on a helper, it does not wait for
/// them (each order is waited for where it is first used). An order that
/// could not be made is reported, not fatal.
void acquireFftSpecs();
/// Gives one reference back; the plans are freed with the last one.
void releaseFftSpecs();
/// Whether anyone holds the shared transforms.
bool fftSpecsAcquired();
/// The shared transform of `order` (1..16), or null.
const platform::FftSpec* fftSpec(int order);
/// Floats of the work buffer that any of the 16 orders may use.
std::size_t maxWorkSize();
/// A 64-byte aligned work buffer of maxWorkSize() floats, or null (the
/// allocator has printed the size). Not for audio threads.
float* allocFftWorkBuffer();
void freeFftWorkBuffer(float* buffer);

/// Holds one reference for its lifetime (what a codec object embeds).
class FftSpecsHold {
public:
    FftSpecsHold() { acquireFftSpecs(); }
    ~FftSpecsHold() { releaseFftSpecs(); }
    FftSpecsHold(const FftSpecsHold&) = delete;
    FftSpecsHold& operator=(const FftSpecsHold&) = delete;
    /// False when some order could not be made (waits until all are made).
    bool complete() const { return platform::fftSpecsComplete(); }
};

/// Upsampling by `factor` (2 or 4) in the frequency domain, in place: the
/// forward transform of 2^order samples, the bins above them cleared, then
/// the inverse transform of order + factor / 2 (which divides by its own
/// length). `buffer` holds factor x 2^order + 2 floats. False when a
/// transform is missing or the factor is not 2 or 4.
bool fftResampleUp(float* buffer, int order, int factor, float* work);
/// Downsampling: the forward transform of order + factor / 2, then (unless
/// `keepSpectrum`) the inverse of `order`, which keeps the low bins only.
bool fftResampleDown(float* buffer, int order, int factor, bool keepSpectrum, float* work);

/// What the processor offers, as the codec records it.
struct CpuFeatures {
    std::int32_t vectorLevel = 1; ///< 2 with SSE2, else 1
    bool avxAvailable = false;    ///< the codec has no AVX paths: always false
    bool avxInUse = false;
    bool sse2Available = false;
    bool allowSse2 = true; ///< process-wide switches
    bool allowAvx = true;
    bool sse2InUse = false;
    std::int32_t processorCount = -1; ///< online processors; -1 until detected
};

/// The record for a probe result (pure; what detectCpuFeatures stores).
CpuFeatures cpuFeaturesFrom(const platform::CpuInfo& info, bool allowSse2 = true,
                            bool allowAvx = true);
/// Probes the processor and fills the process-wide record. Host thread.
void detectCpuFeatures();
/// The process-wide record (filled at every codec start, never cleared).
const CpuFeatures& cpuFeatures();
/// sse2InUse = allowSse2 and sse2Available; avxInUse = allowAvx and avxAvailable.
void updateVectorUse();
/// 6 (and 10) with more than one online processor, else 1.
int threadPresetA();
int threadPresetB();

} // namespace codec
