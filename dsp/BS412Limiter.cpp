#include "dsp/BS412Limiter.h"

#include "dsp/Agc.h"
#include "dsp/Compressor2.h"
#include "dsp/FftBuffers.h"
#include "dsp/OutputFilter.h"

#include "dsp/OverlapFrame.h"
#include "platform/AlignedAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
/// Floats of each interleaved scratch of stage 412-1: the longest block, a
/// spectrum's extra bins and the double-length transform's.
constexpr std::size_t kScratchFloats = 2 * Agc::kMaxFrames + 16;

/// An inner AGC's speed that covers the same time constant over three times
/// the time: 1 - (1 - s)^3.
float slower(float s) {
    const float k = 1.0f - s;
    return 1.0f - k * k * k;
}

float* allocateFloats(std::size_t count, float value) {
    auto* p = static_cast<float*>(platform::alignedAlloc(count * sizeof(float)));
    if (!p) {
        std::fprintf(stderr, "Memory allocation of size %d failed.\n",
                     static_cast<int>(count * sizeof(float)));
        return nullptr;
    }
    std::fill(p, p + count, value);
    return p;
}

/// Zeroed floats (null, reported, when the system has no memory). Large
/// ones take memory only where they are written.
float* allocateZeroedFloats(std::size_t count) {
    return static_cast<float*>(platform::alignedAllocZeroed(count * sizeof(float)));
}

/// Initial value of history ring r, and the value a new slot starts with.
constexpr float kHistoryInitial[BS412Limiter::kHistoryRings] = {
    -1.0f, -1.0f, -1.0f, 100.0f, -1.0f, 100.0f, -1.0f, 100.0f, -1.0f, -1.0f};

/// The second-generation compressor as the limiter's inner compressor.
class InnerCompressor final : public Bs412Compressor {
public:
    explicit InnerCompressor(Compressor2Settings* record)
        : compressor_(new Compressor2(record, 0, 64)) {}
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* toggle) override {
        compressor_->process(fft, frame, planes, channels, toggle);
    }
    Compressor2Display* display() override { return &compressor_->display; }

private:
    std::unique_ptr<Compressor2> compressor_; // aligned by the block's own allocation
};

} // namespace

Bs412Levels multiplexBudget(const MultiplexBudgetInputs& in) {
    Bs412Levels v;
    double g[4];
    for (int i = 0; i < 4; ++i)
        g[i] = std::exp2(static_cast<double>(in.levels[i]) / 6.0);
    const double A = static_cast<double>(in.referenceRms) * g[0];
    v.reference = static_cast<float>(A);
    double allowed = A;
    if (in.carried) {
        // The power of pilot and RDS comes off the budget (231.70474 =
        // 32,768 / 100 / sqrt 2, the RMS of a 1 % tone).
        const double pilot = BS412Limiter::kPercentRms * static_cast<double>(in.pilotPercent);
        const double rds = BS412Limiter::kPercentRms * static_cast<double>(in.rdsPercent);
        const double P = A * A - pilot * pilot - rds * rds;
        const double r = 0.0070710676 * in.rdsPercent + 0.01 * in.pilotPercent;
        const double u = 0.111111104 * in.pilotPercent;
        v.autoAdjustFactor =
            static_cast<float>(in.latched ? 1.1 - 6.7385159 * r * r : 1.14995 - 0.05995 * u * u);
        allowed = P > 0.0 ? std::sqrt(P) : 0.0;
        // Outside the latched mode the output stage scales the programme by
        // the injection gain: before it, the programme may be that much louder.
        if (!in.latched && in.injectionGain > 0.0f)
            allowed /= in.injectionGain;
    } else {
        v.autoAdjustFactor = 1.1218199f;
    }
    const double m = std::sqrt(std::max(0.0, 1.0 - 0.1 * in.headroom));
    v.audio = static_cast<float>(allowed);
    v.limiterFactor = static_cast<float>(allowed * m);
    v.audioReference = static_cast<float>(allowed * m * g[1] * (in.boostOn ? in.boost : 1.0f));
    v.deesserFactor = static_cast<float>(g[2] / g[1] * m);
    v.debasserFactor = static_cast<float>(g[3] / g[1] * m);
    return v;
}

