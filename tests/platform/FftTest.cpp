// The FFT wrapper against a direct DFT, for every order, in place and out of place.
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"
#include "platform/FftScratch.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class FftTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    static void TearDownTestSuite() { platform::releaseFftSpecs(); }
};

// Bin k of the direct DFT in double precision.
void directBin(const std::vector<float>& x, size_t k, double& re, double& im) {
    const size_t n = x.size();
    re = 0;
    im = 0;
    for (size_t t = 0; t < n; ++t) {
        const double a = -2.0 * M_PI * double((k * t) % n) / double(n);
        re += x[t] * std::cos(a);
        im += x[t] * std::sin(a);
    }
}

// Direct DFT in double precision, CCS layout.
std::vector<double> directDft(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<double> out(n + 2, 0.0);
    for (size_t k = 0; k <= n / 2; ++k)
        directBin(x, k, out[2 * k], out[2 * k + 1]);
    return out;
}

// The bins compared above order 12: both ends, the bins next to them, the
// quarter points and a spread of others, so a wrong sign, scale, twiddle or
// bin order anywhere in the spectrum shows.
std::vector<size_t> sampledBins(size_t n, std::mt19937& rng) {
    std::vector<size_t> bins = {0, 1, 2, n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 1, n / 2};
    std::uniform_int_distribution<size_t> pick(3, n / 2 - 2);
    for (int i = 0; i < 40; ++i)
        bins.push_back(pick(rng));
    return bins;
}

struct Aligned {
    explicit Aligned(size_t floats) : p(static_cast<float*>(platform::alignedAllocZeroed(floats * 4))) {}
    ~Aligned() { platform::alignedFree(p); }
    float* p;
};

// The transforms of `order` against the direct DFT, in place, out of place
// and off the alignment.
void expectDirectDftValues(int order) {
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(platform::fftLength(spec), n);

    std::mt19937 rng(order);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    // The direct DFT is O(N^2): every bin up to order 12, a sample of bins above.
    const std::vector<double> ref = order <= 12 ? directDft(x) : std::vector<double>{};

    Aligned in(n + 2), out(n + 2), back(n + 2), work(platform::fftWorkSize());
    std::copy(x.begin(), x.end(), in.p);
    platform::fftForward(spec, in.p, out.p, work.p);
    for (int i = 0; i < n; ++i) ASSERT_EQ(in.p[i], x[i]) << "forward changed its input";

    double peak = 1.0;
    if (!ref.empty()) {
        for (int i = 0; i < n + 2; ++i) peak = std::max(peak, std::abs(ref[i]));
        for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(out.p[i], ref[i], 1e-5 * peak * order) << i;
    } else {
        // Random input of N samples: every bin is of the order of sqrt(N/3);
        // the sum of |x| bounds them all.
        double sum = 0.0;
        for (float v : x) sum += std::abs(v);
        const double tolerance = 1e-6 * sum;
        for (size_t k : sampledBins(n, rng)) {
            double re = 0, im = 0;
            directBin(x, k, re, im);
            ASSERT_NEAR(out.p[2 * k], re, tolerance) << "bin " << k;
            ASSERT_NEAR(out.p[2 * k + 1], im, tolerance) << "bin " << k;
        }
    }
    EXPECT_EQ(out.p[1], 0.0f);
    EXPECT_EQ(out.p[n + 1], 0.0f);

    // Out-of-place inverse keeps its input and divides by N.
    std::vector<float> spectrum(out.p, out.p + n + 2);
    platform::fftInverse(spec, out.p, back.p, work.p);
    for (int i = 0; i < n + 2; ++i) ASSERT_EQ(out.p[i], spectrum[i]) << "inverse changed its input";
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back.p[i], x[i], 1e-6 * order) << i;

    // In place, the same numbers.
    std::copy(x.begin(), x.end(), in.p);
    platform::fftForwardInPlace(spec, in.p, work.p);
    double specPeak = 1.0;
    for (float v : spectrum) specPeak = std::max(specPeak, double(std::abs(v)));
    for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(in.p[i], spectrum[i], 1e-6 * specPeak * order);
    platform::fftInverseInPlace(spec, in.p, work.p);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(in.p[i], x[i], 1e-6 * order);

    // Unaligned arrays take the unaligned plans and give the same result.
    std::vector<float> odd(n + 3);
    std::copy(x.begin(), x.end(), odd.begin() + 1);
    std::vector<float> oddOut(n + 3);
    platform::fftForward(spec, odd.data() + 1, oddOut.data() + 1, work.p);
    for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(oddOut[i + 1], spectrum[i], 1e-6 * specPeak * order);
}

TEST_P(FftTest, MatchesDirectDftInAndOutOfPlace) { expectDirectDftValues(GetParam()); }

