/*
 * Turns band settings into per-bin response, gain and correction curves. A call to update takes
 * the mutex, compares the settings with the cached ones and, when needed, runs the layout. That
 * designs one band at a time in a shared scratch buffer, shapes it in place and averages it down
 * to the transform's bins, then balances the bands against each other. The centre bins must be set
 * before any band is designed, since a flank depends on its neighbour's centre. The finished
 * record becomes visible by one atomic index store at the end.
 */
#include "dsp/Multiband3Layout.h"

#include <algorithm>
#include <cmath>

namespace {

/// log2 by ln × 1.442695, with log2(0) taken as −1 (the design's bin 0).
inline float log2Bin(int x) {
    return x <= 0 ? -1.0f : std::log(static_cast<float>(x)) * 1.442695f;
}

// Levels below −600 dB become exactly 0; −6 dB gives about 0.501.
inline float fromDb(float y) {
    return y < -600.0f ? 0.0f : std::pow(10.0f, y / 20.0f);
}

/// The floor of every sum a layout divides by (the flat-mode correction too).
constexpr float kSumFloor = 1e-10f;

} // namespace

Multiband3Layout::Multiband3Layout() {
    cached_.bandCount = -1;
    for (int b = 0; b < kBands; ++b) {
        cached_.frequency[b] = cached_.steepnessLeft[b] = cached_.steepnessRight[b] = -1.0f;
    }
    cached_.curveSharpening = -1.0f;
}

// Adding 0.5 before the truncating cast rounds: 1,000 Hz at 48,000 Hz gives 341.83, so bin 341.
// The negated test also sends NaN to bin 0, and the top is capped before the cast because
// converting an out-of-range float to int is undefined.
int Multiband3Layout::centreBinOf(float frequency, float rate) {
    const float x = frequency * 16384.0f / std::max(rate, 1.0f) + 0.5f;
    if (!(x > 0.0f)) {
        return 0;
    }
    return x >= 8192.0f ? 8192 : static_cast<int>(x);
}

float Multiband3Layout::engineWindowExponent(float steepnessLeft, float steepnessRight,
                                             float frequency) {
    // A slope of 48 at 100 Hz gives 0.32. A non-finite quotient falls back to 0, which makes the
    // engine window flat, as x^0 is 1.
    const float e =
        std::max(steepnessLeft, steepnessRight) / std::max(frequency, 1.0f) * 0.6666667f;
    return std::isfinite(e) ? std::clamp(e, 0.0f, 1.0f) : 0.0f;
}

void Multiband3Layout::shapeEngineWindow(float exponent, const float* window, int length,
                                         float* full, float* reduced) {
    // Walking back from the end makes `full` never rise with the index, so `running` ends as the
    // value at index 0 and the scaling brings that to 1. A window that yields only zeros keeps
    // scale 0 instead of dividing by zero.
    float running = 0.0f;
    for (int i = length - 1; i >= 0; --i) {
        running = std::max(running, std::pow(std::max(window[i], 0.0f), exponent));
        full[i] = running;
    }
    const float scale = running > 0.0f ? 1.0f / running : 0.0f;
    for (int i = 0; i < length; ++i) {
        full[i] *= scale;
    }
    // Only whole groups of 16 are averaged; a remainder of `length` gets no reduced value.
    for (int j = 0; j < length / 16; ++j) {
        float sum = 0.0f;
        for (int i = 0; i < 16; ++i) {
            sum += full[16 * j + i];
        }
        reduced[j] = sum * 0.0625f;
    }
}

// Each flank passes −6 dB at the centre (in octaves) between two band
// centres and 0 dB at its own centre; the power term bends the straight dB
// slope so that it meets 0 dB without a kink.
void Multiband3Layout::designBand(const Multiband3LayoutInputs& in, const int* bins, int count,
                                  int b, float* curve) {
    const int centre = bins[b];
    auto flank = [&](int other, float steepness, bool below) {
        const float own = log2Bin(centre);
        const float far = log2Bin(other);
        const float c = (own + far) * 0.5f;
        // In relative mode the steepness spans the distance between the two centres, so 48 over
        // two octaves is 24 dB per octave. The 0.01 floor keeps coinciding centres from dividing
        // by zero.
        const float w = in.slopeRelativeToSpacing ? std::max(std::fabs(own - far), 0.01f) : 1.0f;
        const float steep = std::max(steepness, 0.0f);
        const float k = steep / w;
        const float h = below ? own - c : c - own;
        const float p = 96.0f / (steep + 24.0f);
        const int from = below ? 0 : centre + 1;
        const int to = below ? centre : kDesignPoints;
        for (int x = from; x < to; ++x) {
            const float l = log2Bin(x);
            const float distance = below ? l - c : c - l;
            float y = distance * k - 6.0f;
            // At the band's own centre (distance = h) the bend subtracts exactly k·h − 6, leaving
            // 0 dB. With h = 1, k = 24 and p = 2, distance 0.25 gives 0 − 0.0625 · 18 = −1.125 dB.
            // The test on h skips coinciding centres, where distance / h has no meaning.
            if (y > -6.0f && h > 0.0f) {
                y -= std::pow(distance / h, p) * (k * h - 6.0f);
            }
            curve[x] = fromDb(y);
        }
    };
    // An outermost side has no neighbour to cross over to and stays at 1, so a single band is 1
    // throughout. Both sides and the centre together write each design point, which is why the
    // scratch buffer needs no clearing between bands.
    if (b > 0) {
        flank(bins[b - 1], in.steepnessLeft[b], true);
    } else {
        std::fill(curve, curve + centre, 1.0f);
    }
    curve[centre] = 1.0f;
    if (b < count - 1) {
        flank(bins[b + 1], in.steepnessRight[b], false);
    } else {
        std::fill(curve + centre + 1, curve + kDesignPoints, 1.0f);
    }
}

