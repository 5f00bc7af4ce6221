/*
 * Turns the data behind the live displays into small numbers for the browser to draw. Waves and
 * the multiplex spectrum are plotted point by point into columns_, which keeps just the highest
 * and lowest row per stroke and pixel column and has to be cleared before each picture. The
 * equaliser, multiband, waterfall and RF pictures are written as 16-bit words into words_, and the
 * caller gets a pointer to it and a count, 0 when there is nothing to show. These buffers and the
 * scratch arrays belong to the encoder and are reused, so calls must not overlap and a result has
 * to be consumed before the next call. Column positions, bin spans and equaliser curves are kept
 * between calls and worked out again when what they depend on changes.
 */
#include "web/DisplayEncoder.h"

#include "app/DisplayTables.h"
#include "dsp/BlackmanHarris.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/DisplaySources.h"
#include "params/ParamOwner.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace web {

namespace {

// Also the modulus that turns a running frame counter into a slot of the source's ring, so it has
// to stay equal to the source's column count.
constexpr int kMaxFrames = SpectrumHistorySource::kColumns;
constexpr int kMaxBins = 256;
constexpr int kMaxRfPoints = 1024;
/// One point per kHz from -122 to +122 kHz.
constexpr int kRfReach = 122;
// The carrier's cell in both spectra.
constexpr int kRfCentre = 128;
constexpr int kRfSpectrumFloats = 256;

// Start value for the fields that are folded with min: it has to lie below any row of a picture,
// so that the first point drawn replaces it.
constexpr int kEmptyMinimum = 9999;
/// A span and its delay never reach further back than this.
constexpr float kLongestReach = 5.0f;
constexpr int kBandSamples = 8192;
constexpr int kBands = 33;
constexpr int kDcWindow = 512;
constexpr int kPeqPoints = PPeq::kMaxBins;
constexpr int kMaxBandCurvePoints = 2048;

// Fixed point with 1/512 steps around 32768: 0 gives 32768, 1.5 gives 33536. Values from -64 up to
// just under 64 fit into the 16 bits. The added half rounds, since the cast truncates.
std::uint16_t peqWord(float v) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(static_cast<double>(v) * 512.0 + 32768.5));
}

/// The FM spectrum mask in dB at `khz` from the carrier: 0 dB up to 74 kHz,
/// 15 at 107.5, 30 at 124, 40 at 152.5, nothing beyond.
double rfMask(double khz) {
    // Beyond 152.5 the result is 0 again, not the 40 dB of the last segment, so the mask line
    // returns to the top of the picture there.
    if (khz <= 74.0 || khz > 152.5) {
        return 0.0;
    }
    if (khz <= 107.5) {
        return 0.44776118 * khz - 33.13433;
    }
    if (khz <= 124.0) {
        return 0.90909094 * khz - 82.72727;
    }
    return 0.3508772 * khz - 13.508774;
}

/// A spectrum column's byte for the normalised sum `x`: min(trunc(1024 ·
/// x^(1/4)), 1023) / 4, which is the largest k below 256 with (k / 256)^4
/// <= x. The thresholds k^4 / 2^32 are exact doubles, so a search among
/// them gives the exact byte without a power per column (a full waterfall
/// has 262,144 columns). Nothing, or not a number, is 0.
unsigned char spectrumByte(double x) {
    static const std::array<double, 256> thresholds = [] {
        std::array<double, 256> t{};
        for (int k = 0; k < 256; ++k) {
            const double q = static_cast<double>(k) * k;
            t[static_cast<std::size_t>(k)] = q * q / 4294967296.0;
        }
        return t;
    }();
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // ends here and never reaches the search.
    if (!(x > 0.0))
        return 0;
    // The search starts at entry 1 and finds the first threshold above x; the entry before it is
    // the byte. For x = 1/16, entry 128 is exactly 1/16, so the search stops at 129 and the byte
    // is 128. With no threshold above x it stops at the end, 256, which gives 255.
    return static_cast<unsigned char>(std::upper_bound(thresholds.begin() + 1, thresholds.end(), x) -
                                      thresholds.begin() - 1);
}

} // namespace

