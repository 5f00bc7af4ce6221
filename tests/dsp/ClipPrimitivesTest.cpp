#include "dsp/ClipPrimitives.h"
#include "DspTestSupport.h"
#include "dsp/FrameHelpers.h"
#include "support/SameFloat.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using dsptest::VectorPathScope;

/// body(name) on the plain, four-lane and eight-lane paths in turn (the last
/// where the processor has it), each path chosen while it runs.
template <class Body>
void forEachLanePath(Body&& body) {
    struct Path {
        const char* name;
        bool vector, eightLanes;
    };
    const Path paths[] = {
        {"plain", false, false}, {"four lanes", true, false}, {"eight lanes", true, true}};
    for (const Path& path : paths) {
        if (path.eightLanes && !dsptest::Avx2PathScope::available())
            continue;
        VectorPathScope vector(path.vector);
        dsptest::Avx2PathScope lanes(path.eightLanes);
        body(path.name);
    }
}

constexpr int kN = 1030; // not a multiple of four: the chosen paths finish with the plain path

/// Inputs every case draws from: a signal well over its envelope, a
/// non-negative envelope, a previous pass's residue and three spectra.
struct Inputs {
    std::vector<float> x, env, residue, spectrum, reference, curve, c, m, extra;
    Inputs()
        : x(4 * kN + 8), env(kN + 8), residue(kN + 8), spectrum(kN + 8), reference(kN + 8),
          curve(kN + 8), c(kN + 8), m(kN + 8), extra(kN + 8) {
        dsptest::fillNoise(x.data(), x.size(), 1);
        for (float& v : x)
            v *= 3.0f * 32768.0f;
        dsptest::fillNoise(env.data(), env.size(), 2);
        for (float& v : env)
            v = 0.2f + 0.8f * std::fabs(v);
        dsptest::fillNoise(residue.data(), residue.size(), 3);
        for (float& v : residue)
            v = 20000.0f * std::fabs(v);
        unsigned seed = 20;
        for (auto* s : {&spectrum, &reference, &c, &m, &extra}) {
            dsptest::fillNoise(s->data(), s->size(), seed++);
            for (float& v : *s)
                v *= 1000.0f;
        }
        // Zero bins on both sides: a zero bin of the spectrum, of the reference, of both.
        spectrum[20] = spectrum[21] = 0.0f;
        reference[30] = reference[31] = 0.0f;
        spectrum[40] = spectrum[41] = reference[40] = reference[41] = 0.0f;
        for (int k = 0; 2 * k + 1 < static_cast<int>(curve.size()); ++k)
            curve[2 * k] = curve[2 * k + 1] = 300.0f + 10.0f * (k % 50);
    }
};

/// One operation run on copies of the inputs; returns every float it wrote.
using Op = std::function<std::vector<float>(Inputs&)>;

struct PathCase {
    std::string name;
    Op op;
    float relativeTolerance; ///< 0: identical results required
    /// Smallest magnitude the tolerance is taken of: the soft law's output is
    /// a difference of two large terms, so its error follows the overshoot,
    /// not the (possibly small) result.
    float magnitudeFloor = 1.0f;
};

