#include "engine/RdsPreparation.h"

#include "dsp/LowpassStream.h"
#include "dsp/OverlapFrame.h"
#include "engine/Mpx.h"
#include "engine/RDS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;

float* arrayOf(Mpx& m, int k) {
    switch (k) {
    case 0:
        return m.sine38;
    case 1:
        return m.cosine38;
    case 2:
        return m.composite;
    case 3:
        return m.rdsData;
    default:
        return m.windowedComposite;
    }
}

void takeSwitches(Mpx& m, const MultiplexSwitches& sw, const OverlapFrame& D) {
    m.frame = &D;
    m.fftSize = D.order > 0 && D.order < 31 ? 1 << D.order : 0;
    m.fftMask = m.fftSize - 1;
    m.fftHalf = m.fftSize / 2;
    m.fftHalfMask = m.fftHalf - 1;
    m.window = D.analysisWindow();
    m.rate = D.sampleRate;
    m.pilotLevel = sw.pilotLevel;
    m.rdsLevel = sw.rdsLevel;
    m.rdsOn = sw.rdsOn;
    m.stereoOn = sw.stereoOn;
    m.thirdComponent = sw.thirdComponent;
    if (m.rdsLowpass && m.rdsLowpass->streamRate != D.sampleRate)
        m.rdsLowpass->streamRate = D.sampleRate;
    m.windowSwitch = sw.windowSwitch;
    m.secondSubSwitch = sw.secondSubSwitch;
    m.codecOn = sw.codecOn;
    m.compositeOn = sw.compositeOn;
    m.sidebandOn = sw.sidebandOn;
    m.sidebandType = sw.sidebandType;
    m.sidebandAllowed = sw.sidebandAllowed;
    m.multipathClipperOn = sw.multipathClipperOn;
    m.maskClipperOn = sw.maskClipperOn;
    // The composite clipping switch is the chain's composite flag: the
    // chain's clippers clip the multiplex while it is on, and may carry the
    // quadrature difference through to the multiplex sent.
    m.compositeActive = sw.compositeOn;
    m.clipperQuadrature = sw.compositeOn;
    m.active = true;
}

} // namespace

void RdsPreparation::rampGeometry(int order, bool windowSwitch, bool secondSubSwitch, int& length,
                                  int& offset) {
    length = order < 10 ? 64 : (order == 10 ? 96 : 128);
    if (windowSwitch && secondSubSwitch) {
        length *= 2;
        offset = length / 2;
    } else {
        offset = length / 4;
    }
}

void RdsPreparation::buildRamp(Mpx& m, int order, bool windowSwitch, bool secondSubSwitch) {
    int L = 0, d = 0;
    rampGeometry(order, windowSwitch, secondSubSwitch, L, d);
    L = std::min(L, Mpx::kMaxRamp);
    if (L == m.crossfadeLength && d == m.crossfadeOffset)
        return;
    for (int k = 0; k < L; ++k) {
        const double t =
            std::clamp(static_cast<double>(k - d) / static_cast<double>(L - d), 0.0, 1.0);
        m.crossfadeRamp[k] = static_cast<float>(0.5 + 0.5 * std::cos(kPi * t));
    }
    m.crossfadeLength = L;
    m.crossfadeOffset = d;
}

void RdsPreparation::deactivate(Mpx* shared, Mpx* own) {
    for (Mpx* m : {shared, own})
        if (m) {
            m->active = false;
            m->compositeActive = false;
            m->clipperQuadrature = false;
        }
}

