#pragma once
// A receiver of the codec's stream, written from the packet layout: it
// collects datagrams on its own thread, undoes the protection, rebuilds lost
// data packets from the redundancy packets, and decodes data packets
// (header, reset section, pilot phase, RDS record, audio sections): of the
// current formats through the sorted-list decoder and a receiving
// ReferenceCodec, of the older format through the Huffman coder's reading
// side and a ReferenceLegacyDecoder.

#include "ReferenceCodec.h"
#include "ReferenceLegacyDecoder.h"
#include "ReferencePacketDecoder.h"
#include "ReferenceSortedListDecoder.h"
#include "UdpReceiver.h"
#include "codec/CauchyReedSolomon.h"
#include "codec/HuffmanCoder.h"
#include "codec/QuadrelContext.h"
#include "codec/RedundancyGenerator.h"
#include "support/RdsStreamReader.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

/// Receives on 127.0.0.1 until destroyed or stopped.
class PacketCollector {
public:
    PacketCollector() : thread_([this] { run(); }) {}
    ~PacketCollector() { stop(); }
    std::string port() const { return receiver_.port(); }
    void stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return packets_.size();
    }
    std::vector<Bytes> packets() const {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    /// Waits until no packet came for `quietMs`.
    void waitQuiet(int quietMs = 300) {
        std::size_t last = count();
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
            const std::size_t now = count();
            if (now == last)
                return;
            last = now;
        }
    }

private:
    void run() {
        while (running_) {
            Bytes p = receiver_.receive(50);
            if (p.empty())
                continue;
            std::lock_guard lock(mutex_);
            packets_.push_back(std::move(p));
        }
    }
    UdpReceiver receiver_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<Bytes> packets_;
    std::thread thread_;
};

/// The data packets of a stream in order, after undoing the protection
/// (`key` not empty), dropping the data packets whose arrival index is in
/// `lost` and rebuilding them from the redundancy packets. `rebuilt` counts
/// the packets the redundancy brought back.
inline std::vector<Bytes> streamDataPackets(const std::vector<Bytes>& received,
                                            const std::set<std::size_t>& lost,
                                            const std::string& key, std::size_t& rebuilt) {
    std::map<std::uint32_t, Bytes> data;       // by position
    std::vector<Bytes> redundancy;
    std::size_t dataIndex = 0;
    std::uint32_t origin = 0;
    for (Bytes p : received) {
        if (!key.empty())
            p = refdecoder::unprotect(p, key);
        if (p.size() < 2)
            continue;
        if (p[1] & 0x80) {
            redundancy.push_back(p);
            continue;
        }
        const auto h = refdecoder::readDataHeader(p.data());
        if (dataIndex == 0)
            origin = h.position;
        if (lost.count(dataIndex++) == 0)
            data[h.position] = p;
    }
    rebuilt = 0;
    // Every group: its first position, k data packets of 2,040 samples each.
    std::map<std::uint32_t, std::vector<Bytes>> groups;
    for (const Bytes& r : redundancy)
        groups[refdecoder::readRedundancyHeader(r.data()).position].push_back(r);
    for (auto& [first, blocks] : groups) {
        const auto h = refdecoder::readRedundancyHeader(blocks[0].data());
        const int k = static_cast<int>(h.k), m = static_cast<int>(h.m);
        const std::size_t size = blocks[0].size() - 11;
        std::vector<Bytes> padded;
        std::vector<codec::CauchyReedSolomon::Block> kept;
        std::vector<bool> have(static_cast<std::size_t>(k));
        for (int i = 0; i < k; ++i) {
            const std::uint32_t position = first + static_cast<std::uint32_t>(i) * 2040u;
            const auto it = data.find(position);
            if (it == data.end())
                continue;
            Bytes b(size);
            std::copy(it->second.begin(), it->second.end(), b.begin());
            codec::RedundancyGenerator::pad(b.data(), it->second.size(), size);
            padded.push_back(std::move(b));
            have[static_cast<std::size_t>(i)] = true;
        }
        std::size_t at = 0;
        for (int i = 0; i < k; ++i)
            if (have[static_cast<std::size_t>(i)])
                kept.push_back({i, padded[at++].data()});
        for (Bytes& r : blocks)
            kept.push_back({k + static_cast<int>(refdecoder::readRedundancyHeader(r.data()).index),
                            r.data() + 11});
        std::vector<Bytes> out;
        if (static_cast<int>(padded.size()) == k ||
            !codec::CauchyReedSolomon::decode(k, m, kept, out, size))
            continue;
        for (int i = 0; i < k; ++i)
            if (!have[static_cast<std::size_t>(i)]) {
                data[first + static_cast<std::uint32_t>(i) * 2040u] =
                    refdecoder::unpad(out[static_cast<std::size_t>(i)]);
                ++rebuilt;
            }
    }
    // In stream order: by distance from the first data packet that arrived
    // (the stream starts anywhere in the 32-bit range).
    std::map<std::uint32_t, Bytes> byDistance;
    for (auto& [position, p] : data)
        byDistance[position - origin] = std::move(p);
    std::vector<Bytes> ordered;
    for (auto& [d, p] : byDistance)
        ordered.push_back(std::move(p));
    return ordered;
}