// words_ is sized for the largest waterfall: per frame one header word and kMaxBins / 2 words with
// two bytes each. The other word encoders share it and write without a bounds check, so a longer
// layout or a higher limit needs a larger buffer here.
DisplayEncoder::DisplayEncoder()
    : columns_(std::make_unique<WaveColumns>()),
      words_(static_cast<std::size_t>(kMaxFrames * (1 + kMaxBins / 2)), 0),
      analyser_(std::make_unique<BlackmanHarris>()),
      bandScratch_(kBandSamples + 8, 0.0f),
      windowScratch_(2 * kDcWindow, 0.0f),
      peqCurves_(static_cast<std::size_t>(kViewCount) * 2 * kPeqPoints, 0.0f) {
    // The band bars and the multiplex spectrum transform; the encoder holds
    // the shared transforms for as long as it lives. Made with the web
    // server before the ports, it takes only what the program's start makes
    // there (a plan it lacks is made where it first runs, on its own thread).
    platform::holdFftSpecs();
    // A stroke per pixel of a point: the pixel's splat weight in quarters.
    displaytables::SplatTable splat;
    displaytables::fillSplat(splat);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int p = 0; p < 4; ++p)
                strokes_[y][x][p] = static_cast<std::uint8_t>(splat[y][x][p] >> 6);
    clearColumns(WaveColumns::kColumns);
}

// Gives back the hold on the shared transforms that the constructor took; the two calls have to
// stay paired.
DisplayEncoder::~DisplayEncoder() {
    freeBufferPair(draw_);
    platform::releaseFftSpecs();
}

// Empties the first `width` columns; those beyond keep what an earlier picture left. Tops start at
// 9999 and bottoms at 0, so the first point sets both through min and max, and a column nobody
// touched is recognisable by its top lying below its bottom.
void DisplayEncoder::clearColumns(int width) {
    WaveColumns& c = *columns_;
    const int n = std::clamp(width, 0, WaveColumns::kColumns);
    for (int i = 0; i < n; ++i) {
        c.u0[i] = c.u1[i] = c.u2[i] = c.bottomClip[i] = kEmptyMinimum;
        c.l0[i] = c.l1[i] = c.l2[i] = c.topClip[i] = 0;
    }
    c.scrollCount = 0;
    c.firstColumn = 0;
}

// Spreads one point over the 2 by 2 pixels around it. The fraction of the position in eighths
// picks the strokes: x = 10.5 gives pixel 10 and fx = 4. Stroke k from 1 to 3 widens the row range
// of its own level, u[k-1] to l[k-1], in that column. Columns are checked here but rows are not,
// so callers have to keep y inside the picture.
void DisplayEncoder::plotPoint(float x, float y) {
    const auto xi = static_cast<int>(x);
    const auto yi = static_cast<int>(y);
    const int fx = static_cast<int>(8.0f * (x - static_cast<float>(xi))) & 7;
    const int fy = static_cast<int>(8.0f * (y - static_cast<float>(yi))) & 7;
    const std::uint8_t* stroke = strokes_[fy][fx];
    WaveColumns& c = *columns_;
    std::int32_t* top[3] = {c.u0, c.u1, c.u2};
    std::int32_t* bottom[3] = {c.l0, c.l1, c.l2};
    const int xs[4] = {xi, xi + 1, xi, xi + 1};
    const int ys[4] = {yi, yi, yi + 1, yi + 1};
    for (int p = 0; p < 4; ++p) {
        const int k = stroke[p];
        if (k == 0 || xs[p] < 0 || xs[p] >= WaveColumns::kColumns)
            continue; // stroke 0 is the faintest touch: never sent
        top[k - 1][xs[p]] = std::min(top[k - 1][xs[p]], ys[p]);
        bottom[k - 1][xs[p]] = std::max(bottom[k - 1][xs[p]], ys[p]);
    }
}

// Records a marked point as a clip edge instead of a stroke. In the lower half the edge is the
// smallest marked row, in the upper half the largest plus 2, so each edge moves towards the middle
// as more points are marked.
void DisplayEncoder::markPoint(float x, float y, int height) {
    const auto xi = static_cast<int>(x);
    const auto yi = static_cast<int>(y);
    if (xi < 0 || xi >= WaveColumns::kColumns)
        return;
    WaveColumns& c = *columns_;
    if (yi >= height / 2)
        c.bottomClip[xi] = std::min(c.bottomClip[xi], yi);
    else
        c.topClip[xi] = std::max(c.topClip[xi], yi + 2);
}

