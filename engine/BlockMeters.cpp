/*
 * Carries the levels, gains and reductions published by the chain's stages into the numbered
 * meters of the display histories, one pass per display update. The pass walks the stages in turn;
 * a stage that does not exist is skipped and its meters get no value from it. Once values are
 * read, many stages have a taken byte set or a running extreme put back to its start, so a second
 * reader of the same displays would disturb this one. Held peaks and ratios outlive the pass in
 * the histories, median markers in the gain histograms, and the warning inputs go back to the
 * caller.
 */
#include "engine/BlockMeters.h"

#include "engine/DisplayHistories.h"
#include "engine/ProcessingChain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace chain;

namespace {

constexpr float kNone = -1.0f; // a series with nothing to show

/// Sums the bins from the first until the running sum reaches half the total
/// (integer division). The block keeps counting while we read, so the counts
/// may not add up to the total: the walk never leaves the histogram, and a
/// last bin read as empty gives no interpolation.
template <int Bins>
void walkToHalf(const GainHistogram<Bins>& histogram, std::int64_t total, int& binsSummed,
                std::int64_t& sum, std::int32_t& lastCount) {
    // Counts of 3, 5 and 4 with a total of 12 have a half of 6: the walk stops after two bins with
    // a sum of 8 and a last count of 5.
    const std::int64_t half = total / 2;
    binsSummed = 0;
    sum = 0;
    lastCount = 0;
    while (binsSummed < Bins && sum < half) {
        // One read serves both the sum and the last count. Reading the bin again could return a
        // newer number, and the interpolation would no longer match the sum.
        lastCount = histogram.counts[binsSummed].get();
        sum += lastCount;
        ++binsSummed;
    }
}

/// One display update's pass over the chain (see BlockMeters::update).
class Pass {
public:
    // The switches are read once here, so the whole pass decides by the same set even if they
    // change meanwhile. The other arguments are held by reference and must outlive the pass.
    Pass(DisplayHistories& h, ProcessingChain& c, const BlockMeterStep& step,
         ChainDisplayValues& warnings)
        : h_(h), c_(c), step_(step), warnings_(warnings), sw_(c.switches().load()) {}

    void run();

private:
    // A series left out is sent as -1, which differs from 0: 0 is a value to show.
    void push(int meter, float a, float b = kNone, float c = kNone, float d = kNone) {
        h_.meters[meter].push(step_.dt, a, b, c, d);
    }
    void setRawFourth(int meter, bool on) {
        h_.meters[meter].rawFourth.store(on ? 1 : 0, std::memory_order_relaxed);
    }
    void setMarker(int meter, float value) {
        h_.meters[meter].marker.store(value, std::memory_order_relaxed);
    }

    /// Compressor meter of channel k in the gain-in-fourth layout (or the
    /// gain-in-third one), the output gain multiplied by `gainFactor`; sets
    /// the channel's taken byte.
    void compressorMeter(int meter, Compressor2Display& d, int k, bool gainInThird = false,
                         float gainFactor = 1.0f) {
        // The values are copied before the taken byte is set. The stage publishes its smallest
        // gain, and the meter shows the distance from 1: a minimum gain of 0.7 is a reduction of
        // 0.3.
        const float level = d.displayLevel[k].get();
        const float gain = d.displayOutputGain[k].get() * gainFactor;
        const float reduction = 1.0f - d.displayMinGain[k].get();
        d.displayTaken[k].set(1);
        if (gainInThird) {
            push(meter, level, gain, reduction, kNone);
        } else {
            push(meter, level, gain, kNone, reduction);
        }
    }
    /// A stage compressor's pair of meters; `rawFourth` set when asked.
    void compressorPair(int left, int right, Compressor2* c, bool rawFourth,
                        bool gainInThird = false) {
        if (!c) {
            return;
        }
        compressorMeter(left, c->display, 0, gainInThird);
        compressorMeter(right, c->display, 1, gainInThird);
        if (rawFourth) {
            setRawFourth(left, true);
            setRawFourth(right, true);
        }
    }
    /// First-generation compressor: (level, output gain, 1 - minimum gain),
    /// then the minimum gain starts again from 1.0.
    void firstGenerationPair(int left, int right, Compressor* c) {
        if (!c) {
            return;
        }
        for (int k = 0; k < 2; ++k) {
            CompressorDisplay& d = c->display;
            push(k == 0 ? left : right, d.displayLevel[k].get(), d.displayOutputGain[k].get(),
                 1.0f - d.displayMinGain[k].get());
            d.displayMinGain[k].set(1.0f);
        }
    }
    /// An AGC engine's peak meter: (scale x peak level, -1, 1 - gain); sets its taken byte.
    void agcEnginePair(int left, int right, AgcDisplay& e, float scale) {
        for (int k = 0; k < 2; ++k) {
            push(k == 0 ? left : right, scale * e.displayPeakLevel[k].get(), kNone,
                 1.0f - e.displayGain[k].get());
        }
        // One byte covers both channels here, so it is set after the loop and not inside it.
        e.displayTaken.set(1);
    }
    void noiseGateBands(int first, Multiband2x8* gate, int bands);

