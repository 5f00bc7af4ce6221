// The framework's multiplex side: the block's pilot and RDS preparation, the
// output stage's multiplex options, the SCA samples of each block, and the
// collect's BS.412, multiplex power and FM output tilt feeds.

#include "engine/Framework.h"

#include "dsp/BS412.h"
#include "dsp/Calibrate.h"
#include "dsp/Metering.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Tilt.h"
#include "engine/DownsampleBlock.h"
#include "engine/FrameworkChain.h"
#include "engine/FrameworkOutputs.h"
#include "engine/FrameworkThreadContext.h"
#include "engine/Mpx.h"
#include "engine/OldSamplesSet.h"
#include "engine/RdsPreparation.h"

#include <algorithm>
#include <cstring>

namespace {

/// Progress from which a block has finished its pilot and RDS preparation.
constexpr int kPreparedPoint = 13;

} // namespace

void Framework::loadMultiplexSwitches(MultiplexSwitches& sw) const {
    constexpr auto r = std::memory_order_relaxed;
    sw.multiplexOn = multiplexOn.load(r);
    sw.pilotLevel = pilotLevel.load(r);
    sw.rdsLevel = rdsLevel.load(r);
    sw.rdsOn = rdsOn.load(r);
    sw.stereoOn = stereoOn.load(r);
    sw.thirdComponent = thirdComponent.load(r);
    sw.secondSubSwitch = secondSubSwitch.load(r);
    sw.windowSwitch = windowFlag.load(r) != 0;
    sw.codecOn = codecOn.load(r);
    sw.compositeOn = compositeOn.load(r);
    sw.sidebandOn = sidebandOn.load(r);
    sw.sidebandType = sidebandType.load(r);
    sw.sidebandAllowed = sidebandAllowed.load(r);
    sw.multipathClipperOn = multipathClipperOn.load(r);
    sw.maskClipperOn = maskClipperOn.load(r);
    sw.scaOn = scaOn.load(r);
    sw.displaySwitch = multiplexDisplay.load(r);
}

void Framework::takeScaSamples(int t) {
    // The per-sample entry appends the SCA samples of the frames it gathers
    // into the current thread's slot ring; from now on it appends the next
    // block's, so the block takes its own copy.
    ThreadSlot& slot = slots_[t];
    const float* ring = slotRing(t);
    const int count = std::clamp(slotWrite_[t], 0, config_.slotRingLength);
    if (config_.lowLatency || !ring || !slot.scaSamples) {
        slot.scaCount = 0;
        return;
    }
    std::memcpy(slot.scaSamples, ring, sizeof(float) * count);
    slot.scaCount = count;
}

void Framework::prepareMultiplex(int t, FrameworkChain* c) {
    if (config_.lowLatency)
        return;
    ThreadSlot& slot = slots_[t];
    FrameworkThreadContext& ctx = *slot.context;
    MultiplexSwitches sw;
    loadMultiplexSwitches(sw);
    Mpx* shared = sharedMpx.load(std::memory_order_acquire);
    Mpx* own = c ? c->threadMpx(t) : nullptr;
    if (!sw.multiplexOn) {
        RdsPreparation::deactivate(shared, own);
        return;
    }
    Mpx* state = shared ? shared : own;
    if (!state)
        return;
    // The running state goes from block to block in block order: the
    // previous block must have left the section after the input stage (the
    // chain's next order point after its input stage's last, 12).
    if (c)
        c->orders.waitForPrevious(t, kPreparedPoint);
    const bool sameLength = ctx.internalOutputFrame.length == ctx.outputFrame.length;
    RdsPreparation::prepare(*state, own, rdsEncoder.load(std::memory_order_acquire), sw,
                            ctx.internalOutputFrame, sameLength, slot.scaSamples, slot.scaCount);
    preparedBlocks.fetch_add(1, std::memory_order_relaxed);
}