Bs412Levels deriveBs412Levels(const Bs412Settings& s, const Bs412Multiplex& m) {
    MultiplexBudgetInputs in;
    in.levels[0] = s.targetLevel;
    in.levels[1] = s.allowedDynamics;
    in.levels[2] = s.deesserThreshold;
    in.levels[3] = s.debasserThreshold;
    // 0 dBr is a tone of 19 kHz deviation: the smaller the deviation that full
    // scale stands for, the larger that tone is in the programme's scale.
    const float deviation =
        std::isfinite(s.maxDeviation) ? std::clamp(s.maxDeviation, 37.5f, 75.0f) : 75.0f;
    in.referenceRms = BS412Limiter::kReferenceRms * (75.0f / deviation);
    in.carried = m.carried;
    in.pilotPercent = m.pilotPercent;
    in.rdsPercent = m.rdsPercent;
    in.latched = m.latched;
    in.injectionGain = m.injectionGain;
    in.headroom = s.headroom;
    in.boostOn = s.compressorOn != 0;
    in.boost = s.compressorReferenceBoost;
    return multiplexBudget(in);
}

Bs412Multiplex BS412Limiter::multiplex() const {
    Bs412Multiplex m;
    m.carried = multiplexCarried.load(kRelaxed);
    m.pilotPercent = pilotPercent.load(kRelaxed);
    m.rdsPercent = rdsPercent.load(kRelaxed);
    m.latched = latchedMode.load(kRelaxed);
    m.injectionGain = injectionGain.load(kRelaxed);
    return m;
}

BS412Limiter::BS412Limiter(const Bs412Settings* s) : settings(s) {
    // Ring P is cleared over the minute's entries whenever the geometry
    // changes, so only those are ever written. The histories start a slot
    // when they reach it (startSlot), so no slot is read before it was
    // started: their pages fill as the day goes on.
    ringP = allocateZeroedFloats(kMaxBlocksPerMinute);
    for (int r = 0; r < kHistoryRings; ++r)
        history[r] = allocateZeroedFloats(kHistorySlots);
    startSlot(0);
    planar = allocateFloats(2 * kPlaneStride, 0.0f);
    if (s && s->compressorSettings && s->compressorSettings->common) {
        ownCompressor_ = std::make_unique<InnerCompressor>(s->compressorSettings);
        compressor = ownCompressor_.get();
    }
    // Ring 9 holds the output peaks the measurement writes.
    meter.peakRing = history[9];
    // Every AGC of the stage: no level-dependent rise, the channels apart, a
    // hard knee, gains kept scaled.
    auto makeAgc = [](std::unique_ptr<Agc>& a) {
        a.reset(new Agc);
        if (a) {
            a->reset();
            a->speedLevelRef = 0.0f;
            a->linkMix = 1.0f;
            a->softLimit = 0;
            a->refScaled = 1;
        }
    };
    makeAgc(levelAgc);
    for (auto& a : deesserAgc)
        makeAgc(a);
    for (auto& a : debasserAgc)
        makeAgc(a);
    // The bass weighting: no emphasis, the weighting curve below 300 Hz.
    weightingSettings.type = -1;
    weighting.reset(new Emphasis<false, false>(&weightingSettings));
    if (weighting) {
        weighting->curveMode = 1;
        weighting->bassCurve = 1;
    }
    bassFilter.reset(new OutputFilter(0, 0, 0, false));
    for (float*& b : scratch_)
        b = allocateFloats(kScratchFloats, 0.0f);
}

