/*
 * Turns frequency texts into packed triples for other networks and picks, group by group, which
 * network and which piece of its data a 14A or 14B group carries. Parsed triples are published
 * under a count per entry. On the chain thread selectNext moves the shared entry and variant
 * position, and variantInformation must follow it, since it reads the position left there. A
 * pending TA burst goes ahead of this rotation and leaves its position untouched.
 */
#include "engine/RdsEon.h"

namespace rds {

// The code is the distance from 87.5 MHz in steps of 0.1 MHz: 1000 gives 125, while 875 gives 0
// and so -1.
int afCode(int tenthsMHz) {
    const int code = tenthsMHz - 875;
    return code >= 1 && code <= 204 ? code : -1;
}

// "87.6, 100" gives 876 and 1000: a number without a decimal is scaled too. Runs of separators add
// no empty numbers, and a NUL ends the text early.
bool parseNumberList(std::string_view text, int maxNumbers, int* out, int& count) {
    count = 0;
    int integer = 0, fraction = 0, fractionDigits = 0;
    bool inNumber = false, point = false;
    auto finish = [&]() {
        if (!inNumber)
            return true;
        if (count >= maxNumbers)
            return false;
        out[count++] = integer * 10 + fraction;
        integer = fraction = fractionDigits = 0;
        inNumber = point = false;
        return true;
    };
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            inNumber = true;
            if (point) {
                if (++fractionDigits > 1)
                    return false;
                fraction = c - '0';
            } else if (integer < 100000000) {
                integer = integer * 10 + (c - '0');
            }
        } else if (c == '.') {
            if (point)
                return false;
            point = true;
            inNumber = true;
        } else if (c == ' ' || c == ',' || c == ':' || c == ';') {
            if (!finish())
                return false;
        } else if (c == '\0') {
            break;
        } else {
            return false;
        }
    }
    return finish();
}

} // namespace rds

namespace {

// One word per triple lets the reader load its three parts in one atomic step. (4, 225, 1) becomes
// 0x04E101, whose low 16 bits are already the block C information.
constexpr std::uint32_t packTriple(int variant, int code1, int code2) {
    return static_cast<std::uint32_t>(variant & 0xFF) << 16 |
           static_cast<std::uint32_t>(code1 & 0xFF) << 8 | static_cast<std::uint32_t>(code2 & 0xFF);
}

} // namespace

RdsEon::RdsEon() {
    constexpr auto r = std::memory_order_relaxed;
    for (int i = 0; i < kConfigured; ++i) {
        filterNumber[i].store(-1, r);
        configuredOn[i].store(false, r);
    }
    for (int e = 0; e < kEntries; ++e) {
        ps[e].store(0, r);
        pi[e].store(-1, r);
        tp[e].store(false, r);
        ta[e].store(false, r);
        pty[e].store(-1, r);
        pin[e].store(-1, r);
        linkage[e].store(0, r);
        for (auto* flag : {&psOn[e], &afOn[e], &linkageOn[e], &ptyOn[e], &pinOn[e], &taOn[e]})
            flag->store(true, r);
        frequencyCount[e].store(0, r);
        for (auto& t : triples_[e])
            t.store(0, r);
    }
}

// A configured network that is on passes whatever the filter says. With the filter on, any other
// entry needs its number in a configured slot that is itself on: slot 2 on with number 17 admits
// entry 17, and also entry 258 through its own switch.
bool RdsEon::passesFilter(int e) const {
    constexpr auto r = std::memory_order_relaxed;
    if (e < 0 || e >= kEntries)
        return false;
    if (e >= 256 && configuredOn[e - 256].load(r))
        return true;
    if (!filterOn.load(r))
        return e < 256;
    for (int i = 0; i < kConfigured; ++i) {
        if (configuredOn[i].load(r) && filterNumber[i].load(r) == e)
            return true;
    }
    return false;
}

void RdsEon::startTaBurst(int e) {
    constexpr auto r = std::memory_order_relaxed;
    if (e < 0 || e >= kEntries || !taOn[e].load(r) || pi[e].load(r) <= 0 || !passesFilter(e))
        return;
    // Stored before the count's release store, so that a selectNext which sees the 8 also sees
    // this entry.
    burstEntry.store(e, r);
    burstCount.store(8, std::memory_order_release);
}

// Resumes after the variant sent last and moves to the next entry when the current one has nothing
// further. Mapped frequency pairs go out under variant 4 here; variantInformation supplies their
// 5..9. Variant 13 needs no data, so an eligible entry has at least that one.
bool RdsEon::selectNext(bool eonOn) {
    constexpr auto r = std::memory_order_relaxed;
    if (!eonOn)
        return false;
    const int burst = burstCount.load(std::memory_order_acquire);
    if (burst > 0) {
        burstCount.store(burst - 1, r);
        burstActive = true;
        return true;
    }
    burstActive = false;
    if (entry < 0 || entry >= kEntries)
        entry = 0;
    for (int examined = 0; examined < kEntries; ++examined) {
        const int e = entry;
        if (pi[e].load(r) > 0 && passesFilter(e)) {
            for (int v = variant + 1; v <= 14; ++v) {
                bool available = false;
                if (v <= 3)
                    available = psOn[e].load(r) && ps[e].load(r) != 0;
                else if (v == 4)
                    available = afOn[e].load(r) && frequencyCount[e].load(r) > 0;
                else if (v == 12)
                    available = linkageOn[e].load(r);
                else if (v == 13)
                    available = true;
                else if (v == 14)
                    available = pinOn[e].load(r) && pin[e].load(r) > 0;
                if (available) {
                    variant = v;
                    return true;
                }
            }
        }
        entry = (entry + 1) % kEntries;
        variant = -1;
    }
    return false;
}