// Draws the samples from `skip` to n - 1, scaled so that all n span the width. `a` is the trace; a
// non-zero value in `b` marks its sample, with one `b` value covering 2^shift samples of `a`. A
// null `a` or an empty span leaves the columns cleared but the scroll fields set.
void DisplayEncoder::encodeWaveColumns(int width, int height, std::int32_t n, std::int32_t skip, const float* a,
                                       const float* b, bool marker, int shift) {
    WaveColumns& c = *columns_;
    // Four columns are held back because w + 4 are cleared and the count must stay within the
    // column arrays.
    const int w = std::clamp(width, 1, WaveColumns::kColumns - 4);
    clearColumns(w + 4);
    const float xs = static_cast<float>(w - 1) / static_cast<float>(std::max(n, 1));
    // A seventh of the height stays free above and below, and 65536 sample units fill the rest. At
    // height 100 the margin is 14, 71 rows are usable and the centre is row 49, so a sample of
    // 32768 lies 35.5 rows higher, at 13.5.
    const int margin = height / 7;
    const int usable = height - 2 * margin - 1;
    const float ys = static_cast<float>(usable) / 65536.0f;
    const float centre = static_cast<float>(usable / 2 + margin);
    // With w = 101, n = 1000 and skip = 900 a sample is 0.1 column wide: scrollCount becomes 101 -
    // (90 + 4) = 7 and firstColumn 90.
    c.scrollCount = w - (static_cast<std::int32_t>(static_cast<float>(skip) * xs + 0.5f) + 4);
    c.firstColumn = n > 0 ? static_cast<std::int32_t>(std::ceil(static_cast<double>(w - 1) * skip / n)) : 0;
    if (a == nullptr || n < 1)
        return;
    marker = marker && b != nullptr;
    // One row short of the last, because plotPoint also touches the row below the point.
    const float lowest = static_cast<float>(std::max(height - 2, 0));
    const auto rowOf = [&](float v) {
        const float y = centre - v * ys;
        if (!(y > -400000.0f && y < 400000.0f))
            return static_cast<float>(height / 2); // not a number, or far off
        return std::clamp(y, 0.0f, lowest);
    };
    // The index is shifted because `b` may run at a lower rate: with shift 1, samples 4 and 5 both
    // look at b[2].
    const auto marked = [&](std::int32_t i) { return marker && b[i >> shift] != 0.0f; };
    // The line starts at the sample before the first fresh one, so that a partial picture joins
    // the part already drawn.
    std::int32_t previous = std::max(skip - 1, 0);
    float px = static_cast<float>(previous) * xs;
    float py = rowOf(a[previous]);
    for (std::int32_t i = std::max(skip, 0); i < n; ++i) {
        const float x = static_cast<float>(i) * xs;
        const float y = rowOf(a[i]);
        if (i > 0) {
            // Enough points between the two samples to leave no gap.
            const float dy = y - py;
            // Steps go along the longer axis, so no step is longer than one pixel. For dy = 5.5
            // and xs = 0.25 there are 5 steps of one row each; the remaining half row is covered
            // by the plotPoint of the sample itself below.
            const float q = std::max(std::fabs(dy), xs);
            if (q > 1.0f) {
                const bool both = marked(previous) && marked(i);
                const auto steps = static_cast<int>(q);
                float ix = px, iy = py;
                for (int k = 0; k < steps; ++k) {
                    ix += xs / q;
                    iy += dy / q;
                    plotPoint(ix, iy);
                    if (both)
                        markPoint(ix, iy, height);
                }
            }
        }
        plotPoint(x, y);
        if (marked(i))
            markPoint(x, y, height);
        previous = i;
        px = x;
        py = y;
    }
}

