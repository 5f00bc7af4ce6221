/*
 * Builds the four blocks of one RDS group at a time for the slot it serves. buildGroup checks the
 * current frame for a new text and hands over to the slot's builder, which packs its fields, adds
 * the block offsets and counts the group in finish. A false result leaves the blocks at all ones;
 * for text slots advanceFrame then starts the next transmission or frame. Raw groups, EON and slow
 * labelling send what a preceding selection step chose. Settings are read as relaxed atomics, and
 * the shown text reaches other threads through a copy guarded by a serial number.
 */
#include "engine/RdsGroupEncoder.h"

#include "dsp/RdsSignal.h"
#include "engine/RdsText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rds {

// The RDS character set (basic and extended codes) as ISO 8859-1; 0 where
// a code shows a character Latin-1 lacks.
const unsigned char kCharacterTable[256] = {
    // 0x00 .. 0x1F: control codes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0B, 0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0x1F,
    // 0x20 .. 0x7F
    ' ', '!', '"', '#', 0xA4, '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/', '0', '1',
    '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?', '@', 'A', 'B', 'C', 'D',
    'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W',
    'X', 'Y', 'Z', '[', '\\', ']', 0, '_', 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
    'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}',
    0xAF, 0,
    // 0x80
    0xE1, 0xE0, 0xE9, 0xE8, 0xED, 0xEC, 0xF3, 0xF2, 0xFA, 0xF9, 0xD1, 0xC7, 0, 0xDF, 0xA1, 0,
    // 0x90
    0xE2, 0xE4, 0xEA, 0xEB, 0xEE, 0xEF, 0xF4, 0xF6, 0xFB, 0xFC, 0xF1, 0xE7, 0, 0, 0, 0,
    // 0xA0
    0xAA, 0, 0xA9, 0, 0, 0, 0, 0, 0, 0, 0xA3, '$', 0, 0, 0, 0,
    // 0xB0
    0xBA, 0xB9, 0xB2, 0xB3, 0xB1, 0, 0, 0, 0xB5, 0xBF, 0xF7, 0xB0, 0xBC, 0xBD, 0xBE, 0xA7,
    // 0xC0
    0xC1, 0xC0, 0xC9, 0xC8, 0xCD, 0xCC, 0xD3, 0xD2, 0xDA, 0xD9, 0, 0, 0, 0, 0xD0, 0,
    // 0xD0
    0xC2, 0xC4, 0xCA, 0xCB, 0xCE, 0xCF, 0xD4, 0xD6, 0xDB, 0xDC, 0, 0, 0, 0, 0, 0,
    // 0xE0
    0xC3, 0xC5, 0xC6, 0, 0, 0xDD, 0xD5, 0xD8, 0xDE, 0, 0, 0, 0, 0, 0, 0xF0,
    // 0xF0
    0xE3, 0xE5, 0xE6, 0, 0, 0xFD, 0xF5, 0xF8, 0xFE, 0, 0, 0, 0, 0, 0, 0};

// Codes equal to their Latin-1 value return at once; the others need the reverse search, in which
// the lowest matching code wins. A character the set lacks goes out unchanged.
std::uint8_t toRdsCharacter(unsigned char c) {
    if (kCharacterTable[c] == c)
        return c;
    for (int code = 0; code < 256; ++code) {
        if (kCharacterTable[code] == c && c != 0)
            return static_cast<std::uint8_t>(code);
    }
    return c;
}

// January and February count as months 13 and 14 of the year before, which puts the leap day at
// the end of a year. For 1 January 2000: 14956 + 1 + floor(99 * 365.25) + floor(14 * 30.6001) =
// 14956 + 1 + 36159 + 428 = 51544.
int modifiedJulianDay(int year, int month, int day) {
    const int l = month <= 2 ? 1 : 0;
    return 14956 + day + static_cast<int>(std::floor((year - 1900 - l) * 365.25)) +
           static_cast<int>(std::floor((month + 1 + 12 * l) * 30.6001));
}

} // namespace rds

// rebuildAfList reads -1 in afCodes as a free place and a tuning below 1 as a list not in use.
RdsProgram::RdsProgram() {
    constexpr auto r = std::memory_order_relaxed;
    for (auto& c : afCodes)
        c.store(-1, r);
    for (int l = 0; l < kLists; ++l) {
        networkTuning[l].store(-1, r);
        for (int c = 0; c < kListCodes; ++c) {
            networkSame[l][c].store(0, r);
            networkRegional[l][c].store(0, r);
        }
    }
    for (auto& b : rawAfBytes)
        b.store(0, r);
    for (auto& s : slowLabelling)
        s.store(0, r);
}

