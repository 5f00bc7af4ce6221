#pragma once
// Builders of the two announcement formats the listener reads, for the tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/// The shortest advertisement that holds `records` stream records.
inline std::size_t livewireLength(std::size_t records) { return 203 + 108 * (records - 1) + 31; }

/// A Livewire advertisement of `length` bytes from `source` with change
/// counter `counter`, carrying the given streams (number, name) at their
/// record offsets (records that do not fit are left out).
inline std::vector<std::uint8_t> livewireAdvertisement(
    std::size_t length, const std::uint8_t source[4], std::uint32_t counter,
    const std::vector<std::pair<int, std::string>>& streams) {
    std::vector<std::uint8_t> p(length, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        if (53 + i < length) {
            p[53 + i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
        }
        if (69 + i < length) {
            p[69 + i] = source[i];
        }
    }
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const std::size_t at = 203 + 108 * k;
        if (at + 31 > length) {
            break;
        }
        p[at] = static_cast<std::uint8_t>(streams[k].first >> 8);
        p[at + 1] = static_cast<std::uint8_t>(streams[k].first);
        std::memcpy(&p[at + 15], streams[k].second.data(), std::min<std::size_t>(16, streams[k].second.size()));
    }
    return p;
}

/// A SAP announcement from `source` whose SDP (starting at offset 50) holds a
/// session name and a connection line; padded to at least 201 bytes.
inline std::vector<std::uint8_t> sapAnnouncement(const std::uint8_t source[4],
                                                 const std::string& name,
                                                 const std::string& connection) {
    std::vector<std::uint8_t> p(50, 0);
    p[0] = 0x20; // SAP version 1
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = source[i];
    }
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=" + name + "\r\nc=" + connection +
                            "\r\nt=0 0\r\nm=audio 5004 RTP/AVP 96\r\na=rtpmap:96 L24/48000/2\r\n";
    p.insert(p.end(), sdp.begin(), sdp.end());
    while (p.size() < 201) {
        p.push_back(' ');
    }
    return p;
}