void DisplayEncoder::encodeWave(int view, int width, int height, PWave& wave, bool force, float delay) {
    // Cleared before the checks, so that each early return below leaves an empty picture and not
    // the previous one.
    clearColumns(width + 4);
    if (!isViewSlot(view) || width < 1)
        return;
    // The span has priority over the delay: a span of 4 with a delay of 2 is cut to a delay of 1,
    // and a span above 5 gets no delay at all.
    const float span = wave.getValue(5);
    if (span + delay > kLongestReach)
        delay = std::max(0.0f, kLongestReach - span);
    const std::int32_t n = wave.spanSamples();
    if (n < 1)
        return;
    // A wave with a master locks the master's mutex for this view, so waves sharing a master
    // exclude each other while their history is reserved and read.
    PWave& lockOwner = wave.master != nullptr ? *wave.master : wave;
    std::lock_guard<std::recursive_mutex> lock(lockOwner.viewMutex(view));
    const bool second = wave.hasSecondTrace() && wave.second != nullptr;
    const bool quarter = wave.records[view].matchingRate != 0;
    if (!wave.reserveHistory(view, n, delay))
        return;
    if (reserveDrawBuffers(draw_, n, second, quarter)) {
        std::int32_t trigger = 0;
        wave.findTriggerOffset(delay, view, n, &trigger);
        // A forced picture does not take the new-sample count and draws the whole span. Otherwise
        // just the newest `fresh` samples are drawn; a count of 0, or one covering the whole span,
        // also leads to a full picture.
        const std::int32_t fresh = force ? -1 : wave.takeNewSampleCount(view);
        const bool marker = wave.hasMatchingSecondRate() && quarter;
        std::int32_t skip = fresh >= 1 && n > fresh ? n - fresh : 0;
        if (wave.getDetailFlag())
            skip = 0;
        // Three columns of overlap with what the browser already has.
        skip -= static_cast<std::int32_t>(std::max(n, 1) * 3.0 / std::max(width - 1, 1) + 0.5);
        skip = std::max(skip, 0);
        int shift = 0;
        wave.readSamples(view, draw_.first, second ? draw_.second : nullptr, n, &shift, skip);
        encodeWaveColumns(width, height, n, skip, draw_.first, second ? draw_.second : nullptr, marker, shift);
    }
    // Lowered whether or not the reservation succeeded; a path that left this out would leave the
    // use count too high.
    --draw_.uses;
}

void DisplayEncoder::encodeDcWave(int width, int height, PDcWave& wave, float) {
    clearColumns(width + 4);
    // Limited to the window length because the two scratch halves hold kDcWindow samples each. A
    // missing sample count is taken as 0 and gives an empty picture.
    const int n = std::clamp(wave.sampleCount != nullptr ? *wave.sampleCount : 0, 0, kDcWindow);
    if (reserveDrawBuffers(draw_, n, true, true) && width >= 1) {
        // Only the first two arrays are drawn; the others land in scratch.
        wave.copyWindowAroundPeak(draw_.first, draw_.second, windowScratch_.data(),
                                  windowScratch_.data() + kDcWindow, n);
        encodeWaveColumns(width, height, n, 0, draw_.first, draw_.second, true, 0);
    }
    --draw_.uses;
}

// Returns how many columns carry the spectrum, which can be fewer than the width when there are
// fewer bins than pixels: 100 bins on a width of 400 use 101 columns.
int DisplayEncoder::encodeMpx(int view, int width, int height, PMpx& mpx) {
    const int w = std::clamp(width, 0, WaveColumns::kColumns - 4);
    clearColumns(w);
    const std::int32_t n = mpx.spanSamples();
    if (w < 1 || n < 1 || mpx.source == nullptr)
        return w;
    if (!reserveDrawBuffers(draw_, n, false, false)) {
        --draw_.uses;
        return w;
    }
    float* x = draw_.first;
    // Zeroed first, so that entries the spectrum computation leaves alone count as silence and not
    // as remains of an earlier wave in the shared buffer.
    std::fill(x, x + n + 2, 0.0f);
    mpx.computeSpectrum(view, x, n, displayDelay(mpx.owner, view));
    const float rate = mpx.source->samplesPerSecond() / static_cast<float>(std::max(mpx.source->factor(), 1));
    // The part of the spectrum up to the upper frequency, at most half the rate: 60000 at a rate
    // of 192000 is 0.3125, so n = 19200 gives 6000 bins.
    const double share = std::min(0.5, static_cast<double>(mpx.upperFrequency) / std::max(rate, 1.0f));
    const std::int32_t m = std::min(n, static_cast<std::int32_t>(share * n));
    const int columnsUsed = m < w - 1 ? m + 1 : w;
    // Entry k + 1 holds |bin k|; the display takes half of it.
    const auto magnitude = [&](std::int32_t k) {
        if (k < 0)
            return 0.0;
        const double v = 0.5 * x[k + 1];
        return v >= 0.0 && v <= 4.2949673e9 ? v : 0.0; // not a number counts as 0
    };
    for (std::int32_t k = 0; k < m; ++k) {
        // Each point sums its bin and the two below it. A sum of 1.1e8 lies at the top row and 4.5
        // decades less at the bottom; the 1e-35 keeps the logarithm finite for silence.
        const double sum = magnitude(k - 2) + magnitude(k - 1) + magnitude(k);
        const double level = std::clamp(-std::log10(sum / 1.1e8 + 1e-35) / 4.5, 0.0, 2.0);
        // 1.1 rows above the bottom, so that both rows plotPoint touches stay in the picture: at
        // height 100 the limit is 98.9, which touches rows 98 and 99.
        const double row = std::min(level * height, height - 1.1);
        // Stays below columnsUsed - 1, so the right-hand neighbour plotPoint touches is still a
        // cleared column.
        const double column = static_cast<double>(k) * (columnsUsed - 1) / m;
        plotPoint(static_cast<float>(column), static_cast<float>(std::max(row, 0.0)));
    }
    --draw_.uses;
    return columnsUsed;
}