void Framework::multiplexOptions(int t, FrameworkChain* c, OutputStageOptions& options) {
    if (config_.lowLatency || !multiplexOn.load(std::memory_order_relaxed))
        return;
    MpxFeed* own = c ? c->threadMpx(t) : nullptr;
    if (!own) {
        // No generator: the block goes out as plain left and right.
        multiplexMissing.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    own->orders = c ? &c->orders : nullptr;
    own->thread = t;
    own->codecFeedCounter = &codecFeedCounter;
    own->codec = codecOn.load(std::memory_order_relaxed) ? codecFeed.load(std::memory_order_acquire)
                                                         : nullptr;
    options.multiplexOn = true;
    options.mpx = own;
    // The quadrature difference the block's composite clipping and limiting
    // kept (their "L-R asymmetry") goes into the multiplex sent.
    options.multiplexFlag = own->quadraturePresent.load(std::memory_order_relaxed);
    options.calibrate = toneGenerator;
    if (toneGenerator)
        toneGenerator->calibrationShare = injectionFraction.load(std::memory_order_relaxed);
    // This block's copy: another chain thread's output stage may be playing
    // the generator meanwhile.
    options.tone.toneOn = toneOn.load(std::memory_order_relaxed) ? 1 : 0;
    options.tone.toneType = toneType.load(std::memory_order_relaxed);
    options.tone.toneFrequency = toneFrequency.load(std::memory_order_relaxed);
    const FrameworkThreadContext& ctx = *slots_[t].context;
    if (ctx.outputFrame.order - ctx.processingFrame.order == 2)
        multiplexBlocks.fetch_add(1, std::memory_order_relaxed);
}

bool Framework::meterSourceMoved() const {
    return !multiplexMetering.load(std::memory_order_relaxed) &&
           meterSourceFlag.load(std::memory_order_relaxed) &&
           meterSourceValue.load(std::memory_order_relaxed) >= 0;
}

bool Framework::meterOutputRateBlock(OldSamplesSet* rings, FrameworkChain* c, int frames,
                                     int channels, const OverlapFrame& frame, int sequence) {
    (void)rings;
    (void)sequence;
    const bool composite = compositeOutputSwitch.load(std::memory_order_relaxed);
    const bool B = bs412Metering.load(std::memory_order_relaxed);
    // Without the composite output the stereo metering follows the BS.412 one.
    const bool S = composite ? stereoMetering.load(std::memory_order_relaxed) : B;
    const bool moved = meterSourceMoved();
    bool measured = false;
    BS412* meter = c ? c->bs412Meter() : nullptr;
    if (B && meter) {
        meter->outputRate.store(frame.sampleRate, std::memory_order_relaxed);
        const float* left = collectScratch_;
        if (!S) {
            // Channel 0 of the output-rate block is the composite.
            for (int i = 0; i < frames; ++i)
                meter->measureComposite(left[i]);
            bs412CompositeBlocks.fetch_add(1, std::memory_order_relaxed);
        } else if (!moved) {
            const float* right = channels >= 2 ? collectScratch_ + kPartStride : left;
            for (int i = 0; i < frames; ++i)
                meter->measureSample(left[i], right[i]);
            bs412StereoBlocks.fetch_add(1, std::memory_order_relaxed);
        }
        measured = true;
    }
    if (Metering* mpx = multiplexMeter.load(std::memory_order_acquire)) {
        if (!composite) {
            mpx->clear();
        } else if (!moved) {
            for (int i = 0; i < frames; ++i)
                mpx->addSample(collectScratch_[i]);
        }
    }
    return measured;
}

void Framework::meterMeterBlock(FrameworkChain* c, int frames, int channels,
                                const OverlapFrame& frame, bool measured, bool outputRate) {
    if (config_.lowLatency)
        return;
    BS412* meter = c ? c->bs412Meter() : nullptr;
    if (meter && bs412Metering.load(std::memory_order_relaxed) && !measured) {
        meter->outputRate.store(frame.sampleRate, std::memory_order_relaxed);
        const float* left = collectScratch_;
        const float* last = collectScratch_ + std::max(channels - 1, 0) * kPartStride;
        for (int i = 0; i < frames; ++i)
            meter->measureSample(left[i], last[i]);
    }
    if (outputRate && meterSourceMoved() && compositeOutputSwitch.load(std::memory_order_relaxed)) {
        if (Metering* mpx = multiplexMeter.load(std::memory_order_acquire)) {
            for (int i = 0; i < frames; ++i)
                mpx->addSample(collectScratch_[i]);
        }
    }
}

void Framework::runOutputTilt(OldSamplesSet* rings, FrameworkOutputs* out, int frames, int channels,
                              const OverlapFrame& frame, int sequence) {
    Tilt* tilt = outputTilt.load(std::memory_order_acquire);
    if (!tilt || !outputTiltSwitch.load(std::memory_order_relaxed))
        return;
    tilt->sampleRate = frame.sampleRate;
    tilt->updateCoefficients();
    const float level = out ? out->historyLevel() : 1.0f;
    OldSamples* before = rings ? rings->rings[18] : nullptr;
    OldSamples* after = rings ? rings->rings[17] : nullptr;
    float* x = collectScratch_;
    for (int i = 0; i < frames; ++i) {
        if (before)
            before->write(x[i] * level);
        x[i] = tilt->processSample(0, x[i]);
        if (after)
            after->write(x[i] * level);
    }
    if (before)
        before->snapshot(sequence);
    if (after)
        after->snapshot(sequence);
    for (int c = 1; c < channels; ++c) {
        float* p = collectScratch_ + c * kPartStride;
        for (int i = 0; i < frames; ++i)
            p[i] = tilt->processSample(c, p[i]);
    }
}