void Multiband3Layout::shape(const Multiband3LayoutInputs& in, int b, float* T) const {
    const int centre = centre_[b];
    if (!in.slopeRelativeToSpacing && !in.flatResponse) {
        // Monotone flanks, each scaled to reach 1.
        float m = 0.0f;
        for (int x = 0; x < centre; ++x) {
            m = std::max(m, T[x]);
            T[x] = m;
        }
        // A flank peaking at 0.8 is multiplied by 1.25. The floor limits the boost to 1,000, so a
        // flank that peaks below 0.001 stays short of 1.
        float scale = 1.0f / std::max(m, 0.001f);
        for (int x = 0; x < centre; ++x) {
            T[x] *= scale;
        }
        m = 0.0f;
        for (int x = kDesignPoints - 1; x > centre; --x) {
            m = std::max(m, T[x]);
            T[x] = m;
        }
        scale = 1.0f / std::max(m, 0.001f);
        for (int x = kDesignPoints - 1; x > centre; --x) {
            T[x] *= scale;
        }
        return;
    }
    if (!in.flatResponse) {
        return;
    }
    int x1 = -1, x6 = -1;
    // Finds the first and last points at half or more. Stopping two short of the end keeps T[x6 +
    // 1] inside the array for the slope taken below.
    for (int x = 0; x < kDesignPoints - 2; ++x) {
        if (T[x] >= 0.5f) {
            if (x1 < 0) {
                x1 = x;
            }
            x6 = x;
        }
    }
    if (x1 < 0) {
        return;
    }
    const float factor = in.flatSlopeFactor[b];
    // Stretches the curve about 0.5 and leaves both end points alone: with factor 2, 0.8 becomes
    // 1.1.
    for (int x = x1 + 1; x < x6; ++x) {
        T[x] = (T[x] - 0.5f) * factor + 0.5f;
    }
    if (!in.flatSlopeLimit) {
        return;
    }
    auto ln = [](int x) { return std::log(static_cast<float>(std::max(x, 1))); };
    if (!in.slopeRelativeToSpacing) {
        // The slope just outside the half point, per unit of ln(bin), caps the rise further in.
        // The walk goes inwards because each cap builds on the neighbour already limited. From x1
        // = 2 on, the two logarithms differ, so the division is defined.
        if (x1 >= 2) {
            const float d = (T[x1] - T[x1 - 1]) / (ln(x1) - ln(x1 - 1));
            for (int x = x1 + 2; x < x6; ++x) {
                T[x] = std::min(T[x], T[x - 1] + (ln(x - 1) - ln(x - 2)) * d);
            }
        }
        if (x6 >= 2) {
            const float d = (T[x6] - T[x6 + 1]) / (ln(x6 + 1) - ln(x6));
            for (int x = x6 - 2; x > x1; --x) {
                T[x] = std::min(T[x], T[x + 1] + (ln(x + 2) - ln(x + 1)) * d);
            }
        }
        return;
    }
    const int first = std::max(x1, 1);
    const float r = (T[first] - T[first - 1]) / (x1 == 0 ? 1.0f : ln(x1 + 1) - ln(x1));
    float f = 1.0f;
    // Walks down from the upper half point, lifting a bin that falls too far below its already
    // scaled neighbour. With 1.2 above 1.0 and step · r = 0.1, f becomes 1.1 and the bin 1.1. The
    // factor carries on to lower bins until another one replaces it.
    for (int x = x6 - 1; x >= 0; --x) {
        if (x >= 1 && T[x] > 0.5f) {
            const float step = ln(x + 1) - ln(x);
            const float relative = std::max(T[x + 1] / T[x] - 1.0f, 0.0f);
            if (relative > step * r) {
                f = std::max((T[x + 1] - step * r) / T[x], 1.0f);
            }
        }
        T[x] *= f;
    }
}