// The inverses on aligned arrays give FFTW's own in-place and input-keeping
// plans' values bit for bit, whichever way they run them, and the
// out-of-place one keeps its input.
TEST_P(FftTest, AlignedInversesGiveFftwsOwnPlansValues) {
    const int order = GetParam();
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    Aligned spectrum(n + 2), data(n + 2), kept(n + 2), out(n + 2), expected(n + 2);
    std::mt19937 rng(100 + order);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    for (int i = 0; i < n + 2; ++i) spectrum.p[i] = dist(rng);
    spectrum.p[1] = spectrum.p[n + 1] = 0.0f;
    auto* c = reinterpret_cast<fftwf_complex*>(data.p);
    auto* k = reinterpret_cast<fftwf_complex*>(kept.p);
    fftwf_plan inPlace = fftwf_plan_dft_c2r_1d(n, c, data.p, FFTW_ESTIMATE);
    fftwf_plan keeping = fftwf_plan_dft_c2r_1d(n, k, expected.p, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    ASSERT_TRUE(inPlace && keeping);
    const float scale = 1.0f / static_cast<float>(n);

    std::memcpy(data.p, spectrum.p, sizeof(float) * (n + 2));
    fftwf_execute(inPlace);
    for (int i = 0; i < n; ++i) expected.p[i] = data.p[i] * scale;
    std::memcpy(data.p, spectrum.p, sizeof(float) * (n + 2));
    platform::fftInverseInPlace(spec, data.p, nullptr);
    EXPECT_EQ(std::memcmp(data.p, expected.p, sizeof(float) * n), 0) << "in place";

    std::memcpy(kept.p, spectrum.p, sizeof(float) * (n + 2));
    fftwf_execute(keeping);
    for (int i = 0; i < n; ++i) expected.p[i] *= scale;
    platform::fftInverse(spec, kept.p, out.p, nullptr);
    EXPECT_EQ(std::memcmp(out.p, expected.p, sizeof(float) * n), 0) << "out of place";
    EXPECT_EQ(std::memcmp(kept.p, spectrum.p, sizeof(float) * (n + 2)), 0) << "input kept";
    fftwf_destroy_plan(inPlace);
    fftwf_destroy_plan(keeping);
}

// The inverse without its scaling pass, scaled sample by sample by its
// factor, is the in-place inverse bit for bit, on aligned arrays (in the
// thread's scratch where the in-place inverse goes through it) and off them.
TEST_P(FftTest, UnscaledInverseTimesItsScaleIsTheInPlaceInverse) {
    const int order = GetParam();
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(platform::fftInverseScale(spec), 1.0f / static_cast<float>(n));
    std::mt19937 rng(200 + order);
    std::uniform_real_distribution<float> dist(-3000.0f, 3000.0f);
    Aligned spectrum(n + 2), a(n + 8), b(n + 8);
    for (int i = 0; i < n + 2; ++i) spectrum.p[i] = dist(rng);
    spectrum.p[1] = spectrum.p[n + 1] = 0.0f;
    for (const int offset : {0, 1}) {
        SCOPED_TRACE(offset == 0 ? "aligned" : "unaligned");
        float* expected = a.p + offset;
        float* data = b.p + offset;
        std::memcpy(expected, spectrum.p, sizeof(float) * (n + 2));
        platform::fftInverseInPlace(spec, expected, nullptr);
        std::memcpy(data, spectrum.p, sizeof(float) * (n + 2));
        const float* samples = platform::fftInverseUnscaled(spec, data, nullptr);
        ASSERT_NE(samples, nullptr);
        const float g = platform::fftInverseScale(spec);
        std::vector<float> scaled(n);
        for (int i = 0; i < n; ++i) scaled[i] = samples[i] * g;
        EXPECT_EQ(std::memcmp(scaled.data(), expected, sizeof(float) * n), 0);
    }
}

// The out-of-place inverse without its scaling pass, scaled sample by
// sample by its factor, is FFTW's own input-keeping plan scaled, bit for bit
// (not the in-place plan, whose values differ at some orders), and so the
// out-of-place inverse's values; it keeps its input. On aligned arrays, off
// them, and with the output on the input, where it runs FFTW's in-place plan.
TEST_P(FftTest, UnscaledOutOfPlaceInverseTimesItsScaleIsTheOutOfPlaceInverse) {
    const int order = GetParam();
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    std::mt19937 rng(300 + order);
    std::uniform_real_distribution<float> dist(-3000.0f, 3000.0f);
    Aligned spectrum(n + 2), in(n + 8), a(n + 8), b(n + 8), c(n + 8);
    for (int i = 0; i < n + 2; ++i) spectrum.p[i] = dist(rng);
    spectrum.p[1] = spectrum.p[n + 1] = 0.0f;
    auto* cin = reinterpret_cast<fftwf_complex*>(in.p);
    fftwf_plan keeping = fftwf_plan_dft_c2r_1d(n, cin, a.p, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    fftwf_plan keepingAnywhere =
        fftwf_plan_dft_c2r_1d(n, cin, a.p, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT | FFTW_UNALIGNED);
    fftwf_plan inPlace = fftwf_plan_dft_c2r_1d(n, cin, in.p, FFTW_ESTIMATE);
    ASSERT_TRUE(keeping && keepingAnywhere && inPlace);
    const float g = platform::fftInverseScale(spec);
    const struct {
        const char* name;
        int inOffset, outOffset;
        bool sameArray;
        fftwf_plan plan;
    } cases[] = {
        {"aligned", 0, 0, false, keeping},
        {"input unaligned", 1, 0, false, keepingAnywhere},
        {"output unaligned", 0, 3, false, keepingAnywhere},
        {"output on the input", 0, 0, true, inPlace},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        float* input = in.p + k.inOffset;
        float* own = a.p + k.outOffset;
        float* viaInverse = b.p + k.outOffset;
        float* unscaled = k.sameArray ? input : c.p + k.outOffset;
        // FFTW's plan, scaled: the reference.
        std::memcpy(input, spectrum.p, sizeof(float) * (n + 2));
        fftwf_execute_dft_c2r(k.plan, reinterpret_cast<fftwf_complex*>(input),
                              k.sameArray ? input : own);
        if (k.sameArray) std::memcpy(own, input, sizeof(float) * n);
        for (int i = 0; i < n; ++i) own[i] *= g;
        // The scaled out-of-place inverse agrees with it.
        std::memcpy(input, spectrum.p, sizeof(float) * (n + 2));
        platform::fftInverse(spec, input, k.sameArray ? input : viaInverse, nullptr);
        if (k.sameArray) std::memcpy(viaInverse, input, sizeof(float) * n);
        EXPECT_EQ(std::memcmp(viaInverse, own, sizeof(float) * n), 0) << "scaled inverse";

        std::memcpy(input, spectrum.p, sizeof(float) * (n + 2));
        platform::fftInverseUnscaledOutOfPlace(spec, input, unscaled, nullptr);
        if (!k.sameArray) {
            EXPECT_EQ(std::memcmp(input, spectrum.p, sizeof(float) * (n + 2)), 0) << "input kept";
        }
        std::vector<float> scaled(n);
        for (int i = 0; i < n; ++i) scaled[i] = unscaled[i] * g;
        EXPECT_EQ(std::memcmp(scaled.data(), own, sizeof(float) * n), 0) << "unscaled inverse";

        // The form that may overwrite its input: the same floats, and the
        // inverse scratch (where another inverse's samples may wait) untouched.
        const std::vector<float> kept(unscaled, unscaled + n);
        float* scratch = platform::fftInverseScratch();
        ASSERT_NE(scratch, nullptr);
        for (int i = 0; i < n + 2; ++i) scratch[i] = static_cast<float>(i);
        std::memcpy(input, spectrum.p, sizeof(float) * (n + 2));
        platform::fftInverseUnscaledOverwriting(spec, input, unscaled, nullptr);
        EXPECT_EQ(std::memcmp(unscaled, kept.data(), sizeof(float) * n), 0) << "overwriting inverse";
        if (!k.sameArray) {
            bool scratchKept = true;
            for (int i = 0; i < n + 2; ++i) scratchKept = scratchKept && scratch[i] == static_cast<float>(i);
            EXPECT_TRUE(scratchKept) << "overwriting inverse wrote the inverse scratch";
        }
    }
    fftwf_destroy_plan(keeping);
    fftwf_destroy_plan(keepingAnywhere);
    fftwf_destroy_plan(inPlace);
}

// The in-place forward gives the out-of-place forward's values bit for bit,
// on aligned arrays and off them, and leaves the samples an unscaled inverse
// handed out before it alone (from order 7, where it says it runs the
// out-of-place plan on a copy). Without its scratch it still transforms, with
// FFTW's own in-place plan, and says so.
TEST_P(FftTest, InPlaceForwardIsTheOutOfPlaceForward) {
    const int order = GetParam();
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    std::mt19937 rng(400 + order);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Aligned signal(n), in(n + 8), expected(n + 8), data(n + 8), held(n + 8);
    for (int i = 0; i < n; ++i) signal.p[i] = dist(rng);
    for (const int offset : {0, 1}) {
        SCOPED_TRACE(offset == 0 ? "aligned" : "unaligned");
        std::memcpy(in.p + offset, signal.p, sizeof(float) * n);
        platform::fftForward(spec, in.p + offset, expected.p + offset, nullptr);

        // An unscaled inverse's samples, to be read after the forward.
        for (int i = 0; i < n + 2; ++i) held.p[i] = expected.p[offset + i];
        const float* samples = platform::fftInverseUnscaled(spec, held.p, nullptr);
        const std::vector<float> samplesBefore(samples, samples + n);

        float* x = data.p + offset;
        std::memcpy(x, signal.p, sizeof(float) * n);
        platform::fftForwardInPlace(spec, x, nullptr);
        EXPECT_EQ(platform::fftForwardInPlaceCopies(spec), order >= 7);
        EXPECT_EQ(std::memcmp(x, expected.p + offset, sizeof(float) * (n + 2)), 0) << "with scratch";
        EXPECT_EQ(std::memcmp(samples, samplesBefore.data(), sizeof(float) * n), 0)
            << "the inverse's samples changed";

        // Without the scratch: FFTW's in-place plan, as it plans it.
        std::memcpy(in.p + offset, signal.p, sizeof(float) * n);
        fftwf_plan own = fftwf_plan_dft_r2c_1d(n, in.p + offset, reinterpret_cast<fftwf_complex*>(in.p + offset),
                                               FFTW_ESTIMATE | (offset == 0 ? 0u : FFTW_UNALIGNED));
        ASSERT_NE(own, nullptr);
        fftwf_execute(own);
        fftwf_destroy_plan(own);
        std::memcpy(x, signal.p, sizeof(float) * n);
        platform::withholdFftForwardScratch(true);
        EXPECT_FALSE(platform::fftForwardInPlaceCopies(spec)) << "without scratch";
        platform::fftForwardInPlace(spec, x, nullptr);
        platform::withholdFftForwardScratch(false);
        EXPECT_EQ(std::memcmp(x, in.p + offset, sizeof(float) * (n + 2)), 0) << "without scratch";
    }
}

TEST(FftUnscaledInverseTest, WithoutASpecTheDataComeBackUnchangedAtScaleOne) {
    std::vector<float> data = {1.0f, -2.0f, 3.5f, 0.25f};
    const std::vector<float> before = data;
    EXPECT_EQ(platform::fftInverseUnscaled(nullptr, data.data(), nullptr), data.data());
    EXPECT_EQ(data, before);
    EXPECT_EQ(platform::fftInverseScale(nullptr), 1.0f);
    std::vector<float> out = {7.0f, 7.0f};
    platform::fftInverseUnscaledOutOfPlace(nullptr, data.data(), out.data(), nullptr);
    EXPECT_EQ(out, (std::vector<float>{7.0f, 7.0f}));
}

// Once a thread has run its first inverse and in-place forward, no transform
// on aligned arrays allocates, in place or out of place. FFTW's own buffers
// count here too.
void expectNoAllocations(int order) {
    const int n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    Aligned a(n + 4), b(n + 4);
    for (int i = 0; i < n + 4; ++i) a.p[i] = b.p[i] = 0.001f * static_cast<float>(i % 97);
    float* x = a.p;
    float* y = b.p;
    // The thread's first inverse and in-place forward may make their scratch.
    platform::fftInverse(spec, x, y, nullptr);
    platform::fftInverseInPlace(spec, x, nullptr);
    platform::fftForwardInPlace(spec, y, nullptr);
    const struct {
        const char* name;
        std::size_t allocations;
    } cases[] = {
        {"forward", testsupport::allocationsIn([&] { platform::fftForward(spec, x, y, nullptr); })},
        {"forward in place", testsupport::allocationsIn([&] { platform::fftForwardInPlace(spec, x, nullptr); })},
        {"inverse", testsupport::allocationsIn([&] { platform::fftInverse(spec, y, x, nullptr); })},
        {"inverse in place", testsupport::allocationsIn([&] { platform::fftInverseInPlace(spec, x, nullptr); })},
        {"inverse unscaled", testsupport::allocationsIn([&] { platform::fftInverseUnscaled(spec, x, nullptr); })},
        {"inverse unscaled out of place", testsupport::allocationsIn([&] { platform::fftInverseUnscaledOutOfPlace(spec, y, x, nullptr); })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.allocations, 0u) << c.name << ", order " << order;
}

TEST_P(FftTest, AlignedTransformsAllocateNothing) { expectNoAllocations(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AllOrders, FftTest, ::testing::Range(1, 17));

// Plans timed on this machine: written whole, refused when the file is cut
// or missing, and once read their transforms give the direct DFT's values
// and allocate nothing as they run, as the estimated plans do.
TEST(FftTimedPlansTest, WrittenReadAndRunLikeTheEstimatedOnes) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "plans").string();
    constexpr int kLastOrder = 12; // the larger ones take seconds to time
    ASSERT_TRUE(platform::timeFftPlans(path.c_str(), 1, kLastOrder));
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.rfind("(fftw-", 0), 0u) << text.substr(0, 40);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_FALSE(platform::timeFftPlans((dir.path() / "no-such-folder" / "plans").string().c_str(), 1, 1));

    fftwf_forget_wisdom(); // as a later start finds it
    const std::string cut = (dir.path() / "cut").string();
    std::ofstream(cut) << text.substr(0, text.size() / 2);
    EXPECT_FALSE(platform::loadFftPlans(cut.c_str()));
    EXPECT_FALSE(platform::loadFftPlans((dir.path() / "missing").string().c_str()));
    ASSERT_TRUE(platform::loadFftPlans(path.c_str()));

    ASSERT_TRUE(platform::initFftSpecs());
    for (int order = 1; order <= kLastOrder; ++order) {
        expectDirectDftValues(order);
        expectNoAllocations(order);
    }
    platform::releaseFftSpecs();
    fftwf_forget_wisdom();
}

/// What the shared transforms of orders 1 .. `last` give on a fixed input:
/// forward and inverse, in place and out of place, on aligned arrays and on
/// arrays off the alignment, one after the other.
std::vector<float> transformValues(int last) {
    std::vector<float> values;
    EXPECT_TRUE(platform::initFftSpecs());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int order = 1; order <= last; ++order) {
        const platform::FftSpec* spec = platform::fftSpec(order);
        const int n = 1 << order;
        float* a = static_cast<float*>(platform::alignedAlloc(sizeof(float) * (n + 4)));
        float* b = static_cast<float*>(platform::alignedAlloc(sizeof(float) * (n + 4)));
        for (int off : {0, 1}) {
            float* x = a + off;
            float* y = b + off;
            for (int i = 0; i < n + 2; ++i) x[i] = u(rng);
            platform::fftForward(spec, x, y, nullptr);
            values.insert(values.end(), y, y + n + 2);
            platform::fftInverse(spec, y, x, nullptr);
            values.insert(values.end(), x, x + n);
            platform::fftForwardInPlace(spec, x, nullptr);
            values.insert(values.end(), x, x + n + 2);
            platform::fftInverseInPlace(spec, x, nullptr);
            values.insert(values.end(), x, x + n);
        }
        platform::alignedFree(a);
        platform::alignedFree(b);
    }
    platform::releaseFftSpecs();
    return values;
}