// One slot stays empty so that equal indices mean an empty queue, which leaves room for kQueue - 1
// entries. The write index moves with release order after the entry is filled, so takeCode does
// not see a half-written one. Only one thread at a time may push for a given code.
bool RdsRawGroups::push(int code, const Entry& e) {
    if (code < 0 || code >= kCodes)
        return false;
    Queue& q = queues_[static_cast<std::size_t>(code)];
    const std::int32_t w = q.write.load(std::memory_order_relaxed);
    const std::int32_t next = (w + 1) % kQueue;
    if (next == q.read.load(std::memory_order_acquire))
        return false;
    q.entries[w] = e;
    q.write.store(next, std::memory_order_release);
    return true;
}

// Carries out the control entries on its way to the next one to send: mode 3 empties the repeat
// list, mode 1 is passed over, mode 2 is also kept for repetition. With a full repeat list a mode
// 2 entry is still sent once. The caller checks the range of `code`.
bool RdsRawGroups::takeCode(int code) {
    Queue& q = queues_[static_cast<std::size_t>(code)];
    while (true) {
        const std::int32_t read = q.read.load(std::memory_order_relaxed);
        if (read == q.write.load(std::memory_order_acquire))
            return false;
        // Copied before the read index moves on, as push may refill the slot from then on.
        const Entry e = q.entries[read];
        q.read.store((read + 1) % kQueue, std::memory_order_release);
        if (e.mode == 3) {
            q.repeatCount = q.repeatPosition = 0;
            continue;
        }
        if (e.mode == 1)
            continue;
        if (e.mode == 2 && q.repeatCount < kQueue)
            q.repeats[q.repeatCount++] = e;
        sending = e;
        sendingCode = code;
        return true;
    }
}

// Without `oneCode`, new entries of any code come before repeats, and both searches begin behind
// the code sent last, so that the codes take turns. `activity` jumps to 100 with each group found
// and falls by 1 when a valid request finds nothing.
bool RdsRawGroups::take(bool oneCode, int code) {
    sendingCode = -1;
    if (oneCode) {
        if (code < 0 || code >= kCodes)
            return false;
        if (!takeCode(code)) {
            Queue& q = queues_[static_cast<std::size_t>(code)];
            if (q.repeatCount == 0) {
                activity = std::max(activity - 1, 0);
                return false;
            }
            sending = q.repeats[q.repeatPosition];
            q.repeatPosition = (q.repeatPosition + 1) % q.repeatCount;
            sendingCode = code;
        }
        lastCode_ = code;
        activity = 100;
        return true;
    }
    for (int k = 1; k <= kCodes; ++k) {
        const int c = (lastCode_ + k) % kCodes;
        if (takeCode(c)) {
            lastCode_ = c;
            activity = 100;
            return true;
        }
    }
    for (int k = 1; k <= kCodes; ++k) {
        const int c = (lastCode_ + k) % kCodes;
        Queue& q = queues_[static_cast<std::size_t>(c)];
        if (q.repeatCount > 0) {
            sending = q.repeats[q.repeatPosition];
            q.repeatPosition = (q.repeatPosition + 1) % q.repeatCount;
            sendingCode = c;
            lastCode_ = c;
            activity = 100;
            return true;
        }
    }
    activity = std::max(activity - 1, 0);
    return false;
}

RdsGroupEncoder::RdsGroupEncoder(RdsSlot s, RdsProgram& p, RdsFrameList* frames, int* total,
                                 std::uint64_t (*counts)[2], const RdsTimeSource& time)
    : slot(s), program(p), frameList(frames), totalGroups_(total), groupCounts_(counts),
      time_(time) {
    std::fill(std::begin(afBytes_), std::end(afBytes_), 205);
}

// Group 2A with TP on, PTY 10 and low bits 1 gives 0x2000 + 0x400 + 0x140 + 1 = 0x2541. The masks
// keep a PTY of -1 or an oversized `low5` from spilling into the neighbouring fields.
std::uint32_t RdsGroupEncoder::blockB(int type, int version, std::uint32_t low5) const {
    constexpr auto r = std::memory_order_relaxed;
    const auto pty = static_cast<std::uint32_t>(program.pty.load(r)) & 31u;
    return static_cast<std::uint32_t>(type) << 12 | static_cast<std::uint32_t>(version) << 11 |
           (program.tp.load(r) ? 1u : 0u) << 10 | pty << 5 | (low5 & 31u);
}