// Appends a band count and that many levels at `pos` and returns the new end: 34 words normally,
// or a single 0 without a ring or a valid view. `offset` is subtracted from each level and so sets
// the bottom of the scale.
int DisplayEncoder::encodeBands(int view, PastSampleRing* ring, std::uint16_t* out, int pos, float delay,
                                double offset) {
    if (ring == nullptr || !isViewSlot(view)) {
        out[pos++] = 0;
        return pos;
    }
    float* x = bandScratch_.data();
    const std::int32_t step = std::max(ring->factor(), 1);
    const std::int32_t length = ring->length();
    // The ring is held just for the copy; endRead has to follow on both branches, and the
    // transform runs after it.
    ring->beginRead(view);
    if (!ring->resizing() && length > 0) {
        const long long back = delay == 0.0f ? 256LL * step
                                             : static_cast<long long>(ring->samplesPerSecond() * delay + 0.5f);
        // Counted in 64 bits and possibly negative, because the start can lie before the ring's
        // first sample. The remainder then keeps its sign in C++, so the length is added: -5 in a
        // ring of 100000 becomes 99995.
        const long long start = static_cast<long long>(ring->writePosition(view)) - back -
                                static_cast<long long>(step) * kBandSamples;
        for (int i = 0; i < kBandSamples; ++i) {
            long long at = (start + static_cast<long long>(i) * step) % length;
            if (at < 0)
                at += length;
            // Every step-th sample is read and scaled by the step, so a ring with factor 4
            // contributes each fourth sample times 4.
            x[i] = static_cast<float>(step) * ring->sample(static_cast<std::int32_t>(at));
        }
    }
    ring->endRead(view);
    analyser_->computeSpectrum(x, kBandSamples, false);
    const double perBin = 96000.0 / std::max(static_cast<double>(ring->samplesPerSecond()), 1.0);
    out[pos++] = kBands;
    for (int band = 0; band < kBands; ++band) {
        // At 48000 samples per second perBin is 2: band 0 covers just bin 2, and band 32 runs from
        // bin 2580 to 4095, where the cap stops it. A band reaches from one third of an octave
        // below its centre to one above, so neighbours overlap.
        const auto edge = [&](double octaveThirds) {
            return std::min(static_cast<int>(std::pow(2.0, octaveThirds / 3.0) * perBin), kBandSamples / 2 - 1);
        };
        const int lo = edge(std::max(band - 1, 0));
        const int hi = edge(band + 1);
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += static_cast<double>(x[2 * k]) * x[2 * k] + static_cast<double>(x[2 * k + 1]) * x[2 * k + 1];
        // The 1 added inside the logarithm keeps silence at 0 and not at minus infinity. The level
        // is sent in 1/32 steps, so 10 becomes 320; a result that is not finite becomes 0.
        const double level = std::max(6.0 * std::log(std::sqrt(sum) + 1.0) - offset, 0.0);
        const double word = level * 32.0 + 0.5;
        out[pos++] = static_cast<std::uint16_t>(std::isfinite(word) ? std::min(static_cast<int>(word), 32767) : 0);
    }
    return pos;
}

// Appends a point count and the first half of the response. The curve's buffer belongs to this
// view and curve number and survives between calls, so the caller has to force a computation when
// it last held another equaliser.
int DisplayEncoder::appendPeqResponse(PPeq& peq, int view, int curve, int slot, float rate, bool force,
                                      std::uint16_t* out, int pos) {
    float* response = peqCurves_.data() + (static_cast<std::size_t>(view) * 2 + curve) * kPeqPoints;
    // A forced redraw (another equaliser in this view) is not a change of the curve.
    peq.computeResponseInto(response, slot, force, rate, !force);
    const int half = peq.responseSize() / 2;
    out[pos++] = static_cast<std::uint16_t>(half);
    for (int k = 0; k < half; ++k)
        out[pos++] = peqWord(response[k]);
    return pos;
}

