// The saturation's vector sine over arrays at every width and its start-up
// check against the C library's.
#include "dsp/SaturatedSine.h"

#include "platform/CpuProbe.h"

#include <bit>
#include <cstring>

#include <gnu/libc-version.h>

#define LANES_LOOPS_HEADER "dsp/SaturatedSineLoops.h"
#include "dsp/LaneLoops.h"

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

/// The vector sine at each vector width the processor can run against sine() on
/// arguments spread over ±π/2 (every 4,099th float, both signs) and around
/// the borders of the libm's cases (2^−12, 0.75, π/4 and the bounds).
bool agreesWithTheLibrary() {
    const std::uint32_t top = 0x3fc90fdbu; // kHalfPi
    const bool avx2 = platform::probeCpu().avx2;
    constexpr int kGroup = 8;
    float z[kGroup];
    int filled = 0;
    bool agrees = true;
    auto check = [&] {
        float forms[2][kGroup];
        for (auto& form : forms) {
            std::memcpy(form, z, sizeof z);
        }
        base::sinesOf<Lanes4>(0, kGroup, forms[0]);
        if (avx2) {
            wide::sinesOf<Lanes8>(0, kGroup, forms[1]);
        }
        for (int j = 0; j < kGroup; ++j) {
            const float expected = sine(z[j]);
            for (int w = 0; w < (avx2 ? 2 : 1); ++w) {
                agrees = agrees && std::memcmp(&forms[w][j], &expected, sizeof expected) == 0;
            }
        }
    };
    auto add = [&](std::uint32_t bits) {
        z[filled++] = fromBits(bits);
        if (filled == kGroup) {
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
    if (!vectorSineExact()) {
        for (int i = 0; i < count; ++i) {
            z[i] = sine(z[i]);
        }
        return;
    }
    acrossWidths(count, wide::sinesOf<Lanes8>, base::sinesOf<Lanes4>, base::sinesOf<Lanes1>, z);
}

} // namespace saturation