void RdsGroupEncoder::finish(std::uint32_t blocks[4], int type, int version) {
    // The pages read the counters from another thread.
    if (groupCounts_) {
        std::atomic_ref<std::uint64_t> count(groupCounts_[type][version]);
        // Load and store are separate steps, so a counter must have a single writing thread.
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    if (totalGroups_)
        ++*totalGroups_;
}

std::uint16_t RdsGroupEncoder::pair(char a, char b) const {
    auto convert = [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return program.mapCharacters.load(std::memory_order_relaxed) ? rds::toRdsCharacter(u) : u;
    };
    return static_cast<std::uint16_t>(convert(a) << 8 | convert(b));
}

std::string_view RdsGroupEncoder::currentFrame() const {
    return frameList ? frameList->frame(frameIndex) : std::string_view();
}

bool RdsGroupEncoder::buildGroup(std::uint32_t blocks[4], int abMode) {
    for (int i = 0; i < 4; ++i)
        blocks[i] = 0xFFFFFFFFu;
    if (frameList) {
        const std::string_view f = currentFrame();
        if (f.empty())
            return false;
        const std::size_t n = std::min<std::size_t>(f.size(), 128);
        // The terminator check compares the length: without it a text that is the beginning of the
        // previous one would pass as unchanged. Resetting `transmissions` starts the count that
        // advanceFrame compares anew.
        if (std::memcmp(lastText_, f.data(), n) != 0 || lastText_[n] != '\0') {
            std::memcpy(lastText_, f.data(), n);
            lastText_[n] = '\0';
            transmissions = 0;
            textChanged = true;
            publishShown({lastText_, n});
        }
    }
    switch (slot) {
    case RdsSlot::Ps:
        if (charPosition >= 8)
            return false;
        buildPs(blocks);
        return true;
    case RdsSlot::RadioText:
        return buildRadioText(blocks, abMode);
    case RdsSlot::ClockTime:
        buildClock(blocks);
        return true;
    case RdsSlot::Ptyn:
        if (charPosition >= 8)
            return false;
        buildPtyn(blocks);
        return true;
    case RdsSlot::RawGroups:
        return buildRaw(blocks);
    case RdsSlot::Eon:
        if (!eon)
            return false;
        buildEon(blocks);
        return true;
    case RdsSlot::SlowLabelling:
        buildSlowLabelling(blocks);
        return true;
    case RdsSlot::FastTuning:
        buildFastTuning(blocks);
        return true;
    }
    return false;
}

void RdsGroupEncoder::buildPs(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    // Rebuilding at the start of a cycle keeps the list consistent to its end when settings change
    // meanwhile. The AF position runs on independently of the text, across segments and frames.
    if (afPosition == 0)
        rebuildAfList();
    const int s = charPosition / 2;
    // The decoder identification goes out d3 first (segment 0) .. d0 last.
    const bool di[4] = {program.dynamicPty.load(r), program.compressed.load(r),
                        program.artificialHead.load(r), program.stereo.load(r)};
    // Segment 3 with TA and stereo on gives 16 + 4 + 3 = 23.
    const std::uint32_t low5 = (program.ta.load(r) ? 16u : 0u) |
                               (program.musicSpeech.load(r) ? 8u : 0u) | (di[s] ? 4u : 0u) |
                               static_cast<std::uint32_t>(s);
    const std::uint16_t pi = program.pi.load(r);
    const std::uint16_t af = static_cast<std::uint16_t>(afBytes_[2 * afPosition] << 8 |
                                                        afBytes_[2 * afPosition + 1]);
    afPosition = afPairCount_ > 0 ? (afPosition + 1) % afPairCount_ : 0;
    const std::string_view f = currentFrame();
    blocks[0] = rds::block(pi, rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(0, 0, low5)), rds::kOffsetB);
    blocks[2] = rds::block(af, rds::kOffsetC);
    blocks[3] = rds::block(pair(f[static_cast<std::size_t>(charPosition)],
                                f[static_cast<std::size_t>(charPosition) + 1]),
                           rds::kOffsetD);
    charPosition += 2;
    finish(blocks, 0, 0);
}

