#include "codec/CauchyReedSolomon.h"

#include <array>
#include <cstring>

namespace codec {

namespace gf256 {
namespace {
struct Tables {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};
    Tables() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}
} // namespace

std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0)
        return 0;
    const Tables& t = tables();
    return t.exp[t.log[a] + t.log[b]];
}

std::uint8_t inverse(std::uint8_t a) {
    const Tables& t = tables();
    return t.exp[255 - t.log[a]];
}
} // namespace gf256

namespace {
std::uint8_t cauchy(int j, int i) {
    return gf256::inverse(static_cast<std::uint8_t>((255 - j) ^ i));
}

/// out ^= c * in over n bytes.
void multiplyAdd(std::uint8_t* out, const std::uint8_t* in, std::uint8_t c, std::size_t n) {
    if (c == 0)
        return;
    if (c == 1) {
        for (std::size_t b = 0; b < n; ++b)
            out[b] ^= in[b];
        return;
    }
    for (std::size_t b = 0; b < n; ++b)
        out[b] ^= gf256::multiply(c, in[b]);
}
} // namespace

std::uint8_t CauchyReedSolomon::coefficient(int j, int i) {
    // Column i scaled by 1 / c(0, i) makes row 0 all ones; row j then scaled
    // by the inverse of its (scaled) entry in column 0 makes column 0 all ones.
    const auto scaled = [](int row, int col) {
        return gf256::multiply(cauchy(row, col), gf256::inverse(cauchy(0, col)));
    };
    return gf256::multiply(scaled(j, i), gf256::inverse(scaled(j, 0)));
}

bool CauchyReedSolomon::encode(int k, int m, const std::uint8_t* const* data,
                               std::uint8_t* recovery, std::size_t blockBytes) {
    if (k < 1 || m < 1 || k + m > kMaxBlocks || blockBytes == 0 || blockBytes % 8 != 0)
        return false;
    for (int j = 0; j < m; ++j) {
        std::uint8_t* out = recovery + static_cast<std::size_t>(j) * blockBytes;
        std::memset(out, 0, blockBytes);
        for (int i = 0; i < k; ++i)
            multiplyAdd(out, data[i], coefficient(j, i), blockBytes);
    }
    return true;
}

bool CauchyReedSolomon::decode(int k, int m, const std::vector<Block>& received,
                               std::vector<std::vector<std::uint8_t>>& out,
                               std::size_t blockBytes) {
    out.assign(static_cast<std::size_t>(k), std::vector<std::uint8_t>(blockBytes, 0));
    std::vector<bool> present(static_cast<std::size_t>(k), false);
    std::vector<const Block*> recoveries;
    for (const Block& b : received) {
        if (b.index >= 0 && b.index < k && !present[b.index]) {
            present[b.index] = true;
            std::memcpy(out[b.index].data(), b.bytes, blockBytes);
        } else if (b.index >= k && b.index < k + m) {
            bool seen = false;
            for (const Block* r : recoveries)
                seen |= r->index == b.index;
            if (!seen)
                recoveries.push_back(&b);
        }
    }
    std::vector<int> missing;
    for (int i = 0; i < k; ++i)
        if (!present[i])
            missing.push_back(i);
    const std::size_t e = missing.size();
    if (e == 0)
        return true;
    if (recoveries.size() < e)
        return false;

    // For e recovery rows: subtract the known data, leaving A * missing = rhs,
    // A being the e x e sub-matrix of the code on the missing columns.
    std::vector<std::vector<std::uint8_t>> rhs(e, std::vector<std::uint8_t>(blockBytes));
    std::vector<std::vector<std::uint8_t>> a(e, std::vector<std::uint8_t>(e));
    for (std::size_t r = 0; r < e; ++r) {
        const int j = recoveries[r]->index - k;
        std::memcpy(rhs[r].data(), recoveries[r]->bytes, blockBytes);
        for (int i = 0; i < k; ++i)
            if (present[i])
                multiplyAdd(rhs[r].data(), out[i].data(), coefficient(j, i), blockBytes);
        for (std::size_t c = 0; c < e; ++c)
            a[r][c] = coefficient(j, missing[c]);
    }
    // Gauss-Jordan elimination; every square sub-matrix of the code is invertible.
    for (std::size_t c = 0; c < e; ++c) {
        std::size_t pivot = c;
        while (pivot < e && a[pivot][c] == 0)
            ++pivot;
        if (pivot == e)
            return false;
        std::swap(a[pivot], a[c]);
        std::swap(rhs[pivot], rhs[c]);
        const std::uint8_t inv = gf256::inverse(a[c][c]);
        for (std::size_t x = 0; x < e; ++x)
            a[c][x] = gf256::multiply(a[c][x], inv);
        for (std::size_t b = 0; b < blockBytes; ++b)
            rhs[c][b] = gf256::multiply(rhs[c][b], inv);
        for (std::size_t r = 0; r < e; ++r) {
            if (r == c || a[r][c] == 0)
                continue;
            const std::uint8_t f = a[r][c];
            for (std::size_t x = 0; x < e; ++x)
                a[r][x] ^= gf256::multiply(f, a[c][x]);
            multiplyAdd(rhs[r].data(), rhs[c].data(), f, blockBytes);
        }
    }
    for (std::size_t c = 0; c < e; ++c)
        out[missing[c]] = std::move(rhs[c]);
    return true;
}

} // namespace codec
