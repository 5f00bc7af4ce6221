// The saturation's vector sine over arrays (its AVX2 form among them) and
// its start-up check against the C library's.
#include "dsp/SaturatedSine.h"

#include "platform/CpuProbe.h"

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

/// sines() of whole groups of four with the AVX2 form; returns the values
/// done. Four values at the bounds (a clipped run) take the bounds' sines,
/// which the vector sine gives them too.
LUMIVOX_AVX2 int sinesAvx2(float* z, int count) {
    const __m128 sign = _mm_set1_ps(-0.0f), bound = _mm_set1_ps(kHalfPi);
    const __m128 top = _mm_set1_ps(kSineTop), bottom = _mm_set1_ps(kSineBottom);
    const int done = count & ~3;
    for (int i = 0; i < done; i += 4) {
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
    return done;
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

bool checkVectorSine() {
    return std::strcmp(gnu_get_libc_version(), kCheckedLibrary) == 0 && agreesWithTheLibrary();
}

} // namespace

namespace detail {
extern const bool vectorSineChecked = checkVectorSine();
} // namespace detail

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