std::uint16_t RdsEon::variantInformation(int& variantField) {
    constexpr auto r = std::memory_order_relaxed;
    const int e = entry;
    variantField = variant;
    if (variant >= 0 && variant <= 3) {
        // Two PS characters as 8-bit codes, without conversion.
        const std::uint64_t word = ps[e].load(r);
        // Variant 1 takes bits 16..23 and 24..31, the third and fourth characters.
        const auto c1 = static_cast<std::uint16_t>((word >> (16 * variant)) & 0xFF);
        const auto c2 = static_cast<std::uint16_t>((word >> (16 * variant + 8)) & 0xFF);
        return static_cast<std::uint16_t>(c1 << 8 | c2);
    }
    if (variant == 4) {
        const int count = frequencyCount[e].load(std::memory_order_acquire);
        if (count <= 0)
            return 0;
        // A newly parsed, shorter list can leave the position past its end.
        if (frequencyNext_[e] >= count)
            frequencyNext_[e] = 0;
        const std::uint32_t t = triples_[e][static_cast<std::size_t>(frequencyNext_[e])].load(r);
        frequencyNext_[e] = (frequencyNext_[e] + 1) % count;
        variantField = static_cast<int>(t >> 16 & 0xFF);
        return static_cast<std::uint16_t>(t & 0xFFFF);
    }
    if (variant == 12)
        return static_cast<std::uint16_t>(linkage[e].load(r));
    if (variant == 13) {
        const int p = pty[e].load(r);
        // PTY fills the top five bits and TA bit 0: PTY 10 with TA on gives 10 * 2048 + 1 =
        // 0x5001.
        const int typeBits = ptyOn[e].load(r) && p >= 0 ? p * 2048 : 0;
        return static_cast<std::uint16_t>(typeBits + (ta[e].load(r) ? 1 : 0));
    }
    if (variant == 14)
        return static_cast<std::uint16_t>(pin[e].load(r));
    return 0;
}

bool RdsEon::parseFrequencies(int e, std::string_view text) {
    if (e < 0 || e >= kEntries)
        return false;
    static thread_local int numbers[1024];
    int count = 0;
    // The old triples are withdrawn before parsing, so an invalid text leaves the entry without
    // frequencies, not with the former ones.
    frequencyCount[e].store(0, std::memory_order_release);
    if (!rds::parseNumberList(text, 1023, numbers, count))
        return false;
    Triple out[kMaxTriples];
    int triples = 0;
    auto add = [&](int v, int a, int b) {
        if (triples >= kMaxTriples)
            return false;
        out[triples++] = {v, a, b};
        return true;
    };
    int i = 0;
    while (i < count) {
        // Numbers are scaled by ten, so the 4 that opens a list arrives as 40, and 5..9 as 50..90.
        // None of these is an AF code, which is how the loop over the codes finds the next list.
        const int v = numbers[i++];
        if (v == 40) {
            int codes[25];
            int k = 0;
            while (i < count) {
                const int code = rds::afCode(numbers[i]);
                if (code < 0)
                    break;
                if (k >= 25)
                    return false;
                codes[k++] = code;
                ++i;
            }
            // "4 87.6 87.7 87.8" gives (4, 227, 1) and (4, 2, 3). With two frequencies the second
            // triple is (4, 2, 205), 205 being the filler.
            if (!add(4, 224 + k, k > 0 ? codes[0] : 205))
                return false;
            for (int j = 1; j < k; j += 2) {
                if (!add(4, codes[j], j + 1 < k ? codes[j + 1] : 205))
                    return false;
            }
        } else if (v >= 50 && v <= 90 && v % 10 == 0) {
            if (i + 2 > count)
                return false;
            // "5 87.6 100.0" gives (5, 1, 125).
            const int a = rds::afCode(numbers[i]);
            const int b = rds::afCode(numbers[i + 1]);
            if (a < 0 || b < 0)
                return false;
            i += 2;
            if (!add(v / 10, a, b))
                return false;
        } else {
            return false;
        }
    }
    for (int t = 0; t < triples; ++t)
        triples_[e][static_cast<std::size_t>(t)].store(packTriple(out[t].variant, out[t].code1,
                                                                   out[t].code2),
                                                        std::memory_order_relaxed);
    frequencyCount[e].store(triples, std::memory_order_release);
    return true;
}