// The transforms give the estimated plans' values bit for bit whatever a
// plans file holds: plans this program timed, and plans FFTW's own timing
// picked with nothing held back (another factorisation rounds otherwise),
// which are then not read. So two runs on one input give one output however
// the timing went, and a first start's output is a later start's.
TEST(FftTimedPlansTest, GiveTheEstimatedPlansValues) {
    ASSERT_EQ(platform::fftSpecsRefCount(), 0) << "another test kept the transforms";
    constexpr int kLastOrder = 12;
    fftwf_forget_wisdom();
    const std::vector<float> estimated = transformValues(kLastOrder);
    testsupport::TempDir dir;
    const std::string ours = (dir.path() / "timed").string();
    ASSERT_TRUE(platform::timeFftPlans(ours.c_str(), 1, kLastOrder));
    // FFTW's measured plans of the orders where they pay, as the timing
    // wrote them before it checked their values.
    fftwf_forget_wisdom();
    for (int order = 8; order <= kLastOrder; ++order) {
        const int n = 1 << order;
        float* a = fftwf_alloc_real(n + 2);
        float* b = fftwf_alloc_real(n + 2);
        fftwf_destroy_plan(fftwf_plan_dft_r2c_1d(n, a, reinterpret_cast<fftwf_complex*>(b), FFTW_MEASURE));
        fftwf_destroy_plan(fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(b), a, FFTW_MEASURE));
        fftwf_free(a);
        fftwf_free(b);
    }
    const std::string fftws = (dir.path() / "measured").string();
    ASSERT_NE(fftwf_export_wisdom_to_filename(fftws.c_str()), 0);
    for (const std::string& path : {ours, fftws}) {
        SCOPED_TRACE(path);
        fftwf_forget_wisdom(); // as a later start finds it
        ASSERT_TRUE(platform::loadFftPlans(path.c_str()));
        const std::vector<float> values = transformValues(kLastOrder);
        const bool kept = platform::fftPlansKept();
        ASSERT_EQ(values.size(), estimated.size());
        EXPECT_EQ(std::memcmp(values.data(), estimated.data(), sizeof(float) * values.size()), 0)
            << (kept ? "kept" : "not kept");
    }
    fftwf_forget_wisdom();
}