void RdsGroupEncoder::rebuildAfList() {
    constexpr auto r = std::memory_order_relaxed;
    std::uint8_t* out = afBytes_;
    int length = 0;
    const int capacity = 2 * kMaxAfPairs;
    if (program.rawAf.load(r)) {
        for (int p = 0; p < kMaxAfPairs && 2 * p + 1 < RdsProgram::kRawAfBytes; ++p) {
            const std::uint8_t a = program.rawAfBytes[2 * p].load(r);
            const std::uint8_t b = program.rawAfBytes[2 * p + 1].load(r);
            out[length++] = a;
            out[length++] = b;
            if (a == 0 || b == 0)
                break;
        }
        afPairCount_ = length / 2;
        return;
    }
    const int method = program.afMethod.load(r);
    if (method == 0) {
        int entries = 0;
        for (const auto& c : program.afCodes)
            entries += c.load(r) != -1 ? 1 : 0;
        // The header counts frequencies, not bytes: an LF/MF frequency counts as one although it
        // takes two.
        out[length++] = static_cast<std::uint8_t>(224 + entries);
        for (const auto& c : program.afCodes) {
            const int code = c.load(r);
            if (code == -1)
                continue;
            if (code < 205) {
                out[length++] = static_cast<std::uint8_t>(code);
            } else {
                // An LF/MF frequency fills a whole pair: 250 and its code.
                if (length & 1)
                    out[length++] = 205;
                // Code 205 becomes (205 + 52) % 256 = 1 behind the marker 250. Codes 1, 2 and 205
                // together give the pairs 227 1, 2 205 and 250 1, the filler keeping the marker at
                // the start of a pair.
                out[length++] = 250;
                out[length++] = static_cast<std::uint8_t>((code + 52) % 256);
            }
        }
        if (length & 1)
            out[length++] = 205;
        afPairCount_ = length / 2;
        return;
    }
    int list = -1;
    if (method == 1) {
        list = 0;
    } else if (!program.extendedGroups.load(r)) {
        list = program.networkTuning[1].load(r) >= 1 ? 1 : -1;
    } else {
        for (int k = 1; k <= 10; ++k) {
            // Each rebuild moves on to the next tuned list, so those in use among 1..10 take turns
            // from cycle to cycle. The second modulo brings a negative index back into 0..9.
            const int n = ((afNetworkIndex + k) % 10 + 10) % 10;
            if (program.networkTuning[n + 1].load(r) >= 1) {
                afNetworkIndex = n;
                list = n + 1;
                break;
            }
        }
    }
    const int tuning = list >= 0 ? program.networkTuning[list].load(r) : -1;
    if (list < 0 || tuning < 1) {
        // 224 is a header with a count of zero, sent here as the whole list.
        out[0] = out[1] = 224;
        afPairCount_ = 1;
        return;
    }
    // Header pairs (count, tuning) at pairs 0, 13, 26, ...; the count is
    // the number of frequencies that follow it, the tuning one included.
    int pairs = 0;
    int header = -1;
    int inHeader = 0;
    auto addPair = [&](int a, int b) {
        if (pairs >= 1022 || length + 2 > capacity)
            return;
        // 225 already counts the tuning frequency, and each pair adds two: a full block of twelve
        // pairs ends at 249, which is 224 + 25. The next pair opens a new header.
        if (header < 0 || inHeader >= 12) {
            header = pairs++;
            out[length++] = 225;
            out[length++] = static_cast<std::uint8_t>(tuning);
            inHeader = 0;
        }
        out[length++] = static_cast<std::uint8_t>(a);
        out[length++] = static_cast<std::uint8_t>(b);
        out[2 * header] = static_cast<std::uint8_t>(out[2 * header] + 2);
        ++inHeader;
        ++pairs;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f < RdsProgram::kListCodes; ++f) {
            const bool marked = pass == 0 ? program.networkSame[list][f].load(r) != 0
                                          : program.networkRegional[list][f].load(r) != 0;
            if (!marked || f == tuning)
                continue;
            // The order within a pair carries the meaning: ascending for networkSame, descending
            // for networkRegional. With tuning 10, code 5 gives 5 10 in the first pass and 10 5 in
            // the second.
            const int lo = std::min(f, tuning), hi = std::max(f, tuning);
            if (pass == 0)
                addPair(lo, hi);
            else
                addPair(hi, lo);
        }
    }
    if (length == 0) {
        out[0] = out[1] = 224;
        length = 2;
    }
    afPairCount_ = length / 2;
}

