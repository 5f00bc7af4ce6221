// The saturation's vector sine over arrays (its AVX2 form among them) and
// its start-up check against the C library's.
// Its lanes are doubles, which the lane types of platform/Lanes.h do not
// have: the vector forms keep their own instructions.
#include "dsp/SaturatedSine.h"

#include "platform/CpuProbe.h"

#include <bit>
#include <cstring>

#include <immintrin.h>

#include <gnu/libc-version.h>

namespace saturation {

namespace {

/// The C library whose sinf the vector sine copies. Its two forms (with
/// fused multiply-adds and without) round every float within ±π/2 to the
/// same sine, which the vector sine gives; another library may compute it
/// otherwise, so it keeps std::sin.
constexpr const char* kCheckedLibrary = "2.36";

float fromBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256d broadcast4(std::uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

/// sineSse2() with the four lanes in one register of doubles.
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m128 sineAvx2(__m128 z) {
    using namespace detail;
    const __m256d x = _mm256_cvtps_pd(z);
    const __m256d t = _mm256_mul_pd(x, broadcast4(kQuadrantScale));
    const __m256d below = _mm256_cmp_pd(t, _mm256_set1_pd(kQuadrantDown), _CMP_LE_OQ);
    const __m256d odd =
        _mm256_or_pd(_mm256_cmp_pd(t, _mm256_set1_pd(kQuadrantUp), _CMP_GE_OQ), below);
    const int lanes = _mm256_movemask_pd(odd);
    __m256d v;
    if (lanes == 0) {
        detail::sinePolynomial(x, v);
    } else {
        const __m256d sign = _mm256_and_pd(below, _mm256_set1_pd(-0.0));
        const __m256d r =
            _mm256_sub_pd(x, _mm256_or_pd(_mm256_and_pd(odd, broadcast4(kHalfPiDouble)), sign));
        __m256d sine, cosine;
        detail::cosinePolynomial(r, cosine);
        cosine = _mm256_xor_pd(cosine, sign);
        if (lanes == 0xF) {
            v = cosine;
        } else {
            detail::sinePolynomial(r, sine);
            v = _mm256_blendv_pd(sine, cosine, odd);
        }
    }
    const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(z), 20), _mm_set1_epi32(0x7ff));
    const __m128i tiny = _mm_cmplt_epi32(top, _mm_set1_epi32(kTinyTop));
    return _mm_blendv_ps(_mm256_cvtpd_ps(v), z, _mm_castsi128_ps(tiny));
}

/// The smallest positive float whose product with 2/π · 2^24 reaches
/// `bound`: from there up the libm's quadrant is odd. The product of a
/// float and a double rounds monotonically, so one border splits the floats.
constexpr float firstReaching(double bound) {
    const double scale = std::bit_cast<double>(detail::kQuadrantScale);
    std::uint32_t bits = std::bit_cast<std::uint32_t>(0.7853982f);
    while (static_cast<double>(std::bit_cast<float>(bits - 1)) * scale >= bound) {
        --bits;
    }
    while (static_cast<double>(std::bit_cast<float>(bits)) * scale < bound) {
        ++bits;
    }
    return std::bit_cast<float>(bits);
}

/// The floats from which the quadrant is 1 (upwards) and −1 (downwards),
/// so that eight lanes are sorted by float compares before any widening.
constexpr float kOddUp = firstReaching(detail::kQuadrantUp);
constexpr float kOddDown = -firstReaching(-detail::kQuadrantDown);
/// Below this magnitude the sine is the argument (kTinyTop as a float).
constexpr float kTiny = 0x1p-12f;

/// sineAvx2() of four lanes in each of `four` groups at `z`.
LUMIVOX_AVX2 inline void sinesOfFours(float* z, int four) {
    const __m128 sign = _mm_set1_ps(-0.0f), bound = _mm_set1_ps(kHalfPi);
    const __m128 top = _mm_set1_ps(kSineTop), bottom = _mm_set1_ps(kSineBottom);
    for (int i = 0; i < 4 * four; i += 4) {
        const __m128 v = _mm_loadu_ps(z + i);
        const __m128 magnitude = _mm_andnot_ps(sign, v);
        if (_mm_movemask_ps(_mm_cmpeq_ps(magnitude, bound)) == 0xF) {
            _mm_storeu_ps(z + i, _mm_blendv_ps(top, bottom, v));
        } else if (_mm_movemask_ps(_mm_cmple_ps(magnitude, bound)) == 0xF) {
            _mm_storeu_ps(z + i, sineAvx2(v));
        } else {
            for (int j = i; j < i + 4; ++j) {
                z[j] = sine(z[j]);
            }
        }
    }
}

/// sines() of whole groups of four with the AVX2 form; returns the values
/// done. Eight values within the clamp go together: float compares sort
/// them by quadrant, and eight in one quadrant (the usual case) take one
/// polynomial on two registers of doubles without the quadrant masks, the
/// odd ones reduced toward their own sign's bound (n is 1 above 0 and −1
/// below it). Eight with both quadrants, or with a lane beyond the clamp or
/// not a number, go as two groups of four, which take the bounds' sines
/// for four values at the bounds (a clipped run), as the vector sine gives
/// them too.
LUMIVOX_AVX2 int sinesAvx2(float* z, int count) {
    using namespace detail;
    const __m256 sign = _mm256_set1_ps(-0.0f), bound = _mm256_set1_ps(kHalfPi);
    const __m256 up = _mm256_set1_ps(kOddUp), down = _mm256_set1_ps(kOddDown);
    const __m256 tiny = _mm256_set1_ps(kTiny);
    const __m256d halfPi = broadcast4(kHalfPiDouble), signs = _mm256_set1_pd(-0.0);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(z + i);
        const __m256 magnitude = _mm256_andnot_ps(sign, v);
        const int within = _mm256_movemask_ps(_mm256_cmp_ps(magnitude, bound, _CMP_LE_OQ));
        const int odd = _mm256_movemask_ps(
            _mm256_or_ps(_mm256_cmp_ps(v, up, _CMP_GE_OQ), _mm256_cmp_ps(v, down, _CMP_LE_OQ)));
        if (within != 0xFF || (odd != 0 && odd != 0xFF)) {
            sinesOfFours(z + i, 2);
            continue;
        }
        __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        if (odd == 0) {
            sinePolynomial(low, low);
            sinePolynomial(high, high);
        } else {
            const __m256d signLow = _mm256_and_pd(low, signs), signHigh = _mm256_and_pd(high, signs);
            const __m256d rLow = _mm256_sub_pd(low, _mm256_or_pd(halfPi, signLow));
            const __m256d rHigh = _mm256_sub_pd(high, _mm256_or_pd(halfPi, signHigh));
            cosinePolynomial(rLow, low);
            cosinePolynomial(rHigh, high);
            low = _mm256_xor_pd(low, signLow);
            high = _mm256_xor_pd(high, signHigh);
        }
        const __m256 shaped = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
        // Below 2^-12 the argument itself (its own bits, a subnormal too).
        _mm256_storeu_ps(z + i,
                         _mm256_blendv_ps(shaped, v, _mm256_cmp_ps(magnitude, tiny, _CMP_LT_OQ)));
    }
    const int fours = (count - i) / 4;
    sinesOfFours(z + i, fours);
    return i + 4 * fours;
}

