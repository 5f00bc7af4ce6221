// The processing instance's multiplex side: the generator and RDS encoder
// members, their configuration at every reconfiguration, the switches the
// main framework takes per block, the input tilt and the SCA subcarriers.

#include "engine/Common.h"

#include "dsp/LowpassStream.h"
#include "dsp/OutputFilter.h"
#include "dsp/Tilt.h"
#include "engine/CodecGlue.h"
#include "engine/Framework.h"
#include "engine/Mpx.h"
#include "engine/OldSamplesSet.h"
#include "engine/ProcessingChain.h"
#include "engine/RDS.h"
#include "engine/RdsGroupScheduler.h"
#include "engine/chain/ChainSettings.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kTwoPi = 6.283185307179586;
/// Band-filter margin on each side of an SCA channel, Hz.
constexpr float kScaMargin = 250.0f;
/// Scale of an SCA level in percent: 32,768 / 100.
constexpr float kPercent = 327.68f;

/// The texts the encoder shows until the settings set their own: the
/// product name, the address scrolled, the time in three forms.
constexpr const char* kDefaultPs =
    "2s:LUMIVOX/2s:BROADCAST/2s:AUDIO/<1=1.5s,2..-2=2t,-1=1.5s:WWW.LUMIVOX.EXAMPLE/"
    "1s:\\T2h\\:\\T02m/1s:\\T02h\\:\\T02m\\:\\T02s/1s:\\T2h.\\T02m";
constexpr const char* kDefaultRadioText =
    "60s:LUMIVOX BROADCAST AUDIO PROCESSOR/30s:LUMIVOX - WWW.LUMIVOX.EXAMPLE";

} // namespace

void Common::createMultiplexMembers() {
    mpx = new MpxFeed(codecGlue);
    RdsGroupScheduler::Options options;
    options.textFolder = folders.rdsFolder;
    rdsScheduler = new RdsGroupScheduler(platform::SteadyClock::instance(),
                                         SystemTimeSource::instance(), options);
    rds = new RDS(rdsScheduler);
    if (rds) {
        rds->setPsText(kDefaultPs, false, true);
        rds->setRadioText(kDefaultRadioText, false, 0, true);
    }
    // The RDS synchroniser's records are replayed by the encoder.
    rdsSyncSink = rds;
    for (Tilt*& t : tiltAnalysers) {
        if (!t)
            t = new Tilt;
    }
    if (mainFramework) {
        mainFramework->createOutputBlocks();
        mainFramework->sharedMpx = mpx;
        mainFramework->rdsEncoder = rds;
        mainFramework->outputTilt = tiltAnalysers[2];
    }
}

void Common::releaseMultiplexMembers() {
    if (mainFramework) {
        mainFramework->sharedMpx = nullptr;
        mainFramework->rdsEncoder = nullptr;
        mainFramework->outputTilt = nullptr;
    }
    delete mpx;
    mpx = nullptr;
    rdsSyncSink = nullptr;
    // The text threads stop before the encoder and its frame lists go.
    if (rdsScheduler)
        rdsScheduler->stopTexts();
    delete rds;
    rds = nullptr;
    delete rdsScheduler;
    rdsScheduler = nullptr;
    for (Tilt*& t : tiltAnalysers) {
        delete t;
        t = nullptr;
    }
}

