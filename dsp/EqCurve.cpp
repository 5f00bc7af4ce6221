/*
 * Turns band settings into a 256-point dB curve and samples it into the bins of one transform size
 * and rate. computeBinGains takes the busy flag, compares the settings with the last* copies to
 * decide whether buildCurve must run, then runs sampleBins unless the caller's slot still matches.
 * curveVersion links the two stages: a redraw raises it, which makes the slots filled earlier
 * stale without touching them. The last* and slot* fields are plain data, so computeBinGains
 * touches them only while it holds busy.
 */
#include "dsp/EqCurve.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLowShelf = 10;   // band 11
constexpr int kHighShelf = 11;  // band 12
constexpr int kLowShelf2 = 12;  // band 13

// NaN counts as equal to NaN; with a plain == a NaN setting would look changed at each call and
// redraw the curve every time.
bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool sameArray(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (!sameFloat(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void EqCurve::init() {
    std::fill(std::begin(curve), std::end(curve), 0.0f);
    curveVersion = 0;
    externalVersion = 0;
    curveLength = kPoints;
    gainFloor = 0.0f;
    // Neither -1 nor 1, so sampleBins keeps the weighted average.
    binMode = -2;
    busy = 0;
    // Differs from the default curveEnabled of 0, so a first call with default settings still
    // takes the rebuild path and records them.
    lastEnabled = 1;
    lastVersion = 0;
    std::fill(std::begin(lastGains), std::end(lastGains), 0.0f);
    std::fill(std::begin(lastFrequencies), std::end(lastFrequencies), 0.0f);
    std::fill(std::begin(lastWidths), std::end(lastWidths), 0.0f);
    lastWidthTimesSix = 6.0f;
    lastAltShapes = 0;
    std::fill(std::begin(slotFftSize), std::end(slotFftSize), -1);
    std::fill(std::begin(slotRate), std::end(slotRate), -1.0f);
    std::fill(std::begin(slotVersion), std::end(slotVersion), -1);
    std::fill(std::begin(slotOwner), std::end(slotOwner), nullptr);
    std::fill(std::begin(slotExternalVersion), std::end(slotExternalVersion), 0);
    defaultSettings = EqBandSettings{};
    bandSettings = &defaultSettings;
}

bool EqCurve::settingsChanged(const EqBandSettings& s) const {
    return !sameArray(s.bandGains, lastGains, EqBandSettings::kBands) ||
           !sameArray(s.bandFrequencies, lastFrequencies, EqBandSettings::kBands) ||
           !sameArray(s.bandWidths, lastWidths, EqBandSettings::kBands) ||
           !sameFloat(s.band13WidthTimesSix, lastWidthTimesSix) || s.altShapes != lastAltShapes;
}

float EqCurve::curveAt(float r) const {
    // Point i + 1 is read too, so r must stay below 255; sampleBins caps it at 254.99.
    const int i = static_cast<int>(r);
    const float t = r - static_cast<float>(i);
    return curve[i] + t * (curve[i + 1] - curve[i]);
}

// Each band adds its gain at its position p on the curve's log axis and fades
// to 0 away from it; a shelf keeps its full gain on its flat side.
void EqCurve::buildCurve(const EqBandSettings& s) {
    float scratch[kPoints] = {};
    for (int band = 0; band < EqBandSettings::kBands; ++band) {
        const float g = s.bandGains[band];
        // Skipping near-zero gains also keeps the altShapes branch from dividing by a g of 0.
        if (g >= -0.015f && g <= 0.015f) {
            continue;
        }
        if (s.altShapes && band == kLowShelf2) {
            break;
        }
        const float f = s.bandFrequencies[band];
        const float w = band == kLowShelf2 ? s.band13WidthTimesSix * 0.16666667f : s.bandWidths[band];
        // 32.89125 is 256 / ln(2400), so 10 Hz lands on point 0 and 24 kHz on 256; 1000 Hz gives
        // 256 - 32.89125 * 3.178, about 151.5.
        const float p =
            static_cast<float>(256.0 + 32.89125 * std::log(std::max<double>(f, 10.0) / 24000.0));
        auto flatSide = [&](int i) {
            if (band == kLowShelf || (band == kLowShelf2 && !s.altShapes)) {
                return static_cast<float>(i) < p;
            }
            return band == kHighShelf && static_cast<float>(i) > p;
        };
        if (!s.altShapes) {
            const double wd = w;
            // x is the ratio between the centre and either edge, chosen so that hi - lo = f / w: a
            // larger w makes a narrower band. With f = 1000 and w = 1, x is 1.618 and the edges
            // are 618 and 1618 Hz.
            const double x = (1.0 + std::sqrt(1.0 + 4.0 * wd * wd)) / (2.0 * wd);
            const double lo = f / x, hi = f * x;
            const double a = std::log(std::max(lo, 10.0) / 24000.0);
            const double b = std::log(std::max(hi, 10.0) / 24000.0);
            // 0.06080645 is 2 / 32.89125, so d * h measures distance in halves of the edge-to-edge
            // span.
            const double h = 0.06080645 / (b - a);
            const double level = std::pow(10.0, -0.05 * std::fabs(g));
            // The cap of 0.5 keeps the denominator of c positive; a small gain has a level near 1.
            const double m = std::min(level, 0.5);
            const double c = 0.70710677 * (1.0 - m) / (0.70710677 - m);
            const double sign = g >= 0 ? 8.68588924 : -8.68588924;
            for (int i = 0; i < kPoints; ++i) {
                const double d = flatSide(i) ? 0.0 : std::fabs(i - p);
                const double t = std::fabs(d * h) * c;
                const double e =
                    t < 0.000001 ? 0.0 : 0.301 * (-1.6632 * t) / std::sqrt(5.78404 / (t * t) + 3.0);
                const double power = std::pow(10.0, e);
                // At the centre power is 1, the logarithm is 0 and the band adds g. Far away power
                // tends to 0 and the logarithm to ln(level), which sign scales to -g, so the band
                // adds nothing, for boosts and cuts alike.
                scratch[i] += static_cast<float>(g + sign * std::log(power * (1.0 - level) + level));
            }
        } else {
            // The fall in dB per point: w = 1 gives 3 / 71.3638 = 0.042, so a 6 dB band reaches 0
            // about 143 points from p.
            const double slope = 3.0 / std::max(71.3638 / std::max<double>(w, 0.00001), 0.1);
            for (int i = 0; i < kPoints; ++i) {
                const double q = flatSide(i) ? 1.0 : std::fabs(i - p);
                const double z = std::max(std::fabs(g) - q * slope, 0.0) / g;
                // The even power drops the sign of z; the factor g below restores boost or cut.
                const double z4 = z * z * z * z;
                scratch[i] += static_cast<float>(g * (0.5 - 0.5 * std::cos(kPi * z4)));
            }
        }
    }
    std::memcpy(curve, scratch, sizeof(curve));
}

void EqCurve::sampleBins(int n, float* out, bool useFloor, float rate) const {
    const int bins = n < 4 ? 1 : n / 2;
    const double delta = static_cast<double>(rate) / n;
    const double maxR = curveLength - 1.01;
    for (int j = 0; j < bins; ++j) {
        const double c = j * delta;
        const double lo = j == 0 ? 0.0 : (j - 1) * delta;
        const double hi = (j + 1) * delta;
        const double span = std::max(c - lo, hi - c);
        // Just under a tenth of the span: 21 samples for an inner bin, 11 for bin 0, which has no
        // lower half.
        const double step = 0.09999 * span;
        double sumU = 0.0, sumUv = 0.0;
        float centre = curve[0];
        for (double f = lo; f < hi; f += step) {
            const double fc = std::clamp(f, 10.0, 24000.0);
            const double r = std::min(256.0 * (0.12848146 * std::log(fc) - 0.29583952), maxR);
            const float v = curveAt(static_cast<float>(std::max(r, 0.0)));
            const double u = 0.5 + 0.5 * std::cos(kPi * (fc - c) / span);
            sumU += u;
            sumUv += u * v;
            if (f <= c) {
                centre = v;
            }
        }
        float value = sumU != 0.0 ? static_cast<float>(sumUv / sumU) : curve[0];
        if (binMode == -1) {
            value = std::min(value, centre);
        } else if (binMode == 1) {
            value = std::max(value, centre);
        }
        out[j] = value;
    }
    if (useFloor) {
        for (int j = 0; j < bins; ++j) {
            out[j] = std::max(out[j], gainFloor);
        }
    } else {
        // Small transforms have coarse bins; the limit grows so that a steep
        // curve is still followed within a few bins.
        const float lim = 1024.0f / static_cast<float>(n) + 1.75f;
        // Works down from the top bin, holding each bin to its already limited upper neighbour. At
        // n = 4096 lim is 2 dB, so a 10 dB bin below a 0 dB one becomes 2 dB.
        for (int j = bins - 1; j >= 1; --j) {
            out[j - 1] = std::clamp(out[j - 1], out[j] - lim, out[j] + lim);
        }
        if (n >= 4) {
            for (int j = 1; j < bins; ++j) {
                out[j] = std::clamp(out[j], out[j - 1] - lim, out[j - 1] + lim);
            }
        }
    }
    // The loops cover bins 0 to n/2 - 1; the last bin, at half the rate, repeats its neighbour.
    out[bins] = out[bins - 1];
}

int EqCurve::computeBinGains(int n, float* gainsDb, bool useFloor, int slot, bool force,
                             float rate) {
    std::atomic_ref<std::int32_t> inside(busy);
    // Returning before any slot is marked leaves the caller's slot stale, so its next call tries
    // again.
    if (inside.exchange(1, std::memory_order_acquire) != 0)
        return 0;
    const int wrote = computeBinGainsAlone(n, gainsDb, useFloor, slot, force, rate);
    inside.store(0, std::memory_order_release);
    return wrote;
}

int EqCurve::computeBinGainsAlone(int n, float* gainsDb, bool useFloor, int slot, bool force,
                                  float rate) {
    const EqBandSettings& s = *bandSettings;
    bool rebuild;
    // A frozen curve ignores band edits, but its slots can still go stale through size, rate or
    // externalVersion.
    if (s.curveEnabled == 0 && lastEnabled == 0) {
        rebuild = false;
    } else if (s.curveEnabled != lastEnabled) {
        rebuild = true;
    } else {
        rebuild = lastVersion != curveVersion || settingsChanged(s);
    }
    const bool validSlot = slot >= 0 && slot < kSlots;
    if (rebuild) {
        std::memcpy(lastGains, s.bandGains, sizeof(lastGains));
        std::memcpy(lastFrequencies, s.bandFrequencies, sizeof(lastFrequencies));
        std::memcpy(lastWidths, s.bandWidths, sizeof(lastWidths));
        lastWidthTimesSix = s.band13WidthTimesSix;
        lastAltShapes = s.altShapes;
        lastEnabled = s.curveEnabled;
        // Switching the curve off keeps the points as they are; the call still resamples, since
        // the slot check is skipped.
        if (s.curveEnabled != 0) {
            buildCurve(s);
            ++curveVersion;
            lastVersion = curveVersion;
        }
    } else if (!force && validSlot && slotFftSize[slot] == n && slotRate[slot] == rate &&
               slotVersion[slot] == curveVersion && slotOwner[slot] == this &&
               slotExternalVersion[slot] == externalVersion) {
        return 0;
    }
    // Recorded after the version was raised, so the slot carries the version of the curve sampled
    // below.
    if (validSlot) {
        slotFftSize[slot] = n;
        slotRate[slot] = rate;
        slotVersion[slot] = curveVersion;
        slotOwner[slot] = this;
        slotExternalVersion[slot] = externalVersion;
    }
    sampleBins(n, gainsDb, useFloor, rate);
    return 1;
}