std::vector<float> concat(std::initializer_list<const std::vector<float>*> parts) {
    std::vector<float> out;
    for (const auto* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

/// The running sums of five rows of 129 powers (one group of four and one
/// row left) for each width, concatenated.
std::vector<float> runningSumsOf(Inputs& in, std::initializer_list<int> widths) {
    constexpr int kRows = 5, kHalf = 128;
    std::vector<float> power(kRows * (kHalf + 1)), lanes(8 * (kHalf + 1)), out;
    for (std::size_t i = 0; i < power.size(); ++i)
        power[i] = std::fabs(in.x[i]);
    for (int width : widths) {
        std::vector<float> level(kRows * (kHalf + 1));
        const float* powers[kRows];
        float* levels[kRows];
        for (int j = 0; j < kRows; ++j) {
            powers[j] = power.data() + j * (kHalf + 1);
            levels[j] = level.data() + j * (kHalf + 1);
        }
        clipper::chosen::runningSums(powers, kRows, kHalf, width, levels, lanes.data());
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

const std::vector<PathCase>& pathCases() {
    using namespace clipper;
    static const std::vector<PathCase> cases = {
        {"clampToEnvelope",
         [](Inputs& in) {
             chosen::clampToEnvelope(kN, in.x.data(), in.env.data(), 32768.0f, 0.9f, 0.7f);
             return in.x;
         },
         0.0f},
        {"clampToEnvelopeCopy",
         [](Inputs& in) {
             std::vector<float> out(kN);
             chosen::clampToEnvelopeCopy(kN, in.x.data(), in.env.data(), out.data(), 32768.0f, 1.0f,
                                         0.5f);
             return concat({&out, &in.x});
         },
         0.0f},
        {"clampOversampled4",
         [](Inputs& in) {
             chosen::clampOversampled4(kN, in.x.data(), in.env.data(), 8192.0f, 1.0f, 0.8f);
             return in.x;
         },
         0.0f},
        {"foldBackClip",
         [](Inputs& in) {
             chosen::foldBackClip(kN, in.x.data(), in.env.data(), 32768.0f, 9000.0f);
             return in.x;
         },
         0.0f},
        {"hardClipResidue",
         [](Inputs& in) {
             chosen::hardClipResidue(in.x.data(), in.env.data(), kN, in.residue.data(), 32768.0f,
                                     1.0f, 0.6f);
             return concat({&in.x, &in.residue});
         },
         0.0f},
        {"softClipResidue",
         [](Inputs& in) {
             chosen::softClipResidue(in.x.data(), in.env.data(), kN, in.residue.data(), 32768.0f,
                                     1.0f, 0.9f, 0.875f);
             return concat({&in.x, &in.residue});
         },
         2e-3f, 32768.0f},
        {"limitSpectrumToReference",
         [](Inputs& in) {
             chosen::limitSpectrumToReference(kN, in.spectrum.data(), in.reference.data(), 0.8f);
             return in.spectrum;
         },
         2e-3f},
        {"limitSpectrumToCurve",
         [](Inputs& in) {
             chosen::limitSpectrumToCurve(kN, in.spectrum.data(), in.curve.data(), 1.0f);
             return in.spectrum;
         },
         2e-3f},
        {"limitSpectrumToCurveScaled",
         [](Inputs& in) {
             chosen::limitSpectrumToCurve(kN, in.spectrum.data(), in.curve.data(), 0.5f);
             return in.spectrum;
         },
         2e-3f},
        // An odd number of bin pairs: the eight-lane form ends on a single pair.
        {"limitSpectrumToCurveOddPairs",
         [](Inputs& in) {
             chosen::limitSpectrumToCurve(kN - 4, in.spectrum.data(), in.curve.data(), 1.0f);
             return in.spectrum;
         },
         2e-3f},
        {"sumBands",
         [](Inputs& in) {
             std::vector<float> out(kN);
             chosen::sumBands(kN, out.data(), in.spectrum.data(), in.reference.data(), in.c.data(),
                              in.m.data(), in.extra.data());
             return concat({&out, &in.extra});
         },
         0.0f},
        {"clampOversampled2",
         [](Inputs& in) {
             chosen::clampOversampled2(kN, in.x.data(), in.env.data(), 16384.0f, 1.0f, 0.8f);
             return in.x;
         },
         0.0f},
        {"foldBackClipOversampled2",
         [](Inputs& in) {
             chosen::foldBackClipOversampled2(kN, in.x.data(), in.env.data(), 16384.0f, 9000.0f);
             return in.x;
         },
         0.0f},
        {"foldBackClipOversampled4",
         [](Inputs& in) {
             chosen::foldBackClipOversampled4(kN, in.x.data(), in.env.data(), 8192.0f, 4000.0f);
             return in.x;
         },
         0.0f},
        {"hardClipResidueOversampled4",
         [](Inputs& in) {
             // Odd edges: the vector path's unaligned head and tail.
             std::vector<float> residue(4 * kN, 7.0f);
             chosen::hardClipResidueOversampled4(in.x.data(), in.env.data(), residue.data(), 3,
                                                 4 * kN - 2, 8192.0f, 1.0f, 0.6f);
             return concat({&in.x, &residue});
         },
         0.0f},
        {"softClipResidueOversampled4",
         [](Inputs& in) {
             std::vector<float> residue(4 * kN);
             for (int i = 0; i < 4 * kN; ++i)
                 residue[i] = in.residue[i / 4];
             chosen::softClipResidueOversampled4(in.x.data(), in.env.data(), residue.data(), 0,
                                                 4 * kN, 8192.0f, 1.0f, 0.9f, 0.875f);
             return concat({&in.x, &residue});
         },
         2e-3f, 32768.0f},
        // Bin counts with a tail the vector path leaves to the plain one.
        {"binPowers",
         [](Inputs& in) {
             std::vector<float> power(kN / 2 - 1);
             chosen::binPowers(in.spectrum.data(), kN / 2 - 1, power.data());
             return power;
         },
         0.0f},
        {"binMagnitudes",
         [](Inputs& in) {
             std::vector<float> mag(kN / 2 - 1);
             chosen::binMagnitudes(in.spectrum.data(), kN / 2 - 1, mag.data());
             return mag;
         },
         0.0f},
        // Bins taken from the other spectrum where it is louder; a zero bin
        // (10) takes the other's, and a tie keeps its own: both zero (20),
        // and one of the same power from the parts swapped (30).
        {"keepLouderBins",
         [](Inputs& in) {
             in.reference[60] = in.spectrum[61];
             in.reference[61] = in.spectrum[60];
             chosen::keepLouderBins(in.spectrum.data(), in.reference.data(), kN / 2 - 1);
             return in.spectrum;
         },
         0.0f},
        {"runningSums",
         [](Inputs& in) { return runningSumsOf(in, {0, 3, 200}); },
         0.0f},
        {"sumLowHighMagnitudes",
         [](Inputs& in) {
             float a = 1.0f, b = 1.0f;
             chosen::sumLowHighMagnitudes(40, 300, kN / 2 - 1, in.spectrum.data(), a, b);
             return std::vector<float>{a, b};
         },
         2e-3f},
        {"sumBandMagnitudes",
         [](Inputs& in) {
             float a[5] = {1, 1, 1, 1, 1};
             chosen::sumBandMagnitudes(8, kN / 2 - 3, in.spectrum.data(), in.c.data(), in.m.data(),
                                       a[0], a[1], a[2], a[3], a[4]);
             return std::vector<float>(a, a + 5);
         },
         2e-3f},
    };
    return cases;
}

// The curve limit's form for spectra that mostly sit under their curve
// leaves whole vectors of bins under it alone and limits the rest: the same
// floats as the full limit on every path, scaled or not, for counts that end
// on a single pair of bins, with bins over the curve in a vector of bins
// under it, one that is not a number, one under a negative curve entry
// (which the full limit turns over) and silent bins under a zero curve.
TEST(ClipPrimitivesTest, TheCurveLimitForSpectraMostlyUnderItIsTheFullLimit) {
    forEachLanePath([&](const char* pathName) {
        for (int count : {256, 1024, 262})
            for (float factor : {1.0f, 0.5f}) {
                SCOPED_TRACE(testing::Message() << pathName << ", count " << count << ", factor "
                                                << factor);
                const int bins = count / 2 + 1;
                std::vector<float> spectrum(2 * bins + 8), curve(2 * bins + 8, 100.0f);
                for (int k = 0; k < bins; ++k) {
                    const float phase = 0.7f * static_cast<float>(k);
                    const float magnitude = k % 37 == 3 ? 300.0f : 40.0f + static_cast<float>(k % 7);
                    spectrum[2 * k] = magnitude * std::cos(phase);
                    spectrum[2 * k + 1] = magnitude * std::sin(phase);
                }
                spectrum[2 * 5] = std::nanf("");
                curve[2 * 9] = curve[2 * 9 + 1] = -100.0f;
                for (int k : {12, 13}) {
                    spectrum[2 * k] = spectrum[2 * k + 1] = 0.0f;
                    curve[2 * k] = curve[2 * k + 1] = 0.0f;
                }
                std::vector<float> full = spectrum, mostlyUnder = spectrum;
                clipper::chosen::limitSpectrumToCurve(count, full.data(), curve.data(), factor);
                clipper::chosen::limitSpectrumToCurve(count, mostlyUnder.data(), curve.data(),
                                                      factor, true);
                EXPECT_TRUE(testsupport::sameBits(mostlyUnder, full));
                // The limit did act: a bin over the curve comes down to it.
                EXPECT_NEAR(std::hypot(mostlyUnder[2 * 40], mostlyUnder[2 * 40 + 1]),
                            100.0f * factor, 0.05f);
            }
    });
}

// Every clamp, limit and clip law: the vector and the plain path agree
// (exactly for the min/max operations, to the estimates' precision otherwise).
TEST(ClipPrimitivesTest, VectorAndPlainPathsAgree) {
    for (const PathCase& c : pathCases()) {
        SCOPED_TRACE(c.name);
        Inputs a, b;
        std::vector<float> plain, vector;
        {
            VectorPathScope scope(false);
            plain = c.op(a);
        }
        {
            VectorPathScope scope(true);
            vector = c.op(b);
        }
        ASSERT_EQ(plain.size(), vector.size());
        int differing = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_FALSE(std::isnan(vector[i])) << "at " << i;
            if (c.relativeTolerance == 0.0f) {
                if (plain[i] != vector[i])
                    ++differing;
            } else {
                const float scale = std::max(std::fabs(plain[i]), c.magnitudeFloor);
                EXPECT_NEAR(vector[i], plain[i], c.relativeTolerance * scale) << "at " << i;
            }
        }
        EXPECT_EQ(differing, 0);
        // The operation changed something (the inputs were chosen to make it act).
        Inputs untouched;
        if (c.name.rfind("sum", 0) != 0 || c.name == "sumBands") {
            const std::vector<float> before =
                c.name.rfind("limit", 0) == 0 ? untouched.spectrum : untouched.x;
            EXPECT_NE(std::vector<float>(plain.begin(), plain.begin() + 64),
                      std::vector<float>(before.begin(), before.begin() + 64));
        }
    }
}

// The eight-lane forms give the four-lane forms' floats bit for bit, the
// estimates of the soft law and the spectral limits included, for every
// operation of the table (those without an eight-lane form compare their
// four-lane form with itself).
TEST(ClipPrimitivesTest, EightLaneFormsGiveTheFourLaneFloats) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2 on this processor";
    VectorPathScope vector(true);
    for (const PathCase& c : pathCases()) {
        SCOPED_TRACE(c.name);
        Inputs a, b;
        std::vector<float> four, eight;
        {
            dsptest::Avx2PathScope scope(false);
            four = c.op(a);
        }
        {
            dsptest::Avx2PathScope scope(true);
            eight = c.op(b);
        }
        ASSERT_EQ(four.size(), eight.size());
        int differing = 0;
        for (std::size_t i = 0; i < four.size(); ++i)
            if (std::bit_cast<std::uint32_t>(four[i]) != std::bit_cast<std::uint32_t>(eight[i]))
                ++differing;
        EXPECT_EQ(differing, 0);
    }
}

// The peak window's pick over the list of its marked bins against the walk
// over every bin, bit for bit, for windows from several first bins and of
// several lengths: equal largest references (the lowest bin wins, told apart
// by its magnitude) within a window and at its ends, the largest reference on
// an unmarked bin, on a mark of exactly one half or on a mark that is not a
// number, references that are not numbers, and fades of zero and below.
TEST(ClipPrimitivesTest, PeakPickOfTheListedMarksIsTheWalkInOrder) {
    constexpr int kBins = 129;
    std::vector<float> marks(kBins), window(kBins), mag(kBins), ref(kBins);
    dsptest::fillNoise(window.data(), kBins, 41);
    dsptest::fillNoise(mag.data(), kBins, 42);
    dsptest::fillNoise(ref.data(), kBins, 43);
    for (int m = 0; m < kBins; ++m) {
        // Sparse marks, as the frames give them, with runs of marked bins.
        marks[m] = m % 7 == 0 || m % 11 == 1 || (m >= 40 && m < 52) ? 1.0f : 0.0f;
        window[m] = 0.5f + 0.5f * std::fabs(window[m]);
        mag[m] = 100.0f * std::fabs(mag[m]) + 1.0f;
        ref[m] = 100.0f * std::fabs(ref[m]);
    }
    struct Case {
        const char* name;
        /// Marked bins given one reference above all others (the window then
        /// flat, so that every window weighs them alike).
        std::vector<int> ties;
        std::vector<int> unmarked; ///< bins given a larger one on a mark that does not count
        std::vector<int> notNumbers;
    };
    const Case cases[] = {
        {"plain data", {}, {}, {}},
        {"tie within a run of marks", {41, 42}, {}, {}},
        {"tie of far bins", {14, 63}, {}, {}},
        {"tie at a window's first and last bins", {5, 13}, {}, {}},
        {"largest unmarked", {}, {30, 31, 32}, {}},
        {"references not numbers", {}, {}, {7, 45, 128}},
    };
    const float unmarkedMarks[] = {0.0f, 0.5f, std::nanf("")};
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const Case& c : cases) {
        std::vector<float> mk = marks, w = window, mg = mag, r = ref;
        if (!c.ties.empty())
            w.assign(kBins, 1.0f);
        for (int m : c.ties) {
            mk[m] = 1.0f;
            r[m] = 1000.0f;
            mg[m] = static_cast<float>(m);
        }
        for (std::size_t j = 0; j < c.unmarked.size(); ++j) {
            const int m = c.unmarked[j];
            mk[m] = unmarkedMarks[j % 3];
            w[m] = 1.0f;
            r[m] = 1.0e6f;
        }
        for (int m : c.notNumbers)
            r[m] = std::nanf("");
        std::vector<std::int32_t> listed(kBins);
        const int n = clipper::listMarkedBins(mk.data(), 0, kBins, listed.data());
        std::vector<float> listedMag(kBins);
        for (int q = 0; q < n; ++q)
            listedMag[q] = mg[listed[q]];
        for (int first : {0, 5, 13, 30, 40, 120})
            for (int count : {0, 1, 9, 35, 129})
                for (float fade : {0.75f, 1.0f, 0.0f, -0.5f}) {
                    if (first + count > kBins)
                        continue;
                    SCOPED_TRACE(testing::Message() << c.name << ", bins " << first << " + "
                                                    << count << ", fade " << fade);
                    clipper::PeakPick walk, pick;
                    walk.take(mk.data() + first, w.data(), mg.data() + first, r.data() + first, 0,
                              count, fade);
                    int next = 0;
                    while (next < n && listed[next] < first)
                        ++next;
                    pick.takeListed(listed.data() + next, listedMag.data() + next, n - next,
                                    first, count, w.data(), r.data(), fade);
                    EXPECT_EQ(bits(pick.best), bits(walk.best));
                    EXPECT_EQ(bits(pick.atBest), bits(walk.atBest));
                    EXPECT_EQ(bits(pick.excess), bits(walk.excess));
                    if (!c.ties.empty() && first <= c.ties[0] && c.ties[1] < first + count &&
                        fade > 0.0f) {
                        EXPECT_EQ(walk.atBest,
                                  static_cast<float>(std::min(c.ties[0], c.ties[1])) * fade);
                    }
                }
    }
}

// The list of marked bins on the plain, four-lane and (where the processor
// has it) eight-lane paths: the bins whose mark is above one half, in order,
// for ranges that start and end off whole fours and eights, with marks of
// exactly one half, just above it, not a number, negative and infinite, and
// runs of marks that fill whole vectors.
TEST(ClipPrimitivesTest, MarkedBinsAreListedInOrderOnEveryPath) {
    constexpr int kBins = 70;
    std::vector<float> marks(kBins, 0.0f);
    for (int k : {1, 2, 9, 33, 34, 35, 36, 37, 38, 39, 40, 41, 69})
        marks[k] = 1.0f;
    marks[5] = 0.5f;
    marks[6] = std::nextafter(0.5f, 1.0f);
    marks[17] = std::nanf("");
    marks[18] = -1.0f;
    marks[24] = std::numeric_limits<float>::infinity();
    const std::pair<int, int> ranges[] = {{0, kBins}, {3, 67}, {6, 7}, {9, 9}, {33, 41}, {0, 64}};
    forEachLanePath([&](const char* pathName) {
        for (const auto& [from, to] : ranges) {
            SCOPED_TRACE(testing::Message() << pathName << ", bins " << from << " to " << to);
            std::vector<std::int32_t> want;
            for (int k = from; k < to; ++k)
                if (marks[k] > 0.5f)
                    want.push_back(k);
            std::vector<std::int32_t> got(kBins, -1);
            got.resize(clipper::listMarkedBins(marks.data(), from, to, got.data()));
            EXPECT_EQ(got, want);
        }
    });
}

// The 4-times laws reading an unscaled source: what they give on a scaled
// copy in place, bit for bit (the signal and the residue), on the plain, the
// four-lane and (where the processor has it) the eight-lane forms, with
// ranges that start and end off whole fours and eights.
TEST(ClipPrimitivesTest, OversampledLawsFromAScaledSourceAreTheLawsOnAScaledCopy) {
    const float scale = 1.0f / 16384.0f;
    auto bits = [](const std::vector<float>& v) {
        std::vector<std::uint32_t> b(v.size());
        std::transform(v.begin(), v.end(), b.begin(),
                       [](float x) { return std::bit_cast<std::uint32_t>(x); });
        return b;
    };
    struct Form {
        bool vector, eightLanes;
    };
    for (const Form form : {Form{false, false}, Form{true, false}, Form{true, true}}) {
        VectorPathScope vector(form.vector);
        dsptest::Avx2PathScope lanes(form.eightLanes);
        for (bool soft : {false, true})
            for (auto [first, end] : {std::pair{0, 4 * kN}, std::pair{3, 4 * kN - 2},
                                      std::pair{2 * kN + 1, 2 * kN + 13}}) {
                SCOPED_TRACE(testing::Message() << form.vector << form.eightLanes << " soft "
                                                << soft << " " << first << ".." << end);
                Inputs in;
                std::vector<float> unscaled(in.x), copy(in.x.size());
                for (std::size_t i = 0; i < unscaled.size(); ++i) {
                    unscaled[i] *= 16384.0f;
                    copy[i] = unscaled[i] * scale;
                }
                std::vector<float> residueA(4 * kN), residueB;
                for (int i = 0; i < 4 * kN; ++i)
                    residueA[i] = in.residue[i / 4];
                residueB = residueA;
                std::vector<float> read(in.x.size(), 0.0f);
                for (int i = 0; i < first; ++i)
                    read[i] = copy[i];
                for (int i = end; i < static_cast<int>(read.size()); ++i)
                    read[i] = copy[i];
                if (soft) {
                    clipper::chosen::softClipResidueOversampled4(copy.data(), in.env.data(),
                                                                 residueA.data(), first, end,
                                                                 8192.0f, 1.0f, 0.9f, 0.875f);
                    clipper::chosen::softClipResidueOversampled4(
                        read.data(), in.env.data(), residueB.data(), first, end, 8192.0f, 1.0f,
                        0.9f, 0.875f, unscaled.data(), scale);
                } else {
                    clipper::chosen::hardClipResidueOversampled4(copy.data(), in.env.data(),
                                                                 residueA.data(), first, end,
                                                                 8192.0f, 1.0f, 0.6f);
                    clipper::chosen::hardClipResidueOversampled4(
                        read.data(), in.env.data(), residueB.data(), first, end, 8192.0f, 1.0f,
                        0.6f, unscaled.data(), scale);
                }
                EXPECT_EQ(bits(read), bits(copy));
                EXPECT_EQ(bits(residueB), bits(residueA));
            }
    }
}

// Each running sum is the sum of the powers within its width (clipped at the
// row's ends), on either path: the first row of the table's inputs against
// sums taken directly.
TEST(ClipPrimitivesTest, RunningSumsAreTheNeighbourhoodSums) {
    constexpr int kHalf = 128;
    for (bool vector : {false, true}) {
        VectorPathScope scope(vector);
        Inputs in;
        const std::vector<float> sums = runningSumsOf(in, {0, 1, 5, 200});
        int at = 0;
        for (int width : {0, 1, 5, 200}) {
            SCOPED_TRACE(testing::Message() << vector << " width " << width);
            for (int k = 0; k <= kHalf; ++k) {
                double direct = 0.0;
                for (int j = std::max(k - width, 0); j <= std::min(k + width, kHalf); ++j)
                    direct += std::fabs(in.x[j]);
                EXPECT_NEAR(sums[at + k], direct, 1e-4 * direct + 1.0) << k;
            }
            at += 5 * (kHalf + 1);
        }
    }
}

class ClipLawTest : public ::testing::TestWithParam<bool> {
protected:
    VectorPathScope scope{GetParam()};
};

TEST_P(ClipLawTest, SoftLawsGiveTheirFloatsToVectorsWhollyInsideTheirBounds) {
    // Each law's floats, written out: the plain path with std::min and
    // std::max, the vector path with the instructions' minimum and maximum.
    // The four-times law refines its reciprocal estimates (and on the plain
    // path takes its last three samples' quotients exactly); the law at the
    // frame's rate divides on the plain path and takes the estimates as they
    // are at the vector widths, its bound from a window value per sample.
    const bool vector = GetParam();
    const auto lower = [&](float a, float b) { return vector ? (a < b ? a : b) : std::min(a, b); };
    const auto higher = [&](float a, float b) { return vector ? (a > b ? a : b) : std::max(a, b); };
    const auto estimate = [](float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); };
    const auto refined = [&](float v, bool exact) {
        if (exact)
            return 1.0f / v;
        const float r = estimate(v);
        return r * (2.0f - v * r);
    };
    constexpr int kPositions = 16, kSamples = 4 * kPositions;
    const float t = 1000.0f, up = 0.9f, down = 0.8f, k = 0.875f;
    struct Law {
        const char* name;
        int samplesPerWindowValue;
        // 1 / v and a / b as the law takes them, `exact` on the plain path's
        // last three samples of the four-times law.
        std::function<float(float, bool)> reciprocal;
        std::function<float(float, float, bool)> quotient;
        std::function<void(float*, const float*, float*)> run;
    };
    const Law laws[] = {
        {"four times", 4, refined,
         [&](float a, float b, bool exact) { return a * refined(b, exact); },
         [&](float* x, const float* w, float* residue) {
             clipper::chosen::softClipResidueOversampled4(x, w, residue, 0, kSamples, t, up, down,
                                                          k);
         }},
        {"frame rate", 1,
         [&](float v, bool) { return vector ? estimate(v) : 1.0f / v; },
         [&](float a, float b, bool) { return vector ? a * estimate(b) : a / b; },
         [&](float* x, const float* w, float* residue) {
             clipper::chosen::softClipResidue(x, w, kSamples, residue, t, up, down, k);
         }},
    };
    for (const Law& law : laws) {
        SCOPED_TRACE(law.name);
        const int per = law.samplesPerWindowValue;
        std::vector<float> w(kSamples / per), x(kSamples), residue(kSamples);
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = 0.5f + 0.03f * static_cast<float>(i * per / 4);
        for (int i = 0; i < kSamples; ++i) {
            // Eight-sample runs wholly inside (zeros of both signs among them),
            // others with one sample over.
            const float bound = w[i / per] * t * (i % 2 == 0 ? up : -down);
            x[i] = bound * (0.999f - 0.1f * static_cast<float>(i % 7));
            if (i % 11 == 3)
                x[i] = i % 2 == 0 ? 0.0f : -0.0f;
            if ((i / 8) % 3 == 2 && i % 8 == 5)
                x[i] = bound * 1.5f;
            residue[i] = i % 5 == 0 ? 0.0f : (i % 5 == 1 ? 1e37f : 40.0f * static_cast<float>(i));
        }
        std::vector<float> want = x, wantResidue = residue;
        for (int i = 0; i < kSamples; ++i) {
            const bool exact = !vector && i >= kSamples - 3 && per == 4;
            const float v = w[i / per] * t, a = x[i];
            const float y0 = lower(higher(a, -(v * down)), v * up);
            const float d = a - y0;
            const float q = lower(law.quotient(std::fabs(d), residue[i] + 1.0f, exact), k);
            const float m = std::fabs(y0);
            float e = (law.reciprocal(1.0f - q, exact) - 1.0f) * d;
            e = lower(higher(e, -m), m);
            wantResidue[i] = std::fabs(d + e);
            want[i] = y0 - e;
        }
        law.run(x.data(), w.data(), residue.data());
        for (int i = 0; i < kSamples; ++i) {
            EXPECT_TRUE(testsupport::sameFloatOrBothNaN(x[i], want[i])) << "sample " << i;
            EXPECT_TRUE(testsupport::sameFloatOrBothNaN(residue[i], wantResidue[i]))
                << "residue " << i;
        }
    }
}