BS412Limiter::~BS412Limiter() {
    meter.peakRing = nullptr;
    platform::alignedFree(ringP);
    for (float*& h : history) {
        platform::alignedFree(h);
        h = nullptr;
    }
    platform::alignedFree(planar);
    for (float*& b : scratch_) {
        platform::alignedFree(b);
        b = nullptr;
    }
}

void BS412Limiter::startSlot(int slot) {
    // A new slot starts as the table says: rings 0 .. 2 with their first
    // values, the compressor traces with c, the ratio extremes neutral. Ring
    // 9 (the output peaks) belongs to the measurement, which starts its slot.
    for (int r = 0; r < kHistoryRings - 1; ++r) {
        if (history[r])
            history[r][slot] = kHistoryInitial[r];
    }
}

void BS412Limiter::process(FftBuffers& fft, const OverlapFrame& frame, float* S,
                           EmphasisP* preEmphasis, EmphasisP* deEmphasis) {
    if (!S || !settings || frame.length <= 0)
        return;
    const int n = frame.length;
    const int hop = n - std::clamp(frame.overlap, 0, n);
    // 1. Geometry.
    level.order = frame.order;
    level.rate = frame.sampleRate;

    // 4. The input gain, with the level AGC there to take it.
    const Bs412Levels lv =
        deriveBs412Levels(*settings, multiplex());
    const float t = std::exp2(settings->targetLevel / 6.0f);
    if (levelAgc && n <= Agc::kMaxFrames) {
        const float in = settings->inputAmplification * 2.0f *
                         (settings->amplificationAutoAdjust ? lv.autoAdjustFactor * t : 1.0f);
        for (int i = 0; i < 2 * n; ++i)
            S[i] *= in;
    }

    // 5. The target gain follows the slow gain of stage 412-2.
    const float l60 = level60.load(kRelaxed);
    const float g = meter.blockGain.load(kRelaxed);
    const float sg = slowGain.load(kRelaxed);
    const float c = std::clamp(20.0f * l60 - 19.0f, 0.0f, 1.0f);
    level.targetGain = std::max(std::pow(sg, 2.0f * settings->droppingShape) - 0.02f * c, 0.0001f);

    // 6. The inner compressor, at the level before the limiter's gain.
    if (settings->compressorOn) {
        if (!compressor || !planar) {
            compressorMissing.fetch_add(1, kRelaxed);
        } else {
            const float down = 1.0f / std::max(t * g, 1e-6f);
            for (int i = 0; i < n && i < kPlaneStride; ++i) {
                planar[i] = S[2 * i] * down;
                planar[kPlaneStride + i] = S[2 * i + 1] * down;
            }
            compressor->process(fft, frame, planar, 2, &level.toggle);
            const float up = t * g;
            for (int i = 0; i < n && i < kPlaneStride; ++i) {
                S[2 * i] = planar[i] * up;
                S[2 * i + 1] = planar[kPlaneStride + i] * up;
            }
        }
    }

    // 3 and 7. The display histories: quarter-second slots.
    historyAllocated.store(true, kRelaxed);
    bool complete = true;
    for (float* h : history)
        complete = complete && h;
    if (complete && level.rate > 0.0f) {
        int slot = historySlot.load(kRelaxed);
        const float quarter = level.rate / 4.0f;
        level.timeAccumulator += static_cast<float>(hop);
        if (level.timeAccumulator >= quarter) {
            level.timeAccumulator -= quarter;
            slot = slot + 1 >= kHistorySlots ? 0 : slot + 1;
            startSlot(slot);
            historySlot.store(slot, kRelaxed);
            meter.peakSlot.store(slot, kRelaxed);
        }
        float* h0 = history[0];
        h0[slot] = h0[slot] < 0.0f ? level.targetGain : std::min(h0[slot], level.targetGain);
        history[1][slot] = std::max(history[1][slot], std::max(l60, 1e-11f));
        history[2][slot] = history[2][slot] < 0.0f ? g : std::min(history[2][slot], g);
        // The compressor trace: the inner limiter is not part of this stage,
        // so its gain is unity and the trace is the block gain.
        history[3][slot] = std::min(history[3][slot], g);
        history[4][slot] = std::max(history[4][slot], g);
        newData[0].store(true, kRelaxed);
        newData[1].store(true, kRelaxed);
    }

    // 8. The level the level AGC holds the programme at: the audio
    // reference (the programme's share of the limit, with its allowed
    // dynamics above it) times the target gain, so that when stage 412-2's
    // slow gain falls the level falls with it. The inner AGCs take their
    // levels from it.
    const float aim = level.targetGain * 3.012f * lv.audioReference;
    const int slot = complete ? historySlot.load(kRelaxed) : -1;

    // 9 and 10. The de-basser.
    debass(fft, frame, S, aim * lv.debasserFactor, slot);

    // 11. The de-esser, on a pre-emphasised multiplex.
    const bool deessing = deesserOn && preEmphasis && deEmphasis;
    if (deessing)
        deess(fft, frame, S, aim, aim * 0.5f * lv.deesserFactor, slot, *preEmphasis);

    // 12. The level AGC.
    if (levelAgc && n <= Agc::kMaxFrames) {
        Agc& a = *levelAgc;
        a.sampleRate = frame.sampleRate;
        setInnerSpeeds(a, settings->upspeed, std::max(settings->downspeed, 0.0f), aim);
        a.process(fft, frame, S, S, S, n, false, 0.0f);
    }

    // 13. The emphasis the de-esser measured with comes off again.
    if (deessing && scratch_[kSpectrum])
        deEmphasis->process(fft, frame, scratch_[kSpectrum], S, S, nullptr, false);
}