    void multiband2Meters();
    void agcBars();
    void bandMeters(Multiband3* mb, int left, int right, bool simpleBandsAllowed, int peakLeft,
                    int peakRight);
    void splitBars(Multiband3* mb, int left, int right, bool agcSection);
    void suddenDropMeters(Multiband3* mb, int left, int right);
    void naturalDynamicsBars();
    void stereoMeters();
    void deesserMeter();
    void bassMeters();
    void lateMeters();
    void bs412Meters();
    void microphoneMeters();

    DisplayHistories& h_;
    ProcessingChain& c_;
    const BlockMeterStep& step_;
    ChainDisplayValues& warnings_;
    const ChainSwitches sw_;
};

void Pass::run() {
    multiband2Meters();
    // Noise-gate band levels; the warning follows left + right of each band.
    // A gate switched off removes nothing: its warning goes at once, in
    // silence too (the averages only move while there is input).
    if (!sw_.useNoiseGate) {
        std::fill(std::begin(h_.gateActivityLeft), std::end(h_.gateActivityLeft), 0.0f);
        std::fill(std::begin(h_.gateActivityRight), std::end(h_.gateActivityRight), 0.0f);
        h_.warnNoiseGate = 0;
    }
    // Tells the reader of the warnings whether the band sums below were filled in this pass;
    // without a gate they keep what the caller had there.
    warnings_.gatePublished = c_.noiseGate != nullptr;
    if (Multiband2x8* gate = c_.noiseGate.get()) {
        // Seven bands of two channels fill meters 20 to 33, right below the AGC bars, which start
        // at 34.
        noiseGateBands(20, gate, 7);
        for (int b = 0; b < 7; ++b) {
            const float both =
                gate->display.bandReduction[b][0].get() + gate->display.bandReduction[b][1].get();
            warnings_.gateLeft[b] = both;
            warnings_.gateRight[b] = both;
        }
    }
    agcBars();
    if (AgcBass* bass = c_.agcBass.get()) {
        for (int k = 0; k < 2; ++k) {
            push(46 + k, bass->display.displayPeakLevel[k].get(), kNone,
                 1.0f - bass->display.displayGain[k].get());
        }
        bass->display.displayTaken.set(1);
    }
    firstGenerationPair(48, 49, c_.agcCompressor.get());
    compressorPair(50, 51, c_.agcCompressor2.get(), true, true);
    for (int i = 0; i < 2; ++i) {
        push(52 + i, c_.clippingLoudness.loudness[i].get());
    }
    stereoMeters();
    for (int k = 0; k < 2; ++k) {
        push(57 + k, c_.clippingLoudness.bassClipA[k].get(),
             c_.clippingLoudness.bassClipB[k].get());
        c_.clippingLoudness.taken[k].set(1);
    }
    deesserMeter();
    bassMeters();
    lateMeters();
    // The left and right rows start nine numbers apart, here and in the band meters below, so the
    // band count cannot pass nine without the left row running into the right one. A peak start of
    // -1 means that the block has no peak meters.
    bandMeters(c_.multiband3.get(), 102, 111, true, 120, 129);
    suddenDropMeters(c_.multiband3.get(), 317, 326);
    bandMeters(c_.lateMultiband3.get(), 138, 147, false, -1, -1);
    splitBars(c_.peMultiband.get(), 156, 165, false);
    splitBars(c_.agcSectionMultiband.get(), 174, 183, true);
    naturalDynamicsBars();
    if (AgcMultiband* agc = c_.agc.get()) {
        for (int i = 0; i < 4; ++i) {
            // The band gain is shown as its distance from 1. The second series gets a zero, not
            // the -1 that would leave it empty.
            push(211 + i, agc->display.bandDisplay[i].get() - 1.0f, -0.0f);
        }
    }
    if (StereoDelay* delay = c_.stereoDelay.get()) {
        push(235, delay->display.inputValue.get());
        push(236, delay->display.outputValue.get(), kNone, 1.0f - delay->display.gain.get());
    }
    if (DeLossifier* d = c_.deLossifier.get()) {
        push(240, 0.5f * (d->display.detector[0].get() + d->display.detector[1].get()));
    }
    bs412Meters();
    microphoneMeters();
    if (VoiceDetection* voice = c_.voiceDetection.get()) {
        // The loop below starts at 0 again, so the first value goes to meter 310 and to meter 311.
        push(310, voice->display.values[0].get());
        for (int i = 0; i < 6; ++i) {
            push(311 + i, voice->display.values[i].get());
        }
    }
}

void Pass::noiseGateBands(int first, Multiband2x8* gate, int bands) {
    for (int b = 0; b < bands; ++b) {
        for (int k = 0; k < 2; ++k) {
            // Left and right alternate: band 2 on the right, counted from 20, is meter 25. The
            // meter shows 1 minus the published figure, whereas the warning sums use the figure as
            // it is.
            push(first + 2 * b + k, 1.0f - gate->display.bandReduction[b][k].get());
        }
    }
}

void Pass::multiband2Meters() {
    Multiband2x11* mb = c_.multiband2.get();
    if (!mb) {
        return;
    }
    Multiband2Display& d = mb->display;
    // Ten bands take meters 0 to 19. One band more would write into 20 and 21, which belong to the
    // noise gate.
    for (int b = 0; b < 10; ++b) {
        for (int k = 0; k < 2; ++k) {
            // The first series is lifted to at least the scaled gain, so it does not fall below
            // the second. A level of 0.4 with gain 1.5 and scale 0.4 is sent as 0.6 and 0.6.
            const float scaled = d.bandGain[b][k].get() * d.bandScale[b][k].get();
            push(2 * b + k, std::max(d.bandLevel[b][k].get(), scaled), scaled,
                 d.bandInfo[b][k].get());
            d.bandTaken[b][k].set(1);
        }
    }
}

void Pass::agcBars() {
    if (!sw_.useAgc && !sw_.useLowMultiband) {
        h_.agcActivity[0] = h_.agcActivity[1] = 0.0f;
    }
    // Cleared first and set again only where a level was really computed, so the early returns
    // below leave it false.
    warnings_.agcPublished = false;
    Multiband3* low = c_.lowMultiband.get();
    const Compressor2Settings* wide =
        low && low->settings ? low->settings->compressor2Bands[1] : nullptr;
    // The bars show the AGC generation that runs: the multiband AGC (type 1)
    // while it runs without the low multiband, or when the low multiband's
    // wideband record asks for it.
    const bool agcPath = (wide && wide->mode == 1) || (sw_.useAgc && !sw_.useLowMultiband);
    if (!agcPath) {
        // Slot 0 is the compressor ahead of the bands, slots 1 to 4 are bands 0 to 3 and slot 5
        // repeats the selected band. Slots left null are passed over by compressorPair.
        Compressor2* bars[6] = {c_.lowCompressor.get()};
        if (low) {
            for (int i = 0; i < 4; ++i) {
                bars[1 + i] = low->bands[i];
            }
            // The sign is dropped and the size checked before it is used as an index: -3 picks
            // band 3, and a number beyond the array leaves the sixth bar empty.
            const long selected = std::labs(static_cast<long>(low->display.selectedBand.get()));
            if (selected < kMaxMultibandBands) {
                bars[5] = low->bands[selected];
            }
        }
        for (int i = 0; i < 6; ++i) {
            compressorPair(34 + 2 * i, 35 + 2 * i, bars[i], false);
        }
        // Set for the full range here, and not through compressorPair, because that would miss the
        // bars whose compressor is null.
        for (int m = 34; m <= 45; ++m) {
            setRawFourth(m, true);
        }
        if (Compressor2* band1 = low ? static_cast<Compressor2*>(low->bands[1]) : nullptr) {
            const Compressor2Display& d = band1->display;
            // With single-channel detection the first level is doubled, which keeps the figure on
            // the scale of a left + right sum: levels 0.3 and 0.5 give 0.8, a single 0.3 gives
            // 0.6.
            const float level0 = d.displayLevel[0].get();
            const float value =
                d.singleChannelDetection.get() ? 2.0f * level0 : level0 + d.displayLevel[1].get();
            warnings_.agc[0] = warnings_.agc[1] = value;
            warnings_.agcPublished = true;
        }
        return;
    }
    // This path draws three engines on two channels, meters 34 to 39; 40 to 45 get no new values
    // from it.
    for (int m = 34; m <= 39; ++m) {
        setRawFourth(m, true);
    }
    AgcMultiband* agc = c_.agc.get();
    if (!agc) {
        return;
    }
    AgcMultibandDisplay& d = agc->display;
    float r = 1.0f;
    const int mode = BlockMeters::agcCurveMode(d.ratio.get(), d.curveFlag.get() != 0, r);
    // Taken from the first engine and shown on the meters of all three.
    const float reduction = 1.0f - d.engines[0].displayOutputGain.get();
    for (int e = 0; e < 3; ++e) {
        AgcDisplay& engine = d.engines[e];
        float u[2];
        for (int k = 0; k < 2; ++k) {
            const float scale = 100.0f * engine.displayScale[k].get();
            // The level is limited to 0 .. 1 before the curve because the curve maps 1 to 1 in
            // each mode; an input above 1 would leave the scale.
            u[k] = BlockMeters::agcCurve(
                std::clamp(scale * engine.displayLevel[k].get(), 0.0f, 1.0f), r, mode);
            const float w = BlockMeters::agcCurve(
                std::clamp(scale * engine.displayPeakLevel[k].get(), 0.0f, 1.0f), r, mode);
            push(34 + 2 * e + k, u[k], w, kNone, reduction);
        }
        engine.displayTaken.set(1);
        // The first engine alone feeds the AGC warning, with the sum of its two curved levels.
        if (e == 0) {
            warnings_.agc[0] = warnings_.agc[1] = u[0] + u[1];
            warnings_.agcPublished = true;
        }
    }
}

void Pass::bandMeters(Multiband3* mb, int left, int right, bool simpleBandsAllowed, int peakLeft,
                      int peakRight) {
    if (!mb) {
        return;
    }
    Multiband3Display& d = mb->display;
    const bool noMarkers = d.noMedianMarkers.get() != 0;
    // In this mode the values come from the simple bands and not from the band compressors. The
    // mode can change between updates, so both branches write the raw-fourth flag each time.
    if (simpleBandsAllowed && mb->directGain == 1) {
        for (int b = 0; b < Multiband3Display::kBands; ++b) {
            SimpleBandDisplay& band = d.simpleBands[b];
            const bool scaled = d.bandScaled.get() || band.bandScaled.get();
            for (int k = 0; k < 2; ++k) {
                const int meter = (k == 0 ? left : right) + b;
                const float a = band.displayA[k].get();
                // The scaled level over the level; a level of 0 shows unscaled.
                const float s = scaled && a != 0.0f ? band.displayScaledA[k].get() / a : 1.0f;
                // A level of 0.5 with a scaled level of 0.4 gives s = 0.8: the first series shows
                // 0.4 and the second is multiplied by 0.8 as well.
                push(meter, a * s, s * band.displayB[k].get(), 1.0f - band.displayMinGain[k].get());
                band.displayMinGain[k].set(1.0f);
                setRawFourth(meter, false);
                // Asking for a marker moves the histogram's countdown, so a histogram should be
                // asked once per update; a second call would make its median refresh sooner.
                setMarker(meter, BlockMeters::marker(band.histogram[k], noMarkers));
            }
        }
        return; // the band peak meters show compressor bands only
    }
    for (int b = 0; b < Multiband3Display::kBands; ++b) {
        Compressor2* c = mb->bands[b];
        if (!c) {
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            const int meter = (k == 0 ? left : right) + b;
            // The band's output factor is applied to the gain alone; the level and the reduction
            // stay as the compressor published them.
            compressorMeter(meter, c->display, k, false, d.bandOutputFactor[b][k].get());
            setRawFourth(meter, true);
            d.bandTaken[b][k].set(1);
            setMarker(meter, BlockMeters::marker(c->display.histogram[k], noMarkers));
            // Without peak meters the peak's taken byte is left alone too, since nobody has read
            // the peak.
            if (peakLeft >= 0) {
                push((k == 0 ? peakLeft : peakRight) + b, c->display.displayPeak[k].get());
                c->display.displayPeakTaken[k].set(1);
            }
        }
    }
}

// Each band compressor's sudden-drop activity per channel, the largest since
// the last update, taken and cleared with one exchange.
void Pass::suddenDropMeters(Multiband3* mb, int left, int right) {
    if (!mb) {
        return;
    }
    for (int b = 0; b < Multiband3Display::kBands; ++b) {
        if (Compressor2* c = mb->bands[b]) {
            for (int k = 0; k < 2; ++k) {
                // A separate read and clear could wipe out activity written between the two; the
                // exchange hands over the old value and leaves 0 in a single step.
                push((k == 0 ? left : right) + b, c->display.suddenDropActivity[k].exchange(0.0f));
            }
        }
    }
}

void Pass::splitBars(Multiband3* mb, int left, int right, bool agcSection) {
    if (!mb) {
        return;
    }
    Multiband3Display& d = mb->display;
    const bool noMarkers = d.noMedianMarkers.get() != 0;
    // In the AGC section the bars shrink with the band weight: a weight of 0.5 and a factor of 1
    // give q = 0.5, which moves a level of 0.45 to 0.35, half as far from the 0.25 centre.
    const float q = agcSection ? 1.0f - d.bandWeight.get() * d.weightFactor.get() : 1.0f;
    for (int b = 0; b < Multiband3Display::kBands; ++b) {
        Compressor2* c = mb->bands[b];
        if (!c) {
            continue;
        }
        // Read once ahead of the channel loop and cleared after it, so left and right show the
        // same maximum. The AGC section neither shows nor clears it.
        const float maximum = agcSection ? kNone : d.bandMaximum[b].get();
        for (int k = 0; k < 2; ++k) {
            const int meter = (k == 0 ? left : right) + b;
            float v = c->display.displayLevel[k].get();
            if (agcSection) {
                v = (v - 0.25f) * q + 0.25f;
            }
            const float g = d.bandGain[b][k].get();
            // The bar grows from 0.25 in both directions: a level of 0.4 is sent as 0.4 and 0.25,
            // one of 0.1 as 0.25 and 0.1. A band gain of 0.5 gives a reduction of 0.75 before q.
            push(meter, std::max(v, 0.25f), std::min(v, 0.25f), (1.0f - g * g) * q, maximum);
            setMarker(meter, BlockMeters::marker(c->display.histogram[k], noMarkers));
        }
        if (!agcSection) {
            d.bandMaximum[b].set(0.0f);
        }
    }
}

void Pass::naturalDynamicsBars() {
    Multiband3* mb = c_.ndMultiband.get();
    if (!mb) {
        return;
    }
    Multiband3Display& d = mb->display;
    const float q = 1.0f - d.bandWeight.get() * d.weightFactor.get();
    for (int b = 0; b < Multiband3Display::kBands; ++b) {
        const SimpleBandDisplay& band = d.simpleBands[b];
        for (int k = 0; k < 2; ++k) {
            // The weighting also applies to the third value before it is taken from 1, so q = 0
            // shows no reduction at all.
            push((k == 0 ? 192 : 201) + b, band.displayB[k].get() * q, band.displayA[k].get() * q,
                 1.0f - band.displayC[k].get() * q);
        }
    }
}

void Pass::stereoMeters() {
    // The stereo-boost ratios follow once the two blocks have summed enough
    // samples; until then the previous ratios stay.
    StereoBoostWrapper* wrapper = c_.stereoBoost.get();
    Multiband2Display* boost =
        wrapper && wrapper->splitter ? &wrapper->splitter->display : nullptr;
    Multiband2Display* mb = c_.multiband2 ? &c_.multiband2->display : nullptr;
    if (boost || mb) {
        const std::int64_t count =
            static_cast<std::int64_t>(boost ? boost->sumCount.get() : 0) +
            (mb ? mb->sumCount.get() : 0);
        // The counts of both blocks are added, so either one or the two together can pass the
        // limit. With one block missing, its part counts as 0.
        if (count > 10000) {
            auto sum = [](DisplayFloat* a, DisplayFloat* b) {
                // The small constant stands in both the dividend and the divisor: sums that are
                // all 0 give a ratio of 1 and no division by zero.
                return (a ? a->get() : 0.0f) + 1e-6f + (b ? b->get() : 0.0f);
            };
            const float divisor =
                sum(mb ? &mb->stereoSumA : nullptr, boost ? &boost->stereoSumA : nullptr);
            h_.stereoBoostIn =
                sum(mb ? &mb->stereoSumB : nullptr, boost ? &boost->stereoSumB : nullptr) /
                divisor;
            h_.stereoBoostOut =
                sum(mb ? &mb->stereoSumC : nullptr, boost ? &boost->stereoSumC : nullptr) /
                divisor;
            // Both taken bytes are set in each block that exists, because the ratio used the sums
            // of both.
            for (int i = 0; i < 2; ++i) {
                for (Multiband2Display* d : {mb, boost}) {
                    if (d) {
                        d->sumsTaken[i].set(1);
                    }
                }
            }
        }
    }
    // Sent in every pass, also when no new ratio was computed, so these meters continue with the
    // held values. The pair shares meter 54 and is split over 215 and 216.
    push(54, h_.stereoBoostIn, h_.stereoBoostOut);
    push(215, h_.stereoBoostIn);
    push(216, h_.stereoBoostOut);
    if (Stereo* stereo = c_.stereo2.get()) {
        const StereoDisplay& d = stereo->display;
        push(55, d.phaseOut.get(), d.phaseIn.get());
        push(56, d.widthOut.get(), d.widthIn.get());
        push(217, d.phaseIn.get());
        push(218, d.phaseOut.get());
        push(219, d.widthIn.get());
        push(220, d.widthOut.get());
    }
}

void Pass::deesserMeter() {
    const std::uint8_t* mode = h_.displayMode;
    // Two pairs of mode bytes, either of which is enough when both its bytes are set. If the
    // de-esser chosen this way does not exist, the meter gets nothing; the other one does not step
    // in.
    const bool smart = (mode[0] && mode[1]) || (mode[2] && mode[3]);
    AgcDisplay* engine = nullptr;
    float gain = 1.0f, scale = 1.0f;
    if (!smart) {
        if (AgcDeesser* d = c_.agcDeesser.get()) {
            engine = &d->display;
            gain = std::min(engine->bandGain[0].get(), engine->bandGain[1].get());
        }
    } else if (SmartDeesser* d = c_.smartDeesser.get()) {
        engine = &d->display.engine;
        gain = d->display.gain.get();
        // The smart de-esser's gain starts again from 1.0 after the read. The gains of the other
        // kind are read and left as they are.
        d->display.gain.set(1.0f);
        scale = 0.01f;
    }
    if (!engine) {
        return;
    }
    // One meter stands for both channels: the higher band level, and for the AGC de-esser the
    // lower of its two gains.
    push(59, std::max(engine->bandLevel[0].get(), engine->bandLevel[1].get()) * scale, kNone,
         1.0f - gain);
    for (DisplayByte& taken : engine->deesserTaken) {
        taken.set(1);
    }
}

void Pass::bassMeters() {
    // Bass harmonics: the location of the shared record picks the block.
    if (Virezizudedu* second = c_.bassHarmonics[1].get(); second && second->settings) {
        // The record is read through block 1 even when the block shown is another: location 3
        // shows block 2, location 5 shows block 4, and an unlisted location shows none.
        const std::int32_t location = second->settings->placeInChain;
        const int index = location == 0                    ? 0
                          : location == 1 || location == 2 ? 1
                          : location == 3 || location == 4 ? 2
                          : location == 5                  ? 4
                                                           : -1;
        if (Virezizudedu* v = index >= 0 ? c_.bassHarmonics[index].get() : nullptr) {
            for (int k = 0; k < 2; ++k) {
                push(60 + k, v->display.valueA[k].get(), v->display.valueB[k].get());
                // Starting again from 0 makes the next push cover just the time since this one.
                v->display.valueA[k].set(0.0f);
                v->display.valueB[k].set(0.0f);
            }
        }
    }
    // The bass boost's companion, or the bass boost itself when the first
    // byte of the companion's record is set.
    if (Virezizudedu* companion = c_.bassHarmonics[6].get()) {
        if (companion->settings && companion->settings->legacyEnable) {
            if (BassBoost* boost = c_.bassBoost.get()) {
                for (int k = 0; k < 2; ++k) {
                    push(62 + k, boost->display.valueA[k].get(), boost->display.valueB[k].get());
                }
                boost->display.taken.set(1);
            }
        } else {
            for (int k = 0; k < 2; ++k) {
                push(62 + k, companion->display.valueA[k].get(),
                     companion->display.valueB[k].get());
                companion->display.valueA[k].set(0.0f);
                companion->display.valueB[k].set(0.0f);
            }
        }
    }
    if (BassClipper* clipper = c_.bassClipper.get()) {
        for (int k = 0; k < 2; ++k) {
            // The gain itself is shown here, not its distance from 1, and it restarts at 1.0.
            push(64 + k, clipper->display.gain[k].get());
            clipper->display.gain[k].set(1.0f);
        }
    }
    // Loaded once into a local, so the level reads and the search below refer to the same enhancer
    // even if another becomes active meanwhile.
    if (ZiduVoVizaVeru* active = c_.activeBassEnhancer.load(std::memory_order_acquire)) {
        ZiduVoVizaVeruWideband* parts[2] = {&active->part1, &active->part2};
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < 2; ++k) {
                push(66 + 2 * p + k, 4.0f * parts[p]->display.level[k].get());
                parts[p]->display.taken[k].set(1);
            }
        }
        for (int i = 0; i < 3; ++i) {
            // The compressor has no link of its own to the enhancer; the shared index pairs them,
            // found by comparing addresses.
            if (c_.bassEnhancer[i].get() == active) {
                compressorPair(70, 71, c_.bassCompressor[i].get(), false);
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        const float peak = c_.bassEqualizerPeak[k].load(std::memory_order_relaxed);
        // The peak is turned into the reduction that would bring it back to 1: a peak of 2 gives
        // 0.5, one of 1.25 gives 0.2. A peak of 0 shows 0 and avoids the division.
        push(72 + k, peak > 0.0f ? 1.0f - 1.0f / peak : 0.0f);
        c_.bassEqualizerPeakRestart[k].store(true, std::memory_order_relaxed);
    }
    if (::DeclipperWrapper<1>* declipper = c_.declipWrapper.get()) {
        for (int k = 0; k < 2; ++k) {
            const float a = declipper->display.valueA[k].get();
            const float b = declipper->display.valueB[k].get();
            // Equal values give 0.25, b = 2a gives about 0.5 and b = 3a about 1. The exponent
            // stops at 4, so the meter ends at 4, and the small constant keeps a = 0 from dividing
            // by zero.
            push(74 + k, 0.25f * std::exp2(std::min(4.0f, (b - a) / (a + 1e-9f))));
        }
        declipper->display.taken.set(1);
    }
}

void Pass::lateMeters() {
    if (!h_.displayMode[4]) {
        if (Singleband* sb = c_.singleband.get()) {
            const float gain = sb->settings ? sb->settings->maximumVolume : 1.0f;
            // The level is shown relative to the maximum volume, 1 if there are no settings; the
            // added constant keeps a maximum of 0 from dividing by zero. Both meters get the same
            // value.
            const float value = sb->display.level.get() / (gain + 0.00001f);
            push(76, value);
            push(77, value);
        }
    } else if (::SinglebandFinalAgc* agc = c_.singlebandAgc.get(); agc && agc->agc) {
        agcEnginePair(76, 77, agc->agc->display, 100.0f);
    }
    if (FmHiss* hiss = c_.fmHiss.get()) {
        const float a = hiss->display.valueA.get();
        // The held value falls by 5 percent per update, whatever the time step, and stays at 1e-6
        // or more, so it can be divided by. Held 0.8 and a = 0.5 give 0.76; a second value of 0.38
        // then shows 0.5.
        h_.fmHissHeld = std::max({0.95f * h_.fmHissHeld, a, 1e-6f});
        push(DisplayHistories::kFmHiss,
             a > 0.0f ? 1.0f - hiss->display.valueB.get() / h_.fmHissHeld : 1.0f);
    }
    push(DisplayHistories::kOverdrive, c_.overdrive.level.get() * 3.051851e-05f, kNone,
         1.0f - c_.overdrive.gain.get());
    // Level and gain restart at their neutral ends, 0 and 1, after the push above has used them.
    c_.overdrive.level.set(0.0f);
    c_.overdrive.gain.set(1.0f);
    firstGenerationPair(94, 95, c_.singlebandCompressor.get());
    compressorPair(96, 97, c_.singlebandCompressor2.get(), true);
    compressorPair(98, 99, c_.stereoCompressorA.get(), true);
    chain::BS412* limiter = c_.bs412.get();
    // Three things may be absent: the limiter, its compressor and the display that compressor
    // returns. Any of them leaves the two meters without a new value.
    if (Compressor2Display* d =
            limiter && limiter->compressor ? limiter->compressor->display() : nullptr) {
        constexpr int left = DisplayHistories::kBs412Compressor;
        compressorMeter(left, *d, 0);
        compressorMeter(left + 1, *d, 1);
        setRawFourth(left, true);
        setRawFourth(left + 1, true);
    }
}

void Pass::bs412Meters() {
    chain::BS412* limiter = c_.bs412.get();
    // The BS.412 warning fields are written below this test, so without a limiter they keep the
    // caller's values.
    if (!limiter) {
        return;
    }
    const Bs412Display& d = limiter->display;
    for (int b = 0; b < Bs412Display::kBands; ++b) {
        const float power = 0.5f * d.bandPower[b].get();
        push(241 + b, power);
        // The same band power after its multiplier, ten meters further on; more than ten bands
        // would make the two rows overlap.
        push(251 + b, power * d.bandMultiplier[b].get());
    }
    push(261, 0.5f * d.totalPower.get());
    push(262, 0.5f * d.outputPower[0].get(), 0.5f * d.outputPower[1].get());
    warnings_.bs412HasHistory = d.historyKept.get() != 0;
    warnings_.useBs412 = sw_.useBs412;
    warnings_.bs412Newest = d.historyNewest.get();
}

void Pass::microphoneMeters() {
    if (Multiband2x8* gate = c_.micNoiseGate.get()) {
        // Seven bands on two channels fill 263 to 276, and the microphone AGC follows at 277.
        noiseGateBands(263, gate, 7);
    }
    compressorPair(277, 278, c_.micAgc.get(), true);
    bandMeters(c_.micMultiband.get(), 279, 288, false, -1, -1);
    compressorPair(297, 298, c_.micSingleband.get(), true);
    ProcessingChain::MicMeters& mix = c_.micMeters;
    std::atomic<float>* values[4] = {&mix.peakA[0], &mix.peakA[1], &mix.peakB[0], &mix.peakB[1]};
    std::atomic<bool>* resets[4] = {&mix.resetA[0], &mix.resetA[1], &mix.resetB[0], &mix.resetB[1]};
    for (int i = 0; i < 4; ++i) {
        // A new peak is taken at once, an older one fades by the step's factor: with a factor of
        // 0.9, a held 0.8 against a new 0.5 shows 0.72.
        h_.micHeld[i] =
            std::max(values[i]->load(std::memory_order_relaxed), h_.micHeld[i] * step_.peakDecay);
        push(305 + i, h_.micHeld[i]);
        // Set after the peak was read; release order keeps that read ahead of the request to start
        // again.
        resets[i]->store(true, std::memory_order_release);
    }
}

} // namespace