TEST(FftSpecsTest, ReferenceCountedAndOutOfRangeOrdersAreNull) {
    const int before = platform::fftSpecsRefCount();
    ASSERT_TRUE(platform::initFftSpecs());
    ASSERT_TRUE(platform::initFftSpecs());
    EXPECT_EQ(platform::fftSpecsRefCount(), before + 2);
    EXPECT_EQ(platform::fftSpec(0), nullptr);
    EXPECT_EQ(platform::fftSpec(17), nullptr);
    platform::releaseFftSpecs();
    EXPECT_NE(platform::fftSpec(16), nullptr);
    platform::releaseFftSpecs();
    EXPECT_EQ(platform::fftSpecsRefCount(), before);
}

// The program starts the plans on a helper and builds its instance meanwhile:
// a thread asking for a transform before the helper is done waits for it
// rather than getting none, and the later reference takes the helper's plans.
TEST(FftSpecsTest, MadeOnAHelperWhileTheCallerGoesOn) {
    ASSERT_EQ(platform::fftSpecsRefCount(), 0) << "another test kept the transforms";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "started again after the release");
        platform::startFftSpecs();
        platform::startFftSpecs(); // a second start while it runs changes nothing
        const platform::FftSpec* early = nullptr;
        std::thread asker([&early] { early = platform::fftSpec(16); });
        asker.join();
        ASSERT_NE(early, nullptr);
        ASSERT_TRUE(platform::initFftSpecs());
        EXPECT_EQ(platform::fftSpecsRefCount(), 1);
        EXPECT_EQ(platform::fftSpec(16), early);
        for (int order : {1, 9, 16}) {
            const int n = 1 << order;
            Aligned x(n + 2), y(n + 2);
            for (int i = 0; i < n; ++i) x.p[i] = std::sin(0.37f * i);
            const std::vector<float> input(x.p, x.p + n);
            platform::fftForward(platform::fftSpec(order), x.p, y.p, nullptr);
            platform::fftInverse(platform::fftSpec(order), y.p, x.p, nullptr);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(x.p[i], input[i], 1e-4) << order << " " << i;
        }
        platform::releaseFftSpecs();
        EXPECT_EQ(platform::fftSpecsRefCount(), 0);
    }
    // A holder that does not wait (the codec) lets go while the helper still
    // plans: the plans go only once the helper is done, and come again.
    platform::startFftSpecs();
    platform::holdFftSpecs();
    platform::releaseFftSpecs();
    EXPECT_EQ(platform::fftSpecsRefCount(), 0);
    EXPECT_EQ(platform::fftSpec(9), nullptr);
    ASSERT_TRUE(platform::initFftSpecs());
    EXPECT_NE(platform::fftSpec(9), nullptr);
    platform::releaseFftSpecs();
}