void BS412Limiter::setInnerSpeeds(Agc& a, float rise, float fall, float level) const {
    a.speedA = rise;
    a.speedB = fall;
    a.levelScale[0] = a.levelScale[1] = level;
    a.levelWeight[0] = a.levelWeight[1] = settings->removePeaksAbove;
}

void BS412Limiter::debass(FftBuffers& fft, const OverlapFrame& frame, float* S, float debassLevel,
                          int slot) {
    const int n = frame.length;
    float* C = scratch_[kWeighted];
    float* A = scratch_[kSideA];
    float* B = scratch_[kSideB];
    // The weighted copy C: what the bass is measured against.
    if (!debasserAgc[0] || !debasserAgc[1] || !A || !B || !weightedCopy(fft, frame, S, C)) {
        innerSkipped.fetch_add(1, kRelaxed);
        return;
    }
    // Both AGCs at the level AGC's level moved by the de-basser's threshold,
    // over three times the time: A is the programme at the gain its own level
    // asks for, B the programme at the gain its weighted level asks for.
    const float rise = slower(settings->upspeed), fall = slower(std::max(settings->downspeed, 0.0f));
    for (auto& a : debasserAgc) {
        a->sampleRate = frame.sampleRate;
        setInnerSpeeds(*a, rise, fall, debassLevel);
    }
    debasserAgc[0]->process(fft, frame, S, S, A, n, false, 0.0f);
    debasserAgc[1]->process(fft, frame, C, S, B, n, false, 0.0f);
    // Where the programme's power asks for more reduction than its weighted
    // level (r < 1), the bass S - C is lowered by r; with pumping p that
    // share of the reduction lowers the whole programme instead.
    const float p = std::clamp(settings->debasserPumping, 0.0f, 1.0f);
    float r = 1.0f, middle = 1.0f;
    for (int i = 0; i < 2 * n; ++i) {
        if (std::fabs(B[i]) > 1.0f)
            r = std::fabs(A[i]) / std::fabs(B[i]);
        const float g = std::min(r, 1.0f);
        S[i] = (C[i] + g * (S[i] - C[i])) * (1.0f - p) + S[i] * g * p;
        if (i == n)
            middle = r;
    }
    debasserRatio.store(middle, kRelaxed);
    if (slot >= 0) {
        history[7][slot] = std::min(history[7][slot], middle);
        history[8][slot] = std::max(history[8][slot], middle);
    }
}