// Word order: range, one-sided flag, band levels, point count and points, then the two response
// curves, for 44100 and 48000 samples per second. The reader depends on this order and on the
// counts in front of each part.
const std::uint16_t* DisplayEncoder::encodePeq(int view, int, int, PPeq& peq, float delay, int& count) {
    count = 0;
    if (peq.owner == nullptr || peq.value == nullptr || !isViewSlot(view))
        return words_.data();
    std::uint16_t* out = words_.data();
    int pos = 0;
    out[pos++] = static_cast<std::uint16_t>(peq.range);
    out[pos++] = peq.oneSided;
    // A wider range lowers the offset and so raises the bars: a range of 12 subtracts 60 from each
    // level.
    pos = encodeBands(view, peq.ring, out, pos, delay, 108.0 - 4.0 * peq.range);
    const int values = std::clamp(peq.pointCount, 0, EqCurve::kPoints);
    out[pos++] = static_cast<std::uint16_t>(values);
    for (int i = 0; i < values; ++i)
        out[pos++] = peqWord(peq.getValueAt(i));
    // Each view remembers which equaliser filled its curve buffers. Two equalisers taking turns in
    // one view therefore force each other's curves to be computed again. The stored address is
    // just compared here.
    const bool force = peqOf_[static_cast<std::size_t>(view)] != &peq;
    peqOf_[static_cast<std::size_t>(view)] = &peq;
    pos = appendPeqResponse(peq, view, 0, view + 174, 44100.0f, force, out, pos);
    pos = appendPeqResponse(peq, view, 1, view + 205, 48000.0f, force, out, pos);
    count = pos;
    return words_.data();
}

// Word order: passes, band count, then per pass and band a highlight flag and one row per column,
// then the levels of the two rings. A second pass, present when the block's option is on, repeats
// the curves with each band's gain applied.
const std::uint16_t* DisplayEncoder::encodeMbBands(int view, int width, int height, PMbBands& bands, bool,
                                                   float delay, int& count) {
    count = 0;
    MultibandDisplaySource* block = bands.block;
    const int w = std::clamp(width, 0, 1024);
    if (block == nullptr || w < 1)
        return words_.data();
    const int points = std::clamp(block->curvePointCount(), 0, 2 * kMaxBandCurvePoints);
    const float scale = block->frequencyScale();
    const double normaliser = 1.0 / std::max(static_cast<double>(block->curveNormaliser()), 0.0001);
    const int bandCount = std::clamp(block->bandCount(), 0, PMbBands::kMaxBands);
    const int passes = block->optionOn() ? 2 : 1;
    std::uint16_t* out = words_.data();
    int pos = 0;
    out[pos++] = static_cast<std::uint16_t>(passes);
    out[pos++] = static_cast<std::uint16_t>(bandCount);
    // The column of a curve point depends on these three values alone, so the logarithms are taken
    // again just when one of them changes. The scale is logarithmic: at width 400, 490 Hz falls on
    // column 200.
    if (scale != bandScale_ || w != bandWidth_ || points != bandPoints_) {
        bandScale_ = scale;
        bandWidth_ = w;
        bandPoints_ = points;
        // 10 Hz at column 0, 24 kHz at the last; lower points are not drawn.
        for (int k = 0; k < points / 2; ++k) {
            const double f = std::clamp(static_cast<double>(k) * scale / std::max(points, 1), 1.0, 24000.0);
            bandColumns_[static_cast<std::size_t>(k)] =
                f < 10.0 ? -1 : static_cast<std::int32_t>((0.12848146 * std::log(f) - 0.29583952) * w + 0.5);
        }
    }
    const bool highlighted = bands.anyBandHighlighted();
    for (int p = 0; p < passes; ++p) {
        for (int b = 0; b < bandCount; ++b) {
            // With no band highlighted, each one is flagged 1; as soon as one is, the others get
            // 0.
            out[pos++] = highlighted ? (bands.isBandHighlighted(b) ? 1 : 0) : 1;
            std::uint16_t* rows = out + pos;
            std::fill(rows, rows + w, static_cast<std::uint16_t>(height));
            const float* curve = block->bandCurve(b);
            const float* gain = p == 1 ? block->bandGainCurve(b) : nullptr;
            int lastColumn = 0, lastRow = -1;
            for (int k = 0; curve != nullptr && k < points / 2; ++k) {
                const int column = bandColumns_[static_cast<std::size_t>(k)];
                if (column < 0)
                    continue;
                double v = curve[k] * normaliser;
                if (gain != nullptr)
                    v *= gain[k];
                // 48 dB over the picture's height.
                const double r = 0.5 - std::log(v) * 0.18095604 * height;
                const int row = std::isnan(r) ? height : static_cast<int>(std::clamp(r, 0.0, double(height)));
                if (lastRow < 0)
                    lastRow = row; // the first line starts at column 0 at the point's own row
                const int dc = column - lastColumn, dr = row - lastRow;
                // Stepping along the longer axis leaves no gap. From column 10, row 20 to column
                // 14, row 28 there are 8 steps, two per column, and the later one stays: column 10
                // ends with row 21. Equal points give no steps, so nothing is divided by 0.
                const int steps = std::max(dc, std::abs(dr));
                for (int s = 0; s < steps; ++s) {
                    const int c = lastColumn + dc * s / steps;
                    if (c >= 0 && c < w)
                        rows[c] = static_cast<std::uint16_t>(lastRow + dr * s / steps);
                }
                lastColumn = column;
                lastRow = row;
            }
            // Each segment leaves its end point to the next one, so after the last point the
            // remaining columns are set to the bottom row.
            for (int c = std::max(lastColumn, 0); c < w; ++c)
                rows[c] = static_cast<std::uint16_t>(height);
            pos += w;
        }
    }
    pos = encodeBands(view, bands.rings[0], out, pos, delay, 84.0);
    pos = encodeBands(view, bands.rings[1], out, pos, delay, 84.0);
    count = pos;
    return words_.data();
}