bool Multiband3Layout::update(const Multiband3LayoutInputs& in, bool withFrame) {
    // The cached inputs are compared under the lock only. The processing
    // thread never waits for it: while the display lays out, its frame keeps
    // the published curves and lays out at the next frame.
    std::unique_lock<std::recursive_mutex> lock(mutex_, std::defer_lock);
    if (withFrame) {
        if (!lock.try_lock()) {
            return false;
        }
    } else {
        lock.lock();
    }
    // A layout made without a frame leaves `forceLayout_` set, so the next call with a frame lays
    // out again even when the inputs are equal.
    if (valid_ && !(withFrame && forceLayout_) && in == cached_) {
        return false;
    }
    ++nesting_;
    forceLayout_ = !withFrame;
    layout(in);
    layoutDirty.store(true, std::memory_order_relaxed);
    if (nesting_ > 1) {
        valid_ = false; // a nested layout: lay out again at the next check
    }
    --nesting_;
    return true;
}

void Multiband3Layout::layout(const Multiband3LayoutInputs& in) {
    cached_ = in;
    valid_ = true;
    ++layouts;
    const int count = std::clamp<int>(in.bandCount, 0, kBands);
    for (int b = 0; b < kBands; ++b) {
        centre_[b] = centreBinOf(in.frequency[b], in.sampleRate);
    }
    // The cache keeps the unclamped inputs for comparison, while the record stores the clamped
    // size. A 1,024-point transform gives 512 for `half` and 16 design points per bin.
    const int n = std::clamp<int>(in.fftSize, 2, kMaxFftSize);
    const int half = n / 2;
    const int step = 16384 / n;

    // Writes go to the record not currently published. The index changes only under the mutex held
    // here, so a relaxed load is enough.
    const int target = 1 - published_.load(std::memory_order_relaxed);
    Multiband3Curves& out = records_[target];
    out.fftSize = n;
    out.bandCount = count;
    for (int b = 0; b < count; ++b) {
        designBand(in, centre_, count, b, design_);
        shape(in, b, design_);
        float* response = out.response[b];
        for (int i = 0; i < half; ++i) {
            float sum = 0.0f;
            for (int j = 0; j < step; ++j) {
                sum += design_[i * step + j];
            }
            response[i] = sum / static_cast<float>(step);
        }
        // The top bin takes a single point, because the design ends there: for 1,024 points, bin
        // 512 reads point 8,192.
        response[half] = design_[half * step];
        std::fill(out.gain[b], out.gain[b] + half + 1, 1.0f);
    }
    for (int b = count; b < kBands; ++b) {
        std::fill(out.response[b], out.response[b] + half + 1, 0.0f);
        std::fill(out.gain[b], out.gain[b] + half + 1, 1.0f);
    }
    std::fill(out.correction, out.correction + half + 1, 1.0f);

    if (!in.flatResponse) {
        for (int i = 0; i <= half; ++i) {
            float sum = 0.0f;
            for (int b = 0; b < count; ++b) {
                sum += out.response[b][i] * out.gain[b][i];
            }
            sum = std::max(sum, kSumFloor);
            for (int b = 0; b < count; ++b) {
                // Either way response times gain sums to the curve scale, unless the floor
                // replaces the sum. Responses 1 and 0.5 at scale 1 become 0.667 and 0.333; with
                // sharpening they stay, and both gains become 0.667.
                if (in.curveSharpening <= 0.0f) {
                    out.response[b][i] *= in.curveScale / sum;
                } else {
                    out.response[b][i] *= in.curveScale;
                    out.gain[b][i] /= sum;
                }
            }
        }
        if (in.curveSharpening > 0.0f) {
            for (int b = 0; b < count; ++b) {
                // Raises a response below its peak and divides the gain by the same factor, so
                // their product holds. With sharpening 1 and peak 1, 0.5 becomes 0.75, then 0.9375
                // in the second pass, which measures the peak afresh.
                for (int pass = 0; pass < 2; ++pass) {
                    float peak = 0.0f;
                    for (int i = 0; i <= half; ++i) {
                        peak = std::max(peak, out.response[b][i]);
                    }
                    if (!(peak > 0.0f)) {
                        continue;
                    }
                    for (int i = 0; i <= half; ++i) {
                        const float v =
                            (1.0f - out.response[b][i] / peak) * in.curveSharpening + 1.0f;
                        out.gain[b][i] /= v;
                        out.response[b][i] *= v;
                    }
                }
            }
        }
    } else {
        // The correction divides by the sum of the capped responses; a bin no
        // band reaches (steep slopes between far bands) takes the same floor
        // as the normal mode instead of dividing by zero.
        for (int i = 0; i <= half; ++i) {
            float sum = 0.0f;
            for (int b = 0; b < count; ++b) {
                float& r = out.response[b][i];
                r = std::min(r, std::max(in.flatSlopeFactor[b], 0.1f));
                sum += r;
            }
            // Taken before the curve scale is applied, so corrected bands sum to that scale rather
            // than to 1. Two capped responses of 0.6 give a correction of 0.833.
            out.correction[i] = 1.0f / std::max(sum, kSumFloor);
            for (int b = 0; b < count; ++b) {
                out.response[b][i] *= in.curveScale;
            }
        }
    }
    // Must stay last: the release store pairs with the acquire load in curves(), so a reader that
    // sees the new index also sees the finished curves.
    published_.store(target, std::memory_order_release);
}
