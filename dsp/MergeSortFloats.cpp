#include "dsp/MergeSortFloats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void mergeSortFloats(float* values, float* scratch, std::int32_t first, std::int32_t last) {
    if (last <= first) {
        return;
    }
    // Short runs merge faster by insertion; the result is the same stable order.
    if (last - first < 16) {
        for (std::int32_t i = first + 1; i <= last; ++i) {
            const float v = values[i];
            std::int32_t j = i - 1;
            while (j >= first && values[j] > v) {
                values[j + 1] = values[j];
                --j;
            }
            values[j + 1] = v;
        }
        std::memcpy(scratch + first, values + first, sizeof(float) * (last - first + 1));
        return;
    }
    // Halves as (first + last) / 2, truncated toward zero, without overflow.
    const auto mid = static_cast<std::int32_t>((std::int64_t{first} + last) / 2);
    mergeSortFloats(values, scratch, first, mid);
    mergeSortFloats(values, scratch, mid + 1, last);
    std::int32_t a = first;
    std::int32_t b = mid + 1;
    std::int32_t out = first;
    while (a <= mid && b <= last) {
        // Take the right element only when it is strictly smaller: stable.
        if (values[a] > values[b]) {
            scratch[out++] = values[b++];
        } else {
            scratch[out++] = values[a++];
        }
    }
    while (a <= mid) {
        scratch[out++] = values[a++];
    }
    while (b <= last) {
        scratch[out++] = values[b++];
    }
    std::memcpy(values + first, scratch + first, sizeof(float) * (last - first + 1));
}

namespace {

/// Keys that order as the floats do: -0.0 just below 0.0, NaNs outside.
inline std::uint32_t sortKey(std::uint32_t bits) {
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}
inline std::uint32_t bitsOfKey(std::uint32_t key) {
    return (key & 0x80000000u) ? key & 0x7fffffffu : ~key;
}

} // namespace

void sortFloats(float* values, float* scratch, std::int32_t count) {
    // Below this the radix sort's counting (four tables of 256) costs more
    // than the merge sort saves: measured about even at 234 floats and 1.4 to
    // 2 times quicker from 1,000 to 2,048.
    constexpr std::int32_t kRadixFrom = 512;
    if (count < kRadixFrom) {
        mergeSortFloats(values, scratch, 0, count - 1);
        return;
    }
    // The keys go into the scratch as the range is checked, and all four
    // bytes are counted on the way.
    auto* keys = reinterpret_cast<std::uint32_t*>(scratch);
    auto* other = reinterpret_cast<std::uint32_t*>(values);
    std::int32_t counts[4][256] = {};
    bool ambiguous = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const float v = values[i];
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const std::uint32_t key = sortKey(bits);
        std::memcpy(keys + i, &key, sizeof key);
        ++counts[0][key & 255u];
        ++counts[1][(key >> 8) & 255u];
        ++counts[2][(key >> 16) & 255u];
        ++counts[3][key >> 24];
        // Equal bits are equal values; the converse fails only for NaN (equal
        // to nothing) and for zeros (-0.0, and denormals taken as zero).
        ambiguous |= (v != v) | ((v == 0.0f) & (bits != 0u));
    }
    if (ambiguous) {
        mergeSortFloats(values, scratch, 0, count - 1);
        return;
    }
    // Least significant byte first; each pass is stable, so keys that agree
    // in the higher bytes keep the order of the lower ones. A byte that all
    // keys share moves nothing and is skipped.
    std::uint32_t* from = keys;
    std::uint32_t* to = other;
    for (int pass = 0; pass < 4; ++pass) {
        const int shift = 8 * pass;
        std::uint32_t first;
        std::memcpy(&first, from, sizeof first);
        if (counts[pass][(first >> shift) & 255u] == count) {
            continue;
        }
        std::int32_t start[256];
        std::int32_t at = 0;
        for (int d = 0; d < 256; ++d) {
            start[d] = at;
            at += counts[pass][d];
        }
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint32_t key;
            std::memcpy(&key, from + i, sizeof key);
            std::memcpy(to + start[(key >> shift) & 255u]++, &key, sizeof key);
        }
        std::swap(from, to);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t key;
        std::memcpy(&key, from + i, sizeof key);
        const std::uint32_t bits = bitsOfKey(key);
        std::memcpy(values + i, &bits, sizeof bits);
    }
}

float sortedFloatAt(float* values, float* scratch, std::int32_t count, std::int32_t k) {
    if (count < 1) {
        return 0.0f;
    }
    k = std::clamp(k, std::int32_t{0}, count - 1);
    const auto keyOf = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return sortKey(b);
    };
    // The keys (below) go into the scratch as the range is checked for a
    // NaN, and their top bytes are counted on the way, in two halves so
    // that runs of one byte do not wait on each other's counts.
    auto* keys = reinterpret_cast<std::uint32_t*>(scratch);
    std::int32_t topCounts[2][256] = {};
    bool unordered = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t key = keyOf(values[i]);
        std::memcpy(keys + i, &key, sizeof key);
        ++topCounts[i & 1][key >> 24];
        unordered |= values[i] != values[i];
    }
    if (unordered) {
        mergeSortFloats(values, scratch, 0, count - 1);
        return values[k];
    }
    // Without a NaN the comparison is a strict order of values: the sort puts
    // the k-th smallest value at k. It is found a byte at a time on keys that
    // order as the floats do (-0.0 just before 0.0): each pass counts the
    // keys that share the bytes found so far by their next byte and keeps
    // only those in the bucket that holds rank k, so the later passes see
    // few. Values that compare equal to it sit in their original order (the
    // sort is stable), so the one at k is the (k - smaller)-th of them in the
    // input, which only matters where equal values can differ in their bits.
    std::uint32_t prefix = 0;
    std::int32_t rank = k;
    std::int32_t left = count;
    for (int shift = 24; shift >= 0 && left > 1; shift -= 8) {
        std::int32_t counts[256];
        if (shift == 24) {
            for (int d = 0; d < 256; ++d) {
                counts[d] = topCounts[0][d] + topCounts[1][d];
            }
        } else {
            std::fill(counts, counts + 256, 0);
            for (std::int32_t i = 0; i < left; ++i) {
                std::uint32_t key;
                std::memcpy(&key, keys + i, sizeof key);
                ++counts[(key >> shift) & 255u];
            }
        }
        std::uint32_t digit = 0;
        while (rank >= counts[digit]) {
            rank -= counts[digit++];
        }
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < left; ++i) {
            std::uint32_t key;
            std::memcpy(&key, keys + i, sizeof key);
            std::memcpy(keys + kept, &key, sizeof key);
            kept += ((key >> shift) & 255u) == digit ? 1 : 0;
        }
        left = kept;
    }
    std::memcpy(&prefix, keys, sizeof prefix); // every key left is the one at rank k
    const std::uint32_t bits = bitsOfKey(prefix);
    float selected;
    std::memcpy(&selected, &bits, sizeof selected);
    const float v = selected;
    // Only zeros (and, with denormals taken as zero, denormals) compare equal
    // with other bits.
    if (v != 0.0f) {
        return v;
    }
    std::int32_t smaller = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        smaller += values[i] < v ? 1 : 0;
    }
    std::int32_t skip = k - smaller;
    for (std::int32_t i = 0; i < count; ++i) {
        if (values[i] == v && skip-- == 0) {
            return values[i];
        }
    }
    return v;
}