/// The vector sine (each form the processor can run) against sine() on
/// arguments spread over ±π/2 (every 4,099th float, both signs) and around
/// the borders of the libm's cases (2^−12, 0.75, π/4 and the bounds).
bool agreesWithTheLibrary() {
    const std::uint32_t top = 0x3fc90fdbu; // kHalfPi
    const bool avx2 = platform::probeCpu().avx2;
    float z[4];
    int filled = 0;
    bool agrees = true;
    auto check = [&] {
        alignas(16) float forms[2][4];
        _mm_store_ps(forms[0], sineSse2(_mm_loadu_ps(z)));
        std::memcpy(forms[1], z, sizeof z);
        if (avx2) {
            sinesAvx2(forms[1], 4);
        }
        for (int j = 0; j < 4; ++j) {
            const float expected = sine(z[j]);
            agrees = agrees && std::memcmp(&forms[0][j], &expected, sizeof expected) == 0 &&
                     (!avx2 || std::memcmp(&forms[1][j], &expected, sizeof expected) == 0);
        }
    };
    auto add = [&](std::uint32_t bits) {
        z[filled++] = fromBits(bits);
        if (filled == 4) {
            check();
            filled = 0;
        }
    };
    for (std::uint32_t sign : {0u, 0x80000000u}) {
        for (std::uint32_t bits = 0; bits <= top; bits += 4099) {
            add(bits | sign);
        }
        for (std::uint32_t border : {0x39800000u, 0x3f400000u, 0x3f490fdbu, top}) {
            for (std::uint32_t bits = border - 8; bits <= border + 8 && bits <= top; ++bits) {
                add(bits | sign);
            }
        }
    }
    while (filled != 0) {
        add(top);
    }
    return agrees;
}

} // namespace

namespace detail {
std::atomic<bool> vectorSineChecked{false};
} // namespace detail

void checkVectorSines() {
    const bool exact =
        std::strcmp(gnu_get_libc_version(), kCheckedLibrary) == 0 && agreesWithTheLibrary();
    detail::vectorSineChecked.store(exact, std::memory_order_relaxed);
}

void sines(float* z, int count) {
    int i = 0;
    if (vectorSineExact()) {
        if (avx2Paths()) {
            i = sinesAvx2(z, count);
        } else {
            for (; i + 4 <= count; i += 4) {
                _mm_storeu_ps(z + i, sine(_mm_loadu_ps(z + i)));
            }
        }
    }
    for (; i < count; ++i) {
        z[i] = sine(z[i]);
    }
}

} // namespace saturation