bool BS412Limiter::weightedCopy(FftBuffers& fft, const OverlapFrame& frame, float* S, float* C) {
    const int n = frame.length;
    if (n > Agc::kMaxFrames || !fft.data || !fft.work || !scratch_[kSpectrum] || !S || !C)
        return false;
    if (settings->noItu1770ForBass) {
        // The programme above 300 Hz.
        if (!bassFilter || !scratch_[kPlain])
            return false;
        OutputFilter& f = *bassFilter;
        f.sampleRate = frame.sampleRate;
        if (f.fftOrder != frame.order)
            f.setFftOrder(frame.order);
        f.settings->cutoffHz = 300.0f;
        f.settings->highPassOn = 0;
        f.process(fft, scratch_[kPlain], scratch_[kSpectrum], S, C, nullptr, n, 0, 3, 1);
        return true;
    }
    // The ITU-R BS.1770 bass weighting.
    if (!weighting)
        return false;
    weighting->process(fft, frame, scratch_[kSpectrum], S, C, nullptr, false);
    return true;
}

void BS412Limiter::deess(FftBuffers& fft, const OverlapFrame& frame, float* S, float level,
                         float deessLevel, int slot, EmphasisP& pre) {
    const int n = frame.length;
    float* X = scratch_[kCopy];
    float* Y = scratch_[kSideA];
    float* Z = scratch_[kSideB];
    float* W = scratch_[kEmphasisedCopy];
    float* V = scratch_[kEmphasised];
    if (n > Agc::kMaxFrames || !fft.data || !fft.work || !deesserAgc[0] || !deesserAgc[1] ||
        !deesserAgc[2] || !X || !Y ||
        !Z || !W || !V || !scratch_[kSpectrum]) {
        innerSkipped.fetch_add(1, kRelaxed);
        return;
    }
    const float up = settings->upspeed, down = settings->downspeed;
    // X: the programme at the level AGC's level.
    Agc& first = *deesserAgc[0];
    first.sampleRate = frame.sampleRate;
    setInnerSpeeds(first, up, down, level);
    first.process(fft, frame, S, S, X, n, false, 0.0f);
    // Y: X at the gain X's level asks for; Z: X at the gain its pre-emphasised
    // copy W asks for, both half the level lowered by the de-esser's threshold.
    for (int k = 1; k < 3; ++k) {
        deesserAgc[k]->sampleRate = frame.sampleRate;
        setInnerSpeeds(*deesserAgc[k], slower(up), slower(down), deessLevel);
    }
    pre.process(fft, frame, scratch_[kSpectrum], X, W, nullptr, false);
    deesserAgc[1]->process(fft, frame, X, X, Y, n, false, 0.0f);
    deesserAgc[2]->process(fft, frame, W, X, Z, n, false, 0.0f);
    // The programme is pre-emphasised by r: fully where its emphasised highs
    // fit (r = 1; the de-emphasis after the level AGC takes it off again),
    // less where they would cost power, which the de-emphasis then lowers.
    pre.process(fft, frame, scratch_[kSpectrum], S, V, nullptr, false);
    float r = 1.0f;
    for (int i = 0; i < 2 * n; ++i) {
        if (std::fabs(Y[i]) > 1.0f)
            r = std::fabs(Z[i]) / std::fabs(Y[i]);
        S[i] += (V[i] - S[i]) * r;
    }
    deesserRatio.store(r, kRelaxed);
    if (slot >= 0) {
        history[5][slot] = std::min(history[5][slot], r);
        history[6][slot] = std::max(history[6][slot], r);
    }
}