// Writes `frames` waterfall columns, oldest first, each as a header word w - 1 followed by the
// levels packed two to a word. Larger requests are cut to kMaxFrames and kMaxBins, which is what
// words_ has room for.
const std::uint16_t* DisplayEncoder::encodeSpectrum(int view, int frames, int bins, PSpectrum& spectrum,
                                                    int& count) {
    count = 0;
    const int layer = spectrum.getDisplayMode();
    if (layer < 0 || frames < 1 || bins < 1 || spectrum.source == nullptr) {
        return words_.data();
    }
    const int n = std::min(frames, kMaxFrames);
    const int w = std::min(bins, kMaxBins);
    const std::int32_t counter = isViewSlot(view) ? spectrum.markedCounter[view] : 0;
    // The second addition keeps the slot in range while the counter is still smaller than the
    // picture: frame -1 maps to the last slot.
    const auto frameIndex = [](std::int64_t f) {
        return static_cast<int>(((f % kMaxFrames) + kMaxFrames) % kMaxFrames);
    };
    // The loudest frame of the picture sets the scale (never below 512).
    float peak = 1.0f;
    for (std::int64_t f = counter - n - 1; f <= counter - 1; ++f) {
        peak = std::max(peak, spectrum.source->peak(0, frameIndex(f)));
    }
    const double gain = 1.0 / std::max(static_cast<double>(peak), 512.0);
    std::uint16_t* out = words_.data();
    unsigned char bytes[kMaxBins + 1];
    for (int k = 0; k < n; ++k) {
        const float* c = spectrum.source->column(layer, 0, frameIndex(static_cast<std::int64_t>(counter) - n + k - 1));
        // The last float of a column holds its bin count. The limit keeps index b, the highest bin
        // read, below that float.
        const int b = c != nullptr ? std::clamp(static_cast<int>(c[SpectrumHistorySource::kColumnFloats - 1]), 0,
                                                SpectrumHistorySource::kColumnFloats - 2)
                                   : 0;
        *out++ = static_cast<std::uint16_t>(w - 1);
        if (c != nullptr && b > 0 && (b != spanBins_ || w != spanWidth_)) {
            // Column 0 is the highest bin: bins are summed from the top, the
            // partial bins at both ends weighted by their share. Frames of
            // one picture share their bin count, so the spans are worked out
            // once for it.
            spanBins_ = b;
            spanWidth_ = w;
            const double s = static_cast<double>(b) / w;
            for (int j = 0; j < w; ++j) {
                // With 6 bins on 4 columns a column is 1.5 bins wide. Column 1 runs from 1.5 to 3
                // counted from the top: half of bin 5, then bins 4 and 3 whole, and a high weight
                // of 0.
                const double a = j * s;
                const double e = (j + 1) * s;
                SpectrumSpan& span = spans_[static_cast<std::size_t>(j)];
                span.lowWeight = std::ceil(a) - a;
                span.lowBin = b - static_cast<int>(std::floor(a));
                span.first = static_cast<int>(std::ceil(a));
                span.last = static_cast<int>(std::floor(e));
                span.highWeight = e - std::floor(e);
                // The last column ends at b, but j * s may round to slightly more; the limit keeps
                // the index from falling below 0.
                span.highBin = b - static_cast<int>(std::min(std::ceil(e), static_cast<double>(b)));
            }
        }
        for (int j = 0; j < w; ++j) {
            double v = 0.0;
            if (c != nullptr && b > 0) {
                const SpectrumSpan& span = spans_[static_cast<std::size_t>(j)];
                v = span.lowWeight * static_cast<double>(c[span.lowBin]);
                for (int x = span.first; x <= span.last; ++x) {
                    v += c[b - x];
                }
                v += span.highWeight * static_cast<double>(c[span.highBin]);
            }
            bytes[j] = spectrumByte(v * gain);
        }
        // Needed by the packing below, which takes bytes in pairs with the earlier one in the low
        // half: at w = 5 the third word holds byte 4 twice.
        bytes[w] = bytes[w - 1]; // an odd count repeats its last byte
        for (int j = 0; j < w; j += 2) {
            *out++ = static_cast<std::uint16_t>(bytes[j] | (bytes[j + 1] << 8));
        }
    }
    count = static_cast<int>(out - words_.data());
    return words_.data();
}