// Sends one group of the text or, in between, one for RT+. The first text group sets rtPlusState
// to -2; the next calls send the 3A announcement (-2 to -1) and the 12A tags (-1 to 0) before the
// text goes on. The frame must be 64 characters wide, since the comparison reads that many.
bool RdsGroupEncoder::buildRadioText(std::uint32_t blocks[4], int abMode) {
    constexpr auto r = std::memory_order_relaxed;
    if (charPosition >= 64)
        return false;
    const std::uint16_t pi = program.pi.load(r);
    const RdsTextTag* tags = frameList ? frameList->tagTable : nullptr;
    // RT+ takes up no groups while there are no tags and none were announced. Once announced, its
    // groups go on without tags too, with the running bit off.
    if (rtPlusState < 0 && tags == nullptr && !rtPlusAnnounced)
        rtPlusState = 0;
    if (rtPlusState == -2) {
        blocks[0] = rds::block(pi, rds::kOffsetA);
        // 0x18 names the group that carries the tags, type 12 version A (12 * 2 + 0); block D
        // identifies the application as RT+.
        blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(3, 0, 0x18)), rds::kOffsetB);
        blocks[2] = rds::block(0x0000, rds::kOffsetC);
        blocks[3] = rds::block(0x4BD7, rds::kOffsetD);
        rtPlusAnnounced = true;
        rtPlusState = -1;
        finish(blocks, 3, 0);
        return true;
    }
    if (rtPlusState == -1) {
        int type[2] = {0, 0}, start[2] = {0, 0}, marker[2] = {0, 0};
        int taken = 0;
        bool toggle = false;
        if (tags && text) {
            RdsTextTag* own = text->tags();
            for (int t = 0; t < RdsText::kTags && taken < 2; ++t) {
                if (!own[t].present)
                    continue;
                // The index in the table is the content type sent. The marker is the length less
                // one, so a tag of one character has 0.
                type[taken] = t;
                start[taken] = std::clamp(own[t].start, 0, 63);
                marker[taken] = std::clamp(own[t].length - 1, 0, 63);
                if (own[t].changed) {
                    toggle = true;
                    own[t].changed = false;
                }
                ++taken;
            }
        }
        // The first tag has six bits for its marker, the second five. Markers 10 and 40 are
        // exchanged together with their tags to fit; with 50 and 40 the second is cut to 31.
        if (marker[1] > 31) {
            if (marker[0] < marker[1]) {
                std::swap(type[0], type[1]);
                std::swap(start[0], start[1]);
                std::swap(marker[0], marker[1]);
            }
            marker[1] = std::min(marker[1], 31);
        }
        const bool running = taken > 0;
        const std::uint32_t low5 = (toggle ? 16u : 0u) | (running ? 8u : 0u) |
                                   (static_cast<std::uint32_t>(type[0]) >> 3 & 7u);
        // The content types straddle the blocks: the first has its top three bits in block B, the
        // second its top bit in C. Type 4 at 0 with marker 9 and type 1 at 13 with marker 5 give C
        // = 0x8012 and D = 0x09A5.
        const auto c = static_cast<std::uint16_t>((type[0] & 7) << 13 | start[0] << 7 |
                                                  marker[0] << 1 | (type[1] >> 5 & 1));
        const auto d =
            static_cast<std::uint16_t>((type[1] & 31) << 11 | start[1] << 5 | (marker[1] & 31));
        blocks[0] = rds::block(pi, rds::kOffsetA);
        blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(12, 0, low5)), rds::kOffsetB);
        blocks[2] = rds::block(c, rds::kOffsetC);
        blocks[3] = rds::block(d, rds::kOffsetD);
        rtPlusState = 0;
        finish(blocks, 12, 0);
        return true;
    }
    const std::string_view f = currentFrame();
    if (charPosition == 0) {
        // Mode 0 flips the flag when a new text starts, which tells a receiver to clear the old
        // one; mode 2 flips it with each 2A group, here and in the branch below. Other modes leave
        // it alone. The first text counts as new.
        const bool differs = firstRt_ || std::memcmp(lastRtText_, f.data(), 64) != 0;
        if (differs) {
            std::memcpy(lastRtText_, f.data(), 64);
            firstRt_ = false;
        }
        if ((differs && (abMode == 0 || abMode == 2)) || (!differs && abMode == 2))
            rtAbFlag ^= 1;
    } else if (abMode == 2) {
        rtAbFlag ^= 1;
    }
    const int position = charPosition;
    if (charPosition == 0)
        rtPlusState = -2;
    const std::uint32_t low5 = (rtAbFlag ? 16u : 0u) | static_cast<std::uint32_t>(position / 4);
    const auto at = [&](int k) { return f[static_cast<std::size_t>(position + k)]; };
    blocks[0] = rds::block(pi, rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(2, 0, low5)), rds::kOffsetB);
    blocks[2] = rds::block(pair(at(0), at(1)), rds::kOffsetC);
    blocks[3] = rds::block(pair(at(2), at(3)), rds::kOffsetD);
    // A carriage return is sent and then ends the text early: "HELLO" is stored as HELLO, a blank
    // and returns, so it takes two groups instead of sixteen.
    bool ends = false;
    for (int k = 0; k < 4; ++k)
        ends = ends || at(k) == '\r';
    charPosition = ends ? kFinished : charPosition + 4;
    finish(blocks, 2, 0);
    return true;
}