TEST_P(ClipLawTest, HardLawLeavesASignalInsideItsThresholdsAndClearsTheResidue) {
    std::vector<float> x(64), r(64, 0.5f), residue(64, 123.0f);
    for (int i = 0; i < 64; ++i)
        x[i] = 16000.0f * std::sin(0.3f * i);
    const auto before = x;
    clipper::chosen::hardClipResidue(x.data(), r.data(), 64, residue.data(), 32768.0f, 1.0f, 1.0f);
    EXPECT_EQ(x, before);
    EXPECT_EQ(residue, std::vector<float>(64, 0.0f));
    // A soft pass on the unchanged signal leaves it unchanged too (d = 0).
    clipper::chosen::softClipResidue(x.data(), r.data(), 64, residue.data(), 32768.0f, 1.0f, 1.0f,
                                     0.875f);
    EXPECT_EQ(x, before);
}

TEST_P(ClipLawTest, FoldBackWithFloorAtScaleIsTheHardClipAndFoldsAboutTheThreshold) {
    std::vector<float> x(64), hard(64), r(64, 1.0f), residue(64);
    dsptest::fillNoise(x.data(), 64, 11);
    for (float& v : x)
        v *= 4.0f;
    hard = x;
    clipper::chosen::foldBackClip(64, x.data(), r.data(), 1.0f, 1.0f);
    clipper::chosen::hardClipResidue(hard.data(), r.data(), 64, residue.data(), 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(x, hard);
    // Floor 0: 3t and 2.5t fold to 0, 1.5t to 0.5t, −1.5t to −0.5t, ±0.5t pass.
    std::vector<float> y = {3.0f, 2.5f, 1.5f, -1.5f, 0.5f, -0.5f, 0.0f, -3.0f};
    clipper::chosen::foldBackClip(8, y.data(), r.data(), 1.0f, 0.0f);
    EXPECT_EQ(y, (std::vector<float>{0.0f, 0.0f, 0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.0f}));
}

TEST_P(ClipLawTest, SoftLawPullsBackBeyondTheThresholdButNeverAcrossZero) {
    constexpr int n = 4096;
    std::vector<float> x(n), r(n), residue(n, 0.0f);
    dsptest::fillNoise(x.data(), n, 5);
    dsptest::fillNoise(r.data(), n, 6);
    for (int i = 0; i < n; ++i) {
        x[i] *= 80000.0f;
        r[i] = 0.05f + std::fabs(r[i]);
    }
    const auto before = x;
    clipper::chosen::softClipResidue(x.data(), r.data(), n, residue.data(), 32768.0f, 1.0f, 1.0f,
                                     0.875f);
    int pulledBeyond = 0;
    for (int i = 0; i < n; ++i) {
        const float t = r[i] * 32768.0f;
        ASSERT_GE(x[i] * before[i], 0.0f) << "crossed zero at " << i;
        ASSERT_LE(std::fabs(x[i]), std::max(t, std::fabs(before[i])) * 1.0001f);
        if (std::fabs(before[i]) > t + 1.0f && std::fabs(x[i]) < t * 0.999f)
            ++pulledBeyond;
    }
    EXPECT_GT(pulledBeyond, n / 10);
}

TEST_P(ClipLawTest, SpectralLimitsKeepZeroBinsAndSilenceAgainstAZeroReference) {
    // N = 8: bins 0..3 are limited, bin 4 (Nyquist) is the caller's.
    std::vector<float> s = {0, 0, 3, 4, 6, 8, 1, 1, 5, 0, 0, 0};
    std::vector<float> ref = {5, 0, 0, 0, 3, 0, 1, 1, 0, 0, 0, 0};
    clipper::chosen::limitSpectrumToReference(8, s.data(), ref.data(), 1.0f);
    EXPECT_FLOAT_EQ(s[0], 0.0f);
    EXPECT_NEAR(s[2], 0.0f, 1e-6f); // zero reference bin: silenced
    EXPECT_NEAR(std::hypot(s[4], s[5]), 3.0f, 3e-3f);
    EXPECT_NEAR(s[6], 1.0f, 2e-3f); // under the reference: kept
    EXPECT_FLOAT_EQ(s[8], 5.0f);
    std::vector<float> c = {0, 0, 2, 2, 2, 2, 0, 0, 1, 1};
    std::vector<float> t = {0, 0, 3, 4, 0.5f, 0, 7, 0, 3, 0};
    clipper::chosen::limitSpectrumToCurve(8, t.data(), c.data(), 1.0f);
    EXPECT_FLOAT_EQ(t[0], 0.0f);
    EXPECT_NEAR(std::hypot(t[2], t[3]), 2.0f, 3e-3f);
    EXPECT_FLOAT_EQ(t[4], 0.5f);
    EXPECT_NEAR(t[6], 0.0f, 1e-6f); // zero ceiling
    EXPECT_NEAR(t[8], 1.0f, 2e-3f); // the Nyquist bin is limited too
}

TEST_P(ClipLawTest, ClampWithLowerFactorZeroClampsNegativeSamplesToZero) {
    std::vector<float> x = {-5, -1, 0, 1, 5, 0.2f, -0.2f, 3};
    std::vector<float> env(8, 1.0f);
    clipper::chosen::clampToEnvelope(8, x.data(), env.data(), 2.0f, 1.0f, 0.0f);
    EXPECT_EQ(x, (std::vector<float>{0, 0, 0, 1, 2, 0.2f, 0, 2}));
}

// The floor lift's band peak and histogram on either path: what the per-value
// reference gives, with values that are not numbers, negative, infinite or
// past the top bucket among them and a count that is not a multiple of four.
TEST_P(ClipLawTest, BandPeakAndBucketCountsMatchTheValueByValueReference) {
    std::vector<float> v(203);
    dsptest::fillNoise(v.data(), v.size(), 7);
    for (float& x : v)
        x = 5000.0f * std::fabs(x);
    v[3] = std::nanf("");
    v[50] = -20.0f;
    v[101] = std::numeric_limits<float>::infinity();
    v[202] = 9000.0f; // the last value, in the plain tail
    // Short runs and runs about the length where the counts split by lane.
    for (int n : {0, 3, 4, 31, 32, 35, 201, 203}) {
        SCOPED_TRACE(n);
        float peak = 1.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, v[i]);
        EXPECT_EQ(clipper::chosen::peakFrom(1.0f, v.data(), n), peak);
        const float scale = 32.0f / 6000.0f;
        int expected[33] = {}, got[33] = {};
        for (int i = 0; i < n; ++i)
            ++expected[clipper::bucketOf(v[i] * scale + 0.5f, 32)];
        clipper::chosen::countBuckets(v.data(), n, scale, 32, got);
        EXPECT_TRUE(std::equal(got, got + 33, expected));
    }
    EXPECT_EQ(clipper::chosen::peakFrom(1.0f, v.data(), 203),
              std::numeric_limits<float>::infinity());
}