float BS412Limiter::candidateGain(float c, float F, int valid, int B, double n, double e, int q,
                                  int k) const {
    // Walks ring P from the newest entry back, in segments that grow with
    // the distance, and takes the smallest gain that leaves the budget of
    // the rest of the minute for the rest of the blocks.
    const double budget = static_cast<double>(c) * c * n * B;
    const double base = static_cast<double>(F) * limit.slowGain;
    double sum = 0.0;
    int steps = 0;
    for (int s = 0; s <= 9; ++s) {
        if (k > 0 && s != 0 && s != 9)
            continue;
        double used = base * base * s * B + e;
        double smallest = 1e30;
        int j = 0;
        // The first entry read is the newest, at the ring position.
        int idx = limit.position + 1 >= B ? 0 : limit.position + 1;
        while (true) {
            const double rest = static_cast<double>(B - j) * n;
            const double allowed =
                std::sqrt(std::max((budget - used) / std::max(rest, 1.0), 1.0)) / c;
            smallest = std::min(smallest, allowed);
            if (j >= valid)
                break;
            const int len = std::min((j >> q) + 1, valid - j);
            for (int m = 0; m < len; ++m) {
                idx = idx == 0 ? B - 1 : idx - 1;
                used += ringP[idx];
            }
            j += len;
        }
        sum += smallest;
        ++steps;
    }
    return std::clamp(static_cast<float>(sum / steps), 0.01f, 1.0f);
}