void RdsGroupEncoder::buildPtyn(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    const std::string_view f = currentFrame();
    // The flag is decided at the first half alone, so both groups of one transmission carry the
    // same value.
    if (charPosition == 0) {
        if (firstPtyn_ || std::memcmp(lastPtynText_, f.data(), 8) != 0) {
            std::memcpy(lastPtynText_, f.data(), 8);
            firstPtyn_ = false;
            ptynAbFlag ^= 1;
        }
    }
    const int position = charPosition;
    const std::uint32_t low5 =
        (ptynAbFlag ? 16u : 0u) | static_cast<std::uint32_t>((position / 4) & 1);
    const auto at = [&](int k) { return f[static_cast<std::size_t>(position + k)]; };
    blocks[0] = rds::block(program.pi.load(r), rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(10, 0, low5)), rds::kOffsetB);
    blocks[2] = rds::block(pair(at(0), at(1)), rds::kOffsetC);
    blocks[3] = rds::block(pair(at(2), at(3)), rds::kOffsetD);
    charPosition += 4;
    finish(blocks, 10, 0);
}

void RdsGroupEncoder::buildClock(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    const std::time_t now = time_.now();
    std::tm utc{}, local{};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    const long offsetSeconds = local.tm_gmtoff;
    // Rounds to half hours with 7.5 minutes of tolerance: +5:30 is 19800 s, plus 450 gives 20250
    // and so 11. The division truncates toward zero, hence the subtraction for negative offsets.
    const long shifted = offsetSeconds > 0 ? offsetSeconds + 450
                         : offsetSeconds < 0 ? offsetSeconds - 450
                                             : 0;
    int halfHours = static_cast<int>(shifted / 1800);
    if (shifted >= -1799 && shifted <= 86399) {
        // Offsets that are not whole half hours: the local clock's minute
        // decides the rounding.
        int m = utc.tm_min + 30 * halfHours;
        const int hour = utc.tm_hour + m / 60;
        m %= 60;
        const int d = local.tm_min - m;
        const int c = d < -45 ? -60 : d < -15 ? -30 : d < 15 ? 0 : d < 45 ? 30 : 60;
        int e = ((local.tm_hour - hour) * 60 + c) / 30;
        // Takes out the change of day: 23:00 UTC at +2:00 compares hour 25 with local hour 1, and
        // -48 becomes 0.
        e = ((e % 48) + 48) % 48;
        if (e >= 1 && e <= 4)
            halfHours += e;
    }
    const int year = utc.tm_year + 1900, month = utc.tm_mon + 1;
    const int mjd = rds::modifiedJulianDay(year, month, utc.tm_mday);
    const int hour = utc.tm_hour, minute = utc.tm_min;
    const int magnitude = std::abs(halfHours);
    // The 17-bit day number and the five-bit hour are both split across blocks. Day 51544 at 17:30
    // UTC with +1:00 gives 1 in block B, C = 0x92B1 and D = 0x1782.
    const std::uint32_t low5 = static_cast<std::uint32_t>(mjd >> 15) & 3u;
    const auto c = static_cast<std::uint16_t>((mjd * 2 + hour / 16) & 0xFFFF);
    const auto d = static_cast<std::uint16_t>((hour & 15) << 12 | minute << 6 |
                                              (halfHours < 0 ? 1 : 0) << 5 | (magnitude & 31));
    blocks[0] = rds::block(program.pi.load(r), rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(4, 0, low5)), rds::kOffsetB);
    blocks[2] = rds::block(c, rds::kOffsetC);
    blocks[3] = rds::block(d, rds::kOffsetD);
    std::snprintf(clockText, sizeof clockText, "%4d/%02d/%02d  %2d:%02d %s %02d:%02d", year, month,
                  utc.tm_mday, hour, minute, halfHours < 0 ? "-" : "+", magnitude / 2,
                  magnitude % 2 ? 30 : 0);
    publishShown(clockText);
    finish(blocks, 4, 0);
}