/// The band percentile as value-by-value counting gives it: the peak
/// (from 1) and the first bucket whose running count reaches `need`, or −1.
int percentileByCounting(const float* x, int n, float need, float& peak) {
    peak = 1.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, x[i]);
    int counts[33] = {};
    for (int i = 0; i < n; ++i)
        ++counts[clipper::bucketOf(x[i] * (32.0f / peak) + 0.5f, 32)];
    for (int bucket = 0, running = 0; bucket <= 32; ++bucket)
        if (static_cast<float>(running += counts[bucket]) >= need)
            return bucket;
    return -1;
}

// The floor lift's band percentile on either path: the band's peak and the
// first bucket whose running count reaches the need, as value-by-value
// counting gives them, with values that are not numbers, negative, infinite
// or past the top bucket, needs met at the first bucket, in the middle, only
// by the whole count or never, and runs about the length where the vector
// path starts counting in lanes.
TEST_P(ClipLawTest, BandPercentileIsTheFirstBucketWhoseRunningCountReachesTheNeed) {
    std::vector<float> v(203);
    dsptest::fillNoise(v.data(), v.size(), 9);
    for (float& x : v)
        x = 5000.0f * std::fabs(x);
    v[3] = std::nanf("");
    v[50] = -20.0f;
    v[150] = std::numeric_limits<float>::infinity();
    std::vector<float> spiky(v.begin(), v.begin() + 100);
    spiky[7] = 1.0e6f; // one peak far above the rest: most values in bucket 0
    for (const std::vector<float>* values : {&v, &spiky}) {
        const int size = static_cast<int>(values->size());
        for (int n : {1, 3, 31, 32, 35, 94, 100, 203}) {
            if (n > size)
                continue;
            for (float share : {0.0f, 0.2f, 0.5f, 1.0f, 1.5f}) {
                SCOPED_TRACE(testing::Message() << size << " values, n " << n << " share " << share);
                const float* x = values->data();
                const float need = share * static_cast<float>(n - 1);
                float peak = 1.0f;
                for (int i = 0; i < n; ++i)
                    peak = std::max(peak, x[i]);
                int want = -1, running = 0;
                for (int bucket = 0; bucket <= 32 && want < 0; ++bucket) {
                    for (int i = 0; i < n; ++i)
                        running += clipper::bucketOf(x[i] * (32.0f / peak) + 0.5f, 32) == bucket;
                    if (static_cast<float>(running) >= need)
                        want = bucket;
                }
                float gotPeak = 0.0f;
                EXPECT_EQ(clipper::chosen::bandPercentileBucket(x, n, need, gotPeak), want);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(gotPeak), std::bit_cast<std::uint32_t>(peak));
            }
        }
    }
}

