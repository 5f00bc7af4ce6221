#pragma once
// The other networks of Enhanced Other Networks (14A and 14B groups) and the
// frequency texts of the alternative-frequency lists.
//
// Entries 0..255 are the services a UECP programme service number (PSN)
// addresses; 256..265 the ten configured networks. A frequency text is a
// list of numbers in MHz with one decimal (87.6 is the AF code 1, 107.9 the
// code 204) separated by blanks, commas, colons or semicolons.
//
// Threads: the fields of an entry are written by the command servers and the
// settings pass and read by the processing-chain thread (relaxed atomics);
// selection state (entry, variant, the next triple) is the chain thread's.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace rds {

/// The AF code of a frequency number written as MHz x 10 (876 -> 1), or -1
/// when it lies outside 87.6 .. 107.9 MHz.
int afCode(int tenthsMHz);

/// Reads a number list: each number as integer part x 10 + one decimal. False
/// for an invalid text (two decimals, a second point, another character, more
/// than `maxNumbers`).
bool parseNumberList(std::string_view text, int maxNumbers, int* out, int& count);

} // namespace rds

class RdsEon {
public:
    static constexpr int kEntries = 266;
    static constexpr int kConfigured = 10;
    static constexpr int kMaxTriples = 267;

    struct Triple {
        std::int32_t variant = 0, code1 = 0, code2 = 0;
    };

    RdsEon();

    /// Whether entry `e` may be signalled.
    bool passesFilter(int e) const;
    /// Chooses the next entry and variant (a 14B burst first). Chain thread.
    bool selectNext(bool eonOn);
    /// The information of the chosen 14A variant; `variantField` the block-B
    /// variant (4..9 for frequencies). Chain thread.
    std::uint16_t variantInformation(int& variantField);

    /// Parses a frequency text into entry `e`'s triples (variant 4: method A
    /// list, 5..9: mapped frequency pairs). Not on the chain thread.
    bool parseFrequencies(int e, std::string_view text);

    /// A TA switched on for another service: eight 14B for it.
    void startTaBurst(int e);

    // ---- Entry data (any thread writes, the chain thread reads) ----
    std::atomic<std::int32_t> filterNumber[kConfigured];
    std::atomic<bool> filterOn{false};
    std::atomic<bool> configuredOn[kConfigured];
    /// Eight characters, the first in the lowest byte; 0 = empty.
    std::atomic<std::uint64_t> ps[kEntries];
    std::atomic<std::int32_t> pi[kEntries];
    std::atomic<bool> tp[kEntries], ta[kEntries];
    std::atomic<std::int32_t> pty[kEntries], pin[kEntries], linkage[kEntries];
    std::atomic<bool> psOn[kEntries], afOn[kEntries], linkageOn[kEntries], ptyOn[kEntries],
        pinOn[kEntries], taOn[kEntries];
    std::atomic<std::int32_t> frequencyCount[kEntries];

    // ---- Selection (chain thread), the burst handed over by atomics ----
    int entry = 0;
    int variant = -1;
    std::atomic<std::int32_t> burstCount{0};
    std::atomic<std::int32_t> burstEntry{-1};
    bool burstActive = false;

private:
    /// Triples of an entry: written under the count (set to 0 first, then
    /// filled, then published), read up to the published count.
    std::array<std::atomic<std::uint32_t>, kMaxTriples> triples_[kEntries];
    std::int32_t frequencyNext_[kEntries] = {};
};