// Sends the entry that RdsRawGroups::take put in `sending`; code 23 is type 11 version B. PTY and
// TP come from the program, not from the entry.
bool RdsGroupEncoder::buildRaw(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    if (!rawGroups || rawGroups->sendingCode < 0)
        return false;
    const int code = rawGroups->sendingCode;
    const int type = code >> 1, version = code & 1;
    const RdsRawGroups::Entry& e = rawGroups->sending;
    const std::uint16_t pi = program.pi.load(r);
    blocks[0] = rds::block(pi, rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(type, version, e.blockBLow5)),
                           rds::kOffsetB);
    blocks[2] = version ? rds::block(pi, rds::kOffsetCPrime)
                        : rds::block(static_cast<std::uint16_t>(e.blockC), rds::kOffsetC);
    blocks[3] = rds::block(static_cast<std::uint16_t>(e.blockD), rds::kOffsetD);
    // One take gives one group: without this the next call would send the entry again.
    rawGroups->sendingCode = -1;
    finish(blocks, type, version);
    return true;
}

// selectNext has to run first, as it sets the burst flag, the entry and the variant read here.
void RdsGroupEncoder::buildEon(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    const std::uint16_t pi = program.pi.load(r);
    blocks[0] = rds::block(pi, rds::kOffsetA);
    if (eon->burstActive) {
        const int e = std::clamp(eon->burstEntry.load(r), 0, RdsEon::kEntries - 1);
        const std::uint32_t low5 =
            (eon->tp[e].load(r) ? 16u : 0u) | (eon->ta[e].load(r) ? 8u : 0u);
        blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(14, 1, low5)), rds::kOffsetB);
        blocks[2] = rds::block(pi, rds::kOffsetCPrime);
        blocks[3] = rds::block(static_cast<std::uint16_t>(eon->pi[e].load(r)), rds::kOffsetD);
        finish(blocks, 14, 1);
        return;
    }
    const int e = eon->entry;
    int variantField = 0;
    // Comes before the low bits are packed because it sets the variant field. It also moves the
    // frequency list on, so it may run just once per group.
    const std::uint16_t information = eon->variantInformation(variantField);
    const std::uint32_t low5 =
        (eon->tp[e].load(r) ? 16u : 0u) | (static_cast<std::uint32_t>(variantField) & 15u);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(14, 0, low5)), rds::kOffsetB);
    blocks[2] = rds::block(information, rds::kOffsetC);
    blocks[3] = rds::block(static_cast<std::uint16_t>(eon->pi[e].load(r)), rds::kOffsetD);
    finish(blocks, 14, 0);
}

// Finds the next variant with a value above 0, looking at the current one last, so a single
// variant in use is repeated. Getting past the loop means that just the PIN is set, and variant 3
// goes out with it.
bool RdsGroupEncoder::selectSlowLabelling() {
    constexpr auto r = std::memory_order_relaxed;
    bool any = program.pin.load(r) > 0;
    for (const auto& s : program.slowLabelling)
        any = any || s.load(r) > 0;
    if (!any)
        return false;
    for (int k = 1; k <= 8; ++k) {
        const int v = (slowLabellingVariant + k) % 8;
        if (program.slowLabelling[v].load(r) > 0) {
            slowLabellingVariant = v;
            return true;
        }
    }
    if (program.slowLabelling[slowLabellingVariant].load(r) <= 0)
        slowLabellingVariant = 3;
    return true;
}

void RdsGroupEncoder::buildSlowLabelling(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    const int v = slowLabellingVariant & 7;
    // Variant 3 with the value 0x0E0 and the actuator on gives 0xB0E0.
    const auto c = static_cast<std::uint16_t>((program.linkageActuator.load(r) ? 0x8000 : 0) |
                                              v << 12 | (program.slowLabelling[v].load(r) & 0xFFF));
    const int pin = program.pin.load(r);
    blocks[0] = rds::block(program.pi.load(r), rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(1, 0, 0)), rds::kOffsetB);
    blocks[2] = rds::block(c, rds::kOffsetC);
    blocks[3] = rds::block(static_cast<std::uint16_t>(pin > 0 ? pin : 0), rds::kOffsetD);
    finish(blocks, 1, 0);
}

