/*
 * Allocates and frees the two FFT areas; the null checks let a repeated allocate() retry just the
 * one that failed.
 */
#include "dsp/FftBuffers.h"

#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

bool FftBuffers::allocate() {
    if (!data) {
        data = static_cast<float*>(platform::alignedAllocZeroed(kDataBytes));
    }
    if (!work) {
        work = static_cast<float*>(platform::alignedAllocZeroed(platform::fftWorkSize() * sizeof(float)));
    }
    return data && work;
}

void FftBuffers::release() {
    platform::alignedFree(data);
    platform::alignedFree(work);
    // Nulled so that a later allocate() obtains new areas.
    data = nullptr;
    work = nullptr;
}