// The band percentile about the lengths where the vector forms change how
// they count: a last vector of sixteen (eight lanes: 32) values part filled,
// and the longest band counted in byte lanes (255 values a lane) against the
// first one counted otherwise, with nearly every value in bucket 0 so that a
// lane's count reaches its limit; needs met at bucket 0, at the next bucket,
// in the middle, by the whole count and never; on the four-lane and, where
// the processor has it, the eight-lane form.
TEST_P(ClipLawTest, BandPercentileOfLongBandsAndPartFilledVectors) {
    std::vector<float> spread(8300), spiky(8300, 0.0f);
    dsptest::fillNoise(spread.data(), spread.size(), 13);
    for (float& v : spread)
        v = 4000.0f * std::fabs(v);
    for (int i = 0; i < 8300; i += 97)
        spiky[i] = 50.0f * static_cast<float>(i % 7); // buckets 0 .. 1
    spiky[1000] = 1.0e4f;
    struct Form {
        const char* name;
        bool eightLanes;
    };
    for (const Form form : {Form{"four lanes", false}, Form{"eight lanes", true}}) {
        if (form.eightLanes && (!GetParam() || !dsptest::Avx2PathScope::available()))
            continue;
        dsptest::Avx2PathScope lanes(form.eightLanes);
        for (const auto* values : {&spread, &spiky})
            for (int n : {15, 16, 17, 31, 32, 33, 47, 4079, 4080, 4081, 8159, 8160, 8161, 8300})
                for (float share : {0.0f, 0.2f, 0.5f, 0.999f, 1.0f, 1.01f}) {
                    SCOPED_TRACE(testing::Message()
                                 << form.name << ", " << (values == &spiky ? "spiky" : "spread")
                                 << ", n " << n << ", share " << share);
                    const float* x = values->data();
                    const float need = share * static_cast<float>(n);
                    float peak = 1.0f;
                    const int want = percentileByCounting(x, n, need, peak);
                    float gotPeak = 0.0f;
                    EXPECT_EQ(clipper::chosen::bandPercentileBucket(x, n, need, gotPeak), want);
                    EXPECT_EQ(gotPeak, peak);
                }
    }
}

// The band percentile of short bands and of the part-filled last vector of
// a longer one, with values that are not numbers, negative or infinite among
// the last ones and a peak far above the band just past its end, for needs
// below 0, whole and not, past the count and not a number: the answer and
// the peak are those of the band's own values, on the four-lane and, where
// the processor has it, the eight-lane form.
TEST(ClipBandPercentileTest, ReadsNoValuePastTheBand) {
    VectorPathScope vector(true);
    std::vector<float> v(80);
    dsptest::fillNoise(v.data(), v.size(), 17);
    for (float& x : v)
        x = 3000.0f * std::fabs(x);
    for (const bool eightLanes : {false, true}) {
        if (eightLanes && !dsptest::Avx2PathScope::available())
            continue;
        dsptest::Avx2PathScope lanes(eightLanes);
        for (int n : {1, 2, 7, 8, 9, 15, 17, 24, 31, 33, 40, 47, 63, 64, 79}) {
            std::vector<float> x(v.begin(), v.begin() + n + 1);
            x[n] = 1.0e7f; // past the band
            if (n >= 5) {
                x[n - 2] = std::nanf("");
                x[n - 3] = -50.0f;
                x[n - 5] = std::numeric_limits<float>::infinity();
            }
            for (float share : {-0.5f, 0.0f, 0.2f, 0.6f, 1.0f, 1.1f, std::nanf("")}) {
                SCOPED_TRACE(testing::Message() << (eightLanes ? "eight" : "four") << " lanes, n "
                                                << n << ", share " << share);
                const float need = share * static_cast<float>(n);
                float peak = 1.0f;
                const int want = percentileByCounting(x.data(), n, need, peak);
                float gotPeak = 0.0f;
                EXPECT_EQ(clipper::chosen::bandPercentileBucket(x.data(), n, need, gotPeak), want);
                EXPECT_EQ(gotPeak, peak);
            }
        }
    }
}

// The clipper's windowed copy (the frame helper's) at eight lanes gives its
// four-lane floats: windowed and copied heads and tails, a copied middle,
// odd lengths that leave a last part of eight, a tail that overlaps the head
// (and wins), an edge longer than the frame and none at all; a value below
// the normal range in a copied run stays as it is, also with denormals
// flushed to zero as on a processing thread; nothing past the frame is
// written.
TEST(ClipWindowedCopyTest, EightLanesCopyAsTheFrameHelperDoes) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2 on this processor";
    VectorPathScope vector(true);
    struct Case {
        int length, edge;
        bool head, tail;
    };
    const Case cases[] = {{256, 128, true, true}, {256, 128, false, true}, {256, 128, true, false},
                          {256, 64, true, true},  {1024, 512, true, true}, {37, 10, true, true},
                          {37, 10, false, false}, {20, 15, true, true},    {12, 20, true, true},
                          {16, 0, true, true}};
    std::vector<float> src(1030), window(1030);
    dsptest::fillNoise(src.data(), src.size(), 51);
    dsptest::fillNoise(window.data(), window.size(), 52);
    for (int i : {3, 20, 100}) // in copied heads and middles
        src[i] = std::numeric_limits<float>::denorm_min();
    const unsigned saved = _mm_getcsr();
    for (const bool flush : {false, true}) {
        _mm_setcsr(flush ? saved | 0x8040u : saved); // flush to zero, denormals are zero
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.length << " values, edge " << c.edge << ", head "
                                            << c.head << ", tail " << c.tail << ", flush "
                                            << flush);
            std::vector<float> want(c.length + 9, 7.0f), got = want;
            {
                dsptest::Avx2PathScope four(false);
                copyWithEdgeWindows(want.data(), src.data(), c.length, c.edge, c.head, c.tail,
                                    window.data());
            }
            {
                dsptest::Avx2PathScope eight(true);
                copyWithEdgeWindows(got.data(), src.data(), c.length, c.edge, c.head, c.tail,
                                    window.data());
            }
            EXPECT_TRUE(testsupport::sameBits(got, want));
        }
    }
    _mm_setcsr(saved);
}

// The clamp and the clip laws that read an inverse's unscaled samples:
// the samples, and the residues, of scaling into x first and clipping on
// the same path, for unscaled samples apart from x and in x itself, on the
// plain, four-lane and (where the processor has it) eight-lane paths, over
// lengths with and without a last part of four and of eight.
TEST(ClipUnscaledSourceTest, LawsReadingUnscaledSamplesClipWhatScalingFirstGives) {
    using Law = std::function<void(float* x, const float* r, int n, float* residue,
                                   const float* from, float fromScale)>;
    struct Named {
        const char* name;
        Law law;
    };
    const Named laws[] = {
        {"clamp",
         [](float* x, const float* r, int n, float*, const float* f, float g) {
             clipper::chosen::clampToEnvelope(n, x, r, 20000.0f, 1.0f, 0.75f, f, g);
         }},
        {"fold-back",
         [](float* x, const float* r, int n, float*, const float* f, float g) {
             clipper::chosen::foldBackClip(n, x, r, 20000.0f, 15000.0f, f, g);
         }},
        {"hard",
         [](float* x, const float* r, int n, float* res, const float* f, float g) {
             clipper::chosen::hardClipResidue(x, r, n, res, 20000.0f, 0.75f, 1.0f, f, g);
         }},
        {"soft",
         [](float* x, const float* r, int n, float* res, const float* f, float g) {
             clipper::chosen::softClipResidue(x, r, n, res, 20000.0f, 0.75f, 1.0f, 0.7f, f, g);
         }},
    };
    const float g = 1.0f / 4096.0f;
    std::vector<float> unscaled(70), r(70), residue(70);
    dsptest::fillNoise(unscaled.data(), unscaled.size(), 61);
    dsptest::fillNoise(r.data(), r.size(), 62);
    for (float& v : unscaled)
        v *= 4096.0f * 40000.0f; // about half the samples over their thresholds
    for (float& v : r)
        v = 0.5f + std::fabs(v);
    for (float& v : residue)
        v = 300.0f;
    forEachLanePath([&](const char* pathName) {
        for (const Named& law : laws)
            for (int n : {37, 64})
                for (const bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << pathName << ", " << law.name << ", n " << n
                                                    << (inPlace ? ", in x" : ", apart"));
                    std::vector<float> want(unscaled.begin(), unscaled.begin() + n);
                    for (float& v : want)
                        v *= g;
                    std::vector<float> wantResidue(residue.begin(), residue.begin() + n);
                    law.law(want.data(), r.data(), n, wantResidue.data(), nullptr, 1.0f);
                    std::vector<float> got(n, -1.0f);
                    std::vector<float> gotResidue(residue.begin(), residue.begin() + n);
                    const float* from = unscaled.data();
                    if (inPlace) {
                        got.assign(unscaled.begin(), unscaled.begin() + n);
                        from = got.data();
                    }
                    law.law(got.data(), r.data(), n, gotResidue.data(), from, g);
                    EXPECT_TRUE(testsupport::sameBits(got, want));
                    EXPECT_TRUE(testsupport::sameBits(gotResidue, wantResidue));
                }
    });
}