// One group covers two segments, the second in block D with the layout of block B. The parity of
// the counter picks them: 8 gives segments 0 and 1, 7 gives 2 and 3. At 0 it stays, and further
// groups carry 0 and 1.
void RdsGroupEncoder::buildFastTuning(std::uint32_t blocks[4]) {
    constexpr auto r = std::memory_order_relaxed;
    const int n = program.fastTuningCount.load(r);
    const int s = (2 * n) % 4;
    if (n > 0)
        program.fastTuningCount.store(n - 1, r);
    const std::uint32_t flags = (program.ta.load(r) ? 16u : 0u) |
                                (program.musicSpeech.load(r) ? 8u : 0u);
    const bool first = s == 0 ? program.dynamicPty.load(r) : program.artificialHead.load(r);
    const bool second = s == 0 ? program.compressed.load(r) : program.stereo.load(r);
    const std::uint32_t b = flags | (first ? 4u : 0u) | static_cast<std::uint32_t>(s);
    const std::uint32_t d = flags | (second ? 4u : 0u) | static_cast<std::uint32_t>(s + 1);
    const std::uint16_t pi = program.pi.load(r);
    blocks[0] = rds::block(pi, rds::kOffsetA);
    blocks[1] = rds::block(static_cast<std::uint16_t>(blockB(15, 1, b)), rds::kOffsetB);
    blocks[2] = rds::block(pi, rds::kOffsetCPrime);
    blocks[3] = rds::block(static_cast<std::uint16_t>(blockB(15, 1, d)), rds::kOffsetD);
    finish(blocks, 15, 1);
}

// The serial is odd while the characters are being written and even afterwards. The release fence
// keeps the new characters from being seen ahead of the odd serial. Its plain load and stores call
// for a single writing thread.
void RdsGroupEncoder::publishShown(std::string_view text) {
    const std::uint32_t serial = shownSerial_.load(std::memory_order_relaxed);
    shownSerial_.store(serial + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::size_t n = std::min<std::size_t>(text.size(), 128);
    for (std::size_t i = 0; i < n; ++i)
        shown_[i].store(text[i], std::memory_order_relaxed);
    shown_[n].store('\0', std::memory_order_relaxed);
    shownSerial_.store(serial + 2, std::memory_order_release);
    shownChanged.store(true, std::memory_order_release);
}

// Copies again when the serial was odd or has changed meanwhile, as the characters may then come
// from two texts. The limit on attempts keeps a reader from spinning behind the writer. `size`
// includes the terminator, so a longer text is cut.
void RdsGroupEncoder::copyShownText(char* out, std::size_t size) const {
    if (size == 0)
        return;
    out[0] = '\0';
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint32_t before = shownSerial_.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        std::size_t i = 0;
        for (; i + 1 < size && i < 128; ++i) {
            const char c = shown_[i].load(std::memory_order_relaxed);
            if (c == '\0')
                break;
            out[i] = c;
        }
        out[i] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (shownSerial_.load(std::memory_order_relaxed) == before)
            return;
    }
}

// To be called when a transmission of the frame is complete. The frame stays until its
// transmission count and its display time are both met; -1 holds nothing back. With a count of 2
// it stays while `transmissions` is 1 and may move on at 2. False means that the list starts again
// at frame 0 or that there is none.
bool RdsGroupEncoder::advanceFrame() {
    charPosition = 0;
    ++transmissions;
    if (!frameList)
        return false;
    const int count = frameList->frameCount();
    // A list rebuilt with fewer frames can leave the index out of range; it then returns to 0
    // below.
    if (frameIndex >= 0 && frameIndex < count) {
        // Display time is measured in groups sent, not by a clock; a total below the starting
        // value counts as 0.
        const int groups = std::max(totalGroups_ ? *totalGroups_ - frameStartGroup : 0, 0);
        if (transmissions < frameList->count(frameIndex) ||
            (groups + 1) * rds::kGroupSeconds < frameList->displayTime(frameIndex))
            return true;
    }
    frameStartGroup = totalGroups_ ? *totalGroups_ : 0;
    ++frameIndex;
    if (frameIndex < count)
        return true;
    frameIndex = 0;
    return false;
}