// Writes n mask rows first, then n pairs of rows, held before live. Each call ends by clearing the
// live maxima, so the next caller sees just what was collected since this one, whoever it is.
const std::uint16_t* DisplayEncoder::encodeRf(int points, int rows, RfSpectrumSource& rf, int& count) {
    count = 0;
    // Spectrum A (the maxima since the last picture) first, then B (held).
    float* live = rf.spectra();
    float* held = live + kRfSpectrumFloats;
    // Even without a picture the maxima are dropped, so that they do not build up for a later one.
    if (points < 1) {
        std::fill(live, live + kRfSpectrumFloats, 0.0f);
        return words_.data();
    }
    const int n = std::min(points, kMaxRfPoints);
    std::uint16_t* out = words_.data();
    for (int i = 0; i < n; ++i) {
        const double khz = std::abs(340.0 * i / n - 170.0);
        *out++ = static_cast<std::uint16_t>(static_cast<int>(rfMask(khz) * 0.02 * rows + 0.5));
    }
    // 50 dB over the picture's height, 0 dB at its top row.
    const double rowsPerLog = -0.17371778 * rows;
    for (int i = 0; i < n; ++i) {
        // The position in cells from the carrier's: with n = 544, point 273 lies at 0.5 and takes
        // half each of cells 128 and 129. Points outside the reach are sent as the bottom row.
        const double x = 272.0 * i / n - 136.0;
        const int k = static_cast<int>(std::floor(x));
        if (k < -kRfReach || k > kRfReach) {
            *out++ = static_cast<std::uint16_t>(rows);
            *out++ = static_cast<std::uint16_t>(rows);
            continue;
        }
        const double t = x - k;
        // At the upper end the last cell is its own neighbour, so the interpolation does not read
        // past the reach.
        const int next = std::min(k + 1, kRfReach);
        for (const float* v : {held, live}) {
            // The floor keeps the logarithm finite for empty cells. With 200 rows, 0.1 gives row
            // 80, while the floor itself gives 320, below the picture, so the reader has to accept
            // rows beyond the height.
            const double value = std::max((1.0 - t) * v[k + kRfCentre] + t * v[next + kRfCentre], 0.0001);
            *out++ = static_cast<std::uint16_t>(static_cast<int>(std::log(value) * rowsPerLog + 0.5));
        }
    }
    std::fill(live, live + kRfSpectrumFloats, 0.0f);
    count = static_cast<int>(out - words_.data());
    return words_.data();
}

} // namespace web
