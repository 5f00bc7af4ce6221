/*
 * Builds, checks and frees the working memory of one chain thread. Creation carries on past a
 * member that could not be made, leaving it null or its ready flag false, so a context that was
 * returned is not yet proof of a usable one. The completeness check has to pass before the buffers
 * are used. The context owns the tables, pool and FFT work set, while its frames hold plain copies
 * of the same pointers.
 */
#include "engine/FrameworkThreadContext.h"

#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "engine/BlockDescriptor.h"
#include "engine/DownsampleBlock.h"
#include "platform/AlignedAlloc.h"

#include <initializer_list>
#include <new>

namespace {
float* planesOf(int stride) {
    // One allocation holds both channel planes, the second starting `stride` floats after the
    // first: a stride of 4,224 gives 8,448 floats, or 33,792 bytes.
    return static_cast<float*>(platform::alignedAllocZeroed(sizeof(float) * 2 * stride));
}
} // namespace

FrameworkThreadContext* FrameworkThreadContext::create(bool small,
                                                       const std::uint32_t capacities[4],
                                                       DftPlans* plans) {
    auto* context = new FrameworkThreadContext;
    if (!context)
        return nullptr;
    context->planes = planesOf(kPlaneStride);
    context->micPlanes = planesOf(kPlaneStride);
    context->extraOutputA = planesOf(kPlaneStride);
    context->extraOutputB = planesOf(kPlaneStride);
    context->blockInput = planesOf(kPartStride);
    context->secondBlockInput = planesOf(kPartStride);
    for (auto& part : context->parts)
        part = planesOf(kPartStride);
    context->pool = ScratchPool::create();

    auto* windows = new OverlapWindows;
    // A window object that failed to initialise is dropped, so null is the one sign of failure
    // complete() has to look for.
    if (windows && !windows->init(small)) {
        delete windows;
        windows = nullptr;
    }
    context->internalWindows = windows;
    context->internalFrame.windows = windows;
    // The order must match `capacities`: entry 0 sizes the processing frame's windows, entry 3 the
    // output frame's. The internal frame is absent because it uses the OverlapWindows object
    // instead.
    OverlapFrame* further[4] = {&context->processingFrame, &context->inputFrame,
                                &context->internalOutputFrame, &context->outputFrame};
    for (int i = 0; i < 4; ++i) {
        auto* set = new FrameWindows(capacities[i]);
        if (set && !set->valid()) {
            delete set;
            set = nullptr;
        }
        context->frameWindows[i] = set;
        further[i]->frameWindows = set;
    }
    for (OverlapFrame* frame :
         {&context->internalFrame, &context->processingFrame, &context->inputFrame,
          &context->internalOutputFrame, &context->outputFrame}) {
        frame->pool = context->pool;
    }
    // The converters below are bound to this work set even if its allocation fails; fftReady keeps
    // the result for complete().
    context->fftReady = context->fft.allocate();
    for (auto& converter : context->converters) {
        converter = new DownsampleBlock;
        if (converter)
            converter->bindBuffers(&context->fft, plans);
    }
    return context;
}

FrameworkThreadContext::~FrameworkThreadContext() {
    for (auto* converter : converters)
        delete converter;
    // Windows and pool are freed once, through the owning members, never through the five frames
    // that share them.
    delete internalWindows;
    for (auto* set : frameWindows)
        delete set;
    fft.release();
    ScratchPool::destroy(pool);
    for (float* p : {planes, micPlanes, extraOutputA, extraOutputB, blockInput, secondBlockInput})
        platform::alignedFree(p);
    for (float* part : parts)
        platform::alignedFree(part);
}

bool FrameworkThreadContext::complete() const {
    // A null `plans` given to create() does not count as incomplete.
    if (!planes || !micPlanes || !extraOutputA || !extraOutputB || !blockInput ||
        !secondBlockInput || !pool || !internalWindows || !fftReady)
        return false;
    for (auto* part : parts)
        if (!part)
            return false;
    for (auto* set : frameWindows)
        if (!set)
            return false;
    for (auto* converter : converters)
        if (!converter)
            return false;
    return true;
}