// The pass lives for this one call. What has to last until the next update is stored in the
// histories and the chain's displays, so use the same two objects each time.
void BlockMeters::update(DisplayHistories& h, ProcessingChain& chain, const BlockMeterStep& step,
                         ChainDisplayValues& warnings) {
    Pass(h, chain, step, warnings).run();
}

// The result is interpolated within the bin that reaches the half. With 100 counts, all in bin 10,
// the walk sums 11 bins, goes over by 50 of 100, and gives (11 - 0.5) / 256 - 0.5 / 256 = 10 /
// 256.
float BlockMeters::median(const GainHistogram<256>& histogram) {
    const std::int64_t total = histogram.total.get();
    if (total < 2) {
        // The same value the formula gives when no bin has been summed.
        return -0.001953125f;
    }
    int bins = 0;
    std::int64_t sum = 0;
    std::int32_t last = 0;
    walkToHalf(histogram, total, bins, sum, last);
    const float over =
        last > 0 ? static_cast<float>(sum - total / 2) / static_cast<float>(last) : 0.0f;
    return (static_cast<float>(bins) - over) * 0.00390625f - 0.001953125f;
}

// No interpolation in this size: the result is the upper edge of the bin that reaches the half, so
// a median in bin 10 gives 11 / 128.
float BlockMeters::median(const GainHistogram<128>& histogram) {
    const std::int64_t total = histogram.total.get();
    if (total <= 1) {
        return 0.0f;
    }
    int bins = 0;
    std::int64_t sum = 0;
    std::int32_t last = 0;
    walkToHalf(histogram, total, bins, sum, last);
    return static_cast<float>(bins) * 0.0078125f;
}