void Common::configureMultiplex(float rate) {
    constexpr auto r = std::memory_order_relaxed;
    // G.1: the input tilts follow the entry rate.
    for (int k = 0; k < 2; ++k) {
        if (Tilt* t = tiltAnalysers[k]) {
            t->sampleRate = rate;
            t->updateCoefficients();
        }
    }
    multiplexInUse = fmOutputSwitch() || multiplexForcedNow();
    // The collect's composite output: while the multiplex output is in use,
    // channel 0 of the output-rate block is the composite, which the
    // multiplex power meter and (without stereo metering) the BS.412 meter
    // measure; without it the multiplex meter rests.
    compositeOutputOn.store(multiplexInUse, r);
    const float multiplexRate = plan.multiplexRate;
    // Below 30 kHz no oversampling reaches 120 kHz: the multiplex then has
    // no room for RDS and the scope stays on the processed output.
    const bool highRate = multiplexInUse && multiplexRate >= 120000.0f;
    fmWaveShown.store(highRate && fmPathActive.load(r), r);

    // G.11 and G.13: the RDS encoder runs at the internal rate's share of the
    // multiplex rate.
    const double ratio = plan.processingRate > 0.0f ? plan.internalRate / plan.processingRate : 1.0;
    rdsGenerationRate = ratio * multiplexRate;
    // The polar base applies only with stereo on; RDS without stereo stays at
    // 57 kHz on the 19 kHz base. The chain thread that prepares the next
    // block adopts the set-up, so the tables never change under it.
    if (rds)
        rds->request(plan.stereo, plan.rds, plan.polar && plan.stereo,
                     static_cast<float>(rdsGenerationRate));

    // D: an SCA channel runs while the multiplex output is in use, its enable
    // is set and the second input carries the SCA audio; each channel's band
    // filter passes its carrier +- (deviation + 250 Hz) whole and cuts hard at
    // both edges (no transition band eating into the channel). The SCA page's
    // low-pass is the deviation: the audio's band, its swing of the carrier
    // per full scale and the filters' half width.
    const bool scaAllowed = multiplexInUse && scaInputMode.load(r);
    const bool on1 = scaAllowed && plan.sca1;
    const bool on2 = scaAllowed && plan.sca2;
    scaGeneration = on1 || on2;
    const float deviation = fmTransmitter.scaLowpass.load(r);
    for (int k = 0; k < 2; ++k) {
        const float carrier = scaFrequency[k].load(r);
        if (OutputFilter* f = scaFilter[k]) {
            if (f->fftOrder != 14)
                f->setFftOrder(14);
            f->sampleRate = multiplexRate;
            if (f->settings) {
                f->settings->cutoffHz = carrier + deviation + kScaMargin;
                f->settings->noTransition = 1;
                f->settings->highPassHz = std::max(carrier - deviation - kScaMargin, 0.0f);
                f->settings->highPassOn = 1;
            }
        }
        if (LowpassStream* lp = scaLowpass[k]) {
            lp->upperHz = deviation;
            lp->lowerHz = 0.0f;
            lp->streamRate = multiplexRate;
        }
    }
}

void Common::publishMultiplex(Framework& fw) {
    constexpr auto r = std::memory_order_relaxed;
    const bool stereo = plan.stereo;
    const bool rdsOnNow = plan.rds;
    fw.multiplexOn.store(multiplexInUse && (stereo || rdsOnNow), r);
    const float pilot = stereo && !pilotMuted.load(r) ? pilotLevel.load(r) : 0.0f;
    const float rdsPercent = rdsOnNow ? rdsLevel.load(r) : 0.0f;
    fw.pilotLevel.store(pilot, r);
    // The BS.412 limit holds for the whole multiplex: the limiters take the
    // pilot and RDS off the programme's budget, and scale it up by the gain
    // the output stage takes off again.
    for (ProcessingChain* c : {mainChain, secondChain}) {
        if (c && c->bs412) {
            c->bs412->multiplexCarried.store(stereo || rdsOnNow, r);
            c->bs412->pilotPercent.store(pilot, r);
            c->bs412->rdsPercent.store(rdsPercent, r);
            c->bs412->latchedMode.store(budgetLatched, r);
            c->bs412->injectionGain.store(budgetInjectionGain, r);
        }
    }
    fw.rdsLevel.store(rdsPercent, r);
    fw.rdsOn.store(rdsOnNow, r);
    fw.stereoOn.store(stereo, r);
    fw.thirdComponent.store(rdsOnNow && rdsThirdComponent.load(r), r);
    fw.secondSubSwitch.store(mpxSecondSubSwitch.load(r), r);
    fw.windowFlag.store(mpxWindowSwitch.load(r) ? 1 : 0, r);
    fw.codecOn.store(codecFeedOn.load(r), r);
    fw.compositeOn.store(compositeSwitch.load(r), r);
    // Single-sideband stereo runs with its switch and a method (the method
    // list has no 0); only a multiplex the composite clipper makes may carry
    // it. The main chain's records are the ones its blocks read now.
    const Clip2ChSettings* composite = chainSettings ? &chainSettings->clip2Ch : nullptr;
    const std::int32_t sideband = composite ? composite->ssbType : 0;
    fw.sidebandOn.store(composite && composite->ssbOn && sideband != 0, r);
    fw.sidebandType.store(static_cast<std::uint32_t>(sideband > 0 ? sideband : 3), r);
    fw.sidebandAllowed.store(compositeSwitch.load(r), r);
    // The composite clipper measures the multiplex against the RF mask while
    // the mask limiter runs on a multiplex that goes out, and the processing
    // mode keeps the full composite path; otherwise it may measure for its
    // multipath clipper.
    fw.multipathClipperOn.store(composite && composite->multipathOn, r);
    fw.maskClipperOn.store(composite && multiplexInUse && maskLimiterRuns(*composite) &&
                               general.blockHeavyProcessing.load(r) < 3,
                           r);
    fw.scaOn.store(scaGeneration.load(r), r);
    fw.multiplexDisplay.store(multiplexDisplayOn.load(r), r);
    fw.injectionFraction.store((pilot + rdsPercent) * 0.01f, r);
    // The limiter predicts from what the collect measures: the meter runs
    // whenever the limiter does.
    fw.bs412Metering.store(bs412On.load(r), r);
    fw.stereoMetering.store(stereoMeteringOn.load(r), r);
    fw.multiplexMetering.store(multiplexMeteringOn.load(r), r);
    fw.meterSourceFlag.store(meterSourceFlag.load(r), r);
    fw.meterSourceValue.store(meterSourceValue.load(r), r);
    fw.outputTiltSwitch.store(outputTiltOn.load(r), r);
    fw.toneOn.store(testToneOn.load(r), r);
    fw.toneType.store(testToneType.load(r), r);
    fw.toneFrequency.store(testToneFrequency.load(r), r);
}