// Each order is made with the plans that a thread with its scratch runs, on
// aligned arrays and off them: such a thread plans nothing at its first run
// of any transform (on an audio thread that would allocate). A thread whose
// forward scratch could not be made runs FFTW's in-place forward from order
// 7 up, made at its first run only. The last release frees them all.
TEST(FftSpecsTest, AnOrderIsMadeWithThePlansItsCallersRun) {
    ASSERT_EQ(platform::fftSpecsRefCount(), 0) << "another test kept the transforms";
    ASSERT_EQ(platform::fftPlansMade(), 0);
    ASSERT_TRUE(platform::initFftSpecs());
    for (int order = 1; order <= 16; ++order) {
        SCOPED_TRACE(order);
        const int made = platform::fftPlansMade();
        const platform::FftSpec* spec = platform::fftSpec(order);
        ASSERT_NE(spec, nullptr);
        const int n = 1 << order;
        Aligned a(n + 8), b(n + 8);
        for (int i = 0; i < n + 2; ++i) a.p[i] = b.p[i] = std::sin(0.1f * static_cast<float>(i));
        // Every form, in place and out of place, aligned and off the
        // alignment by one and by three floats.
        for (const int offset : {0, 1, 3}) {
            SCOPED_TRACE(offset);
            float* x = a.p + offset;
            float* y = b.p + offset;
            platform::fftForward(spec, x, y, nullptr);
            platform::fftForward(spec, x, x, nullptr);
            platform::fftForwardInPlace(spec, x, nullptr);
            platform::fftInverse(spec, y, x, nullptr);
            platform::fftInverse(spec, x, x, nullptr);
            platform::fftInverseInPlace(spec, x, nullptr);
            platform::fftInverseUnscaled(spec, x, nullptr);
            platform::fftInverseUnscaledOutOfPlace(spec, y, x, nullptr);
            platform::fftInverseUnscaledOutOfPlace(spec, x, x, nullptr);
            EXPECT_EQ(platform::fftPlansMade(), made) << "a transform planned at its first run";
        }
        // Without the forward scratch, aligned and not: a plan each at the
        // first run from order 7 up, none at the next.
        int expected = made;
        platform::withholdFftForwardScratch(true);
        for (const int offset : {0, 1}) {
            SCOPED_TRACE(offset);
            platform::fftForwardInPlace(spec, a.p + offset, nullptr);
            expected += order >= 7 ? 1 : 0;
            EXPECT_EQ(platform::fftPlansMade(), expected);
            platform::fftForwardInPlace(spec, a.p + offset, nullptr);
            EXPECT_EQ(platform::fftPlansMade(), expected);
        }
        platform::withholdFftForwardScratch(false);
    }
    platform::releaseFftSpecs();
    EXPECT_EQ(platform::fftPlansMade(), 0);
}