// The clamp and the hard and soft laws, asked, tell whether they moved any
// sample they read (from·fromScale, or x in place): never for samples all
// within their bounds, always for one sample over its bound or not a number,
// wherever it lies (the first sample, the last of a whole vector, one of the
// plain tail), on every path; and a flag already set stays set.
TEST(ClipUnscaledSourceTest, LawsTellWhetherTheyMovedASample) {
    using Law = std::function<void(float* x, const float* r, int n, float* residue,
                                   const float* from, float fromScale, bool* changed)>;
    struct Named {
        const char* name;
        Law law;
    };
    const Named laws[] = {
        {"clamp",
         [](float* x, const float* r, int n, float*, const float* f, float g, bool* c) {
             clipper::chosen::clampToEnvelope(n, x, r, 20000.0f, 1.0f, 0.75f, f, g, c);
         }},
        {"hard",
         [](float* x, const float* r, int n, float* res, const float* f, float g, bool* c) {
             clipper::chosen::hardClipResidue(x, r, n, res, 20000.0f, 0.75f, 1.0f, f, g, c);
         }},
        {"soft",
         [](float* x, const float* r, int n, float* res, const float* f, float g, bool* c) {
             clipper::chosen::softClipResidue(x, r, n, res, 20000.0f, 0.75f, 1.0f, 0.7f, f, g, c);
         }},
    };
    const float g = 1.0f / 4096.0f;
    constexpr int kN = 37; // four whole vectors of eight, one of four, one plain sample
    std::vector<float> inside(kN), r(kN);
    dsptest::fillNoise(inside.data(), inside.size(), 71);
    dsptest::fillNoise(r.data(), r.size(), 72);
    for (int i = 0; i < kN; ++i) {
        r[i] = 0.5f + std::fabs(r[i]);
        // Well within ±0.75·20,000·r once scaled by g; one sample is zero.
        inside[i] = i == 5 ? 0.0f : inside[i] * 4096.0f * 10000.0f * r[i];
    }
    struct Moved {
        const char* name;
        int at;       // -1: none
        float factor; // of the sample's bound, unscaled
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Moved cases[] = {{"none", -1, 0.0f},         {"first over", 0, 3.0f},
                           {"under at 31", 31, -3.0f}, {"over at 35", 35, 1.5f},
                           {"over at 36", 36, 2.0f},   {"not a number at 20", 20, nan}};
    forEachLanePath([&](const char* pathName) {
        for (const Named& law : laws)
            for (const Moved& c : cases)
                for (const bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << pathName << ", " << law.name << ", "
                                                    << c.name << (inPlace ? ", in x" : ", apart"));
                    std::vector<float> source = inside;
                    if (c.at >= 0)
                        source[c.at] = c.factor * 4096.0f * 20000.0f * r[c.at];
                    std::vector<float> residue(kN, 300.0f);
                    std::vector<float> x(kN, -1.0f);
                    const float* from = source.data();
                    if (inPlace) {
                        x = source;
                        from = x.data();
                    }
                    bool changed = false;
                    law.law(x.data(), r.data(), kN, residue.data(), from, g, &changed);
                    EXPECT_EQ(changed, c.at >= 0);
                    // As a comparison of what it wrote with what it read tells.
                    EXPECT_EQ(changed, !clipper::isScaledCopy(x.data(), source.data(), g, kN));
                    // Telling changes none of the floats the law gives untold.
                    std::vector<float> untold(kN, -1.0f), residueUntold(kN, 300.0f);
                    law.law(untold.data(), r.data(), kN, residueUntold.data(), source.data(), g,
                            nullptr);
                    EXPECT_TRUE(testsupport::sameBits(untold, x));
                    EXPECT_TRUE(testsupport::sameBits(residueUntold, residue));
                    // Nothing moved leaves a set flag set.
                    bool set = true;
                    std::vector<float> residueSet(kN, 300.0f);
                    law.law(untold.data(), r.data(), kN, residueSet.data(), inside.data(), g, &set);
                    EXPECT_TRUE(set);
                }
    });
}

// The floor lift's energy gate on either path: the float of the in-order
// mean, for means far below, just below, inside, just above and far above
// its ramp, over the lengths the lift sums (with and without a last part of
// eight), and for sums that cancel, overflow or hold a value that is not a
// number.
TEST_P(ClipLawTest, FloorLiftGateIsTheGateOfTheInOrderMean) {
    std::vector<float> noise(1704);
    dsptest::fillNoise(noise.data(), noise.size(), 31);
    auto inOrder = [](const std::vector<float>& v) {
        float sum = 0.0f;
        for (float x : v)
            sum += x;
        return std::clamp(0.0002f * (sum / static_cast<float>(v.size())) - 1.0f, 0.0f, 1.0f);
    };
    auto check = [&](const std::vector<float>& v, const char* what) {
        SCOPED_TRACE(testing::Message() << what << ", " << v.size() << " values");
        const float got = clipper::chosen::floorLiftGate(v.data(), static_cast<int>(v.size()));
        EXPECT_TRUE(testsupport::sameFloatOrBothNaN(got, inOrder(v))) << got << " " << inOrder(v);
    };
    for (int count : {1, 7, 104, 424, 1704})
        for (float mean : {100.0f, 4900.0f, 5000.3f, 6123.7f, 7777.7f, 9999.1f, 10150.0f, 3.0e4f}) {
            std::vector<float> v(static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k)
                v[k] = mean * (1.0f + 0.9f * noise[k]); // around the mean, all above 0
            check(v, "noise");
        }
    // Large values that cancel within one lane, so that the lanes sum the
    // rest exactly while the in-order sum rounds each of the seven values
    // between them to a step of 8,192: the lanes' mean lies past one end of
    // the ramp (10,500 and 3,937.5) and the in-order mean inside it (8,834
    // and 5,552.75).
    for (float rest : {12000.0f, 4500.0f}) {
        std::vector<float> cancel(16, rest);
        cancel[0] = 1.0e11f;
        cancel[8] = -1.0e11f;
        check(cancel, "cancelling");
    }
    std::vector<float> special(104, 20000.0f);
    special[50] = std::numeric_limits<float>::infinity();
    check(special, "an infinity");
    special[60] = -std::numeric_limits<float>::infinity();
    check(special, "infinities of both signs");
    special[50] = special[60] = 3.0e38f;
    check(special, "an overflowing sum");
    special[70] = std::nanf("");
    check(special, "a value that is not a number");
}

// The sub-frame rows' peak marks on either path: 1 where half the largest
// level from the bin up reaches the bin's level, else the bin's weight, as a
// scan of every level above gives it; with zeros, ties at the ratio, a level
// that only the ones above it exceed, and counts that are not whole fours.
TEST_P(ClipLawTest, PeakMarksFollowTheLargestLevelAbove) {
    std::vector<float> base(513), weight(513);
    dsptest::fillNoise(base.data(), base.size(), 21);
    dsptest::fillNoise(weight.data(), weight.size(), 22);
    for (int k = 0; k < 513; ++k) {
        base[k] = 3000.0f * std::fabs(base[k]) * (k % 37 == 0 ? 8.0f : 1.0f);
        weight[k] = 2.0f + std::fabs(weight[k]);
    }
    for (int k : {0, 5, 6, 7, 100, 512})
        base[k] = 0.0f;
    base[200] = 4000.0f; // exactly half the one above it
    base[201] = 8000.0f;
    for (int count : {0, 1, 3, 4, 5, 8, 129, 513}) {
        SCOPED_TRACE(count);
        std::vector<float> expected(base.begin(), base.begin() + count), got = expected;
        for (int k = 0; k < count; ++k) {
            const float peak = *std::max_element(base.begin() + k, base.begin() + count);
            expected[k] = 0.5f * peak >= base[k] ? 1.0f : weight[k];
        }
        clipper::chosen::markUnderPeaks(got.data(), weight.data(), count, 0.5f);
        EXPECT_EQ(got, expected);
    }
}

// The low-band pass's presence sums and bass crest: both paths give the
// sums and extremes the samples give in order, bit for bit (the sign of a
// zero minimum included: the first zero of the run sets it).
TEST_P(ClipLawTest, LaneSumsAndCrestExtremesFollowTheSampleOrder) {
    std::vector<float> y(203), w(203);
    dsptest::fillNoise(y.data(), y.size(), 11);
    dsptest::fillNoise(w.data(), w.size(), 12);
    for (int i = 0; i < 203; ++i) {
        y[i] *= 30000.0f;
        w[i] = std::fabs(w[i]);
    }
    w[9] = 0.0f;
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (int from : {0, 4, 8}) {
        for (int to : {from, from + 3, from + 4, 200, 203}) {
            SCOPED_TRACE(testing::Message() << from << ".." << to);
            float weighted[4] = {0.5f, 0.0f, 1.0f, 2.0f}, squares[4] = {3.0f, 0.0f, 0.0f, 1.0f};
            float wantWeighted[4], wantSquares[4];
            std::copy(weighted, weighted + 4, wantWeighted);
            std::copy(squares, squares + 4, wantSquares);
            for (int i = from; i < to; ++i) {
                wantSquares[i & 3] += y[i] * y[i];
                wantWeighted[i & 3] += w[i] * w[i] * (y[i] * y[i]);
            }
            clipper::chosen::laneSquareSums(y.data(), w.data(), from, to, weighted, squares);
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(bits(weighted[j]), bits(wantWeighted[j])) << j;
                EXPECT_EQ(bits(squares[j]), bits(wantSquares[j])) << j;
            }
        }
    }
    // A run whose minimum is zero, met as +0 before −0 (in other lanes), and
    // one with a quotient that is not a number, which neither extreme takes.
    std::vector<float> zeros(y.size());
    for (int i = 0; i < 203; ++i)
        zeros[i] = std::fabs(y[i]) + 1.0f;
    zeros[2] = 0.0f;
    zeros[5] = -0.0f;
    std::vector<float> withNan(y);
    withNan[6] = std::nanf("");
    for (const std::vector<float>* signal : {&y, &zeros, &withNan}) {
        for (int n : {0, 3, 4, 200, 203}) {
            SCOPED_TRACE(n);
            float high = 1.0f, low = 1.0f;
            for (int i = 0; i < n; ++i) {
                const float z = (*signal)[i] / (0.9f * w[i] + 0.1f);
                high = std::max(high, z);
                low = std::min(low, z);
            }
            float gotHigh = 0.0f, gotLow = 0.0f;
            clipper::chosen::crestExtremes(signal->data(), w.data(), n, gotHigh, gotLow);
            EXPECT_EQ(bits(gotHigh), bits(high));
            EXPECT_EQ(bits(gotLow), bits(low));
        }
    }
    float high, low;
    clipper::chosen::crestExtremes(zeros.data(), w.data(), 203, high, low);
    EXPECT_EQ(bits(low), bits(0.0f));
}