void BS412Limiter::limitPower(const OverlapFrame& frame, float* S) {
    const int W = meter.windowLength();
    // 1. Nothing until the measurement has its first entry.
    if (!S || !settings || !ringP || W <= 0 || frame.length <= 0)
        return;
    const Bs412Settings& s = *settings;
    const int N = frame.length;
    const int ov = std::clamp(frame.overlap, 0, N - 1);
    const int hop = N - ov;
    const float R = frame.sampleRate;
    const float Ro = meter.outputRate.load(kRelaxed);
    if (!(R > 0.0f) || !(Ro > 0.0f))
        return;
    limitRuns.fetch_add(1, kRelaxed);

    // 2. A new rate starts the limiter again (the measurement restarts its
    // own minute when the output rate changes).
    limit.order = frame.order;
    if (Ro != limit.outputRateKey || R != limit.processingRateKey) {
        limit = LimitState{};
        limit.order = frame.order;
        limit.outputRateKey = Ro;
        limit.processingRateKey = R;
        slowGain.store(1.0f, kRelaxed);
    }
    // 3. Blocks per minute.
    int B = static_cast<int>(R * 60.0f / static_cast<float>(hop));
    if (B > kMaxBlocksPerMinute) {
        if (limit.blocksPerMinute != kMaxBlocksPerMinute)
            clampedBlocks.fetch_add(1, kRelaxed);
        B = kMaxBlocksPerMinute;
    }
    B = std::max(B, 1);
    if (B != limit.blocksPerMinute) {
        std::memset(ringP, 0, sizeof(float) * static_cast<std::size_t>(B));
        limit.blocksPerMinute = B;
        limit.position = 0;
        limit.filled = 0;
    }

    // The reference: the whole limit when the multiplex itself is measured,
    // the programme's share of it otherwise.
    const Bs412Levels lv =
        deriveBs412Levels(s, multiplex());
    const float F = meter.compositeInput.load(kRelaxed) ? lv.reference : lv.audio;
    if (!(F > 0.0f))
        return;
    const float h = std::max(s.headroom, 0.0f);
    const float g = meter.blockGain.load(kRelaxed);

    // 4. Levels of the minute and its shorter windows.
    const double F2 = static_cast<double>(F) * F;
    const double raw = static_cast<double>(meter.rawSum.load(kRelaxed));
    const float l60 = static_cast<float>(std::sqrt(std::max(raw, 0.0) / 60.0 / Ro) / F);
    level60.store(l60, kRelaxed);
    float m = 0.0f;
    double u = 0.0;
    for (int k = 0; k < BS412::kWindows; ++k) {
        const double sum = static_cast<double>(meter.windowSums[k].load(kRelaxed)) * (1 << k);
        const float wl = static_cast<float>(std::sqrt(std::max(sum, 0.0) / 60.0 / Ro) / F);
        windowLevels[k].store(wl, kRelaxed);
        m = std::max(m, wl * s.intervalWeights[k]);
        const double gw = static_cast<double>(g) * s.intervalWeights[k];
        u = std::max(u, std::trunc(gw * gw * sum / W));
    }
    weightedMaximum.store(m, kRelaxed);
    gainedMaximum.store(g * m, kRelaxed);

    // 5. This block's power, counted up to twice near the limit, per sample
    // of the block (the windowed power over the window's power).
    double Pr = 0.0;
    for (int i = 0; i < N; ++i) {
        const double a = (static_cast<double>(S[2 * i]) + S[2 * i + 1]) * 0.5;
        const double b = (static_cast<double>(S[2 * i]) - S[2 * i + 1]) * 0.35355338;
        Pr += a * a + b * b;
    }
    const float cw = std::clamp(25.0f * l60 - 24.0f, 0.0f, 1.0f);
    double norm = 0.0;
    if (const float* w = frame.analysisWindow()) {
        for (int i = 0; i < N; ++i)
            norm += static_cast<double>(w[i]) * w[i];
    }
    if (!(norm > 0.0))
        norm = N;
    // The window's power over a hop: each sample is in N / hop blocks.
    const double Pb = Pr * (cw * 0.75 + 1.25) / norm;

    // 6. The measured output power since the previous run.
    ringP[limit.position] = meter.takeRunningPower();
    limit.filled = std::min(limit.filled + 1, B);
    const double n = std::trunc(static_cast<double>(Ro) * hop / R);
    const double e = Pb * n;

    // 7. Candidate search.
    const int q = std::max(frame.order - 2, 5);
    float gmax = 1.0f, q0last = 1.0f, L1first = F;
    const float pg = limit.predictedGain;
    const float v = static_cast<float>(hop) * 1.4648438e-9f;
    for (int k = 0; k <= 9; ++k) {
        const float L0 = F * (1.0f + (0.005f * k - 0.045f) * h);
        const float L1 = F * (1.0f + (0.01f * k - 0.09f) * h);
        // Ring P's newest entry is the one just written; the walk starts after it.
        const float r1 = candidateGain(L1, F, limit.filled, B, n, e, q, k);
        const float r0 = candidateGain(L0, F, limit.filled, B, n, e, q, k);
        const float q0 = (s.legacyMode || k == 9) ? r0 : r0 * r0;
        const float d = static_cast<float>(k + 1);
        if (s.legacyMode) {
            gmax = std::min(gmax, std::max(pg * (1.0f - 3e-6f * d * d), r1));
        } else {
            const float s1 = (s.linearDropSpeeds ? 10.0f : d) * d;
            const float s2 = s1 * (k < 9 ? 10.0f : 1.0f);
            gmax = std::min(
                {gmax, std::max(pg * (1.0f - v * s1), r1), std::max(pg * (1.0f - v * s2), q0)});
        }
        if (k == 0)
            L1first = L1;
        if (k == 9)
            q0last = q0;
    }
    limit.predictedGain = gmax;

    // 8. Cube-root limit.
    const double x = std::sqrt(Pr / (std::max(60.0 * Ro - raw / F2, 1e-9) * F2));
    const double y = std::sqrt(N * (static_cast<double>(limit.slowGain) * F) *
                               (static_cast<double>(limit.slowGain) * F) / (Pr + 1.0));
    const float z = static_cast<float>(std::cbrt(std::min({x, y, 1.0})));

    // 9. Slow gain.
    const double sqrtPb = std::sqrt(Pb);
    float a =
        static_cast<float>((s.legacyMode ? L1first - sqrtPb : L1first - g * sqrtPb) / L1first);
    a = std::max(a, 0.0f);
    limit.slowGain =
        std::min(limit.slowGain + (1.0f - limit.slowGain) * (0.01998f * a + 2e-5f), gmax);
    slowGain.store(limit.slowGain, kRelaxed);
    limit.position = limit.position + 1 >= B ? 0 : limit.position + 1;
    const float riseLimit = s.legacyMode ? 1.0f : std::min(2.0f * a + 0.02f, 1.5f);

    // 10. The next minute if every coming entry were u: its largest sum.
    double running = raw, largest = raw;
    const int start = meter.position();
    for (int i = 0; i < W; ++i) {
        const int idx = start + i < W ? start + i : start + i - W;
        running += u - static_cast<double>(meter.ringAEntry(idx));
        largest = std::max(largest, running);
    }
    const float predicted = static_cast<float>(std::sqrt(std::max(largest, 0.0) / 60.0 / Ro) / F);
    predictedLevel.store(predicted, kRelaxed);

    // 11. Rise speed.
    float rise = 1.0f, e2 = 0.0f;
    if (!s.legacyMode) {
        const float xr = std::clamp(1.0f - predicted, 0.0f, 1.0f);
        if (s.linearRiseSpeeds) {
            rise = xr;
        } else {
            const float x2 = xr * xr, x3 = x2 * xr;
            rise = xr + 3 * x2 + 9 * x3 + 27 * x2 * x2 + 81 * x2 * x3 + 243 * x3 * x3;
        }
        rise *= 1.5f;
        if (s.combineMultiplierMethods)
            rise = std::min(rise, riseLimit);
        rise *= s.riseMultiplier;
        if (predicted > 1.0f)
            e2 = static_cast<float>(hop) * 1.953125e-7f * (g * m - 1.0f);
    }
    // 12. Headroom.
    if (h > 0.0f) {
        const float room = 1.0f - 0.1f * h - predicted;
        rise *= std::clamp(room / (0.1f * h), 0.0f, 1.0f);
        if (s.forcedDropOnHighOutput) {
            const float x2 = static_cast<float>(hop) * 1.953125e-6f * room;
            limit.dropMultiplier += x2 * (x2 >= 0.0f ? s.dropUpSpeed : s.dropDownSpeed);
            limit.dropMultiplier = std::clamp(limit.dropMultiplier, 0.0f, 1.0f);
        }
    }
    // 13. The new block gain.
    const float base = 1.0005f - 0.0003f * limit.riseState * limit.riseState;
    const float step = rise * static_cast<float>(hop) / 2048.0f;
    const float G = std::pow(base, step) * limit.fastMultiplier;
    const float T = std::pow(std::max(std::min(gmax, q0last), z), 3.0f);
    const float gain = std::max(std::min(G, T), 0.001f);
    const float oldFast = limit.fastMultiplier;
    float fast = std::max(gain, oldFast * (1.0f - static_cast<float>(hop) * 9.765625e-7f));
    if (!s.legacyMode && e2 > 0.0f)
        fast = std::min(fast, oldFast - e2);
    limit.riseState = std::clamp(limit.riseState + 16.0f * (fast - oldFast) +
                                     static_cast<float>(hop) * 6.1035155e-7f * rise,
                                 0.0f, 1.0f);
    // 14.
    if (!s.legacyMode) {
        if (s.riseFasterIfDeep && gain > g)
            fast += step * 0.00046875f * (1.0f - g) * std::clamp(10.0f - 10.0f * l60, 0.0f, 1.0f);
        fast = fast + (limit.dropMultiplier - fast) * s.dropMix;
        limit.dropMultiplier = fast;
    }
    limit.fastMultiplier = fast;

    // 15. Apply.
    for (int i = 0; i < 2 * N; ++i)
        S[i] *= gain;
    meter.blockGain.store(gain, kRelaxed);
}