// The program's start: the helper makes the plans for aligned arrays (what
// the first blocks run), and so does a hold taken meanwhile; aligned
// transforms then plan nothing. A later start of every kind makes the rest,
// after which no transform plans at its first run.
TEST(FftSpecsTest, AStartOfTheAlignedPlansLeavesTheRestToALaterStart) {
    ASSERT_EQ(platform::fftSpecsRefCount(), 0) << "another test kept the transforms";
    platform::startFftSpecs(platform::FftPlans::Aligned);
    ASSERT_TRUE(platform::initFftSpecs(platform::FftPlans::Aligned));
    platform::holdFftSpecs(); // as the codec takes one while the chains are built
    const int aligned = platform::fftPlansMade();
    const int order = 12, n = 1 << order;
    const platform::FftSpec* spec = platform::fftSpec(order);
    ASSERT_NE(spec, nullptr);
    Aligned a(n + 8), b(n + 8);
    for (int i = 0; i < n + 2; ++i) a.p[i] = b.p[i] = std::cos(0.3f * static_cast<float>(i));
    const auto runAll = [&](int offset) {
        platform::fftForward(spec, a.p + offset, b.p + offset, nullptr);
        platform::fftForwardInPlace(spec, a.p + offset, nullptr);
        platform::fftInverse(spec, b.p + offset, a.p + offset, nullptr);
        platform::fftInverseInPlace(spec, a.p + offset, nullptr);
    };
    runAll(0);
    EXPECT_EQ(platform::fftPlansMade(), aligned) << "an aligned transform planned";

    platform::startFftSpecs(platform::FftPlans::All);
    ASSERT_TRUE(platform::fftSpecsComplete());
    const int all = platform::fftPlansMade();
    EXPECT_GT(all, aligned) << "the plans for arrays off the alignment";
    runAll(0);
    runAll(1);
    EXPECT_EQ(platform::fftPlansMade(), all) << "a transform planned after the rest was made";
    platform::releaseFftSpecs();
    platform::releaseFftSpecs();
    EXPECT_EQ(platform::fftPlansMade(), 0);

    // Without a start the hold makes every kind, as before any start.
    platform::holdFftSpecs();
    EXPECT_EQ(platform::fftPlansMade(), all);
    platform::releaseFftSpecs();
}