// The same sums and extremes from an unscaled source with the inverse's
// scale: those of a scaled copy, bit for bit, on both paths, at lengths and
// starts that are and are not whole fours, a zero minimum of either sign
// and a quotient that is not a number included.
TEST_P(ClipLawTest, LaneSumsAndCrestExtremesFromAScaledSourceAreThoseOfAScaledCopy) {
    std::vector<float> y(203), w(203);
    dsptest::fillNoise(y.data(), y.size(), 13);
    dsptest::fillNoise(w.data(), w.size(), 14);
    for (int i = 0; i < 203; ++i) {
        y[i] *= 3.0e7f;
        w[i] = std::fabs(w[i]);
    }
    std::vector<float> zeros(y.size()), withNan(y);
    for (int i = 0; i < 203; ++i)
        zeros[i] = std::fabs(y[i]) + 4096.0f;
    zeros[2] = -0.0f;
    zeros[7] = 0.0f;
    withNan[6] = std::nanf("");
    const float scale = 1.0f / 3000.0f; // not a power of two: the order of scaling shows
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const std::vector<float>* signal : {&y, &zeros, &withNan}) {
        std::vector<float> scaled(signal->size());
        for (std::size_t i = 0; i < scaled.size(); ++i)
            scaled[i] = (*signal)[i] * scale;
        for (int from : {0, 8}) {
            for (int to : {from + 3, 200, 203}) {
                SCOPED_TRACE(testing::Message() << from << ".." << to);
                float weighted[4] = {0.5f, 0.0f, 1.0f, 2.0f}, squares[4] = {3.0f, 0.0f, 0.0f, 1.0f};
                float wantWeighted[4], wantSquares[4];
                std::copy(weighted, weighted + 4, wantWeighted);
                std::copy(squares, squares + 4, wantSquares);
                clipper::chosen::laneSquareSums(scaled.data(), w.data(), from, to, wantWeighted,
                                                wantSquares);
                clipper::chosen::laneSquareSums(signal->data(), w.data(), from, to, weighted,
                                                squares, scale);
                for (int j = 0; j < 4; ++j) {
                    EXPECT_EQ(bits(weighted[j]), bits(wantWeighted[j])) << j;
                    EXPECT_EQ(bits(squares[j]), bits(wantSquares[j])) << j;
                }
            }
        }
        for (int n : {3, 4, 200, 203}) {
            SCOPED_TRACE(n);
            float high, low, gotHigh, gotLow;
            clipper::chosen::crestExtremes(scaled.data(), w.data(), n, high, low);
            clipper::chosen::crestExtremes(signal->data(), w.data(), n, gotHigh, gotLow, scale);
            EXPECT_EQ(bits(gotHigh), bits(high));
            EXPECT_EQ(bits(gotLow), bits(low));
        }
    }
}

// The overlap-add and the edge-windowed copy that take the inverse
// transform's scale: what the framework's overlap-add and windowed copy of a
// scaled copy give, bit for bit, with the head
// added or copied, the tail windowed or copied, edges that meet or overlap
// in the middle and lengths that are not whole fours or eights, in four and
// (where the processor has them) eight lanes.
TEST(ClipPrimitivesTest, ScaledOverlapAddAndWindowedCopyAreThoseOfAScaledCopy) {
    VectorPathScope vector(true);
    struct Case {
        int length, edge;
    };
    const Case cases[] = {{256, 128}, {256, 0}, {1024, 512}, {35, 9}, {30, 20}, {7, 12}, {45, 13}};
    std::vector<float> src(1030), window(1030), start(1030);
    dsptest::fillNoise(src.data(), src.size(), 31);
    dsptest::fillNoise(window.data(), window.size(), 32);
    dsptest::fillNoise(start.data(), start.size(), 33);
    for (float& v : src)
        v *= 3.0e6f;
    const float scale = 1.0f / 256.0f;
    std::vector<float> scaled(src.size());
    for (std::size_t i = 0; i < src.size(); ++i)
        scaled[i] = src[i] * scale;
    auto bits = [](const std::vector<float>& v) {
        std::vector<std::uint32_t> b(v.size());
        std::transform(v.begin(), v.end(), b.begin(),
                       [](float x) { return std::bit_cast<std::uint32_t>(x); });
        return b;
    };
    for (bool eightLanes : {false, true})
        for (const Case& c : cases)
            for (bool addHead : {false, true})
                for (bool windowTail : {false, true}) {
                    dsptest::Avx2PathScope lanes(eightLanes);
                    SCOPED_TRACE(testing::Message()
                                 << c.length << "/" << c.edge << " head " << addHead << " tail "
                                 << windowTail << " eight " << eightLanes);
                    std::vector<float> want = start, got = start;
                    overlapAddWithEdgeWindows(scaled.data(), want.data(), c.length, c.edge, addHead,
                                              windowTail, window.data());
                    clipper::overlapAddScaled(src.data(), scale, got.data(), c.length, c.edge,
                                              addHead, windowTail, window.data());
                    EXPECT_EQ(bits(got), bits(want));
                    EXPECT_NE(got, start);
                    // The edge-windowed copy, its head windowed where the
                    // overlap-add's is added.
                    want = got = start;
                    copyWithEdgeWindows(want.data(), scaled.data(), c.length, c.edge, addHead,
                                        windowTail, window.data());
                    clipper::copyScaledWithEdgeWindows(src.data(), scale, got.data(), c.length,
                                                       c.edge, addHead, windowTail, window.data());
                    EXPECT_EQ(bits(got), bits(want)) << "windowed copy";
                }
}

// The scale folded into the split after an inverse: the floats of scaling a
// copy and subtracting it, and the energy sumOfSquares gives of the scaled
// band, bit for bit, at lengths that are and are not whole fours, with the
// source apart from the band or the band itself.
TEST(ClipPrimitivesTest, ScaledSplitIsTheSplitOfAScaledCopy) {
    std::vector<float> src(1030), rest(1030);
    dsptest::fillNoise(src.data(), src.size(), 41);
    dsptest::fillNoise(rest.data(), rest.size(), 42);
    for (float& v : src)
        v *= 3.0e6f;
    src[3] = -0.0f;
    const float scale = 1.0f / 3000.0f; // not a power of two: the order of scaling shows
    auto bits = [](const float* v, int n) {
        std::vector<std::uint32_t> b(static_cast<std::size_t>(n));
        std::transform(v, v + n, b.begin(), [](float x) { return std::bit_cast<std::uint32_t>(x); });
        return b;
    };
    for (int n : {0, 3, 4, 7, 512, 1029, 1030})
        for (bool inPlace : {false, true})
            for (bool squares : {false, true}) {
                SCOPED_TRACE(testing::Message() << n << " in place " << inPlace << " squares "
                                                << squares);
                std::vector<float> band(src.size(), 7.0f), wantBand(src.size(), 7.0f);
                std::vector<float> got = rest, want = rest;
                for (int i = 0; i < n; ++i) {
                    wantBand[i] = src[i] * scale;
                    want[i] -= wantBand[i];
                }
                if (inPlace)
                    std::copy(src.begin(), src.end(), band.begin());
                const float* from = inPlace ? band.data() : src.data();
                if (squares) {
                    const float energy = clipper::scaleAndSplitSquares(from, scale, band.data(),
                                                                       got.data(), n);
                    const float wantEnergy = clipper::sumOfSquares(wantBand.data(), n);
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(energy),
                              std::bit_cast<std::uint32_t>(wantEnergy));
                } else {
                    clipper::scaleAndSplit(from, scale, band.data(), got.data(), n);
                }
                EXPECT_EQ(bits(band.data(), n), bits(wantBand.data(), n));
                EXPECT_EQ(bits(got.data(), 1030), bits(want.data(), 1030));
                if (!inPlace) {
                    EXPECT_EQ(bits(band.data() + n, 1030 - n), bits(wantBand.data() + n, 1030 - n));
                }
            }
}

// The limit fitting's threshold search on every path, alone and with two
// fittings sharing their sweeps: the thresholds of the halving search that
// takes one sweep a step with each energy summed in its four lanes, bit for
// bit; with targets that send the search down, up, and onto an energy met
// exactly (where it stays), and lengths with and without a tail.
TEST(ClipPrimitivesTest, FlatClipThresholdsAreTheHalvingSearchOneSweepAStep) {
    std::vector<float> x(4096), w(4096);
    dsptest::fillNoise(x.data(), x.size(), 31);
    for (int i = 0; i < 4096; ++i) {
        w[i] = 0.5f - 0.5f * std::cos(2.0f * static_cast<float>(M_PI) * (i + 0.5f) / 4096.0f);
        x[i] *= 60000.0f * w[i];
    }
    auto energy = [&](int n, float level) {
        float lanes[4] = {};
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j) {
                const float v = std::min(level * w[i + j], std::fabs(x[i + j]));
                lanes[j] += v * v;
            }
        float e = 1.0f + ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
        for (; i < n; ++i) {
            const float v = std::min(level * w[i], std::fabs(x[i]));
            e += v * v;
        }
        return e;
    };
    auto search = [&](int n, float g, float target) {
        float c = 0.5f * g + 0.5f;
        const float h = 0.5f - 0.5f * g;
        for (int m = 1; m <= 7; ++m) {
            const float step = 1.0f / static_cast<float>(1 << m);
            const float e = energy(n, 32768.0f * c);
            c = e > target ? c - step * h : (e < target ? c + step * h : c);
        }
        return c;
    };
    struct Fitting {
        float g, share; ///< target = share · E(1), or E at the start with share 0
    };
    const Fitting fittings[] = {
        {0.5f, 0.6f}, {0.8f, 0.97f}, {0.6f, 1.5f}, {0.7f, 0.0f}, {0.3f, 0.2f}};
    for (int n : {4096, 1030, 3}) {
        auto targetOf = [&](const Fitting& f) {
            return f.share > 0.0f ? f.share * energy(n, 32768.0f)
                                  : energy(n, 32768.0f * (0.5f * f.g + 0.5f));
        };
        forEachLanePath([&](const char* pathName) {
            for (int a = 0; a < 5; ++a)
                for (int b = -1; b < 5; ++b) { // b < 0: fitting a alone
                    SCOPED_TRACE(testing::Message()
                                 << pathName << ", n " << n << ", fittings " << a << " and " << b);
                    const int count = b < 0 ? 1 : 2;
                    const float g[2] = {fittings[a].g, fittings[b < 0 ? a : b].g};
                    const float target[2] = {targetOf(fittings[a]),
                                             targetOf(fittings[b < 0 ? a : b])};
                    float c[2] = {-1.0f, -1.0f};
                    clipper::flatClipThresholds(x.data(), w.data(), n, g, target, count, c);
                    for (int f = 0; f < count; ++f) {
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(c[f]),
                                  std::bit_cast<std::uint32_t>(search(n, g[f], target[f])))
                            << "fitting " << f;
                    }
                    if (count == 1) {
                        EXPECT_EQ(c[1], -1.0f);
                    }
                }
        });
    }
    // The targets moved the search both ways from its start.
    const float start = 0.5f * 0.5f + 0.5f;
    EXPECT_LT(search(4096, 0.5f, 0.6f * energy(4096, 32768.0f)), start);
    EXPECT_GT(search(4096, 0.6f, 1.5f * energy(4096, 32768.0f)), 0.5f * 0.6f + 0.5f);
}