void RdsPreparation::prepare(Mpx& m, Mpx* own, RDS* rds, const MultiplexSwitches& sw,
                             const OverlapFrame& D, bool sameLength, const float* sca,
                             int scaCount) {
    if (rds)
        rds->adoptRequest();
    const int length = std::clamp(D.length, 0, Mpx::kMaxSamples);
    const int overlap = std::clamp(D.overlap, 0, length);
    takeSwitches(m, sw, D);

    // 2. Parts of the multiplex that fit the frame rate.
    const float r = D.sampleRate;
    const float m38 = r > 38000.0f && sw.stereoOn ? 1.0f : 0.0f;
    const float m114 = r > 114000.0f && sw.stereoOn ? 1.0f : 0.0f;
    const float m120 = r > 120000.0f && sw.thirdComponent ? 1.0f : 0.0f;

    // 3. The overlap with the previous block is what that block left.
    const int carried = std::min(overlap, m.carriedLength);
    for (int k = 0; k < 5; ++k) {
        float* a = arrayOf(m, k);
        std::memcpy(a, m.carried[k], sizeof(float) * carried);
        std::memset(a + carried, 0, sizeof(float) * (overlap - carried));
    }

    // 4. The pilot level moves linearly over the new samples.
    const int fresh = length - overlap;
    const float from = m.previousPilotLevel < 0.0f ? sw.pilotLevel : m.previousPilotLevel;
    const float rampStep = fresh > 0 ? (sw.pilotLevel - from) / static_cast<float>(fresh) : 0.0f;
    m.previousPilotLevel = sw.pilotLevel;

    // 5. The new samples.
    float* y = m.rdsValues;
    const float* window = m.window;
    const bool addSca = sw.scaOn && sameLength && sca;
    std::uint64_t dropped = 0;
    RDS::Values v;
    for (int i = overlap; i < length; ++i) {
        const float ramp = from + rampStep * static_cast<float>(i - overlap + 1);
        float c = 0.0f;
        if (sw.thirdComponent) {
            // Unfiltered, the biphase symbols would spread far beyond
            // 57 +- 2.4 kHz: without the low-pass the RDS stays off the air.
            if (m.rdsLowpass) {
                y[4] = m.rdsLowpass->process(y[4]);
                c = y[4] * kThirdScale * y[3] * sw.rdsLevel;
            } else {
                ++dropped;
            }
        }
        float value = ramp * kPilotScale * y[0] + c;
        const int j = i - overlap;
        if (addSca && j < scaCount)
            value += sca[j];
        m.sine38[i] = y[1];
        m.cosine38[i] = y[2];
        m.composite[i] = value;
        m.rdsData[i] = y[4] * kDataScale * sw.rdsLevel;
        m.windowedComposite[i] = value * 0.5f * (window ? window[i] : 1.0f);
        if (rds) {
            rds->nextSample(v);
            y[0] = v.pilot * m38;
            y[1] = v.sine38 * m114;
            y[2] = v.cosine38 * m114;
            y[3] = v.carrier57 * m120;
            y[4] = v.data;
        }
    }

    if (dropped)
        m.rdsDropped.fetch_add(dropped, std::memory_order_relaxed);

    // 6. Where the pilot stands at the block's end, in cycles: from the table
    // position in table mode, from the phase otherwise.
    if (rds)
        m.rdsCarrierPhase = rds->pilotPhase();

    // 7. The crossfade ramp for the block's frame (rebuilt on a change of its
    // geometry); the carried-over part is mixed with it, new x ramp + old x
    // (1 - ramp), so that a part the previous block could not carry (a longer
    // overlap after a geometry change) rises from silence instead of stepping.
    buildRamp(m, D.order, sw.windowSwitch, sw.secondSubSwitch);
    const int fade = std::min(m.crossfadeLength, overlap);
    for (int k = 0; k < 5; ++k) {
        float* a = arrayOf(m, k);
        const float* old = m.carried[k];
        for (int n = 0; n < fade; ++n) {
            const float g = m.crossfadeRamp[n];
            const float was = n < carried ? old[n] : 0.0f;
            a[n] = was + g * (a[n] - was); // new x ramp + old x (1 - ramp)
        }
    }
    // The carried stored component was windowed where it stood in the
    // previous block; it takes this block's window at its new place, or the
    // overlap-add would weight the pilot and RDS differently from the
    // programme.
    for (int i = 0; i < overlap; ++i)
        m.windowedComposite[i] = m.composite[i] * 0.5f * (window ? window[i] : 1.0f);

    // The half arrays for blocks processed as two halves: the carriers are
    // the same sample for sample, so they are copies of the whole arrays.
    std::memcpy(m.sine38Half, m.sine38, sizeof(float) * length);
    std::memcpy(m.cosine38Half, m.cosine38, sizeof(float) * length);
    std::memcpy(m.windowedCompositeHalf, m.windowedComposite, sizeof(float) * length);
    std::memset(m.quadrature, 0, sizeof(float) * length);
    m.quadraturePresent = false;

    // The tail for the next block (it starts one hop later).
    const int hop = length - overlap;
    for (int k = 0; k < 5; ++k)
        std::memcpy(m.carried[k], arrayOf(m, k) + hop, sizeof(float) * overlap);
    m.carriedLength = overlap;

    if (own && own != &m) {
        takeSwitches(*own, sw, D);
        for (int k = 0; k < 5; ++k)
            std::memcpy(arrayOf(*own, k), arrayOf(m, k), sizeof(float) * length);
        std::memcpy(own->sine38Half, m.sine38Half, sizeof(float) * length);
        std::memcpy(own->cosine38Half, m.cosine38Half, sizeof(float) * length);
        std::memcpy(own->windowedCompositeHalf, m.windowedCompositeHalf, sizeof(float) * length);
        std::memset(own->quadrature, 0, sizeof(float) * length);
        own->quadraturePresent = false;
        std::memcpy(own->rdsValues, m.rdsValues, sizeof(m.rdsValues));
        own->previousPilotLevel = m.previousPilotLevel;
        own->rdsCarrierPhase = m.rdsCarrierPhase;
        std::memcpy(own->crossfadeRamp, m.crossfadeRamp, sizeof(m.crossfadeRamp));
        own->crossfadeLength = m.crossfadeLength;
        own->crossfadeOffset = m.crossfadeOffset;
    }
}