/// What one decoded data packet held.
struct DecodedBlock {
    refdecoder::DataHeader header;
    Bytes resetRecord; ///< the reset section (empty without one)
    std::uint32_t pilotCode = 0;
    RdsRecord rds;
    std::size_t n = 0;
    std::vector<std::int32_t> codes = std::vector<std::int32_t>(3 * 4096);
    std::vector<float> recon = std::vector<float>(3 * 4096);
    float energy = 0;
};

/// The stream parameters a reset section sets.
struct StreamSettings {
    std::uint32_t bitRate = 0;
    bool mono = false;
    bool started = false; ///< a reset section has been seen
};

/// Reads the header, the reset section (handed to `onReset` with its 41
/// bytes), the pilot code and the RDS record; returns the offset of the
/// audio sections, or 0 before the first reset section.
template <class OnReset>
std::size_t readPacketHead(const Bytes& packet, DecodedBlock& d, StreamSettings& settings, OnReset onReset) {
    d.header = refdecoder::readDataHeader(packet.data());
    std::size_t at = d.header.length;
    if (d.header.reset) {
        const std::uint8_t* r = packet.data() + at;
        settings.bitRate = static_cast<std::uint32_t>(r[2] << 8 | r[3]);
        settings.mono = (r[4] & 0x08) != 0;
        d.resetRecord.assign(r, r + 41);
        onReset(r);
        at += 41;
        settings.started = true;
    }
    if (!settings.started)
        return 0;
    d.pilotCode = static_cast<std::uint32_t>(packet[at] << 8 | packet[at + 1]);
    at += 2;
    d.rds = readRdsRecord(packet.data() + at);
    at += d.rds.length;
    d.n = d.header.sampleCount * 38400u / 192000u;
    return at;
}

/// The audio sections into `d.codes`: channels 0 and 1 jointly (or channel 0
/// alone when mono), or channel 0 and the difference, then the third channel
/// unless it is silent. `section(count, third)` reads one run of codes.
template <class Section>
bool readAudioSections(DecodedBlock& d, bool mono, Section section) {
    const std::size_t n = d.n;
    if (mono || !d.header.difference) {
        const auto ab = section(mono ? n : 2 * n, false);
        if (!ab)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            d.codes[i] = (*ab)[i];
            d.codes[4096 + i] = mono ? (*ab)[i] : (*ab)[n + i];
        }
    } else {
        const auto a = section(n, false);
        const auto diff = a ? section(n, false) : std::nullopt;
        if (!diff)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            d.codes[i] = (*a)[i];
            d.codes[4096 + i] = (*a)[i] + (*diff)[i];
        }
    }
    if (!mono && !d.header.thirdSilent) {
        const auto third = section(n, true);
        if (!third)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            d.codes[2 * 4096 + i] = (*third)[i];
    }
    return true;
}