TEST(RealDftTest, OddLengthMatchesDirectDft) {
    for (int n : {2352, 9408 / 8, 147}) {
        platform::RealDft dft(n);
        ASSERT_TRUE(dft.valid());
        std::vector<float> x(n), out(n + 2), back(n);
        for (int i = 0; i < n; ++i) x[i] = std::sin(0.37f * i) + 0.25f * std::cos(1.9f * i);
        dft.forward(x.data(), out.data());
        const auto ref = directDft(x);
        for (int i = 0; i < n + 2; ++i) ASSERT_NEAR(out[i], ref[i], 2e-3) << n << " " << i;
        dft.inverse(out.data(), back.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-4);
    }
}

// Lengths of small prime factors, as the processor runs them; aligned arrays.
TEST(RealDftTest, AlignedTransformsAllocateNothing) {
    for (int n : {2352, 9408, 1176}) {
        platform::RealDft dft(n);
        ASSERT_TRUE(dft.valid());
        Aligned a(n + 4), b(n + 4);
        for (int i = 0; i < n + 4; ++i) a.p[i] = b.p[i] = 0.001f * static_cast<float>(i % 97);
        dft.inverse(b.p, a.p); // the thread's first inverse may make its scratch
        EXPECT_EQ(testsupport::allocationsIn([&] { dft.forward(a.p, b.p); }), 0u) << n << " forward";
        EXPECT_EQ(testsupport::allocationsIn([&] { dft.inverse(b.p, a.p); }), 0u) << n << " inverse";
    }
}

} // namespace

