#include "engine/chain/ClipperStandIns.h"

#include <cstring>

namespace chain {

bool Clip::process(FftBuffers& fft, HelperJobs& jobs, const OverlapFrame& frame, float* workBuffer,
                   float* in, float* out, const float* reference, bool drive, int channels,
                   bool flag, Mpx* mpx, int flag2, int flag3, int pass) {
    countCall();
    const bool helped = channels >= 2 && jobCode >= 0 && jobs.handOut(jobCode);
    processChannel(0);
    if (helped) {
        jobs.awaitDone();
    }
    copyPlanes(in, out, channels, frame.length, kPlaneFloats);
    return compositeMode;
}

} // namespace chain