/// Decodes the data packets of one stream of the current formats (T double
/// for versions 1 and 2, float for 3 and above), at 2,040 samples per packet
/// coded at 38,400 Hz.
template <class T, int N> class ReferenceStreamDecoder {
public:
    /// Nullopt before the first reset section, when a section cannot be
    /// read, or for a packet of a stream format this decoder does not read
    /// (double precision: versions 1 and 2; single: 3 and above).
    std::optional<DecodedBlock> decode(const Bytes& packet) {
        if (packet.empty() || !readsVersion(packet[0]))
            return std::nullopt;
        DecodedBlock d;
        std::size_t at = readPacketHead(packet, d, settings_, [&](const std::uint8_t* r) {
            bitRate_ = settings_.bitRate;
            mono_ = settings_.mono;
            codec_.importState(r + 5);
            configure(codec_, d.header.version);
        });
        if (at == 0)
            return std::nullopt;
        const std::int32_t c = static_cast<std::int32_t>((mono_ ? 2 : 1) * bitRate_);
        const unsigned escape = codec_.escapeBits();
        auto section = [&](std::size_t count, bool) -> std::optional<std::vector<std::int32_t>> {
            ReferenceSortedListDecoder reader;
            const Bytes rest(packet.begin() + static_cast<long>(at), packet.end());
            auto values = reader.decode(rest, count, c, d.header.version, escape);
            if (values)
                at += reader.bytesRead();
            return values;
        };
        if (!readAudioSections(d, mono_, section))
            return std::nullopt;
        const std::size_t n = d.n;
        trailing_ = packet.size() - at;
        codec_.decodeBlock(d.codes.data(), n, d.recon.data(), d.energy);
        codec_.updateRateControl(n * 1000000ull / 38400u, packet.size() - d.resetRecord.size(),
                                 static_cast<std::uint32_t>(2 * n), 2 * n, d.energy);
        return d;
    }
    static bool readsVersion(int version) {
        return sizeof(T) == sizeof(double) ? version == 1 || version == 2 : version >= 3;
    }
    /// The sender's configuration at a reset, as the audio source sets it.
    void configure(ReferenceCodec<T, N>& codec, int version) const {
        if constexpr (sizeof(T) == sizeof(double))
            codec.configure(bitRate_, false, false, 1, 0, false, version);
        else
            codec.configure(bitRate_, false, false, 1, bitRate_, mono_, version);
    }
    std::uint32_t bitRate() const { return bitRate_; }
    /// Undoes the pre-filter on channels 0 and 1 of a reconstruction (called
    /// on every block in order).
    void invertPreFilter(float* recon, std::size_t n) { codec_.invertPreFilter(recon, n); }
    /// Bytes left after the last section of the last packet (0 when whole).
    std::size_t trailing() const { return trailing_; }

private:
    ReferenceCodec<T, N> codec_;
    StreamSettings settings_;
    std::uint32_t bitRate_ = 0;
    bool mono_ = false;
    std::size_t trailing_ = 0;
};

/// Decodes the data packets of an older-format stream (version 0) with the
/// coder's reading side and a receiver built from the receiver-side
/// operations.
class ReferenceLegacyStreamDecoder {
public:
    ReferenceLegacyStreamDecoder() : coder_(context_), codec_(context_) {}

    /// Nullopt before the first reset section or when a section cannot be read.
    std::optional<DecodedBlock> decode(const Bytes& packet) {
        DecodedBlock d;
        std::size_t at = readPacketHead(packet, d, settings_, [&](const std::uint8_t* r) {
            codec_.importState(r + 5);
            const std::uint32_t escape = codec_.configure(settings_.bitRate);
            coder_.setDirectRange(settings_.bitRate);
            coder_.setEscapeBits(escape);
        });
        if (at == 0)
            return std::nullopt;
        auto section = [&](std::size_t count, bool third) -> std::optional<std::vector<std::int32_t>> {
            std::vector<std::int32_t> values(count);
            std::uint64_t used = 0;
            const std::uint8_t* data = packet.data() + at;
            const std::uint64_t bytes = packet.size() - at;
            const std::uint64_t got = third ? coder_.decodeWithZeroRuns(data, bytes, count, values.data(), used)
                                            : coder_.decode(data, bytes, count, values.data(), used);
            if (got != count || used == 0)
                return std::nullopt;
            at += used;
            return values;
        };
        if (!readAudioSections(d, settings_.mono, section))
            return std::nullopt;
        const std::size_t n = d.n;
        trailing_ = packet.size() - at;
        std::vector<double> recon(3 * 4096);
        codec_.decodeBlock(d.codes.data(), n, recon.data(), d.energy);
        std::copy(recon.begin(), recon.end(), d.recon.begin());
        codec_.updateRateControl(n * 1000000ull / 38400u, packet.size() - d.resetRecord.size(), 2 * n, d.energy);
        return d;
    }
    std::uint32_t bitRate() const { return settings_.bitRate; }
    ReferenceLegacyDecoder& codec() { return codec_; }
    /// Bytes left after the last section of the last packet (0 when whole).
    std::size_t trailing() const { return trailing_; }
    /// Blocks the coder's reading side could not decode.
    std::uint64_t failedBlocks() const { return coder_.failedBlocks(); }

private:
    codec::QuadrelContext context_;
    codec::HuffmanCoder coder_;
    ReferenceLegacyDecoder codec_;
    StreamSettings settings_;
    std::size_t trailing_ = 0;
};

} // namespace testsupport