float Common::inputTilt(int channel, float x) {
    Tilt* t = tiltAnalysers[0];
    if (!t || channel > 1 || !inputTiltOn.load(std::memory_order_relaxed) ||
        fmAnalysisInput.load(std::memory_order_relaxed))
        return x;
    // Channel 0 also feeds the single-channel input and corrected rings
    // (input & detilted input).
    return channel == 0 ? multiplexTilt(0, x) : t->processSample(channel, x);
}

float Common::multiplexTilt(int source, float x) {
    if (source < 0 || source > 1 || !tiltAnalysers[source])
        return x;
    using namespace ringslots;
    OldSamples* before =
        oldSamples ? oldSamples->at(source == 0 ? kInputTiltRaw : kSecondInputTiltRaw) : nullptr;
    OldSamples* after =
        oldSamples ? oldSamples->at(source == 0 ? kInputTiltCorrected : kSecondInputTiltCorrected)
                   : nullptr;
    if (before)
        before->write(x);
    const float y = tiltAnalysers[source]->processSample(0, x);
    if (after)
        after->write(y);
    return y;
}

void Common::generateSca() {
    constexpr auto r = std::memory_order_relaxed;
    if (!mainFramework || !scaGeneration.load(r))
        return;
    Framework& fw = *mainFramework;
    float* ring = fw.slotRing(fw.currentThread());
    if (!ring)
        return;
    std::int32_t& position = fw.slotRingWrite(fw.currentThread());
    const int length = fw.config().slotRingLength;
    const bool on[2] = {plan.sca1, plan.sca2};
    const float deviation = fmTransmitter.scaLowpass.load(r);
    const double step = plan.multiplexRate > 0.0f ? kTwoPi / plan.multiplexRate : 0.0;
    for (int n = 0; n < plan.scaSteps; ++n) {
        float sum = 0.0f;
        for (int k = 0; k < 2; ++k) {
            if (!on[k])
                continue;
            // The SCA audio arrives as the second value of channels 0 and 1.
            const float audio = exchange.second[k];
            const float v = scaLowpass[k] ? scaLowpass[k]->process(audio) : audio;
            float phase = scaPhase[k].load(r);
            const float s = std::sin(phase) * scaLevel[k].load(r) * kPercent;
            phase += static_cast<float>(
                step * (v * (1.0 / 32768.0) * deviation + scaFrequency[k].load(r)));
            if (phase > kTwoPi)
                phase -= static_cast<float>(kTwoPi);
            scaPhase[k].store(phase, r);
            // The band filter streams interleaved pairs: the subcarrier and a
            // constant partner value whose output is skipped.
            float value = s;
            if (OutputFilter* f = scaFilter[k]) {
                value = f->streamSample(s);
                f->streamSample(1.0f);
            }
            sum += value;
        }
        if (position < 0 || position >= length)
            position = 0;
        ring[position] = sum;
        position = (position + 1) % length;
    }
    scaSamples.fetch_add(static_cast<std::uint64_t>(plan.scaSteps), r);
}