// The end of a limit fitting: the runs a scan sample by sample finds, each
// flattened at the threshold of the search one sweep a step (each cut summed
// in four lanes from the run's start), bit for bit; with runs ended by the
// limit or by the band falling back under the run's first threshold, runs
// just too short and just long enough, a run reaching the end (with and
// without a tail of fewer than four samples) and values that are not
// numbers.
TEST(ClipPrimitivesTest, LimitRunsAreFlattenedAsTheScanAndSearchOneSweepAStepGiveThem) {
    const int size = 1030;
    std::vector<float> x(size), w(size), base(size);
    dsptest::fillNoise(x.data(), size, 41);
    for (int i = 0; i < size; ++i) {
        w[i] = 0.9f + 0.1f * std::sin(0.01f * static_cast<float>(i));
        x[i] *= 30000.0f;
        base[i] = 0.5f * std::fabs(x[i]); // mostly under the threshold
    }
    // Runs of the limit above the threshold: 40, 49 and 50 long, one held
    // by the band alone past its limit, one to the end.
    for (auto [from, length] : {std::pair{100, 40}, {200, 49}, {300, 50}, {600, 120}, {950, 80}}) {
        for (int i = from; i < std::min(from + length, size); ++i) {
            base[i] = w[i] * (21000.0f + 30.0f * static_cast<float>(i % 17));
            x[i] = (i % 3 == 0 ? -1.0f : 1.0f) * w[i] *
                   (22000.0f + 40.0f * static_cast<float>(i % 11));
        }
        if (from + length < size)
            x[from + length] = base[from + length] = 0.0f; // the run ends here
    }
    for (int i = 640; i < 700; ++i) // under the limit but the band above it
        base[i] = 100.0f;
    for (int i = 1020; i < size; ++i) // so too in the last samples
        base[i] = w[i] * 19000.0f;
    x[349] = 40000.0f;      // a run's last sample weighs in its cut
    x[620] = std::nanf(""); // a run whose search meets no number
    base[130] = std::nanf("");
    const float c = 0.6f;
    auto flatten = [&](int n, std::vector<float> out) {
        const float t0 = 32768.0f * c;
        auto cut = [&](int from, int to, float t) {
            float lanes[4] = {};
            int j = from;
            for (; j + 4 <= to; j += 4)
                for (int l = 0; l < 4; ++l)
                    lanes[l] += std::max(x[j + l] - w[j + l] * t, 0.0f);
            float s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            for (; j < to; ++j)
                s += std::max(x[j] - w[j] * t, 0.0f);
            return s;
        };
        for (int i = 0; i < n; ++i) {
            if (out[i] <= w[i] * t0)
                continue;
            const float lim = w[i] * t0;
            int end = i + 1;
            while (end < n && (out[end] > lim || std::fabs(x[end]) > lim))
                ++end;
            if (end - i > 48) {
                float removed = 0.0f;
                for (int j = i; j < end; ++j)
                    removed += std::max(x[j] - out[j], 0.0f);
                float t = t0;
                for (int m = 12; m >= 6; --m) {
                    const float up = m == 12 ? 1.125f * t0 : t + static_cast<float>(1 << m) * c;
                    const float down = m == 12 ? 0.875f * t0 : t - static_cast<float>(1 << m) * c;
                    const float s = cut(i, end, t);
                    t = s > removed ? up : (s < removed ? down : t);
                }
                for (int j = i; j < end; ++j)
                    out[j] = w[j] * t;
            }
            i = end;
        }
        for (int k = 0; k < n; ++k)
            out[k] = std::max(out[k], w[k] * t0);
        return out;
    };
    auto bits = [](const std::vector<float>& v, int n) {
        std::vector<std::uint32_t> b(n);
        for (int i = 0; i < n; ++i)
            b[i] = std::bit_cast<std::uint32_t>(v[i]);
        return b;
    };
    for (int n : {1030, 1028, 1000, 250}) {
        SCOPED_TRACE(n);
        std::vector<float> got(base);
        clipper::flattenLimitRuns(x.data(), w.data(), n, got.data(), c);
        const auto want = flatten(n, base);
        EXPECT_EQ(bits(got, n), bits(want, n));
        EXPECT_EQ(bits(got, size), bits(want, size)) << "past n";
        int flat = 0;
        for (int i = 1; i < n; ++i)
            flat += want[i] != std::max(base[i], w[i] * 32768.0f * c);
        EXPECT_GT(flat, n > 300 ? 100 : 0); // runs were flattened
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ClipLawTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vector" : "Plain"; });

} // namespace

namespace {

// The ceiling builder's measures of the treble, against their definitions
// with every sum taken in bin order: on every path, for spectra that take
// the short ways (a dense treble, a treble far under the lows) and those that
// do not (a sparse treble, a treble within a hair of the lows or above them),
// and with values that are not finite.
TEST(ClipPrimitivesTest, TrebleMeasuresAreTheirInOrderDefinitions) {
    constexpr int kHalf = 2048, kA = 341, kB = 426, k0 = 432;
    auto density = [&](const std::vector<float>& mag) {
        float peak = 0.0f;
        for (int k = k0; k < kHalf; ++k)
            peak = std::max(peak, mag[k]);
        int c = 0;
        float sum = 0.0f;
        for (int k = k0; k < kHalf; ++k)
            if (mag[k] < peak / 16.0f) {
                ++c;
                sum += mag[k];
            }
        const int count = kHalf - k0;
        if (!(peak > 0.0f && c > 0))
            return 1.0f;
        return std::max(std::clamp(16.0f * (count - c) / count - 1.0f, 0.0f, 1.0f),
                        std::min(64.0f * sum / (peak * c) - 1.0f, 1.0f));
    };
    auto ratio = [&](const std::vector<float>& mag) {
        float el = 1.0f, eh = 1.0f;
        for (int k = 0; k < kA; ++k)
            el += mag[k] * mag[k];
        for (int k = kB; k < kHalf; ++k)
            eh += mag[k] * mag[k];
        return std::min(std::max(std::sqrt(eh) - std::sqrt(el), 0.0f) / std::sqrt(el), 1.0f);
    };
    // Lows of 100 a bin, the treble's level chosen per case; `loud` of the
    // treble's bins in 16 are 40 times louder.
    auto spectrum = [&](float treble, int loud) {
        std::vector<float> mag(kHalf + 1);
        std::uint32_t seed = 7;
        for (int k = 0; k <= kHalf; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const float wobble = 0.75f + 0.5f * static_cast<float>(seed >> 8) / 16777216.0f;
            mag[k] = (k < kB ? 100.0f : treble) * wobble * (k % 16 < loud ? 40.0f : 1.0f);
        }
        return mag;
    };
    // The treble level at which the high sum meets the low one, for a treble without loud bins.
    const auto base = spectrum(1.0f, 0);
    double low = 1.0, high = 1.0;
    for (int k = 0; k < kA; ++k)
        low += static_cast<double>(base[k]) * base[k];
    for (int k = kB; k < kHalf; ++k)
        high += static_cast<double>(base[k]) * base[k];
    const float even = static_cast<float>(std::sqrt(low / high));
    struct Case {
        const char* name;
        std::vector<float> mag;
    };
    std::vector<Case> cases = {
        {"dense treble far under the lows", spectrum(3.0f, 4)},
        {"sparse treble", spectrum(3.0f, 1)},
        {"no loud treble bins", spectrum(3.0f, 0)},
        {"treble just under the lows", spectrum(even * 0.9995f, 0)},
        {"treble just over the lows", spectrum(even * 1.0005f, 0)},
        {"treble well over the lows", spectrum(even * 1.5f, 0)},
        {"treble far over the lows", spectrum(even * 4.0f, 2)},
        {"silent treble", spectrum(0.0f, 0)},
    };
    cases.push_back({"an infinite treble bin", spectrum(3.0f, 4)});
    cases.back().mag[1000] = std::numeric_limits<float>::infinity();
    cases.push_back({"a treble bin that is not a number", spectrum(3.0f, 1)});
    cases.back().mag[1000] = std::nanf("");
    cases.push_back({"a low bin that is not a number", spectrum(even * 1.5f, 0)});
    cases.back().mag[10] = std::nanf("");
    // The cases reach both outcomes of each short way.
    EXPECT_EQ(density(cases[0].mag), 1.0f);
    EXPECT_LT(density(cases[1].mag), 1.0f);
    EXPECT_EQ(ratio(cases[3].mag), 0.0f);
    EXPECT_GT(ratio(cases[4].mag), 0.0f);
    EXPECT_EQ(ratio(cases[6].mag), 1.0f);
    forEachLanePath([&](const std::string& path) {
        for (const Case& c : cases) {
            SCOPED_TRACE(path + ", " + c.name);
            EXPECT_TRUE(testsupport::sameFloatOrBothNaN(
                clipper::highBandDensity(c.mag.data(), k0, kHalf), density(c.mag)));
            EXPECT_TRUE(testsupport::sameFloatOrBothNaN(
                clipper::highToLowRatio(c.mag.data(), kA, kB, kHalf), ratio(c.mag)));
        }
    });
}

} // namespace