// Searching the histogram for each drawing would be wasteful, so the median is stored in it and
// renewed on every ninth call: eight calls count from 0 to 8, the ninth computes and starts over.
// With markers switched off the countdown stands still and -1 is returned.
template <int Bins>
float BlockMeters::marker(GainHistogram<Bins>& histogram, bool noMedianMarkers) {
    if (noMedianMarkers) {
        return -1.0f;
    }
    const std::int32_t countdown = histogram.countdown.get();
    if (countdown < 8) {
        histogram.countdown.set(countdown + 1);
    } else {
        histogram.countdown.set(0);
        histogram.median.set(median(histogram));
    }
    return histogram.median.get();
}

// The template's body is in this source file, so callers elsewhere can link to these two sizes.
// Another size needs a line here and a median overload of its own.
template float BlockMeters::marker<256>(GainHistogram<256>&, bool);
template float BlockMeters::marker<128>(GainHistogram<128>&, bool);

float BlockMeters::agcCurve(float x, float r, int mode) {
    switch (mode) {
    case 0:
        return x;
    case 1:
        return r + (1.0f - r) * x;
    default:
        return x > 0.0f ? 1.0f / (r + (1.0f - r) / x) : 0.0f;
    }
}

// Turns the ratio into its inverse r and picks the curve. A ratio of 4 gives r = 0.25; ratios
// above roughly 998 fall under the limit and choose mode 0, which returns the level unchanged and
// does not use r.
int BlockMeters::agcCurveMode(float ratio, bool curveFlag, float& r) {
    r = 1.0f / (ratio > 1.0f ? ratio : 1.0f); // a ratio that is not a number counts as 1
    if (r < 0.0010015023f) {
        return 0;
    }
    return curveFlag ? 2 : 1;
}