// The four-times transforms against the 4N-point transforms they stand for:
// a frame brought to four times its rate (its spectrum, whose bin N/2 the
// 4N-point inverse reads as an interior bin, padded with zeros) and the
// lowest N/2 + 1 bins of the forward, at every loop width, each width giving
// the same floats; the forward writes nothing past those bins, and without
// the thread's scratch or above order 12 both refuse and leave their output
// alone.
TEST(FftFourTimesTest, SamplePhasesGiveTheFourTimesTransformsToRounding) {
    ASSERT_TRUE(platform::initFftSpecs());
    std::mt19937 rng(121);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<int> widths = {1, 4};
    if (__builtin_cpu_supports("avx2"))
        widths.push_back(8);
    for (int order : {1, 2, 3, 5, 8, 10, 12}) {
        SCOPED_TRACE(order);
        const int n = 1 << order, n4 = 4 * n;
        const platform::FftSpec* spec = platform::fftSpec(order);
        const platform::FftSpec* spec4 = platform::fftSpec(order + 2);
        Aligned padded(n4 + 2), got(n4 + 2);
        std::vector<float> frame(n);
        for (int i = 0; i < n; ++i) // a strong bin N/2 among the others
            frame[i] = 1000.0f * u(rng) + ((i & 1) != 0 ? -300.0f : 300.0f);
        std::fill(padded.p, padded.p + n4 + 2, 0.0f);
        platform::fftForward(spec, frame.data(), padded.p, nullptr);
        Aligned frameBins(n + 2);
        std::copy(padded.p, padded.p + n + 2, frameBins.p);
        const float* t = platform::fftInverseUnscaled(spec4, padded.p, nullptr);
        const std::vector<float> wantSamples(t, t + n4);
        double peak = 0.0;
        for (float v : wantSamples)
            peak = std::max(peak, std::fabs(double(v)));

        // A signal to transform forward: the four-times frame, clipped, so
        // that it has bins above N/2.
        std::vector<float> clipped(n4 + 2);
        for (int i = 0; i < n4; ++i)
            clipped[i] = std::clamp(wantSamples[i], float(-0.4 * peak), float(0.3 * peak));
        platform::fftForward(spec4, clipped.data(), padded.p, nullptr);
        const std::vector<float> wantBins(padded.p, padded.p + n + 2);
        double binPeak = 0.0;
        for (float v : wantBins)
            binPeak = std::max(binPeak, std::fabs(double(v)));

        std::vector<float> firstSamples, firstBins;
        for (int lanes : widths) {
            SCOPED_TRACE(lanes);
            const float* s = platform::fftUpsampleFourTimesUnscaled(spec, frame.data(), lanes);
            ASSERT_NE(s, nullptr);
            std::vector<float> samples(s, s + n4);
            double worst = 0.0;
            for (int i = 0; i < n4; ++i)
                worst = std::max(worst, std::fabs(double(samples[i]) - wantSamples[i]));
            EXPECT_LT(worst, 4e-6 * peak);
            // Handed the frame's spectrum, the same samples without its forward.
            const float* k =
                platform::fftUpsampleFourTimesUnscaled(spec, frame.data(), lanes, frameBins.p);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(std::memcmp(k, samples.data(), sizeof(float) * n4), 0);
            // Left as their phases, the same floats.
            float nyquist = 0.0f;
            const float* phase123 = platform::fftUpsampleFourTimesPhasesUnscaled(
                spec, frame.data(), lanes, nullptr, &nyquist);
            ASSERT_NE(phase123, nullptr);
            const std::vector<float> later(phase123 + n, phase123 + n4);
            EXPECT_EQ(nyquist, frameBins.p[n]);
            const float* ph = platform::fftUpsampleFourTimesPhasesUnscaled(spec, frame.data(), lanes);
            ASSERT_NE(ph, nullptr);
            EXPECT_EQ(std::memcmp(ph + n, later.data(), sizeof(float) * (n4 - n)), 0);
            Aligned phased(n4 + 2);
            for (int q = 0; q < n; ++q)
                for (int r = 0; r < 4; ++r) {
                    ASSERT_EQ(ph[r * n + q], samples[4 * q + r]) << "sample " << 4 * q + r;
                    phased.p[r * n + q] = clipped[4 * q + r];
                }

            // In place at the plain width, out of place at the others.
            std::copy(clipped.begin(), clipped.end(), got.p);
            std::vector<float> bins(n + 3, 12345.0f);
            if (lanes == 1) {
                ASSERT_TRUE(platform::fftForwardFourTimesLow(spec, got.p, got.p, lanes));
                std::copy(got.p, got.p + n + 2, bins.begin());
            } else {
                ASSERT_TRUE(platform::fftForwardFourTimesLow(spec, got.p, bins.data(), lanes));
                EXPECT_EQ(bins[n + 2], 12345.0f) << "past bin N/2";
            }
            bins.resize(n + 2);
            worst = 0.0;
            for (int i = 0; i < n + 2; ++i)
                worst = std::max(worst, std::fabs(double(bins[i]) - wantBins[i]));
            EXPECT_LT(worst, 4e-6 * binPeak);
            // The forward of the samples held as phases: in place, the same
            // floats where each phase keeps the transforms' alignment.
            ASSERT_TRUE(platform::fftForwardFourTimesLowPhases(spec, phased.p, phased.p, lanes));
            if (n % 4 == 0)
                EXPECT_EQ(std::memcmp(phased.p, bins.data(), sizeof(float) * (n + 2)), 0);
            for (int i = 0; i < n + 2; ++i)
                ASSERT_NEAR(phased.p[i], wantBins[i], 4e-6 * binPeak) << i;
            if (firstSamples.empty()) {
                firstSamples = samples;
                firstBins = bins;
            } else {
                EXPECT_EQ(std::memcmp(samples.data(), firstSamples.data(), sizeof(float) * n4), 0);
                EXPECT_EQ(std::memcmp(bins.data(), firstBins.data(), sizeof(float) * (n + 2)), 0);
            }
        }
        EXPECT_EQ(testsupport::allocationsIn([&] {
                      platform::fftUpsampleFourTimesUnscaled(spec, frame.data(), 4);
                      platform::fftForwardFourTimesLow(spec, clipped.data(), got.p, 4);
                  }),
                  0u);
    }
    const int n = 1 << 12;
    std::vector<float> in(4 * n, 1.0f), out(n + 2, -3.0f);
    platform::withholdFftForwardScratch(true);
    EXPECT_EQ(platform::fftUpsampleFourTimesUnscaled(platform::fftSpec(12), out.data(), 4), nullptr);
    EXPECT_FALSE(platform::fftForwardFourTimesLow(platform::fftSpec(12), in.data(), out.data(), 4));
    platform::withholdFftForwardScratch(false);
    EXPECT_EQ(out, std::vector<float>(n + 2, -3.0f));
    EXPECT_EQ(platform::fftUpsampleFourTimesUnscaled(platform::fftSpec(13), in.data(), 4), nullptr)
        << "above order 12";
    platform::releaseFftSpecs();
}
